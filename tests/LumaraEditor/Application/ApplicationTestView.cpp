/*
 * Records each lifecycle call and input event as a string in `calls`, so that a test can check
 * what the application delivered and in which order. Drawing and updating also run hooks the test
 * sets, which lets it add widgets or act from inside the application's loop.
 */
#include "ApplicationTestView.h"

#include <imgui.h>

#include "Base/Format.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

using namespace LumaraEngine;

ApplicationTestView::ApplicationTestView(HotReload& host, std::string_view plugin):
    EditorView{host, plugin}, viewTitle{"Test " + std::string{plugin}} {}

// The pointer is into `viewTitle`, so it holds only while the view lives and that string is
// unchanged.
const char* ApplicationTestView::title() const { return viewTitle.c_str(); }

void ApplicationTestView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) {
    EditorView::init(context, data, application);
    calls.push_back("init");
}

void ApplicationTestView::deinit() {
    calls.push_back("deinit");
    /* The editor and its job system are still there */
    JobSystem& jobs = *editor()._jobSystem;
    // A local copy lets the job capture the pointer itself and not the view.
    int* counter = deinitJobs;
    const int id = jobs.dispatch([counter](JobSystem&, int) {
        if(counter) ++*counter;
        return true;
    });
    // The job's code belongs to this module, so it has to finish before the module can be
    // unloaded; the wait also makes the count final when this returns.
    jobs.waitForTermination(id);
}

void ApplicationTestView::draw() {
    calls.push_back("draw");
    beginWindow(0);
    const ImGuiPayload* current = ImGui::GetDragDropPayload();
    if(current) {
        payloadType = current->DataType;
        payload.assign(static_cast<const char*>(current->Data), static_cast<const char*>(current->Data) + current->DataSize);
    }
    if(textField) {
        // Focus is requested only while no item is active; asking in every frame would keep
        // restarting the edit and disturb typed text.
        if(!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##text", text, sizeof(text));
    }
    // Runs before End, so the hook's widgets land in this view's window, below the text field if
    // that is shown.
    if(drawHook) drawHook();
    ImGui::End();
}

void ApplicationTestView::update() {
    calls.push_back("update");
    if(updateHook) updateHook();
}
void ApplicationTestView::mouseMoveEvent(MouseMoveEvent& event) { calls.push_back(format("move {} {}", event.position().x, event.position().y)); }
void ApplicationTestView::mousePressEvent(MouseEvent& event) { calls.push_back(format("press {}", event.button())); }
void ApplicationTestView::mouseReleaseEvent(MouseEvent& event) { calls.push_back(format("release {}", event.button())); }
void ApplicationTestView::mouseScrollEvent(MouseScrollEvent& event) { calls.push_back(format("scroll {}", event.offset().y)); }
void ApplicationTestView::keyPressEvent(KeyEvent& event) {
    calls.push_back(format("key {}", event.key()));
    keyModifiers = event.modifiers();
}
void ApplicationTestView::keyReleaseEvent(KeyEvent& event) {
    calls.push_back(format("key up {}", event.key()));
    keyModifiers = event.modifiers();
}
void ApplicationTestView::exitEvent(ExitEvent& event) {
    calls.push_back("exit");
    // Without `acceptExit` the event is left as it came.
    if(acceptExit) event.setAccepted();
}

LUMARA_MODULE(ApplicationTestView)
