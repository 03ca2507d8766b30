#pragma once
// The service fixture for the editor plug-ins and the editor API: the suite's JavaScript service
// with its plug-in engine, a project parsed per test with the editor's change manager on it, an
// empty plug-in manager and a headless ImGui whose frames run the service's plug-in draw pass.

#include <string>
#include <string_view>

#include "ImGuiHarness.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "ServiceFixture.h"

namespace LumaraEngine::TestSupport {

class PluginFixture: public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        useProject("{}");
        plugins().clear();
        imgui.setDraw([this] { js().draw(); });
        run("globalThis.log = [];");
    }
    void TearDown() override {
        plugins().watch(static_cast<FileWatch*>(nullptr));
        plugins().clear();
        ServiceFixture::TearDown();
    }

    JS::PluginManagerJs& plugins() { return js()._pluginManager; }
    ChangeManager& changes() { return *editor()._changeManager; }
    ProjectFile& projectFile() { return editor()._editorData.projectFile; }

    // Parses `json` as the open project and starts the change history over.
    void useProject(std::string_view json) {
        ASSERT_TRUE(projectFile().parse(json));
        changes().reset(projectFile());
    }

    // Runs `source` as a classic script in the plug-in engine; the completion value as text
    // ("<threw> " and the exception when it threw).
    std::string run(std::string_view source) {
        JS::NodeJs& node = js()._pluginEngine;
        v8::Isolate* const isolate = node.isolate();
        v8::HandleScope scope{isolate};
        v8::Local<v8::Context> context = node.context();
        v8::TryCatch tryCatch{isolate};
        const v8::Local<v8::Value> result = JS::NodeJs::runScript(context, source, "test.js");
        v8::Local<v8::String> text;
        if(tryCatch.HasCaught()) {
            const bool converted = tryCatch.Exception()->ToString(context).ToLocal(&text);
            return "<threw> " + (converted ? JS::fromv8(isolate, text) : std::string{});
        }
        if(result.IsEmpty() || !result->ToString(context).ToLocal(&text)) return "<empty>";
        return JS::fromv8(isolate, text);
    }

    // `property` of the instance of the loaded plug-in `id` as text ("<not loaded>" when it is not).
    std::string instanceProperty(std::string_view id, std::string_view property) {
        JS::NodeJs& node = js()._pluginEngine;
        v8::HandleScope scope{node.isolate()};
        const v8::Local<v8::Object> instance = plugins().instance(id);
        if(instance.IsEmpty()) return "<not loaded>";
        const v8::Local<v8::Value> value = JS::get(node.isolate(), property, instance);
        v8::Local<v8::String> text;
        if(value.IsEmpty() || !value->ToString(node.context()).ToLocal(&text)) return "<undefined>";
        return JS::fromv8(node.isolate(), text);
    }

    // A plug-in script whose class is named `name` in its windows and whose draw runs `draw`.
    static std::string pluginScript(std::string_view name, std::string_view draw = "",
        std::string_view constructor = "")
    {
        std::string script = "export default class {\n    constructor() { this.name = '";
        script += name;
        script += "'; ";
        script += constructor;
        script += " }\n    draw() { ";
        script += draw;
        script += " }\n}\n";
        return script;
    }

    ImGuiHarness imgui;
};

}
