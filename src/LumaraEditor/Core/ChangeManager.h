#pragma once
// `ChangeManager`: every edit of the open project goes through here. A pushed change is applied
// to the project document at once and recorded for undo and redo; the changes of one user action
// form a group that undoes as one step; repeated edits of one place inside a group merge into one
// change; the saved position drives the unsaved flag; handlers registered by path component hear
// about every change. One instance per editor, main thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "Base/MathTypes.h"
#include "LumaraEditor/Core/Change.h"
#include "LumaraEditor/Core/ChangeHandler.h"
#include "LumaraEngine/Utils/StaticMap.h"

namespace LumaraEngine {

class ProjectFile;

class ChangeManager {
public:
    // A manager with no project file; reset() gives it one before the first push.
    ChangeManager();
    // A manager editing `projectFile`, which must outlive it (or the next reset()).
    explicit ChangeManager(ProjectFile& projectFile);
    ~ChangeManager();
    ChangeManager(const ChangeManager&) = delete;
    ChangeManager& operator=(const ChangeManager&) = delete;

    // Starts over for a new or reloaded project: empties the history, forgets the saved position
    // (the loaded project counts as saved) and drops every handler. The group fields keep their
    // values.
    void reset(ProjectFile& projectFile);

    // The project document's allocator, for values handed to pushChange(). Needs a project file.
    rapidjson::Document::AllocatorType& allocator() const;
    // The edited project file; null before the first reset() of a manager made without one.
    ProjectFile* projectFile() const { return _projectFile; }

    // Records a change at `path` (a JSON pointer) to a copy of `value` (null: a removal), drops
    // the redo tail and applies it to the project document at once; with no group open the
    // handlers run at once, else at commit(). With `merge`, an earlier change of the same path in
    // the run of changes of the current group (-1 included) that ends at the last applied one
    // takes the new value instead, keeps its old value and becomes the last change, provided its
    // undo stays exact: no change after it touches that path, a path above or below it, or adds
    // or removes a place where the paths part; a path with a "-" (append) never merges.
    // Otherwise the push is a change of its own. Returns false, changing nothing, for a path that
    // is not a JSON pointer below the root or that would have to turn an existing value of
    // another kind into a container (logged).
    bool pushChange(std::string path, const rapidjson::Value* value, bool merge);
    bool pushChange(std::string path, const rapidjson::Value& value, bool merge);
    // The same with a JSON string copied from `text`.
    bool pushChange(std::string path, std::string_view text, bool merge);
    bool pushChange(std::string path, const char* text, bool merge) { return pushChange(std::move(path), std::string_view{text}, merge); }
    // A removal, as pushChange() with a null value.
    bool pushChange(std::string path, std::nullptr_t, bool merge);
    // The vector as [x, y, z] and the quaternion as [x, y, z, w] (JSON numbers, each the shortest
    // decimal form of the float).
    bool pushChange(std::string path, const Vector3& value, bool merge);
    bool pushChange(std::string path, const Quaternion& value, bool merge);
    // Splits the matrix into translation, rotation and scaling and pushes `objectPath` followed by
    // "/translation", "/rotation" and "/scaling", in this order, each with `merge`.
    void pushTransformChange(std::string_view objectPath, const Matrix4& transformation, bool merge);
    // Records and applies the removal of the value at `path`, without merging. Only that place is
    // removed: the record or array holding it stays, even when it becomes empty.
    bool pushRemoval(std::string path);
    // Appends `text` to the array at `path` (an accessor path beginning with "/"): the effective
    // value with original and default is copied (an empty array when it is missing or no array),
    // the string appended and the whole array pushed without merging.
    bool pushAppend(std::string path, std::string_view text);

    // Writes `change` into the project document and notes in it which place it created or
    // removed. Runs no handlers. Returns false, changing nothing, when the change cannot be
    // applied (see pushChange(); logged).
    bool applyChange(Change& change);
    // The same path with old and new values exchanged (deep copies), group -1 and the same place.
    Change reverse(const Change& change) const;
    // Applies the reverse of `change`, runs the handlers with it and steps the last applied
    // position back by one.
    void undo(const Change& change);

    // Undoes the last change, or every change of its group; nothing when no change is applied.
    // Aborts when a group is open.
    void undoLast();
    // Redoes the next change of the redo tail, or every change of its group; nothing when the
    // tail is empty. Aborts when a group is open.
    void redoLastUndo();

    // The last applied change; aborts when none is applied.
    Change& lastChange();
    // The history, applied changes first; positions above lastChangeIndex() are the redo tail.
    const std::deque<Change>& changes() const { return _changes; }
    // Position of the last applied change in changes(); -1 when none is applied.
    std::int32_t lastChangeIndex() const { return _lastChange; }

    // Opens a new group: the group counter advances and becomes the current group, whose key is
    // `key` (0 for none). A caller that finds `_groupKey` equal to its own key may instead set
    // `_group` to `_groupCounter` to continue its group.
    void beginGroup(std::uint64_t key = 0);
    // Closes the open group and runs the handlers for each of its changes in history order.
    // Nothing but the closing when no group is open.
    void commit();

    // Remembers the current history position as the one saved to the project file.
    void markSave();
    // Whether the project document differs from what was last saved (or loaded).
    bool hasUnsavedChanges() const { return _savedChange != _lastChange; }

    // Registers `handler` under the path component `component` (not empty), after the ones
    // already there; it stays until reset().
    void addChangeHandler(std::string_view component, std::unique_ptr<ChangeHandler> handler);
    // Wraps the function and user pointer in a FunctionChangeHandler and registers it.
    void addChangeHandler(std::string_view component, ChangeHandlerFunction function, void* userData);
    // Drops every handler registered with `userData` through the form above, under every
    // component, so that an owner going away (an unloaded view module) is called no more. Not
    // while the handlers of a change run.
    void removeChangeHandlers(const void* userData);

    // The group protocol's fields, read and written by callers (see beginGroup()).
    // The open group; -1 when no group is open.
    std::int32_t _group = -1;
    // The caller's key of the open group, to recognise its own group again; 0 for none.
    std::uint64_t _groupKey = 0;
    // The last group number handed out.
    std::int32_t _groupCounter = 0;

private:
    using HandlerList = std::vector<std::unique_ptr<ChangeHandler>>;

    // Calls every handler registered under a component of the change's path.
    void runHandlers(const Change& change);
    // The project document; aborts when there is no project file.
    rapidjson::Document& document() const;

    std::int32_t _lastChange = -1;
    // The value of _lastChange when the project was last saved; NoSavedPosition when no position
    // of the history matches the saved project any more.
    std::int32_t _savedChange = -1;
    ProjectFile* _projectFile = nullptr;
    // A deque so that a change handed to a handler stays in place while the handler pushes more.
    std::deque<Change> _changes;
    StaticMap<HandlerList> _handlers;
};

}
