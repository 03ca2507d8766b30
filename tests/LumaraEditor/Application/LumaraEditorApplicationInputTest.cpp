/* The window application's input as ImGui and the views get it (modifier keys after their own
   event, key taps between two frames, Escape on menus, opaque popups) and its event loop, which
   draws only while something can change what the window shows */

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <variant>

#include "Base/GL/OpenGL.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "ApplicationFixture.h"
#include "XInput.h"
#include "LumaraEditor/ImGuiIntegration.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Logging/Logging.h"

using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;

namespace {

// Runs frames until ImGui has taken every queued key and character, then two more.
void framesUntilInputTaken(LumaraEditorApplication& app) {
    for(int i = 0; i != 100 && app._imgui->hasQueuedInput(); ++i) app.drawEvent();
    app.drawEvent();
    app.drawEvent();
}

TEST_F(ApplicationTest, ModifierKeysCountFromTheirOwnEvent) {
    LumaraEditorApplication& app = make();
    openProject("Modifiers");
    GLFWwindow* window = app.window();
    /* The events as X sends them: the state of each is the one before it */
    const auto send = [&](XKeySymbol symbol, bool press, unsigned state) {
        sendKey(window, symbol, press, state);
        syncX(window);
        glfwPollEvents();
        framesUntilInputTaken(app);
    };
    const struct {
        const char* name;
        XKeySymbol symbol;
        unsigned mask;
        int modifier;
        bool ImGuiIO::* flag;
    } cases[]{
        {"Ctrl", XKeyControlL, XControlMask, ModifierCtrl, &ImGuiIO::KeyCtrl},
        {"Shift", XKeyShiftL, XShiftMask, ModifierShift, &ImGuiIO::KeyShift},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        /* Held, the modifier counts at once, for ImGui and for the views' key events */
        send(c.symbol, true, 0);
        EXPECT_TRUE(ImGui::GetIO().*c.flag);
        EXPECT_EQ(stageView().keyModifiers, c.modifier);
        send(XKeyA, true, c.mask);
        EXPECT_EQ(stageView().keyModifiers, c.modifier);
        send(XKeyA, false, c.mask);
        /* Released, it is gone at once, and the next key comes without it */
        send(c.symbol, false, c.mask);
        EXPECT_FALSE(ImGui::GetIO().*c.flag);
        EXPECT_EQ(stageView().keyModifiers, 0);
        send(XKeyA, true, 0);
        EXPECT_FALSE(ImGui::GetIO().*c.flag);
        EXPECT_EQ(stageView().keyModifiers, 0);
        send(XKeyA, false, 0);
    }
}

/* A key tap, a press with the modifiers after it, typed text, or a click on the "Create" button */
struct Tap { int key; };
struct Press { int key; bool down; int modifiers; };
struct Click {};
using Input = std::variant<Tap, Press, std::string, Click>;

/* `text` as a window sends it: per character the key's press, the character and the release,
   Shift held for a capital */
std::vector<Input> typed(std::string_view text) {
    std::vector<Input> inputs;
    for(const char c: text) {
        const bool capital = c >= 'A' && c <= 'Z';
        const int key = c >= '0' && c <= '9' ? GLFW_KEY_0 + (c - '0') :
            GLFW_KEY_A + ((capital ? c - 'A' : c - 'a'));
        const int modifiers = capital ? ModifierShift : 0;
        if(capital) inputs.push_back(Press{GLFW_KEY_LEFT_SHIFT, true, ModifierShift});
        inputs.push_back(Press{key, true, modifiers});
        inputs.push_back(std::string(1, c));
        inputs.push_back(Press{key, false, modifiers});
        if(capital) inputs.push_back(Press{GLFW_KEY_LEFT_SHIFT, false, 0});
    }
    return inputs;
}

template<class T> std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ApplicationTest, InputBetweenTwoFramesIsTakenInItsOrder) {
    LumaraEditorApplication& app = make();
    openProject("Taps");
    stageView().textField = true;
    /* A button under the field that notes the field's text when clicked */
    Vector2i button;
    std::string clickedWith;
    stageView().drawHook = [&] {
        if(ImGui::Button("Create")) clickedWith = stageView().text;
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const Vector2 scaling = app._imgui->eventScaling();
        button = {int((min.x + max.x)/2.0f/scaling.x), int((min.y + max.y)/2.0f/scaling.y)};
    };
    const std::vector<Input> tenBackspaces(10, Tap{GLFW_KEY_BACKSPACE});
    const struct {
        const char* name;
        const char* text;
        std::vector<Input> inputs;
        const char* expected;
        /* The field's text when the button was clicked, null for no click */
        const char* clicked;
    } cases[]{
        {"three Backspace taps", "abcd", {Tap{GLFW_KEY_BACKSPACE}, Tap{GLFW_KEY_BACKSPACE}, Tap{GLFW_KEY_BACKSPACE}}, "a", nullptr},
        {"typing, Backspace, typing", "", {std::string{"a"}, std::string{"b"}, Tap{GLFW_KEY_BACKSPACE}, std::string{"c"}}, "ac", nullptr},
        {"Ctrl+A, then typing replaces all", "old", {Press{GLFW_KEY_LEFT_CONTROL, true, ModifierCtrl},
            Press{GLFW_KEY_A, true, ModifierCtrl}, Press{GLFW_KEY_A, false, ModifierCtrl},
            Press{GLFW_KEY_LEFT_CONTROL, false, 0}, std::string{"new"}}, "new", nullptr},
        /* The character comes after Backspace's press in one frame: it waits for the next */
        {"typing while Backspace is held", "abc", {Press{GLFW_KEY_BACKSPACE, true, 0}, std::string{"x"},
            Press{GLFW_KEY_BACKSPACE, false, 0}}, "abx", nullptr},
        {"typing, then a click", "", typed("Fastname1600") + std::vector<Input>{Click{}}, "Fastname1600", "Fastname1600"},
        {"ten Backspaces, then a click", "abcdefghijkl", tenBackspaces + std::vector<Input>{Click{}}, "ab", "ab"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        clickedWith = "(not clicked)";
        /* The field takes its text anew when it gets the keyboard again */
        ImGui::ClearActiveID();
        std::strcpy(stageView().text, c.text);
        for(int i = 0; i != 3; ++i) app.drawEvent();
        framesUntil([] { return ImGui::GetIO().WantTextInput; });
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        /* Focusing selected the whole text; End, in frames of its own, leaves the cursor after it */
        KeyEvent end{GLFW_KEY_END, 0, false};
        app.keyPressEvent(end);
        framesUntilInputTaken(app);
        app.keyReleaseEvent(end);
        framesUntilInputTaken(app);

        /* All between two frames */
        for(const Input& input: c.inputs) {
            if(const Tap* tap = std::get_if<Tap>(&input)) {
                KeyEvent press{tap->key, 0, false}, release{tap->key, 0, false};
                app.keyPressEvent(press);
                app.keyReleaseEvent(release);
            } else if(const Press* key = std::get_if<Press>(&input)) {
                KeyEvent event{key->key, key->modifiers, false};
                if(key->down) app.keyPressEvent(event);
                else app.keyReleaseEvent(event);
            } else if(std::holds_alternative<Click>(input)) {
                MouseEvent press{MouseEvent::Left, button, 0}, release{MouseEvent::Left, button, 0};
                app.mousePressEvent(press);
                app.mouseReleaseEvent(release);
            } else {
                TextInputEvent event{std::get<std::string>(input)};
                app.textInputEvent(event);
            }
        }
        framesUntilInputTaken(app);
        EXPECT_STREQ(stageView().text, c.expected);
        EXPECT_EQ(clickedWith, c.clicked ? c.clicked : "(not clicked)");
    }
    stageView().drawHook = nullptr;
}

TEST_F(ApplicationTest, EscapeClosesMenusButNotDialogs) {
    enum Kind { ContextMenu, MenuBarMenu, Modal, MenuWithActiveField };
    const struct {
        const char* name;
        Kind kind;
        bool closes;
    } cases[]{
        {"context menu", ContextMenu, true},
        {"menu of a menu bar", MenuBarMenu, true},
        {"modal dialog", Modal, false},
        {"menu whose text field has the keys", MenuWithActiveField, false},
    };
    LumaraEditorApplication& app = make();
    openProject("Escape");
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        bool open = true;
        char text[16]{};
        stageView().drawHook = [&] {
            switch(c.kind) {
                case ContextMenu:
                case MenuWithActiveField:
                    if(open) ImGui::OpenPopup("context");
                    if(ImGui::BeginPopup("context")) {
                        if(c.kind == MenuWithActiveField) {
                            if(!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
                            ImGui::InputText("##field", text, sizeof(text));
                        } else ImGui::MenuItem("Item");
                        ImGui::EndPopup();
                    }
                    break;
                case MenuBarMenu:
                    if(ImGui::BeginMainMenuBar()) {
                        if(open) ImGui::OpenPopup("File");
                        if(ImGui::BeginMenu("File")) {
                            ImGui::MenuItem("Item");
                            ImGui::EndMenu();
                        }
                        ImGui::EndMainMenuBar();
                    }
                    break;
                case Modal:
                    if(open) ImGui::OpenPopup("dialog");
                    if(ImGui::BeginPopupModal("dialog")) {
                        ImGui::TextUnformatted("Dialog");
                        ImGui::EndPopup();
                    }
                    break;
            }
            open = false;
        };
        framesUntil([&] { return !open && openPopups().size() == 1 && !openPopups()[0].empty() &&
            (c.kind != MenuWithActiveField || ImGui::GetActiveID() != 0); });
        ASSERT_EQ(openPopups().size(), 1u);

        KeyEvent escape{GLFW_KEY_ESCAPE, 0, false};
        app.keyPressEvent(escape);
        app.keyReleaseEvent(escape);
        framesUntilInputTaken(app);
        EXPECT_EQ(openPopups().empty(), c.closes);

        stageView().drawHook = nullptr;
        ImGui::ClearActiveID();
        app.drawEvent();
        if(!openPopups().empty()) ImGui::ClosePopupToLevel(0, false);
        app.drawEvent();
    }
}

TEST_F(ApplicationTest, PopupsHideWhatIsBehindThem) {
    LumaraEditorApplication& app = make();
    openProject("Popups");
    /* A white view window under a popup with room to spare */
    bool open = true;
    stageView().drawHook = [&] {
        const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        ImGui::GetWindowDrawList()->AddRectFilled(at, {at.x + size.x, at.y + size.y}, IM_COL32_WHITE);
        if(open) {
            ImGui::SetNextWindowPos({at.x + 10.0f, at.y + 10.0f});
            ImGui::OpenPopup("popup");
            open = false;
        }
        if(ImGui::BeginPopup("popup")) {
            ImGui::Dummy({120.0f, 80.0f});
            ImGui::EndPopup();
        }
    };
    ImGui::SetWindowPos(stageView().title(), {0.0f, 0.0f});
    ImGui::SetWindowSize(stageView().title(), {400.0f, 300.0f});
    framesUntil([] { return openPopups().size() == 1 && openPopups()[0] != "(not yet drawn)"; });
    ASSERT_EQ(openPopups().size(), 1u);
    app.drawEvent();
    const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    ASSERT_TRUE(popup);

    /* The middle of the popup, read from the frame just shown (the software rasteriser keeps the
       back buffer's content on swap): the popup's own colour, nothing of the white */
    int width = 0, height = 0;
    glfwGetFramebufferSize(app.window(), &width, &height);
    const int x = int(popup->Pos.x + popup->Size.x/2.0f), y = int(popup->Pos.y + popup->Size.y/2.0f);
    unsigned char pixel[4]{};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_PopupBg];
    for(int i = 0; i != 3; ++i)
        EXPECT_NEAR(int(pixel[i]), int(background.x*255.0f + 0.5f), 2) << i;
}

TEST_F(ApplicationTest, LoopWaitsWhileIdleAndDrawsForInputJobsAndLogLines) {
    LumaraEditorApplication& app = make();
    openProject("Idle");
    JobSystem& jobs = *appEditor()._jobSystem;
    std::atomic<bool> jobReleased{false};
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration duration) { return std::chrono::duration<double>(duration).count(); };
    enum Phase { SettleAfterStart, AwaitInputFrames, SettleAfterInput, AwaitJobFrames, SettleAfterJob, AwaitLogFrames, SettleAfterLog, Done };
    Phase phase = SettleAfterStart;
    /* The loop's turns without a frame in a row and when the first of them ran, the frame count
       when the phase began */
    int quietTurns = 0;
    Clock::time_point quietSince;
    std::uint64_t lastFrames = app.frameCount(), phaseFrames = 0;
    /* How long each rest's five quiet turns took: a loop that waits for events makes its turns
       at most as often as its wait times out, however fast or slow the machine */
    std::vector<double> restSeconds;
    std::vector<std::string> log;
    /* A loop that never rests, or never wakes, ends the test a minute in, a failure; the watchdog
       wakes a loop that waits without a limit */
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds{60};
    std::atomic<bool> finished{false};
    std::thread watchdog{[&] {
        while(!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds{100});
            if(Clock::now() > deadline) glfwPostEmptyEvent();
        }
    }};
    /* Drives the test from inside the loop: the views' update runs in every turn, drawn or not */
    stageView().updateHook = [&] {
        const Clock::time_point now = Clock::now();
        const std::uint64_t frames = app.frameCount();
        quietTurns = frames == lastFrames ? quietTurns + 1 : 0;
        if(quietTurns == 1) quietSince = now;
        lastFrames = frames;
        if(now > deadline) {
            log.push_back(format("gave up in phase {}", int(phase)));
            jobReleased = true;
            jobReleased.notify_all();
            app.exit(1);
            return;
        }
        switch(phase) {
            case SettleAfterStart:
            case SettleAfterInput:
            case SettleAfterJob:
            case SettleAfterLog:
                /* Five turns without a frame: the loop rests */
                if(quietTurns < 5) return;
                restSeconds.push_back(seconds(now - quietSince));
                phaseFrames = frames;
                if(phase == SettleAfterStart) {
                    /* A cursor move over the window, as the X server sends it */
                    sendMotion(app.window(), 200, 150);
                    phase = AwaitInputFrames;
                } else if(phase == SettleAfterInput) {
                    jobs.dispatch([&jobReleased](JobSystem&, int) {
                        jobReleased.wait(false);
                        return true;
                    });
                    phase = AwaitJobFrames;
                } else if(phase == SettleAfterJob) {
                    /* A line logged on another thread, which the console shows */
                    std::thread{[] { Logging::log(LogLevel::Info, "from a worker"); }}.join();
                    phase = AwaitLogFrames;
                } else {
                    phase = Done;
                    app.exit(0);
                }
                return;
            case AwaitInputFrames:
                if(frames > phaseFrames) phase = SettleAfterInput;
                return;
            case AwaitJobFrames:
                /* Frames follow one another while the job runs, with no input */
                if(frames < phaseFrames + 3) return;
                jobReleased = true;
                jobReleased.notify_all();
                phase = SettleAfterJob;
                return;
            case AwaitLogFrames:
                if(frames > phaseFrames) phase = SettleAfterLog;
                return;
            case Done:
                return;
        }
    };
    EXPECT_EQ(app.exec(), 0) << (log.empty() ? "" : log.back());
    finished = true;
    watchdog.join();
    stageView().updateHook = nullptr;
    jobReleased = true;
    jobReleased.notify_all();
    jobs.waitForIdle();
    EXPECT_EQ(phase, Done);
    /* Four waits between the five turns; one of them may end early for an event of the X server */
    EXPECT_EQ(restSeconds.size(), 4u);
    for(const double rest: restSeconds) EXPECT_GE(rest, 2.5*LumaraEditorApplication::IdleWait);
}

}
