#include "ImGuiHarness.h"

#include <cstdio>
#include <cfloat>
#include <cstdlib>

#include <gtest/gtest.h>

namespace LumaraEngine::TestSupport {

namespace {

/* Keys live at these indices of io.KeysDown, as a backend would map its own key codes */
constexpr int KeyIndexBase = 256;

const char* getClipboard(void* userData) {
    return static_cast<ImGuiHarness*>(userData)->clipboard.c_str();
}

void setClipboard(void* userData, const char* text) {
    static_cast<ImGuiHarness*>(userData)->clipboard = text ? text : "";
}

}

ImGuiHarness::ImGuiHarness(ImVec2 displaySize) {
    IMGUI_CHECKVERSION();
    _previous = ImGui::GetCurrentContext();
    _context = ImGui::CreateContext();
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = displaySize;
    io.DeltaTime = 1.0f/60.0f;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.GetClipboardTextFn = getClipboard;
    io.SetClipboardTextFn = setClipboard;
    io.ClipboardUserData = this;
    for(int key = 0; key != ImGuiKey_COUNT; ++key) io.KeyMap[key] = KeyIndexBase + key;
    /* The font atlas is built on the CPU; its texture is never uploaded */
    unsigned char* pixels;
    int width, height;
    io.Fonts->AddFontDefault();
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    /* A texture ID no GL texture of the tests has */
    io.Fonts->SetTexID(ImTextureID(std::intptr_t(-1)));
}

ImGuiHarness::~ImGuiHarness() {
    ImGui::DestroyContext(_context);
    ImGui::SetCurrentContext(_previous);
}

void ImGuiHarness::applyInput() {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = _mouse;
    for(int i = 0; i != 5; ++i) {
        /* A press of mouseDown() is never the second click of a double click */
        if(_singlePress[i] && _mouseDown[i] && !io.MouseDown[i]) io.MouseClickedTime[i] = -FLT_MAX;
        _singlePress[i] = false;
        io.MouseDown[i] = _mouseDown[i];
    }
    io.KeyCtrl = _modifiers & Ctrl;
    io.KeyShift = _modifiers & Shift;
    io.KeyAlt = _modifiers & Alt;
    io.KeySuper = _modifiers & Super;
    for(int key = 0; key != ImGuiKey_COUNT; ++key) io.KeysDown[KeyIndexBase + key] = _keys[key];
    /* Added to what the frame's events turned; ImGui clears it after each frame */
    io.MouseWheel += _wheel;
    _wheel = 0.0f;
    if(!_typed.empty()) {
        io.AddInputCharactersUTF8(_typed.c_str());
        _typed.clear();
    }
}

void ImGuiHarness::frame(int count) {
    ImGui::SetCurrentContext(_context);
    for(int i = 0; i != count; ++i) {
        applyInput();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0.0f, 0.0f});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("Test", nullptr, ImGuiWindowFlags_NoDecoration|ImGuiWindowFlags_NoSavedSettings|
            ImGuiWindowFlags_NoMove|ImGuiWindowFlags_NoBringToFrontOnFocus);
        /* ImGui's text log, written into a memory stream: the log ends with the first popup or
           tooltip that ends, but what it wrote stays */
        char* logged = nullptr;
        std::size_t loggedSize = 0;
        FILE* log = open_memstream(&logged, &loggedSize);
        ImGui::LogBegin(ImGuiLogType_TTY, -1);
        _context->LogFile = log;
        if(_draw) _draw();
        if(_context->LogEnabled) ImGui::LogFinish();
        std::fclose(log);
        _text.assign(logged, loggedSize);
        std::free(logged);
        ImGui::End();
        ImGui::Render();
    }
}

void ImGuiHarness::mouseMove(ImVec2 position) { _mouse = position; }
void ImGuiHarness::mouseDown(ImGuiMouseButton button) {
    _mouseDown[button] = true;
    _singlePress[button] = true;
}
void ImGuiHarness::mouseUp(ImGuiMouseButton button) { _mouseDown[button] = false; }
void ImGuiHarness::setModifiers(int modifiers) { _modifiers = modifiers; }
void ImGuiHarness::keyDown(ImGuiKey key) { _keys[key] = true; }
void ImGuiHarness::keyUp(ImGuiKey key) { _keys[key] = false; }
void ImGuiHarness::type(std::string_view text) { _typed.append(text); }
void ImGuiHarness::wheel(float steps) { _wheel += steps; }

void ImGuiHarness::click(ImVec2 position, ImGuiMouseButton button) {
    mouseMove(position);
    frame();
    mouseDown(button);
    frame();
    mouseUp(button);
    frame();
}

void ImGuiHarness::dragAndDrop(ImVec2 from, ImVec2 to) {
    mouseMove(from);
    frame();
    mouseDown();
    frame();
    mouseMove(ImVec2{from.x + 20.0f, from.y});
    frame(2);
    mouseMove(to);
    frame(2);
    mouseUp();
    frame(2);
}

void ImGuiHarness::doubleClick(ImVec2 position) {
    mouseMove(position);
    frame();
    for(int i = 0; i != 2; ++i) {
        _mouseDown[ImGuiMouseButton_Left] = true;
        frame();
        mouseUp();
        frame();
    }
}

void ImGuiHarness::pressKey(ImGuiKey key) {
    keyDown(key);
    frame();
    keyUp(key);
    frame();
}

bool ImGuiHarness::loadFont(const std::string& path, float size, const ImWchar* ranges, bool merge) {
    ImGui::SetCurrentContext(_context);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    /* ImGui asserts on a file it cannot read */
    if(FILE* file = std::fopen(path.c_str(), "rb")) std::fclose(file);
    else return false;
    if(!merge) atlas.Clear();
    ImFontConfig config;
    config.MergeMode = merge;
    if(!atlas.AddFontFromFileTTF(path.c_str(), size, &config, ranges)) return false;
    unsigned char* pixels;
    int width, height;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    atlas.SetTexID(ImTextureID(std::intptr_t(-1)));
    return true;
}

ImGuiID ImGuiHarness::windowId(std::string_view name) {
    return ImHashStr(name.data(), name.size(), 0);
}

ImGuiID ImGuiHarness::indexId(int index, ImGuiID seed) {
    return ImHashData(&index, sizeof(index), seed);
}

std::string ImGuiHarness::popupWindowName(ImGuiID popupId) {
    char name[32];
    ImFormatString(name, sizeof(name), "##Popup_%08x", popupId);
    return name;
}

std::string ImGuiHarness::childWindowName(std::string_view parentName, std::string_view label) {
    const ImGuiID childId = ImHashStr(label.data(), label.size(), windowId(parentName));
    char suffix[16];
    ImFormatString(suffix, sizeof(suffix), "_%08X", childId);
    std::string name{parentName};
    name += '/';
    name += label;
    name += suffix;
    return name;
}

ImGuiID ImGuiHarness::id(std::initializer_list<std::string_view> path, ImGuiID seed) {
    ImGuiID id = seed ? seed : windowId("Test");
    for(std::string_view component: path) id = ImHashStr(component.data(), component.size(), id);
    return id;
}

std::optional<ImRect> ImGuiHarness::itemRect(ImGuiID id) {
    ImGui::SetCurrentContext(_context);
    ImGuiContext& g = *_context;
    /* An item records its rectangle in its window while it is the navigation item of that window
       and the window is the navigation window; try each window the last frame drew, open menus
       first (a frame with another navigation window closes them), then put the navigation state
       back */
    ImVector<ImGuiWindow*> windows;
    for(const bool menus: {true, false})
        for(ImGuiWindow* window: g.Windows)
            if((window->WasActive || window->Active) && bool(window->Flags & ImGuiWindowFlags_ChildMenu) == menus)
                windows.push_back(window);
    ImGuiWindow* const navWindow = g.NavWindow;
    const ImGuiID navId = g.NavId;
    std::optional<ImRect> found;
    for(ImGuiWindow* window: windows) {
        g.NavWindow = window;
        g.NavId = id;
        /* A pending first-item request of a newly focused window would take the navigation
           item over */
        g.NavInitRequest = false;
        g.NavInitResultId = 0;
        frame();
        if(g.NavIdIsAlive && g.NavId == id && g.NavWindow) {
            const ImRect relative = g.NavWindow->NavRectRel[g.NavLayer];
            const ImVec2 origin = g.NavWindow->DC.CursorStartPos;
            found = ImRect{relative.Min + origin, relative.Max + origin};
            break;
        }
    }
    g.NavWindow = navWindow;
    g.NavId = navId;
    return found;
}

ImVec2 ImGuiHarness::itemCenter(ImGuiID id) {
    const std::optional<ImRect> rect = itemRect(id);
    EXPECT_TRUE(rect) << "no item of ID " << id << " was drawn";
    return rect ? rect->GetCenter() : ImVec2{};
}

}
