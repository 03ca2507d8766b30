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
    std::vector<std::optional<std::vector<char>>> out = doConvertEachToData({&image, 1});
    return std::move(out.front());
}

std::vector<std::optional<std::vector<char>>> BasisImageConverter::doConvertEachToData(std::span<const ImageView2D> images) {
    std::vector<std::optional<std::vector<char>>> out(images.size());
    const auto fail = [](const std::string& reason) {
        Error{} << "Trade::BasisImageConverter::convertToData():" << reason;
    };

    const Configuration& configuration = this->configuration();
    const int level = configuration.value<int>("compression_level");
    if(level < 0 || level > 6) {
        fail(format("compression_level {} is not between 0 and 6", level));
        return out;
    }
    const int threads = configuration.value<int>("threads");
    if(threads < 1) {
        fail(format("threads {} is not at least 1", threads));
        return out;
    }
    const bool mipmaps = configuration.value<bool>("mip_gen");
    const std::string filter = configuration.value("mip_filter");
    if(mipmaps && !isFilterName(filter)) {
        fail(format("mip_filter '{}' is not a filter name", filter));
        return out;
    }

    /* The images the program can take; each other one gets its own error line */
    std::vector<std::size_t> encoded;
    for(std::size_t i = 0; i != images.size(); ++i) {
        const ImageView2D& image = images[i];
        if(pngFormatOf(image.format()) == PixelFormat{}) {
            std::ostringstream name;
            Debug{&name, Debug::NoNewlineAtTheEnd} << image.format();
            fail(format("unsupported pixel format {}", name.str()));
        } else if(!image.size().x || !image.size().y || image.data().empty()) {
            fail("the image is empty");
        } else encoded.push_back(i);
    }
    if(encoded.empty()) return out;

    if(!_folder) _folder = std::make_unique<BasisWorkFolder>();
    if(_folder->path().empty()) {
        fail("cannot create a work folder");
        return out;
    }
    _folder->clear();

    /* One program run for all of them: each input is encoded on its own into a file of its name
       in the output folder, as a run for that input alone would, and the program's start-up is
       paid once */
    const std::string program = basisProgramPath(configuration.value("path"));
    std::vector<std::string> arguments{program};
    /* Stored without compression: the program reads the copy once, right away */
    PngImageConverter pngConverter;
    pngConverter.configuration().setValue("compression_level", 0);
    for(const std::size_t i: encoded) {
        const ImageView2D& image = images[i];
        /* The PNG converter writes the image's first row in memory as the picture's bottom row */
        const ImageView2D pngView{image.storage(), pngFormatOf(image.format()), image.size(), image.data()};
        std::optional<std::vector<char>> png;
        {
            std::ostringstream pngError;
            Error redirect{&pngError, Debug::NoNewlineAtTheEnd};
            png = pngConverter.convertToData(pngView);
        }
        const std::string pngPath = Path::join(_folder->path(), format("image-{}.png", i));
        if(!png || !writeFileBytes(pngPath, *png)) {
            _folder->clear();
            fail("cannot write the image as PNG into the work folder");
            return out;
        }
        arguments.insert(arguments.end(), {"-file", pngPath});
    }
    arguments.insert(arguments.end(), {"-output_path", _folder->path(),
        "-comp_level", format("{}", level), "-max_threads", format("{}", threads)});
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
        fail(error);
        return out;
    }
    for(const std::size_t i: encoded) {
        std::optional<std::vector<char>> basis = readFileBytes(Path::join(_folder->path(), format("image-{}.basis", i)));
        if(!basis || basis->empty()) fail(format("{} wrote no file", program));
        else out[i] = std::move(basis);
    }
    _folder->clear();
    return out;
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
