#include "LumaraEditor/BasisImageConverter.h"

#include <string>
#include <utility>
#include <vector>

#include "Base/Format.h"
#include "Base/PluginRegistry.h"
#include "Base/PngImageConverter.h"
#include "LumaraEditor/BasisTools.h"
#include "LumaraEditor/BasisWorkFolder.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine::Trade {

namespace {

constexpr std::string_view Name = "BasisImageConverter";

constexpr std::pair<std::string_view, std::string_view> Defaults[]{
    {"path", ""},
    {"uastc", "false"},
    {"compression_level", "2"},
    {"threads", "1"},
    {"mip_gen", "false"},
    {"mip_filter", "box"},
    {"mip_srgb", "true"},
    {"y_flip", "true"},
};

/* The format the PNG copy is written in: 8-bit integer channels are the same bytes as Unorm ones */
PixelFormat pngFormatOf(PixelFormat format) {
    switch(format) {
        case PixelFormat::R8Unorm: case PixelFormat::RG8Unorm: case PixelFormat::RGB8Unorm: case PixelFormat::RGBA8Unorm:
        case PixelFormat::R8Srgb: case PixelFormat::RG8Srgb: case PixelFormat::RGB8Srgb: case PixelFormat::RGBA8Srgb:
            return format;
        case PixelFormat::R8UI: case PixelFormat::RG8UI: case PixelFormat::RGB8UI: case PixelFormat::RGBA8UI:
            return pixelFormat(PixelFormat::R8Unorm, pixelFormatChannelCount(format));
        default:
            return PixelFormat{};
    }
}

/* A filter name is one word of lowercase letters, digits, "_" and "-", so that it can never read
   as another option of the program */
bool isFilterName(std::string_view name) {
    if(name.empty() || name.front() == '-') return false;
    for(const char c: name)
        if(!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

}

BasisImageConverter::BasisImageConverter() = default;
BasisImageConverter::~BasisImageConverter() = default;

std::optional<std::vector<char>> BasisImageConverter::doConvertToData(const ImageView2D& image) {
    const auto fail = [](const std::string& reason) -> std::optional<std::vector<char>> {
        Error{} << "Trade::BasisImageConverter::convertToData():" << reason;
        return std::nullopt;
    };

    const PixelFormat pngFormat = pngFormatOf(image.format());
    if(pngFormat == PixelFormat{}) {
        std::ostringstream name;
        Debug{&name, Debug::NoNewlineAtTheEnd} << image.format();
        return fail(format("unsupported pixel format {}", name.str()));
    }
    if(!image.size().x || !image.size().y || image.data().empty()) return fail("the image is empty");

    const Configuration& configuration = this->configuration();
    const int level = configuration.value<int>("compression_level");
    if(level < 0 || level > 6) return fail(format("compression_level {} is not between 0 and 6", level));
    const int threads = configuration.value<int>("threads");
    if(threads < 1) return fail(format("threads {} is not at least 1", threads));
    const bool mipmaps = configuration.value<bool>("mip_gen");
    const std::string filter = configuration.value("mip_filter");
    if(mipmaps && !isFilterName(filter)) return fail(format("mip_filter '{}' is not a filter name", filter));

    if(!_folder) _folder = std::make_unique<BasisWorkFolder>();
    if(_folder->path().empty()) return fail("cannot create a work folder");
    _folder->clear();

    /* The PNG converter writes the image's first row in memory as the picture's bottom row */
    const ImageView2D pngView{image.storage(), pngFormat, image.size(), image.data()};
    std::optional<std::vector<char>> png;
    {
        std::ostringstream pngError;
        Error redirect{&pngError, Debug::NoNewlineAtTheEnd};
        png = PngImageConverter{}.convertToData(pngView);
    }
    const std::string pngPath = Path::join(_folder->path(), "image.png");
    const std::string basisPath = Path::join(_folder->path(), "image.basis");
    if(!png || !writeFileBytes(pngPath, *png)) return fail("cannot write the image as PNG into the work folder");

    const std::string program = basisProgramPath(configuration.value("path"));
    std::vector<std::string> arguments{program, "-file", pngPath, "-output_file", basisPath,
        "-comp_level", format("{}", level), "-max_threads", format("{}", threads)};
    if(threads == 1) arguments.emplace_back("-no_multithreading");
    if(configuration.value<bool>("uastc")) arguments.emplace_back("-uastc");
    if(configuration.value<bool>("y_flip")) arguments.emplace_back("-y_flip");
    if(mipmaps) {
        arguments.insert(arguments.end(), {"-mipmap", "-mip_filter", filter});
        arguments.emplace_back(configuration.value<bool>("mip_srgb") ? "-mip_srgb" : "-mip_linear");
    }

    std::string error;
    if(!runBasisProgram(arguments, _folder->path(), error)) {
        _folder->clear();
        return fail(error);
    }
    std::optional<std::vector<char>> basis = readFileBytes(basisPath);
    _folder->clear();
    if(!basis || basis->empty()) return fail(format("{} wrote no file", program));
    return basis;
}

void registerBasisImageConverter() {
    PluginRegistry::registerImageConverter(Name, []() -> std::unique_ptr<AbstractImageConverter> {
        return std::make_unique<BasisImageConverter>();
    });
    for(const auto& entry: Defaults) PluginRegistry::setImageConverterDefault(Name, entry.first, entry.second);
}

namespace {

/* Makes the converter known by name in every program that links this library whole */
struct Registration {
    Registration() { registerBasisImageConverter(); }
} registration;

}

}
