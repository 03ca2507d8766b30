#pragma once
// `EditorState`: the per-user, per-project state of the editor's interface: which views are open,
// the log view's level filters, the 3D viewport's visualisation switches and a few runtime
// switches. The editor owns one; views register their titles once, the project loader resets it
// and reads ".editor/state.json", the project saver writes serialize() there.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LumaraEngine {

class EditorState {
public:
    // Views with these titles start closed; every other view starts open.
    static constexpr std::string_view ViewTitlesClosedByDefault[]{
        "Benchmark", "Project Config", "Resources", "Project Info", "Profile", "Preferences", "Localization"};

    // Registered views in registration order: (title, open). The index is the view's id.
    std::vector<std::pair<std::string, bool>> openViews;
    // Set once loading the per-project window layout has been scheduled; runtime only.
    bool uiStateLoaded = false;
    // The log view's level filters.
    bool showInfo = true;
    bool showWarnings = true;
    bool showErrors = true;
    // What the 3D viewport draws over the scene.
    bool visualizeObjects = false;
    bool visualizeCollision = true;
    bool visualizeOverdraw = false;
    bool visualizePhysics = true;
    // Runtime only: the viewport's culling debug switch, physics play, the project's editor
    // plug-ins being allowed to run.
    bool freezeCulling = false;
    bool simulatePhysics = false;
    bool pluginsEnabled = false;

    // The id of the view titled `title` (byte-equal), registering it with its default open flag
    // when it is new. Registering twice gives the same id and changes nothing.
    std::uint64_t registerView(std::string_view title);
    // False exactly for the titles in ViewTitlesClosedByDefault.
    static bool isOpenByDefault(std::string_view title);
    // The open flag of a registered view, to read or toggle. An id that was never handed out is
    // fatal ("Assertion viewID < openViews.size() failed at ...").
    bool& isViewOpen(std::uint64_t viewID);

    // Switches and every registered view's open flag back to their defaults; keeps the views.
    void reset();
    // The text of ".editor/state.json": four-space indented JSON, no newline after the final brace.
    std::string serialize() const;
    // Applies a saved state (a leading UTF-8 byte order mark is skipped). Returns false and changes
    // nothing when the text is empty, not JSON (logged as an error) or holds no "views" object;
    // members of the wrong type are ignored, except that an "openViews" member that is not a bool
    // opens its view. Titles that are not registered are ignored.
    bool deserialize(std::string_view text);
};

}
