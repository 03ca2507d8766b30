float sharedFromGroup() { return 2.0; }
