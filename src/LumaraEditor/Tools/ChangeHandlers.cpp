/*
 * Translates edits of the project file into the work they call for. Each handler receives a change
 * with its path split into components, where c[2] is the record key or settings group and c[3] the
 * member below it, and the depth of the path decides how much is redone. Most sections ask
 * ProjectCompiles for a compile directly; objects are mostly collected in lists on the editor
 * instead, with transforms kept apart from full compiles. Handlers for materials and text
 * components also follow references between records, so that dependent objects and fonts are
 * redone too.
 */
#include "LumaraEditor/Tools/ChangeHandlers.h"

#include <climits>
#include <span>
#include <string>
#include <utility>

#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/ProjectScripting.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

using Components = std::span<const std::string_view>;

/* The "languages" handler's memory of what the open change group compiled last. Process-wide,
   main thread only. */
std::int32_t lastChangeGroup = INT_MIN;
std::string lastChangedLanguage;

/* Whether the change removed its place (or set it to null) */
bool removes(const Change& change) {
    return !change.newValue || change.newValue->IsNull();
}

/* The change's new value as text; empty when it is no string */
std::string_view newString(const Change& change) {
    if(!change.newValue || !change.newValue->IsString()) return {};
    return {change.newValue->GetString(), change.newValue->GetStringLength()};
}

/* The handler of a section whose records compile by key, renames excepted unless `renames` */
ChangeHandlerFunction recordHandler(std::shared_ptr<ProjectCompiles> compiles, CompileKind kind, bool renames) {
    return [compiles = std::move(compiles), kind, renames](const Change&, Components c, void*) {
        // A path without a record key concerns the section as a whole, so no single key is passed
        // on.
        if(c.size() < 3) {
            compiles->compile(kind, std::nullopt);
            return;
        }
        // Only an edit of the name member itself is skipped; replacing a whole record has no c[3]
        // and still compiles.
        if(!renames && c.size() > 3 && c[3] == "name") return;
        compiles->compile(kind, c[2]);
    };
}

void objectsHandler(LumaraEditor& editor, ProjectCompiles& compiles, const Change& change, Components c) {
    if(c.size() < 3) return;
    if(c.size() == 3) {
        // Only the removal of the record itself deletes the object. Removing something inside it,
        // such as a component, has a longer path and queues a compile further down.
        if(removes(change)) compiles.deleteObject(c[2]);
        else editor._objectsToCompile.add(c[2]);
        return;
    }
    // A change of placement alone goes to the lighter list and returns, so the object is not
    // queued for a full compile as well. Paths reaching deeper, to a single coordinate, match too.
    if(c[3] == "translation" || c[3] == "rotation" || c[3] == "scaling") {
        editor._transformsToCompile.add(c[2]);
        return;
    }
    /* A text component that now uses another material needs that material's font */
    if(c.size() == 7 && c[3] == "components" && c[5] == "text" && c[6] == "material" &&
       change.newValue && change.newValue->IsString())
    {
        const ProjectSection& materials = editor._editorData.projectFile.sections().materials;
        // The change names only the material; its font has to be looked up in that material's
        // record. A material without one yields an empty string and compiles nothing.
        const std::string font{materials[RapidJsonUtils::pointerToken(newString(change))]["Text/font"].asString()};
        if(!font.empty()) compiles.compile(CompileKind::Fonts, font);
    }
    // Also reached after the font case above: the font is compiled in addition to the object, not
    // in its place.
    editor._objectsToCompile.add(c[2]);
}

void materialsHandler(LumaraEditor& editor, ProjectCompiles& compiles, const Change& change, Components c) {
    if(c.size() < 3 || (c.size() > 3 && c[3] == "name")) return;
    compiles.compile(CompileKind::Materials, c[2]);

    const bool pipelineChanged = c.size() > 3 && c[3] == "pipeline";
    bool fontChanged = false;
    if(c.size() >= 5) {
        std::string member{c[4]};
        // Lower-casing first lets the suffix match in either case: both "font" and "bodyFont"
        // count as font members.
        for(char& ch: member) if(ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        fontChanged = member.ends_with("font");
    }
    // Other material edits leave the objects as they are, so the walk over the whole project is
    // spared.
    if(!pipelineChanged && !fontChanged) return;

    /* The objects whose components use the material, once per such component */
    StringArray users{24};
    for(const RecordAccess object: editor._editorData.projectFile.sections().objects) {
        for(const RecordAccess component: ValueAccess{object["components"]}) {
            const std::string_view type = component["type"].asString();
            if(type.empty()) continue;
            // A new pipeline concerns mesh and text components, a new font only text components.
            // The text test needs no flag, since one of the two is known to have changed here.
            if((pipelineChanged && type == "mesh" && component["mesh/material"].asString() == c[2]) ||
               (type == "text" && component["text/material"].asString() == c[2]))
                users.add(object.key());
        }
    }
    editor._objectsToCompile.append(users);

    if(fontChanged && change.newValue && change.newValue->IsString())
        compiles.compile(CompileKind::Fonts, newString(change));
}

void languagesHandler(ProjectCompiles& compiles, const Change& change, Components c) {
    if(c.size() < 3) {
        compiles.compile(CompileKind::Languages, std::nullopt);
        return;
    }
    // Several edits of one language in the same change group compile it once. Group -1 is never
    // skipped. Only the latest language is remembered, so edits to A, B and A again within a group
    // compile three times.
    if(change.group != -1 && change.group == lastChangeGroup && c[2] == lastChangedLanguage) return;
    compiles.compile(CompileKind::Languages, c[2]);
    lastChangeGroup = change.group;
    lastChangedLanguage = std::string{c[2]};
}

void sourcePathsHandler(LumaraEditor& editor) {
    ProjectScripting* scripting = projectScripting(editor);
    if(!scripting) return;
    // The list is rebuilt from the project instead of patched with the change, so additions,
    // removals and reorderings need no cases of their own; without the clear, old paths would
    // remain.
    scripting->clear();
    addSourcePaths(editor, *scripting);
}

// The tests are independent, not a chain: one change can trigger several of them. A "rendering"
// change to "usePreZ", for example, compiles the pipelines and also raises the scene revision at
// the end.
void settingsHandler(LumaraEditor& editor, ProjectCompiles& compiles, const Change& change, Components c) {
    if(c.size() < 3) return;
    if(c[2] == "physx") compiles.compileSettings();
    if(c.size() < 4) return;
    if(c[3] == "ids" || c[3] == "pwa") compiles.compileSettings();
    if(c[3] == "compressedTextureAtlasSize" || c[3] == "textureAtlasSize") compiles.compile(CompileKind::Images, std::nullopt);
    if(c[3] == "usePreZ" || c[3] == "useMultiDraw") compiles.compile(CompileKind::Pipelines, std::nullopt);
    if(c[2] == "rendering" && c[3] == "sky") compiles.compileDraws();

    ProjectScripting* scripting = projectScripting(editor);
    // A watch that is not running is left stopped; only an active one is restarted, to run under
    // the changed setting.
    if(scripting && ((c[2] == "project" && c[3] == "name") || c[3] == "bundlingType") && scripting->watching()) {
        scripting->stopWatching();
        scripting->startWatching(*editor._fileWatch);
    }
    if(scripting && c[3] == "entryPoint") {
        scripting->setRuntimeEntryPath({});
        const ProjectData& projectData = *editor._editorData.projectData;
        // The value is read from the project file and not from the change, so the edit has to be
        // in the file by the time this handler runs.
        scripting->setRuntimeEntryPath(Path::join(projectData.root(),
            editor._editorData.projectFile["settings/scripting/entryPoint"].asString()));
    }
    /* Whether a plug-in runs at all is the trust list's decision, taken at load */
    if(scripting && editor._editorState.pluginsEnabled && c[2] == "plugins" && c.size() >= 5 && c[4] == "enable")
        scripting->setPluginEnabled(c[3], change.newValue && change.newValue->IsBool() && change.newValue->GetBool());

    if(c[2] == "rendering" || c[2] == "editor") {
        EditorSceneData& sceneData = *editor._editorData.sceneData;
        // Both counters end up equal: with a settings revision of 4, each becomes 5.
        sceneData._revision = ++sceneData._settingsRevision;
    }
}

}

// The lambdas share ownership of the compiles but hold the editor by reference, so the editor must
// outlive their registration.
void registerChangeHandlers(LumaraEditor& editor, std::shared_ptr<ProjectCompiles> compiles) {
    ChangeManager& changes = *editor._changeManager;
    changes.addChangeHandler("animations", recordHandler(compiles, CompileKind::Animations, false), nullptr);
    changes.addChangeHandler("meshes", recordHandler(compiles, CompileKind::Meshes, false), nullptr);
    changes.addChangeHandler("objects", [&editor, compiles](const Change& change, Components c, void*) {
        objectsHandler(editor, *compiles, change, c);
    }, nullptr);
    changes.addChangeHandler("materials", [&editor, compiles](const Change& change, Components c, void*) {
        materialsHandler(editor, *compiles, change, c);
    }, nullptr);
    // Unlike the other sections served by recordHandler, shaders compile on a rename too.
    changes.addChangeHandler("shaders", recordHandler(compiles, CompileKind::Shaders, true), nullptr);
    changes.addChangeHandler("images", recordHandler(compiles, CompileKind::Images, false), nullptr);
    changes.addChangeHandler("textures", recordHandler(compiles, CompileKind::Textures, false), nullptr);
    changes.addChangeHandler("skins", recordHandler(compiles, CompileKind::Skins, false), nullptr);
    /* The whole section compiles every pipeline; below it only the record, renames included */
    changes.addChangeHandler("pipelines", [compiles](const Change&, Components c, void*) {
        if(c.size() == 2) compiles->compile(CompileKind::Pipelines, std::nullopt);
        else if(c.size() > 2) compiles->compile(CompileKind::Pipelines, c[2]);
    }, nullptr);
    changes.addChangeHandler("fonts", recordHandler(compiles, CompileKind::Fonts, false), nullptr);
    changes.addChangeHandler("languages", [compiles](const Change& change, Components c, void*) {
        languagesHandler(*compiles, change, c);
    }, nullptr);
    changes.addChangeHandler("sourcePaths", [&editor](const Change&, Components, void*) {
        sourcePathsHandler(editor);
    }, editor._javaScripting.get());
    changes.addChangeHandler("settings", [&editor, compiles](const Change& change, Components c, void*) {
        settingsHandler(editor, *compiles, change, c);
    }, &editor._editorData);
}

void registerChangeHandlers(LumaraEditor& editor) {
    registerChangeHandlers(editor, editorProjectCompiles(editor));
}

void resetLanguageChangeGroup() {
    // With the memory cleared, the next language change compiles even if its group number and key
    // equal the last ones.
    lastChangeGroup = INT_MIN;
    lastChangedLanguage.clear();
}

}
