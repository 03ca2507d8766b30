#pragma once
// `Trade::TextureData`: a texture as an importer delivers it: the image it samples and how.

#include <array>
#include <cstdint>

#include "Base/MathTypes.h"
#include "Base/Sampler.h"

namespace LumaraEngine::Trade {

enum class TextureType: std::uint8_t { Texture1D, Texture1DArray, Texture2D, Texture2DArray, Texture3D, CubeMap, CubeMapArray };

class TextureData {
public:
    // A texture of `type` sampling image `image` (an id of the importer's images of that kind).
    TextureData(TextureType type, SamplerFilter minificationFilter, SamplerFilter magnificationFilter,
        SamplerMipmap mipmapFilter, const std::array<SamplerWrapping, 3>& wrapping, std::uint32_t image) noexcept:
        _type{type}, _minificationFilter{minificationFilter}, _magnificationFilter{magnificationFilter},
        _mipmapFilter{mipmapFilter}, _wrapping{wrapping}, _image{image} {}

    TextureType type() const { return _type; }
    SamplerFilter minificationFilter() const { return _minificationFilter; }
    SamplerFilter magnificationFilter() const { return _magnificationFilter; }
    SamplerMipmap mipmapFilter() const { return _mipmapFilter; }
    // Wrapping in x, y and z.
    const std::array<SamplerWrapping, 3>& wrapping() const { return _wrapping; }
    std::uint32_t image() const { return _image; }

private:
    TextureType _type;
    SamplerFilter _minificationFilter, _magnificationFilter;
    SamplerMipmap _mipmapFilter;
    std::array<SamplerWrapping, 3> _wrapping;
    std::uint32_t _image;
};

}
