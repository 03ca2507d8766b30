#pragma once
// `Trade::AbstractImageConverter`: the interface of image converters: ones that make a new image
// from an image (resizing for mip levels) and ones that encode an image into file bytes (PNG).
// Concrete converters are created by name through the `PluginRegistry`; each instance carries its
// own configuration and is used by one thread at a time.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Base/Configuration.h"
#include "Base/Image.h"

namespace LumaraEngine::Trade {

class AbstractImageConverter {
public:
    AbstractImageConverter() = default;
    virtual ~AbstractImageConverter();
    AbstractImageConverter(const AbstractImageConverter&) = delete;
    AbstractImageConverter& operator=(const AbstractImageConverter&) = delete;

    Configuration& configuration() { return _configuration; }
    const Configuration& configuration() const { return _configuration; }

    // A new image made from `image`; empty, with an error printed, when the converter cannot
    // make one (unsupported format, bad configuration, or a converter that only encodes).
    std::optional<Image2D> convert(const ImageView2D& image);
    // The image encoded as file bytes; empty, with an error printed, on failure.
    std::optional<std::vector<char>> convertToData(const ImageView2D& image);
    // Each image encoded on its own, as `convertToData` gives it, one entry per image in their
    // order. A converter that runs a program per call may encode them all in one run; the
    // default calls `convertToData` for each.
    std::vector<std::optional<std::vector<char>>> convertEachToData(std::span<const ImageView2D> images);
    // The image encoded into a file; false, with an error printed, when encoding or writing fails.
    bool convertToFile(const ImageView2D& image, const std::string& path);

protected:
    virtual std::optional<Image2D> doConvert(const ImageView2D& image);
    virtual std::optional<std::vector<char>> doConvertToData(const ImageView2D& image);
    virtual std::vector<std::optional<std::vector<char>>> doConvertEachToData(std::span<const ImageView2D> images);

private:
    Configuration _configuration;
};

}
