/*
 * Packs thumbnails into slots of large atlas textures and draws them from there. A key gets its
 * slot from a running counter the first time something is written for it, and the slice texture
 * behind the slot is created when first needed. Framebuffers and textures are scaled into the slot
 * by a blit, while images either upload directly or go through a temporary texture. Drawing only
 * looks keys up and never hands out a slot.
 */
#include "LumaraEditor/ThumbnailManager.h"

#include <imgui_internal.h>

#include "Base/Assert.h"
#include "Base/Range.h"

namespace LumaraEngine {

namespace {

GL::Texture2D makeSlice(const Vector2i& size) {
    GL::Texture2D texture;
    texture.setStorage(1, GL::TextureFormat::RGBA8, size)
        .setMinificationFilter(GL::SamplerFilter::Linear, GL::SamplerMipmap::Base)
        .setMagnificationFilter(GL::SamplerFilter::Linear);
    return texture;
}

const Range2Di SlotViewport{{0, 0}, {ThumbnailManager::ThumbnailSize, ThumbnailManager::ThumbnailSize}};

}

ThumbnailManager::ThumbnailManager():
    _sourceFramebuffer{SlotViewport}, _atlasFramebuffer{SlotViewport}
{
    _slices.push_back(makeSlice({SliceSize, SliceSize}));
    _atlasFramebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, _slices[0], 0);
    // Room for the 32 × 32 keys of one slice before the map has to rehash.
    _positions.reserve(1024);
}

ThumbnailManager::~ThumbnailManager() = default;

// The reference points into a vector, so it holds only until another slice is appended.
GL::Texture2D& ThumbnailManager::atlasSlice(int i) {
    LUMARA_ASSERT(i >= 0 && std::size_t(i) <= _slices.size(),
        "ThumbnailManager::atlasSlice(): slice" << i << "out of range for" << _slices.size() << "slices");
    if(std::size_t(i) == _slices.size()) _slices.push_back(makeSlice({SliceSize, SliceSize}));
    return _slices[i];
}

Vector3i ThumbnailManager::thumbnailPos(std::string_view key) {
    if(const auto found = _positions.find(key); found != _positions.end()) return found->second;
    const int n = _count++;
    const int slotsPerSlice = SlotsPerAxis*SlotsPerAxis;
    // Example: the key with n = 1058 gets slot 1058 % 1024 = 34, which is column 34 % 32 = 2 and
    // row 34 / 32 = 1, in slice 1058 / 1024 = 1.
    const int slot = n % slotsPerSlice;
    const Vector3i position{slot % SlotsPerAxis, slot / SlotsPerAxis, n / slotsPerSlice};
    _positions.emplace(std::string{key}, position);
    return position;
}

void ThumbnailManager::setThumbnail(std::string_view key, GL::Framebuffer& source) {
    /* An empty source has no aspect ratio to fit (and nothing to show) */
    const Range2Di sourceRectangle = source.viewport();
    if(sourceRectangle.size().x <= 0 || sourceRectangle.size().y <= 0) return;
    const Vector3i position = thumbnailPos(key);
    // The atlas framebuffer keeps its slice attached between calls, so it is switched only when
    // the slot lies in another one. _attachedSlice must follow each switch, or the blit would land
    // in the wrong slice.
    if(position.z != _attachedSlice) {
        GL::Texture2D& slice = atlasSlice(position.z);
        _atlasFramebuffer.detach(GL::Framebuffer::ColorAttachment{0});
        _atlasFramebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, slice, 0);
        _attachedSlice = position.z;
    }

    const float w = float(sourceRectangle.size().x);
    const float h = float(sourceRectangle.size().y);
    int width, height;
    // The longer side fills the slot and the other shrinks in proportion. A 1920 × 1080 source
    // becomes 128 × 72, and the origin below then leaves (128 - 72)*0.5 = 28 pixels under and over
    // it. A square source takes the second branch and fills the slot.
    if(w > h) {
        width = ThumbnailSize;
        height = int(ThumbnailSize*(h/w));
    } else {
        height = ThumbnailSize;
        width = int(ThumbnailSize*(w/h));
    }
    const Vector2i origin{int((ThumbnailSize - width)*0.5f) + ThumbnailSize*position.x,
                          int((ThumbnailSize - height)*0.5f) + ThumbnailSize*position.y};
    GL::Framebuffer::blit(source, _atlasFramebuffer, sourceRectangle,
        Range2Di{origin, origin + Vector2i{width, height}}, GL::FramebufferClear::Color, GL_LINEAR);
}

void ThumbnailManager::setThumbnail(std::string_view key, GL::Texture2D& texture) {
    _sourceFramebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, texture, 0);
    // The other overload copies the framebuffer's viewport, so it has to match this texture and
    // not the one handled before.
    _sourceFramebuffer.setViewport(Range2Di{{0, 0}, texture.size(0)});
    setThumbnail(key, _sourceFramebuffer);
    _sourceFramebuffer.detach(GL::Framebuffer::ColorAttachment{0});
}

void ThumbnailManager::setThumbnail(std::string_view key, const ImageView2D& image) {
    LUMARA_ASSERT(image.format() == PixelFormat::RGBA8Unorm || image.format() == PixelFormat::RGBA8Srgb,
        "ThumbnailManager::setThumbnail(): expected an RGBA8 image, got format" << std::uint32_t(image.format()));
    if(image.size().x <= 0 || image.size().y <= 0) return;
    // An image of the slot's size needs no scaling and skips the detour through a texture and a
    // blit.
    if(image.size() == Vector2i{ThumbnailSize, ThumbnailSize}) {
        const Vector3i position = thumbnailPos(key);
        atlasSlice(position.z).setSubImage(0, Vector2i{position.x, position.y}*ThumbnailSize, image);
        return;
    }
    GL::Texture2D temporary;
    temporary.setStorage(1, GL::TextureFormat::RGBA8, image.size())
        .setMinificationFilter(GL::SamplerFilter::Linear, GL::SamplerMipmap::Base);
    temporary.setSubImage(0, {0, 0}, image);
    // The temporary dies at the end of this function; the call has detached it from the source
    // framebuffer by then.
    setThumbnail(key, temporary);
}

bool ThumbnailManager::thumbnail(std::string_view key, const ImVec2& size) {
    const auto found = _positions.find(key);
    // thumbnailPos() hands out positions without creating the slice, so a key may have a slot in a
    // slice that does not exist yet.
    if(found == _positions.end() || std::size_t(found->second.z) >= _slices.size()) return false;
    const Vector3i position = found->second;

    const float left = float(position.x)/SlotsPerAxis;
    const float right = float(position.x + 1)/SlotsPerAxis;
    const float low = float(position.y)/SlotsPerAxis;
    const float high = float(position.y + 1)/SlotsPerAxis;

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // True from here on means that the key has a slot, even if ImGui skips or clips the item and
    // nothing is drawn.
    if(window->SkipItems) return true;
    const ImRect box{window->DC.CursorPos, window->DC.CursorPos + size};
    ImGui::ItemSize(box);
    if(!ImGui::ItemAdd(box, 0)) return true;
    // The upper corner gets the high v and the lower corner the low one, which flips the rows.
    window->DrawList->AddImageRounded(ImTextureID(std::intptr_t(_slices[position.z].id())), box.Min, box.Max,
        ImVec2{left, high}, ImVec2{right, low}, IM_COL32_WHITE, ImGui::GetStyle().FrameRounding,
        ImDrawFlags_RoundCornersAll);
    return true;
}

bool ThumbnailManager::thumbnail(std::string_view key) {
    return thumbnail(key, ImVec2{float(ThumbnailSize), float(ThumbnailSize)});
}

bool ThumbnailManager::hasThumbnail(std::string_view key) const {
    return _positions.find(key) != _positions.end();
}

void ThumbnailManager::reset() {
    // The attached slice needs no reset, because the slices and the framebuffer attachment are
    // left untouched.
    _positions.clear();
    _count = 0;
}

}
