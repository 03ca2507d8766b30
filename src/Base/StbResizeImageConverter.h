#pragma once
// "StbResizeImageConverter": resizes an image with stb_image_resize to the size that the
// configuration value "size" gives as "<width> <height>" (for example "512 256"). The pixel format
// stays: 8-bit Unorm, Srgb (filtered in linear space) and UI, 16-bit Unorm and UI, and 32-bit
// float formats of 1 to 4 channels; a fourth channel is treated as alpha. The result has rows
// aligned like the input's and no skip or row length. The asset compiler makes mip levels with it.

#include "Base/AbstractImageConverter.h"

namespace LumaraEngine::Trade {

class StbResizeImageConverter: public AbstractImageConverter {
protected:
    std::optional<Image2D> doConvert(const ImageView2D& image) override;
};

}
