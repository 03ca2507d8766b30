#pragma once
// The set-up of the panel views' headless tests: the widget kit's fixture (editor, GL context,
// headless ImGui with a temporary application folder) and one view of type `View` made by a
// module host of its own, destroyed before the editor.

#include <memory>
#include <span>
#include <string_view>

#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/UiFixture.h"

namespace LumaraEngine {

template<class View> struct ViewFixture: UiFixture {
    explicit ViewFixture(std::string_view plugin) {
        moduleHost = std::make_unique<HotReload>(std::span<const std::string_view>{}, modules.path().string());
        view = std::make_unique<View>(*moduleHost, plugin);
    }
    ~ViewFixture() override { view.reset(); }

    TestSupport::TemporaryFolder modules;
    std::unique_ptr<HotReload> moduleHost;
    std::unique_ptr<View> view;
};

}
