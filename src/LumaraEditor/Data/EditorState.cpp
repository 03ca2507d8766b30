/*
 * Keeps the list of views with their open flags next to the interface switches, and turns both
 * into JSON text and back. A view's id is its index in the list, so entries must keep their place
 * once registered. Loading merges into the current state: what the text lacks stays as it was, so
 * call reset() first when nothing of the previous project may remain. Views have to be registered
 * before deserialize(), which looks up the titles it already knows.
 */
#include "LumaraEditor/Data/EditorState.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

/* Replaces `value` only when `object` has a bool member `name` */
void readBool(const rapidjson::Value& object, const char* name, bool& value) {
    // A missing member or one of another type, such as the number 1, leaves the caller's value
    // alone, so older or hand-edited files still load.
    const rapidjson::Value* found = RapidJsonUtils::getMember(object, name);
    if(found && found->IsBool()) value = found->GetBool();
}

/* The object member `name` of `object`, or null when missing or not an object */
const rapidjson::Value* findObject(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* found = RapidJsonUtils::getMember(object, name);
    return found && found->IsObject() ? found : nullptr;
}

}

std::uint64_t EditorState::registerView(std::string_view title) {
    // Linear search by title; a match returns before the append, so an open flag the user has
    // changed survives a second registration.
    for(std::size_t i = 0; i != openViews.size(); ++i)
        if(openViews[i].first == title) return i;
    openViews.emplace_back(std::string{title}, isOpenByDefault(title));
    return openViews.size() - 1;
}

bool EditorState::isOpenByDefault(std::string_view title) {
    for(std::string_view closed: ViewTitlesClosedByDefault)
        if(closed == title) return false;
    return true;
}

bool& EditorState::isViewOpen(std::uint64_t viewID) {
    LUMARA_INTERNAL_ASSERT(viewID < openViews.size());
    // The reference points into the vector: registering a new view can reallocate it, so don't
    // hold the reference across registerView().
    return openViews[viewID].second;
}

void EditorState::reset() {
    uiStateLoaded = false;
    showInfo = showWarnings = showErrors = true;
    visualizeObjects = false;
    visualizeCollision = true;
    visualizeOverdraw = false;
    visualizePhysics = true;
    // serialize() writes none of these three, so they are off after a reset and loading a state
    // cannot turn them on.
    freezeCulling = simulatePhysics = pluginsEnabled = false;
    for(auto& view: openViews) view.second = isOpenByDefault(view.first);
}

std::string EditorState::serialize() const {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer{buffer};
    writer.SetIndent(' ', 4);

    writer.StartObject();
    writer.Key("views");
    writer.StartObject();
    writer.Key("console");
    writer.StartObject();
    writer.Key("showInfo"); writer.Bool(showInfo);
    writer.Key("showWarnings"); writer.Bool(showWarnings);
    writer.Key("showErrors"); writer.Bool(showErrors);
    writer.EndObject();
    writer.Key("stageView");
    writer.StartObject();
    writer.Key("visualizeObjects"); writer.Bool(visualizeObjects);
    writer.Key("visualizeCollision"); writer.Bool(visualizeCollision);
    writer.Key("visualizeOverdraw"); writer.Bool(visualizeOverdraw);
    writer.Key("visualizePhysics"); writer.Bool(visualizePhysics);
    writer.EndObject();
    writer.EndObject();
    writer.Key("openViews");
    writer.StartObject();
    for(const auto& view: openViews) {
        writer.Key(view.first.data(), rapidjson::SizeType(view.first.size()));
        writer.Bool(view.second);
    }
    writer.EndObject();
    writer.EndObject();

    return std::string{buffer.GetString(), buffer.GetSize()};
}

bool EditorState::deserialize(std::string_view text) {
    if(text.empty()) return false;
    /* Each byte of the byte order mark is skipped only when it is the next one */
    for(const char bomByte: {'\xEF', '\xBB', '\xBF'})
        if(!text.empty() && text.front() == bomByte) text.remove_prefix(1);

    // Checked before parsing because the parser recurses once per nesting level by default, and
    // deeply nested text could exhaust the stack.
    if(const std::optional<std::string> tooDeep = RapidJsonUtils::jsonDepthError(text)) {
        Error{} << "Could not parse state.json:" << *tooDeep;
        return false;
    }
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if(document.HasParseError()) {
        Error{} << "Could not parse state.json:" << int(document.GetParseError()) << "at"
            << document.GetErrorOffset();
        return false;
    }
    if(!document.IsObject()) return false;
    const rapidjson::Value* views = findObject(document, "views");
    // The last check that can fail: no member has been written up to here, which is why a false
    // result leaves the state unchanged.
    if(!views) return false;

    if(const rapidjson::Value* console = findObject(*views, "console")) {
        readBool(*console, "showInfo", showInfo);
        readBool(*console, "showWarnings", showWarnings);
        readBool(*console, "showErrors", showErrors);
    }
    if(const rapidjson::Value* stageView = findObject(*views, "stageView")) {
        readBool(*stageView, "visualizeObjects", visualizeObjects);
        readBool(*stageView, "visualizeCollision", visualizeCollision);
        readBool(*stageView, "visualizeOverdraw", visualizeOverdraw);
        readBool(*stageView, "visualizePhysics", visualizePhysics);
    }
    if(const rapidjson::Value* open = findObject(document, "openViews")) {
        // Walks the registered views rather than the saved titles. A view the file doesn't mention
        // keeps its current flag, and a saved title without a view is not kept, so the next
        // serialize() drops it.
        for(auto& view: openViews) {
            const rapidjson::Value* found = RapidJsonUtils::getMember(*open, view.first);
            if(!found) continue;
            /* A value of another type still says the view was there: it opens */
            view.second = found->IsBool() ? found->GetBool() : true;
        }
    }
    return true;
}

}
