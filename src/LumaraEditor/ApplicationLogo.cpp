/*
 * Finds the logo PNG among the compiled-in resources, decodes it and uploads it as a texture. Each
 * step that can fail returns null before any GL object is created.
 */
#include "LumaraEditor/ApplicationLogo.h"

#include "Base/GL/Texture2D.h"
#include "Base/ImageData.h"
#include "Base/PngImporter.h"
#include "Base/Resource.h"

namespace LumaraEngine {

std::unique_ptr<GL::Texture2D> loadApplicationLogo() {
    constexpr const char* Group = "LumaraEditorApplication";
    constexpr const char* File = "lme-logo-horizontal-reversed.png";
    if(!Resource::hasGroup(Group)) return nullptr;
    const Resource resources{Group};
    if(!resources.hasFile(File)) return nullptr;
    const std::string_view data = resources.getRaw(File);
    Trade::PngImporter importer;
    if(!importer.openData({data.data(), data.size()})) return nullptr;
    std::optional<Trade::ImageData2D> image = importer.image2D(0);
    // The storage and upload below are fixed to RGBA8, so an image decoded to another format is
    // refused.
    if(!image || image->format() != PixelFormat::RGBA8Unorm) return nullptr;
    auto texture = std::make_unique<GL::Texture2D>();
    // Storage has to exist before the upload into level 0, and generateMipmap() then fills level 1
    // from it.
    texture->setMinificationFilter(GL::SamplerFilter::Linear, GL::SamplerMipmap::Base)
        .setStorage(2, GL::TextureFormat::RGBA8, image->size())
        .setSubImage(0, {}, ImageView2D(*image))
        .generateMipmap();
    return texture;
}

}
