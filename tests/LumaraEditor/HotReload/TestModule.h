#pragma once
// The module the host's tests load: each build variant reports its number, keeps the state it was
// loaded with and records its calls through `hotReloadTestRecord()`, which the test program
// defines (the program exports its symbols to the libraries it opens).

#include <string>

#include "LumaraEditor/HotReload/AbstractModule.h"

extern "C" void hotReloadTestRecord(const char* call);

class TestModule: public AbstractModule {
public:
    using AbstractModule::AbstractModule;
    using AbstractModule::load;
    // The build variant of the library the instance came from.
    virtual int variant() const = 0;
    // The state the last `load(state)` received.
    virtual std::string loadedState() const = 0;
};
