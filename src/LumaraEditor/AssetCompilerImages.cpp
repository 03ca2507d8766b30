/*
 * Compiles the project's image records into the editor's scene data and, for images stored without
 * compression, into PNG files in the cache folder. A record's link is resolved to source pixels,
 * which are converted to a storable format, scaled down to the record's limits and put into
 * several parallel arrays under one index. The map from key to index keeps that index the same
 * when an image is compiled again, and index 0 there means the image has none yet. Records that
 * want compression are queued during the loop and passed on together at its end.
 */
#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "Base/AbstractImageConverter.h"
#include "Base/Assert.h"
#include "Base/Format.h"
#include "Base/PluginRegistry.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Tools/ImageTools.h"

namespace LumaraEngine {

namespace {

/* The format each source format is stored in, indexed by the format value minus 1 (R8Unorm 1 to
   RGBA16UI 32); no format for one that cannot be stored. 16-bit channels become 8-bit Unorm. */
constexpr PixelFormat StoredFormats[32]{
    PixelFormat::R8Unorm, PixelFormat::RG8Unorm, PixelFormat::RGB8Unorm, PixelFormat::RGBA8Unorm,
    {}, {}, {}, {}, /* 8-bit Snorm */
    {}, {}, {}, {}, /* 8-bit Srgb */
    PixelFormat::R8UI, PixelFormat::RG8UI, PixelFormat::RGB8UI, PixelFormat::RGBA8UI,
    {}, {}, {}, {}, /* 8-bit signed integers */
    PixelFormat::R8Unorm, PixelFormat::RG8Unorm, PixelFormat::RGB8Unorm, PixelFormat::RGBA8Unorm,
    {}, {}, {}, {}, /* 16-bit Snorm */
    PixelFormat::R8Unorm, PixelFormat::RG8Unorm, PixelFormat::RGB8Unorm, PixelFormat::RGBA8Unorm,
};

PixelFormat storedFormat(PixelFormat source) {
    const std::uint32_t value = std::uint32_t(source);
    // Format value 1 reads entry 0 and value 32, RGBA16UI, reads entry 31, which is RGBA8Unorm.
    // Value 0 and values above 32 give the same empty format as the gaps in the table, so callers
    // need a single comparison to detect them.
    return value >= 1 && value <= 32 ? StoredFormats[value - 1] : PixelFormat{};
}

/* One axis of "maxSize": truncated, at least 1 (0, negative and NaN limits count as 1) */
int sizeLimit(float value) {
    // The negated comparison also catches NaN, for which every ordered comparison is false; a
    // plain "value < 1" would let it through to the cast.
    if(!(value >= 1.0f)) return 1;
    // The cap keeps the cast within the range of int, outside of which the conversion is
    // undefined. A limit of 4096.7 becomes 4096.
    return value >= 1.0e9f ? 1000000000 : int(value);
}

}

bool AssetCompiler::compileImages() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileImages(_data->projectFile.sections().images.range());
}

bool AssetCompiler::compileImages(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileImages(_data->projectFile.sections().images.rangeForKey(key));
}

// Returns the resize converter of the calling worker, or else one kept in the caller's `fallback`,
// which is created on first need and reused for later images. The pointer stays owned by whichever
// holds it, and it may be null, so the caller has to test it.
Trade::AbstractImageConverter* AssetCompiler::resizeConverter(std::unique_ptr<Trade::AbstractImageConverter>& fallback) const {
    const int worker = JobSystem::workerId();
    // The sign is tested before the cast, as a negative id would turn into a huge index.
    if(worker >= 0 && std::size_t(worker) < _resizeConverters.size() && _resizeConverters[worker])
        return _resizeConverters[worker].get();
    if(!fallback) fallback = PluginRegistry::instantiateImageConverter("StbResizeImageConverter");
    return fallback.get();
}

// Gives the image a number from a counter shared by all images, so a number taken for an earlier
// compile no longer matches the stored one, and drops the image's previous compression job.
void AssetCompiler::renewImageGeneration(std::uint16_t index) {
    // Only the first array's size is tested, so the two must grow together. A first call with
    // index 5 makes six entries in both, with -1 meaning no job.
    if(_imageGenerations.size() <= index) {
        _imageGenerations.resize(std::size_t(index) + 1, 0);
        _imageCompressionJobs.resize(std::size_t(index) + 1, -1);
    }
    _imageGenerations[index] = ++_lastImageGeneration;
    /* The job of the previous compile would only be thrown away: let it stop at its next tile */
    int& job = _imageCompressionJobs[index];
    if(job != -1 && _editor && _editor->_jobSystem) _editor->_jobSystem->cancel(job);
    job = -1;
}

// Returns true even when images were skipped; what went wrong shows in the log and, for pictures
// that cannot be compiled, in `_failures`.
bool AssetCompiler::compileImages(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    ResourceManager<Trade::ImageData2D>& images = _data->resources->images;
    std::unique_ptr<Trade::AbstractImageConverter> fallbackResizer;
    std::vector<std::string> toCompress;

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string_view key = record.key();
        // A new key is inserted with index 0 here, before the checks below, so a skipped image can
        // leave an entry that still counts as not compiled.
        std::uint16_t& entry = _maps->images[std::string{key}];
        const std::string name{record["name"].asString()};

        /* The key names cache files ("<key>.png", "<key>-mip-<i>.png"): one that could name a
           file outside the cache folder never gets that far */
        if(key.empty() || !ProjectSection::isValidKey(key)) {
            Error{} << "AssetCompiler::compileImages(): image key" << key << "cannot name a cache file, skipping it";
            continue;
        }
        // Indices have 16 bits: with 65535 elements the next image still gets 65535, with 65536 it
        // would wrap to 0 and look uncompiled. An image that already has an index takes no new
        // place and passes.
        if(!entry && sceneData._images.size() > 0xffff) {
            Error{} << "AssetCompiler::compileImages(): image" << key << "exceeds the 65535 image limit, skipping it";
            continue;
        }

        const FileLink link = ValueAccess{record}.fileLink();
        const Resource<Trade::ImageData2D> resource = images.resolveLink(link);
        const Trade::ImageData2D* source = resource.valid() && resource.id() < images.size() ? resource.get() : nullptr;
        if(!source) {
            Warning{} << "AssetCompiler::compileImages(): Missing image" << link.name() << "from file" << link.file();
            continue;
        }
        /* A picture that does not compile is a failure of its file, which packaging reports */
        const std::string failureKey = "images/" + std::string{key};
        const auto fail = [&](std::string reason) { _failures[failureKey] = {std::string{link.file()}, std::move(reason)}; };
        // The note of an earlier compile is removed first, so an image that now succeeds leaves
        // none behind.
        _failures.erase(failureKey);
        if(source->isCompressed()) {
            Warning{} << "Cannot compile image" << name << "- unsupported compressed pixel format" << source->compressedFormat();
            fail(format("image {} has a compressed pixel format, which images are not compiled from", name));
            continue;
        }
        const Vector2i size = source->size();
        if(!size.x || !size.y) {
            Warning{} << "Cannot compile image" << name << "- image is empty";
            fail(format("image {} is empty", name));
            continue;
        }

        const RecordAccess maxSize = record["maxSize"];
        // Each axis is limited on its own and never enlarged: a 4000x1000 source with limits of
        // 2048 and 2048 becomes 2048x1000, which changes its proportions.
        const Vector2i target{std::min(sizeLimit(maxSize[0u].asFloat(8192.0f)), size.x),
                              std::min(sizeLimit(maxSize[1u].asFloat(8192.0f)), size.y)};
        const std::string compression{record["compression"].asString()};
        const bool stream = record["stream"].asBool(true);

        /* The pixels to store, in a format the viewport and the encoder take */
        ImageView2D from = *source;
        Image2D converted;
        Image2D image;
        bool unsupported = storedFormat(source->format()) == PixelFormat{};
        if(!unsupported && storedFormat(source->format()) != source->format()) {
            converted = ImageTools::allocateWithFormat(storedFormat(source->format()), size);
            if(ImageTools::convert(*source, converted)) {
                Warning{} << "Converted image" << name << "from pixel format" << source->format() << "to" << converted.format();
                from = converted;
            } else unsupported = true;
        }
        if(unsupported) {
            Error{} << "Cannot compile image" << name << "- unsupported pixel format" << source->format();
            fail(format("image {} has a pixel format images are not compiled from", name));
            // The image still gets an index and pixels, a plain magenta picture of the target
            // size, while the failure stays noted.
            image = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, target);
            ImageTools::fill(image, Range2Di{Vector2i{0}, target}, Vector4ub{255, 0, 255, 255});
        } else if(target == size) {
            // `converted` has the source's size only if a conversion ran, as the size is known to
            // be nonzero here. Its pixels can be moved because `from` is not read afterwards.
            if(converted.size() == size) image = std::move(converted);
            else {
                image = ImageTools::allocateWithFormat(from.format(), size);
                ImageTools::convert(from, image);
            }
        } else {
            Trade::AbstractImageConverter* resizer = resizeConverter(fallbackResizer);
            std::optional<Image2D> resized;
            if(resizer) {
                // The converter is shared between images and keeps its configuration, so the size
                // has to be set before each use.
                resizer->configuration().setValue("size", format("{} {}", target.x, target.y));
                resized = resizer->convert(from);
            }
            // A missing converter and a failed conversion both end here, before the arrays are
            // touched, so data from an earlier compile stays.
            if(!resized) {
                Warning{} << "Cannot scale down image" << name << "- unsupported pixel format" << from.format();
                fail(format("image {} has a pixel format that cannot be scaled down", name));
                continue;
            }
            const PixelStorage storage = resized->storage();
            image = Image2D{storage, from.format(), target, resized->release()};
        }

        const std::string fileName = format("{}.png", key);
        Array<char> imageData = Data::createImageData(Vector3i{target, 1}, fileName);
        std::uint16_t index = entry;
        if(!index) {
            // The arrays are indexed alike and must grow together; the new index is the size
            // before the push.
            index = std::uint16_t(sceneData._images.size());
            entry = index;
            sceneData._images.push_back(std::move(image));
            sceneData._compressedImages.emplace_back();
            sceneData._basisDatas.resize(sceneData._compressedImages.size());
            sceneData._imageDatas.push_back(std::move(imageData));
            sceneData._streamedImages.resize(sceneData._imageDatas.size());
        } else {
            sceneData._images[index] = std::move(image);
            sceneData._imageDatas[index] = std::move(imageData);
            // Compressed data from the previous compile belongs to the old pixels and must not
            // outlive them.
            sceneData._compressedImages[index].clear();
            sceneData._basisDatas[index].clear();
        }
        sceneData._streamedImages.set(index, stream);
        renewImageGeneration(index);

        if(compression != "none") {
            toCompress.emplace_back(key);
            _pendingImages.fetch_add(1);
            continue;
        }

        const std::string cachePath = _data->projectData->cachePath();
        const ConfinedFolder project{_data->projectData->root()};
        const std::string path = Path::join(cachePath, fileName);
        const auto start = std::chrono::steady_clock::now();
        std::string failure;
        // The PNG is only tried once the folder exists, and whichever step fails supplies the
        // message. The compiled image stays in the scene data either way.
        if(project.createFolders(cachePath, &failure) &&
           writeProjectPng(project, sceneData._images[index], path, &failure)) {
            const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
            Debug{} << "Wrote uncompressed image" << path << "in" << float(double(microseconds)/1.0e6) << "s";
        } else Error{} << "Unable to write uncompressed image" << path << Debug::nospace << ":" << failure;
    }

    // Called after the loop, when it no longer adds elements to the arrays.
    compressImages(std::move(toCompress));
    sceneData._revision = ++sceneData._imagesRevision;
    return true;
}

bool AssetCompiler::writeProjectPng(const ConfinedFolder& project, const Image2D& image, const std::string& path,
    std::string* error) const
{
    std::optional<std::vector<char>> data;
    // Without a converter `data` stays empty and the call fails the same way as a failed encoding.
    if(_pngConverter) {
        /* The converter's own complaint is replaced by the caller's line */
        std::ostringstream converterError;
        Error redirect{&converterError, Debug::NoNewlineAtTheEnd};
        data = _pngConverter->convertToData(image);
    }
    if(!data) {
        if(error) *error = "cannot encode the image as PNG";
        return false;
    }
    return project.writeFile(path, {std::span<const char>{*data}}, error, AtomicWriteFlag::NoSync);
}

}
