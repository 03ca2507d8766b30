#pragma once
// `EditorSceneData`: the editor's compiled, engine-side copy of the project: one list per kind of
// compiled data, the revision counters that tell the viewport and packaging what changed, and the
// main `Scene`. The asset compiler fills it, the viewport draws it, packaging writes it out as the
// scene file. `EditorData` owns one and makes a new one for each created or loaded project.
//
// Most lists are indexed by the 16-bit engine index the asset compiler hands out; their entry 0 is
// a built-in default, so that index 0 means none, and a resource keeps its index when recompiled.
// Revisions: a compile step adds one to its kind's counter and stores the new value in _revision;
// packaging copies _revision into _packagedRevision when it starts.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/BoundingSphere.h"
#include "Base/Image.h"
#include "Base/MeshData.h"
#include "LumaraEditor/Data/Scene.h"
#include "LumaraEditor/Data/SceneFile.h"
#include "LumaraEditor/Data/SceneMaterial.h"
#include "LumaraEngine/Array.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Data/Draw.h"
#include "LumaraEngine/Data/FontData.h"
#include "LumaraEngine/Data/Owning.h"
#include "LumaraEngine/Data/SkinData.h"
#include "LumaraEngine/Data/TargetedAnimation.h"
#include "LumaraEngine/Shaders/AlphaMaterial.h"
#include "LumaraEngine/Shaders/MaterialDefinition.h"
#include "LumaraEngine/Tools/MeshLayout.h"

namespace LumaraEngine {

class EditorSceneData {
public:
    // Every list with its default entry (the cooked PhysX lists and the locale pairs and links
    // empty), all counters 0, and a new main scene.
    EditorSceneData();
    // The main scene goes first, then the lists from last to first.
    ~EditorSceneData();
    // The scene's managers are registered by address; the lists are referred to by index.
    EditorSceneData(const EditorSceneData&) = delete;
    EditorSceneData& operator=(const EditorSceneData&) = delete;

    Scene& main() { return *_mainScene; }
    const Scene& main() const { return *_mainScene; }

    // The definition a compiled material refers to.
    const Shaders::MaterialDefinition& materialDefinition(const SceneMaterial& material) const {
        return _materialDefinitions[material.definitionIndex()];
    }

    // Compiled meshes by mesh index; entry 0 a triangle mesh without vertices.
    std::vector<MeshData> _meshes;
    // One per mesh; entry 0 all zero.
    std::vector<BoundingSphere> _boundingSpheres;
    // Decoded images by image index; entry 0 one opaque white RGBA8 pixel.
    std::vector<Image2D> _images;
    // Per image, its GPU-compressed images.
    std::vector<std::vector<CompressedImage2D>> _compressedImages;
    // Per image, its Basis Universal encoded pieces.
    std::vector<std::vector<Array<char>>> _basisDatas;
    // Per shader and shader include, its chunk record; per shader its source text.
    std::vector<Array<char>> _shaderDatas;
    std::vector<Array<char>> _shaderIncludeDatas;
    std::vector<std::string> _shaderSources;
    // Texture records by texture index; entry 0 a 2D texture of image 0, linear filtering and
    // mipmapping, repeat wrapping.
    std::vector<Array<char>> _textureDatas;
    // Animation records by animation index; entry 0 an animation without tracks.
    std::vector<Array<char>> _animationDatas;
    // Per image, its image chunk record.
    std::vector<Array<char>> _imageDatas;
    // One bit per image index: the image is streamed.
    BitSet _streamedImages;
    // Playable animations by animation index; entry 0 the view of the default record.
    std::vector<Data::TargetedAnimation> _animations;
    // Material parameter layouts, one per pipeline; entry 0 named "NULL" without parameters.
    std::vector<Shaders::MaterialDefinition> _materialDefinitions;
    // Compiled materials by material index, each referring to its pipeline's definition by index.
    std::vector<SceneMaterial> _materials;
    // Per material, its alpha-mask parameters.
    std::vector<Shaders::AlphaMaterial> _alphaMaterials;
    // Cooked collision meshes (`Data::createPhysXData` records), parallel by slot to the PhysX
    // manager's mesh lists; no default entry.
    std::vector<Array<char>> _physxTriangleMeshes;
    std::vector<Array<char>> _physxConvexMeshes;
    // Skin and font records by index.
    std::vector<Data::Owning<Data::SkinData>> _skinDatas;
    std::vector<Data::Owning<Data::FontData>> _fontDatas;
    // Pipeline and language records by index.
    std::vector<Array<char>> _pipelineDatas;
    std::vector<Array<char>> _languageDatas;
    // The term links: (term, record path), no default entry. Copies, so that they stay valid
    // when the translation data or the project changes after the compile.
    std::vector<std::pair<std::string, std::string>> _localePairs;
    // Display name of each language, parallel to _languageDatas; copies as above.
    std::vector<std::string> _localeLanguages;
    // One resolved link per term link, parallel to _localePairs.
    std::vector<Data::LocaleLinkHeader> _localeLinks;
    // Draw records by draw index; entry 0 zero.
    std::vector<Data::Draw> _draws;
    // Per pipeline, the vertex layout it needs.
    std::vector<MeshDataFlags> _pipelineLayouts;
    std::unique_ptr<Scene> _mainScene;
    // The vertex layout the compiled pipelines need, which the compiled meshes follow.
    MeshDataFlags _layoutFlags;

    // The files the file imports brought in, in import order, each once: the absolute paths of
    // the image and font files, and the scene files (paths relative to the project root, each
    // with its position in the list). The imports only append.
    std::vector<std::string> _imageFiles;
    std::vector<std::string> _fontFiles;
    std::vector<SceneFile> _sceneFiles;

    // The value of the counter advanced last, and its value when packaging last started.
    std::uint32_t _revision = 0;
    std::uint32_t _packagedRevision = 0;
    // Per-kind counters, each advanced by the compile step of its kind.
    std::uint32_t _objectsRevision = 0;
    std::uint32_t _componentsRevision = 0;
    std::uint32_t _meshesRevision = 0;
    std::uint32_t _imagesRevision = 0;
    std::uint32_t _shadersRevision = 0;
    std::uint32_t _pipelinesRevision = 0;
    std::uint32_t _drawsRevision = 0;
    std::uint32_t _texturesRevision = 0;
    std::uint32_t _materialsRevision = 0;
    std::uint32_t _animationsRevision = 0;
    std::uint32_t _skinsRevision = 0;
    std::uint32_t _settingsRevision = 0;
    std::uint32_t _fontsRevision = 0;
    std::uint32_t _languagesRevision = 0;
};

}
