/*
 * Packs texture records of the project file into the scene's texture array. A record is compiled
 * only when its image already has an index, so images have to be compiled before the textures that
 * use them. Each texture keeps its index across recompiles through the key map, and that index is
 * also written into the packed bytes once its slot is known.
 */
#include "LumaraEditor/AssetCompiler.h"

#include <array>

#include "Base/Assert.h"
#include "Base/TextureData.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEngine/Data/AssetData.h"

namespace LumaraEngine {

bool AssetCompiler::compileTextures() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileTextures(_data->projectFile.sections().textures.range());
}

bool AssetCompiler::compileTextures(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileTextures(_data->projectFile.sections().textures.rangeForKey(key));
}

bool AssetCompiler::compileTextures(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string_view key = record.key();

        /* A texture needs a compiled image; one compiled before keeps its record meanwhile */
        const std::string_view imageKey = record["image"].asString();
        const std::uint16_t image = imageKey.empty() ? 0 : _maps->images[std::string{imageKey}];
        // Covers both a record that names no image and one whose image has index 0.
        if(!image) {
            Warning{} << "Image for texture" << key << "not compiled, skipping.";
            continue;
        }

        const RecordAccess wrapping = record["wrapping"];
        const Trade::TextureData texture{Trade::TextureType(std::uint8_t(record["type"].asInt(0))),
            SamplerFilter(record["minFilter"].asInt(0)), SamplerFilter(record["magFilter"].asInt(0)),
            SamplerMipmap(record["mipFilter"].asInt(0)),
            {SamplerWrapping(wrapping[0u].asInt(0)), SamplerWrapping(wrapping[1u].asInt(0)), SamplerWrapping(wrapping[2u].asInt(0))},
            image};
        Array<char> data = Data::createTextureData(texture);

        const auto found = _maps->textures.find(key);
        // Only a texture that needs a new slot can hit the limit; one with an index is still
        // updated in place. With 65535 entries the next index is 65535, the last that fits 16
        // bits; with 65536 it would wrap to 0, which marks an uncompiled texture.
        if((found == _maps->textures.end() || !found->second) && sceneData._textureDatas.size() > 0xffff) {
            Error{} << "AssetCompiler::compileTextures(): texture" << key << "exceeds the 65535 texture limit, skipping it";
            continue;
        }
        // A reference into the map, so that assigning the new index below also records it for
        // later calls.
        std::uint16_t& index = found != _maps->textures.end() ? found->second : _maps->textures[std::string{key}];
        if(!index) {
            index = std::uint16_t(sceneData._textureDatas.size());
            sceneData._textureDatas.push_back(std::move(data));
        } else sceneData._textureDatas[index] = std::move(data);

        /* The record's own index, little-endian, after the image index */
        char* const bytes = sceneData._textureDatas[index].data();
        // The index is patched in after the move because it is settled only when the slot is
        // chosen. Index 258 (0x0102) is stored as the bytes 2 and 1.
        bytes[2] = char(index & 0xff);
        bytes[3] = char(index >> 8);
    }

    sceneData._revision = ++sceneData._texturesRevision;
    return true;
}

}
