/*
 * The source of the test modules, built several times with different macros. TEST_MODULE_VARIANT
 * tells the builds apart in the journal and in the state that unload() hands on. The two WRONG
 * macros replace LUMARA_MODULE with handwritten entry points, so that one value the host checks is
 * off.
 */
#include "TestModule.h"

#include <cstring>

#ifdef TEST_MODULE_WITH_LIBRARY
/* From a library beside the module: its variant is the library's value */
extern "C" int hotReloadTestLibraryValue();
#endif

namespace {

class VariantModule: public TestModule {
public:
    // The parameter hides the member function of the same name, hence this->plugin() in the body.
    VariantModule(HotReload& host, std::string_view plugin): TestModule{host, plugin} {
        hotReloadTestRecord(("create " + this->plugin() + " " + std::to_string(TEST_MODULE_VARIANT)).c_str());
    }
    ~VariantModule() override {
        hotReloadTestRecord(("delete " + plugin() + " " + std::to_string(TEST_MODULE_VARIANT)).c_str());
    }
#ifdef TEST_MODULE_WITH_LIBRARY
    // The create, delete and state texts still use TEST_MODULE_VARIANT, so this build needs it as
    // well.
    int variant() const override { return hotReloadTestLibraryValue(); }
#else
    int variant() const override { return TEST_MODULE_VARIANT; }
#endif
    std::string loadedState() const override { return _state; }
    void load(std::span<char> state) override {
        _state.assign(state.data(), state.size());
        hotReloadTestRecord(("load " + plugin() + " '" + _state + "'").c_str());
    }
    std::vector<char> unload(bool final) override {
        hotReloadTestRecord(("unload " + plugin() + (final ? " final" : "")).c_str());
        // The text names the variant, so a test can tell which build a state came from: variant 1
        // as StageView gives "state of StageView 1".
        const std::string state = "state of " + plugin() + " " + std::to_string(TEST_MODULE_VARIANT);
        return {state.begin(), state.end()};
    }

private:
    std::string _state;
};

}

#if defined(TEST_MODULE_WRONG_VERSION) || defined(TEST_MODULE_WRONG_INTERFACE)
#ifdef TEST_MODULE_WRONG_VERSION
// Only the version is off here; the interface is the right one, so the refusal can only be due to
// the version.
extern "C" __attribute__((visibility("default"))) int pluginVersion() { return 6; }
extern "C" __attribute__((visibility("default"))) const char* pluginInterface() { return LUMARA_MODULE_INTERFACE; }
#else
// The reverse case: the version is the expected 7 and the interface ends in 1.0 instead of 1.1.
extern "C" __attribute__((visibility("default"))) int pluginVersion() { return 7; }
extern "C" __attribute__((visibility("default"))) const char* pluginInterface() { return "org.lumara.LumaraEditor.AbstractModule/1.0"; }
#endif
extern "C" __attribute__((visibility("default"))) AbstractModule* pluginInstancer(HotReload* host, const char* plugin) {
    return new VariantModule{*host, plugin};
}
extern "C" __attribute__((visibility("default"))) void pluginInitializer() {}
extern "C" __attribute__((visibility("default"))) void pluginFinalizer() {}
#else
LUMARA_MODULE(VariantModule)
#endif
