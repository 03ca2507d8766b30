/*
 * Load and save share one helper, which hands the editor's job system a job without captures that
 * reports success, so both hooks behave alike.
 */
#include "LumaraEditor/UiStateJobs.h"

#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

namespace LumaraEngine {

namespace {

int dispatchNothing(LumaraEditor& editor) {
    return editor._jobSystem->dispatchFunc(Job{[](JobSystem&, int) { return JobResult::Success; }},
        {}, JobFlag::MainThread);
}

}

int scheduleUIStateLoad(LumaraEditor& editor) { return dispatchNothing(editor); }

int scheduleUIStateSave(LumaraEditor& editor) { return dispatchNothing(editor); }

}
