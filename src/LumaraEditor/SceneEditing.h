#pragma once
// The structural edits of a project, shared by the viewport, the hierarchy view, the resource list
// and the project browser: adding, deleting and reparenting objects, duplicating and deleting
// resources, reordering pipelines, the object clipboard text (copy and paste) and the selection.
//
// Every project edit is a change pushed through the editor's `ChangeManager` without merging, so
// it can be undone; the main scene graph is only read (the change handlers recompile later). Some
// functions open and commit a change group themselves ("own group" below); the others leave the
// grouping to their caller. Main thread only.
//
// Clipboard text: {"objects":<keys to records>} with ,"skins":<keys to records> when a copied
// object names a skin in "skin"; each inner object is written by `toString()`.

#include <string>
#include <string_view>
#include <utility>

#include "Base/StringIterable.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

class LumaraEditor;

// Whether the objects section holds an own value under `key` (originals and defaults do not count).
bool objectExists(LumaraEditor& editor, std::string_view key);

// Adds an empty object record named `name`, or name.000, name.001, ... when an object of that name
// exists; with a non-empty `parent` the record's "parent" is set to it, else it has no "parent".
// Returns the new key. Caller groups.
std::string addObject(LumaraEditor& editor, std::string_view name, std::string_view parent);

// Copies the effective value of the record `key` of `section` (every member, "name" included) to a
// new record; returns the new key. Caller groups.
std::string duplicateResource(LumaraEditor& editor, std::string_view section, std::string_view key);
// Removes the record `key` of `section`. Caller groups.
void deleteResource(LumaraEditor& editor, std::string_view section, std::string_view key);

// Removes the object record `key` with every record below it (each after its own descendants).
// With `ownGroup` the removals are one group, else the caller groups.
void deleteObject(LumaraEditor& editor, std::string_view key, bool ownGroup);
// Removes the records of the selected compiled objects with their subtrees (never the root), each
// once, in one group, and deselects what it removed (so objects compiled later under the same ids
// are not selected).
void deleteSelectedObjects(LumaraEditor& editor);

// Sets the object's "parent" to `parent` (JSON null when empty) and prints "Reparenting object
// <key> to <parent or root>" on the debug stream. Caller groups.
void reparentObject(LumaraEditor& editor, std::string_view key, std::string_view parent);
// As reparentObject() for a compiled object, also writing the local transformation that keeps its
// world transformation under the new parent. Nothing when `parent` is the object itself or one of
// its descendants. Caller groups.
void reparentObjectKeepTransform(LumaraEditor& editor, std::string_view key, std::string_view parent);
// reparentObjectKeepTransform() for each object id set in `objects` whose ancestors are not in the
// set (they move with it), the parent itself skipped; one group.
void reparentObjectsKeepTransform(LumaraEditor& editor, BitSetView objects, std::string_view parent);

// The records `keys` of `section` as clipboard text: "{}" without keys, else "{" LF, one line
// "<key as a JSON string>: <effective value as JSON>" per key (a comma on all but the last), "}" LF, every line
// ending with LF. Keys must name records.
std::string toString(LumaraEditor& editor, std::string_view section, StringIterable keys);

// Without `add` clears the selection first, then sets the selection bit of each key's compiled
// object to `selected`. A key with no compiled object is skipped with a warning.
void selectObjects(LumaraEditor& editor, StringIterable keys, bool add, bool selected);
// The keys of the selected objects in scene-graph pre-order.
StringArray selectedObjectKeys(LumaraEditor& editor);
// The same, each selected object followed by all its descendants; no key twice.
StringArray selectedObjectKeysWithTrees(LumaraEditor& editor);
// The distinct non-empty "skin" members of the object records `keys`, in order of first reference.
StringArray referencedSkins(LumaraEditor& editor, StringIterable keys);
// The key of the first (lowest-id) selected object and of its parent (empty for the root); both
// empty when nothing but possibly the root is selected.
std::pair<std::string, std::string> selectedObjectAndParent(LumaraEditor& editor);

// Adds the objects and skins of clipboard text below `target` (the scene root when empty) under
// new keys, in one group: parents copied along keep their copied children, skin references and
// joints are mapped to the new keys (a missing joint or skin is warned about and kept); an object
// that would become its own ancestor (a key repeated in the text) goes under the target instead,
// with a warning, or to the root when the target lies below it. Records
// that are not JSON objects and "components" that are not arrays are left out with a warning.
// Returns the new object keys in text order; text that is no JSON object is logged as "Pasted JSON
// is not a JSON object" and changes nothing.
StringArray addFromString(LumaraEditor& editor, std::string_view target, std::string_view text);

// The clipboard text of the selected objects (with their skins).
std::string copySelected(LumaraEditor& editor);
// The same for the selected objects with their subtrees.
std::string copySelectedTrees(LumaraEditor& editor);
// Pastes as siblings of the first selected object (at the root with nothing selected); the new
// object keys.
StringArray paste(LumaraEditor& editor, std::string_view text);
// Pastes as children of the first selected object (at the root with nothing selected).
StringArray pasteChild(LumaraEditor& editor, std::string_view text);
// copySelected() pasted as siblings of the first selected object.
StringArray duplicate(LumaraEditor& editor);
// copySelectedTrees() pasted as siblings of the first selected object.
StringArray duplicateTrees(LumaraEditor& editor);

// Moves the pipeline `name` right before the pipeline `before`, or to the end when `before` is
// empty, by replacing the whole pipelines section in one change. Nothing when both are equal.
// Caller groups.
void movePipeline(LumaraEditor& editor, std::string_view name, std::string_view before);

}
