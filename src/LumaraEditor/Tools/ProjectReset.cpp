/*
 * Tears down the editor's open project and builds an empty one in the same memory, then fills it
 * with the resources the editor supplies itself. initProject() drives the sequence: it quiets
 * jobs, watches and the preview server, rebuilds the data, resets the services that refer to it,
 * and only then adds shaders, meshes and the font. The order matters, because later steps look up
 * records that earlier ones made. Each mesh and the font are stored twice under one FileLink, as
 * data in a resource manager and as records in the project file. The two font record functions
 * work on a ProjectFile alone, so they also serve projects that were not made by the reset.
 */
#include "LumaraEditor/Tools/ProjectReset.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/Format.h"
#include "Base/Primitives.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/ChangeHandlers.h"
#include "LumaraEditor/Tools/ProjectFiles.h"
#include "LumaraEditor/Tools/ProjectSaving.h"
#include "LumaraEditor/Tools/ProjectScripting.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Tools/MeshAttributeTools.h"
#include "LumaraEngine/Tools/MeshLayout.h"

namespace LumaraEngine {

namespace {

// The link is the identity shared by the font's bytes, its original and its record. The record's
// key can differ between projects, so lookups go through the link.
const FileLink DefaultFontLink{"default", "DejaVuSans.ttf"};
const FileLink DefaultFontMaterialLink{"default", "DefaultFontMaterial"};

// Twelve floats without padding: position at byte 0, normal at 12, texture coordinates at 24 and
// tangent at 32, which gives the stride of 48 checked below.
struct CubeVertex {
    float position[3];
    float normal[3];
    float textureCoordinates[2];
    float tangent[4];
};
static_assert(sizeof(CubeVertex) == 48);

/* Four corners per face, in the face order of the built-in cube */
constexpr CubeVertex CubeVertices[]{
    {{-1, -1, 1}, {0, 0, 1}, {0, 0}, {-1, 0, 0, 1}},
    {{1, -1, 1}, {0, 0, 1}, {1, 0}, {-1, 0, 0, 1}},
    {{1, 1, 1}, {0, 0, 1}, {1, 1}, {-1, 0, 0, 1}},
    {{-1, 1, 1}, {0, 0, 1}, {0, 1}, {-1, 0, 0, 1}},

    {{1, -1, 1}, {1, 0, 0}, {0, 0}, {0, 0, 1, 1}},
    {{1, -1, -1}, {1, 0, 0}, {1, 0}, {0, 0, 1, 1}},
    {{1, 1, -1}, {1, 0, 0}, {1, 1}, {0, 0, 1, 1}},
    {{1, 1, 1}, {1, 0, 0}, {0, 1}, {0, 0, 1, 1}},

    {{-1, 1, 1}, {0, 1, 0}, {1, 1}, {1, 0, 0, 1}},
    {{1, 1, 1}, {0, 1, 0}, {0, 1}, {1, 0, 0, 1}},
    {{1, 1, -1}, {0, 1, 0}, {0, 0}, {1, 0, 0, 1}},
    {{-1, 1, -1}, {0, 1, 0}, {1, 0}, {1, 0, 0, 1}},

    {{1, -1, -1}, {0, 0, -1}, {0, 0}, {1, 0, 0, 1}},
    {{-1, -1, -1}, {0, 0, -1}, {1, 0}, {1, 0, 0, 1}},
    {{-1, 1, -1}, {0, 0, -1}, {1, 1}, {1, 0, 0, 1}},
    {{1, 1, -1}, {0, 0, -1}, {0, 1}, {1, 0, 0, 1}},

    {{-1, -1, -1}, {0, -1, 0}, {1, 0}, {-1, 0, 0, 1}},
    {{1, -1, -1}, {0, -1, 0}, {0, 0}, {-1, 0, 0, 1}},
    {{1, -1, 1}, {0, -1, 0}, {0, 1}, {-1, 0, 0, 1}},
    {{-1, -1, 1}, {0, -1, 0}, {1, 1}, {-1, 0, 0, 1}},

    {{-1, -1, -1}, {-1, 0, 0}, {0, 0}, {0, 0, -1, 1}},
    {{-1, -1, 1}, {-1, 0, 0}, {1, 0}, {0, 0, -1, 1}},
    {{-1, 1, 1}, {-1, 0, 0}, {1, 1}, {0, 0, -1, 1}},
    {{-1, 1, -1}, {-1, 0, 0}, {0, 1}, {0, 0, -1, 1}},
};

/* Face f: (4f, 4f+1, 4f+2) and (4f, 4f+2, 4f+3) */
constexpr std::uint16_t CubeIndices[]{
    // Counter-clockwise order, checked on face 1: from corner 4 the edges to 5 and 6 are (0, 0,
    // -2) and (0, 2, -2), and their cross product (4, 0, 0) points along the face's normal (1, 0,
    // 0).
    0, 1, 2, 0, 2, 3,
    4, 5, 6, 4, 6, 7,
    8, 9, 10, 8, 10, 11,
    12, 13, 14, 12, 14, 15,
    16, 17, 18, 16, 18, 19,
    20, 21, 22, 20, 22, 23,
};

// The order must match the cases of primitive(), since one index picks both the mesh and its name;
// index 1 is the cube in both.
constexpr std::string_view PrimitiveNames[]{
    "PrimitivePlane", "PrimitiveCube", "PrimitiveSphere", "PrimitiveCone", "PrimitiveCylinder", "PrimitiveCircle"};

MeshData primitive(std::size_t i) {
    switch(i) {
        case 0: return Primitives::planeSolidTextured();
        case 1: return cubeSolid();
        case 2: return Primitives::uvSphereSolidTextured(12, 12);
        case 3: return Primitives::coneSolidTextured(1, 12, 1.0f, true);
        case 4: return Primitives::cylinderSolidTextured(1, 12, 1.0f, true);
        default: return Primitives::circle3DSolidTextured(12);
    }
}

/* Step 6: the editor data built anew in place; views compare revisions, so no counter may start
   again from its initial value */
void rebuildEditorData(EditorData& data) {
    // Both values are copied out first because the destructor below ends the life of the objects
    // that hold them.
    const std::uint32_t revision = data.sceneData->_revision;
    const float timeSinceStart = data.timeSinceStart;
    data.~EditorData();
    // Construction at the same address keeps references to the EditorData object itself usable,
    // such as the one initProject() holds. Pointers to what the old object had allocated are not
    // covered and must be set again.
    new(&data) EditorData{};
    EditorSceneData& scene = *data.sceneData;
    // With an old overall revision of 41 every listed counter becomes 42, so a view that
    // remembered 41 sees a change. A revision counter added to the scene data later has to join
    // this list, or it restarts from its initial value.
    for(std::uint32_t* counter: {&scene._revision, &scene._objectsRevision, &scene._componentsRevision,
            &scene._meshesRevision, &scene._imagesRevision, &scene._shadersRevision, &scene._pipelinesRevision,
            &scene._drawsRevision, &scene._texturesRevision, &scene._materialsRevision, &scene._animationsRevision,
            &scene._skinsRevision, &scene._settingsRevision, &scene._fontsRevision, &scene._languagesRevision})
        *counter = revision + 1;
    data.timeSinceStart = timeSinceStart;
}

void addPrimitiveMeshes(EditorData& data) {
    ResourceManager<MeshData>& meshes = data.resources->meshes;
    ProjectSection& section = data.projectFile.sections().meshes;
    meshes.allocate(6);
    for(std::size_t i = 0; i != 6; ++i) {
        MeshData mesh = primitive(i);
        LUMARA_ASSERT(mesh.hasAttribute(MeshAttribute::Normal), "initProject(): primitive" << i << "has no normals");
        // Conversion comes before packing because the flags passed to packMesh() are computed from
        // the mesh as it is after conversion.
        mesh = MeshTools::convertToTriangles(std::move(mesh));
        MeshData packed = packMesh(getMeshFlags(mesh), ~MeshDataFlags{}, mesh);
        const FileLink link{"default", PrimitiveNames[i]};
        meshes.add(FileLink{link}, std::move(packed));
        section.addOriginal(link)["name"].setString(PrimitiveNames[i]);
        // The keys are fixed, "p0" to "p5", so a given primitive has the same key in each project
        // that is reset this way.
        section.addResource(link, format("p{}", i));
    }
}

/* Steps 13 to 15: the default font and the material that draws text with it */
void addDefaultFont(LumaraEditor& editor) {
    EditorData& data = editor._editorData;
    const std::optional<std::vector<char>> bytes = readFileBytes(Path::join(editor._editorRoot, "fonts/DejaVuSans.ttf"));
    if(!bytes) {
        Error{} << "Failed to load default font";
        std::abort();
    }
    Array<char> font{bytes->size()};
    // The check avoids handing memcpy() a null pointer, which an empty vector may return and which
    // is not allowed even for zero bytes.
    if(!bytes->empty()) std::memcpy(font.data(), bytes->data(), bytes->size());
    data.resources->fonts.allocate(1);
    data.resources->fonts.add(FileLink{DefaultFontLink}, std::move(font));
    addDefaultFontRecords(data.projectFile);
}

}

void addDefaultFontRecords(ProjectFile& project) {
    ProjectSection& fonts = project.sections().fonts;
    fonts.addOriginal(DefaultFontLink)["name"].setString("DejaVuSans.ttf");
    // An existing record with this link is kept under its own key; linkDefaultFontMaterial() finds
    // that key through the link.
    if(fonts.firstResourceWithLink(DefaultFontLink).empty()) fonts.addResource(DefaultFontLink);

    ProjectSection& materials = project.sections().materials;
    if(materials.resourceByName("DefaultFontMaterial").empty() && !materials.findRecord("DefaultFontMaterial").value)
        materials.addResource(DefaultFontMaterialLink, "DefaultFontMaterial");
    // Runs even when both records existed already, and after the font record is there, because the
    // material stores that record's key.
    linkDefaultFontMaterial(project);
}

void linkDefaultFontMaterial(ProjectFile& project) {
    // Getting or adding makes repeated calls harmless: a second call overwrites the same fields
    // instead of adding another original.
    OriginalAccess material = project.sections().materials.getOrAddOriginal(DefaultFontMaterialLink);
    material["name"].setString("DefaultFontMaterial");
    material["pipeline"].setString(project.sections().pipelines.resourceByName("Text"));
    const std::string_view fontKey = project.sections().fonts.firstResourceWithLink(DefaultFontLink);
    // Without a font record the material keeps the font value it had, rather than being given an
    // empty key.
    if(!fontKey.empty()) material["Text/font"].setString(fontKey);
}

namespace {

}

// The spans cover 24 × 48 = 1152 bytes of vertices and 36 × 2 = 72 bytes of indices. The empty
// DataFlags mark both as neither owned nor mutable, so the mesh can point at the constant arrays
// without copying them.
MeshData cubeSolid() {
    const std::span<const char> vertices{reinterpret_cast<const char*>(CubeVertices), sizeof(CubeVertices)};
    const std::span<const char> indices{reinterpret_cast<const char*>(CubeIndices), sizeof(CubeIndices)};
    constexpr std::uint32_t Count = 24;
    return MeshData{MeshPrimitive::Triangles, DataFlags{}, indices, MeshIndexType::UnsignedShort, DataFlags{}, vertices, {
        MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, offsetof(CubeVertex, position), Count, sizeof(CubeVertex)},
        MeshAttributeData{MeshAttribute::Normal, VertexFormat::Vector3, offsetof(CubeVertex, normal), Count, sizeof(CubeVertex)},
        MeshAttributeData{MeshAttribute::TextureCoordinates, VertexFormat::Vector2, offsetof(CubeVertex, textureCoordinates), Count, sizeof(CubeVertex)},
        MeshAttributeData{MeshAttribute::Tangent, VertexFormat::Vector4, offsetof(CubeVertex, tangent), Count, sizeof(CubeVertex)}}};
}

bool initProject(LumaraEditor& editor, std::string_view name, std::string_view path) {
    /* No job may touch the old data while it is destroyed */
    editor._jobSystem->cancelAll();
    editor._jobSystem->waitForIdle();

    // -1 stands for no watch; the id and its path are cleared together so that they do not
    // disagree.
    if(editor._projectRootWatch != -1) {
        editor._fileWatch->remove(editor._projectRootWatch);
        editor._projectRootWatch = -1;
        editor._projectRootWatchPath.clear();
    }

    // Remembered because a server that was not running before the reset must not be started by it.
    const bool serverWasStarted = editor._webServer && editor._webServer->started();
    if(serverWasStarted) editor._webServer->shutdown(true);

    Debug{} << "Resetting editor data";
    // Has to come before the rebuild, since the list of watch ids is part of the data being
    // destroyed.
    for(const std::uint32_t id: editor._editorData.fileWatches) editor._fileWatch->remove(int(id));

    EditorData& data = editor._editorData;
    rebuildEditorData(data);

    editor._changeManager->reset(data.projectFile);
    editor._assetCompiler->reset(editor);
    /* Group numbers may repeat in the new project; its first group must compile its language */
    resetLanguageChangeGroup();
    registerChangeHandlers(editor);

    // The script service keeps plain pointers to both arguments. The rebuild replaced the objects
    // behind them, so the service must receive the new ones before it is used again.
    if(ProjectScripting* scripting = projectScripting(editor))
        scripting->resetForProject(data.sceneData->main().jsManager, data.projectFile.defaults());
    for(AbstractResourceManager& manager: data.resources->managers) manager.reset(data.projectFile);

    Debug{} << "Initializing new project";
    // Shaders come first because the font material looks up the pipeline named "Text" by name.
    loadShaders(editor);
    addPrimitiveMeshes(data);
    addDefaultFont(editor);

    if(serverWasStarted) editor._webServer->start();

    // Set before the save, as saveProject() names a project that has no name after its file:
    // saving to "/a/b" would then give "b".
    if(!name.empty()) {
        RecordAccess projectName = data.projectFile["settings/project/name"];
        projectName.setString(name);
    }
    bool saved = true;
    if(!path.empty()) saved = saveProject(path, editor);

    // Reached even when the save failed: the fresh project is open in memory, and the return value
    // alone tells the caller about the file.
    data.projectOpen = true;
    data.projectError.clear();
    return saved;
}

}
