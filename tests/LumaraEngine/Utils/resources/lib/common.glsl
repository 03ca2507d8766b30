float fromGroup() { return 1.0; }
