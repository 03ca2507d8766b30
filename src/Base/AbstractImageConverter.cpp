/*
 * Forwards each public call of the converter interface to a protected virtual that concrete
 * converters override. The fallbacks for making and for encoding an image print an error and
 * return empty, so a converter overrides just what it supports. Encoding to a file, and by default
 * in batches, builds on the single-image encoding.
 */
#include "Base/AbstractImageConverter.h"

#include <fstream>

namespace LumaraEngine::Trade {

AbstractImageConverter::~AbstractImageConverter() = default;

std::optional<Image2D> AbstractImageConverter::convert(const ImageView2D& image) {
    return doConvert(image);
}

std::optional<std::vector<char>> AbstractImageConverter::convertToData(const ImageView2D& image) {
    return doConvertToData(image);
}

std::vector<std::optional<std::vector<char>>> AbstractImageConverter::convertEachToData(std::span<const ImageView2D> images) {
    return doConvertEachToData(images);
}

bool AbstractImageConverter::convertToFile(const ImageView2D& image, const std::string& path) {
    // Encoding comes first, so when it fails an existing file at `path` is left untouched.
    const std::optional<std::vector<char>> data = doConvertToData(image);
    if(!data) return false;
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    if(file) file.write(data->data(), std::streamsize(data->size()));
    // Closing flushes buffered bytes, so a late write error still reaches the check below.
    if(file) file.close();
    if(!file) {
        Error{} << "Trade::AbstractImageConverter::convertToFile(): cannot write to file" << path;
        return false;
    }
    return true;
}

std::optional<Image2D> AbstractImageConverter::doConvert(const ImageView2D&) {
    Error{} << "Trade::AbstractImageConverter::convert(): image conversion not supported";
    return std::nullopt;
}

std::vector<std::optional<std::vector<char>>> AbstractImageConverter::doConvertEachToData(std::span<const ImageView2D> images) {
    std::vector<std::optional<std::vector<char>>> out;
    out.reserve(images.size());
    // A failed image leaves an empty entry, so out[i] still belongs to images[i].
    for(const ImageView2D& image: images) out.push_back(doConvertToData(image));
    return out;
}

std::optional<std::vector<char>> AbstractImageConverter::doConvertToData(const ImageView2D&) {
    Error{} << "Trade::AbstractImageConverter::convertToData(): image encoding not supported";
    return std::nullopt;
}

}
