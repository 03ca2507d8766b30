#pragma once
// `JS::EditorApiJs`: the global object `LME` of the plug-in engine, the whole API the JavaScript
// editor plug-ins get: `LME.text`, `LME.label` and `LME.button`, live only while the plug-ins are
// drawn, and `LME.data`, a live view of the open project through interceptor objects. Reads give
// the effective value (own, else original, else default) of the place at the time of the read;
// assignments and deletions are recorded with the change manager, so plug-in edits undo like any
// other. The JavaScript service owns one and sets the drawing flag around the plug-in draw pass.
//
// Each data object addresses its place by path and resolves it on every access, so one kept
// across frames never reads a value the project has since replaced. Main thread only, with the
// plug-in engine entered.

#include <v8.h>

namespace LumaraEngine {

class ChangeManager;
class ProjectFile;

namespace JS {

class NodeJs;

class EditorApiJs {
public:
    // An API without `LME` on `node`, which must outlive it; `init()` installs it.
    explicit EditorApiJs(NodeJs& node);
    // Disposes `LME`'s handle; the object itself lives on with the engine.
    ~EditorApiJs();
    EditorApiJs(const EditorApiJs&) = delete;
    EditorApiJs& operator=(const EditorApiJs&) = delete;

    // Builds `LME` over `project` and `changes` (both must outlive the plug-in engine's use of
    // it) and makes it the global "LME", replacing an earlier one. Needs the engine entered.
    void init(ChangeManager& changes, ProjectFile& project);

    // Whether the drawing functions act (true only during the plug-in draw pass).
    bool drawing() const { return _drawing; }
    void setDrawing(bool drawing) { _drawing = drawing; }

    // The `LME` object; empty before `init()`.
    v8::Local<v8::Object> api() const;

    // What the data objects write to and read from; null before `init()`.
    ChangeManager* changes() const { return _changes; }
    ProjectFile* project() const { return _project; }
    // The template of the data objects made by reads of objects and arrays.
    v8::Local<v8::ObjectTemplate> nestedTemplate() const;

private:
    NodeJs& _node;
    v8::Global<v8::Object> _api;
    bool _drawing = false;
    ChangeManager* _changes = nullptr;
    ProjectFile* _project = nullptr;
    v8::Global<v8::ObjectTemplate> _nestedTemplate;
};

}

}
