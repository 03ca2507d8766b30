#pragma once
// `ThumbnailManager`: small preview images of resources (meshes, materials, fonts, images, files)
// kept in a few large GPU textures, addressed by a string key and drawn as ImGui images. One per
// editor window, made by the application shell before the `Ui`. Producers (the 3D viewport, the
// project browser) write thumbnails; the resource picker, resource list, project browser and
// inspector draw them. What a key means is the callers' convention.
//
// Storage: slices of 4096 × 4096 RGBA8, each holding 32 × 32 slots of 128 × 128 pixels. Keys get
// their slot on first use, in order, row-major; slice k serves keys 1024·k to 1024·k + 1023.
// Slots are never freed one by one; `reset()` forgets them all. Main thread only, with the
// editor's GL context current.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "Base/GL/Framebuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/ImageView.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine {

class ThumbnailManager {
public:
    // Edge length of a thumbnail slot in pixels.
    static constexpr int ThumbnailSize = 128;
    // Slots along each axis of a slice.
    static constexpr int SlotsPerAxis = 32;
    // Edge length of a slice in pixels.
    static constexpr int SliceSize = ThumbnailSize*SlotsPerAxis;

    // Creates slice 0 and both framebuffers (a current GL context is needed).
    ThumbnailManager();
    ~ThumbnailManager();
    ThumbnailManager(const ThumbnailManager&) = delete;
    ThumbnailManager& operator=(const ThumbnailManager&) = delete;

    // The texture of slice `i`; when `i` is the slice count, a new slice is appended first.
    // `i` beyond that aborts (slots are handed out without gaps).
    GL::Texture2D& atlasSlice(int i);
    // Number of slices created so far.
    std::size_t sliceCount() const { return _slices.size(); }

    // (slot x, slot y, slice) of `key`, handing out the next slot on first use.
    Vector3i thumbnailPos(std::string_view key);
    // Copies the viewport of `source` into the key's slot: scaled to fit 128 × 128 with its
    // aspect ratio kept, centred, linearly filtered; slot pixels outside stay as they were. An
    // empty viewport writes nothing and gives the key no slot.
    void setThumbnail(std::string_view key, GL::Framebuffer& source);
    // The same from level 0 of `texture` (its colour attachment is detached again afterwards).
    void setThumbnail(std::string_view key, GL::Texture2D& texture);
    // The same from RGBA8 pixels (unorm or sRGB); an image of exactly 128 × 128 is uploaded into
    // the slot as it is. Another pixel format aborts.
    void setThumbnail(std::string_view key, const ImageView2D& image);

    // Draws the key's thumbnail as an ImGui item of `size` at the cursor (the slot's rows flipped,
    // as slices are written bottom-up), with the style's frame rounding. False, drawing nothing,
    // when the key has no slot.
    bool thumbnail(std::string_view key, const ImVec2& size);
    // The same at the native size 128 × 128.
    bool thumbnail(std::string_view key);
    // Whether `key` has a slot.
    bool hasThumbnail(std::string_view key) const;

    // Forgets every key; slot assignment starts again at (0, 0) of slice 0. Slices and their
    // contents stay.
    void reset();

private:
    std::vector<GL::Texture2D> _slices;
    GL::Framebuffer _sourceFramebuffer;
    GL::Framebuffer _atlasFramebuffer;
    int _attachedSlice = 0;
    std::unordered_map<std::string, Vector3i, StrHash, StrEq> _positions;
    int _count = 0;
};

}
