#include "LumaraEditor/Data/EditorSceneData.h"

#include <array>
#include <cstring>

#include "Base/PixelFormat.h"
#include "Base/Sampler.h"
#include "LumaraEngine/Data/AnimationData.h"

namespace LumaraEngine {

namespace {

/* The default image's one pixel: opaque white */
constexpr char White[4]{'\xff', '\xff', '\xff', '\xff'};

/* The record of an animation without tracks: an empty raw animation lasts one second, so the
   record is its 8-byte header alone (duration 1.0, packed, no tracks). Written here rather than
   through createAnimationData(), which refuses an animation without keys. */
Array<char> defaultAnimationData() {
    Array<char> out{8};
    const float duration = 1.0f;
    const std::uint16_t packed = 1, trackCount = 0;
    std::memcpy(out.data(), &duration, 4);
    std::memcpy(out.data() + 4, &packed, 2);
    std::memcpy(out.data() + 6, &trackCount, 2);
    return out;
}

}

EditorSceneData::EditorSceneData(): _streamedImages{1} {
    _meshes.emplace_back(MeshPrimitive::Triangles, 0);
    _boundingSpheres.emplace_back();
    _images.emplace_back(PixelFormat::RGBA8Unorm, Vector2i{1, 1}, std::vector<char>(std::begin(White), std::end(White)));
    _compressedImages.emplace_back();
    _basisDatas.emplace_back();
    _shaderDatas.emplace_back();
    _shaderIncludeDatas.emplace_back();
    _shaderSources.emplace_back();
    _textureDatas.push_back(Data::createTextureData(0, SamplerFilter::Linear, SamplerFilter::Linear,
        SamplerMipmap::Linear, {SamplerWrapping::Repeat, SamplerWrapping::Repeat, SamplerWrapping::Repeat}));
    _animationDatas.push_back(defaultAnimationData());
    _imageDatas.emplace_back();
    _animations.push_back(Data::AnimationData{_animationDatas[0].span()}.animation());
    _materialDefinitions.emplace_back("NULL");
    _materials.emplace_back(0, _materialDefinitions[0]);
    _alphaMaterials.emplace_back();
    _skinDatas.emplace_back();
    _fontDatas.emplace_back();
    _pipelineDatas.emplace_back();
    _languageDatas.emplace_back();
    _localeLanguages.emplace_back();
    _draws.emplace_back();
    _pipelineLayouts.emplace_back();
    _mainScene = std::make_unique<Scene>();
}

EditorSceneData::~EditorSceneData() {
    /* The scene's managers go before the lists they were compiled from */
    _mainScene.reset();
}

}
