#pragma once
// The widget kit's UI-state hooks: the application shell calls them after a project was loaded
// and after it was saved. The per-project UI layout is not persisted, so each dispatches one
// main-thread job that succeeds at once and touches nothing.

namespace LumaraEngine {

class LumaraEditor;

// Dispatches the UI-state load job on the editor's job system; returns its id.
int scheduleUIStateLoad(LumaraEditor& editor);
// Dispatches the UI-state save job on the editor's job system; returns its id.
int scheduleUIStateSave(LumaraEditor& editor);

}
