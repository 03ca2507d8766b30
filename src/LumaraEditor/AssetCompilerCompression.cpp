/* Texture compression and the tile cache: images cut into 256×256 tiles with a 2-pixel border,
   each named by the XXH3-128 hash of its pixels, taken from the project's cache folder or encoded
   to Basis Universal, and transcoded to the GPU's compressed format for the viewport.

   Threads: the dispatch (main thread) copies everything the jobs of an image need into its
   payload. A first worker job makes the mip levels and lists the tiles; then worker jobs for
   batches of tiles, side by side, each write their tiles' entries of the payload and their cache
   files (the tiles missing from the cache encoded by one run of the encoder); a main-thread
   follow-up, which runs after the tile jobs whatever their result, installs the
   payload into the scene data when the image still has the compile the jobs were made from, and
   finishes the image. */

#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include <xxhash.h>

#include "Base/AbstractImageConverter.h"
#include "Base/AbstractImporter.h"
#include "Base/Assert.h"
#include "Base/Format.h"
#include "Base/GL/Context.h"
#include "Base/PluginRegistry.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/JobSystem/Progress.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Tools/GLTools.h"
#include "LumaraEngine/Tools/ImageTools.h"

namespace LumaraEngine {

namespace {

/* One tile of an image: its level, its index in the grid of that level's image (-1 for a tile of
   the grid of L that the image does not reach, which is all zeros) and whether cutting it writes
   every texel of the padded tile */
struct TileSlot {
    int level = 0;
    int index = -1;
    bool whole = true;
};

}

struct AssetCompiler::CompressImagePayload {
    /* The image record's key, the images of levels 1 and up, the encoding and the batch's
       progress entry (one reference held for the payload's life) */
    std::string image;
    std::vector<Image2D> mips;
    bool uastc = false;
    ProgressReference progress;

    /* Taken on the main thread at dispatch */
    std::uint16_t index = 0;
    std::uint32_t generation = 0;
    Image2D level0;
    /* The project's files, its cache folder among them */
    std::shared_ptr<const ConfinedFolder> project;
    std::string cachePath;
    CompressedPixelFormat compressedFormat{};
    std::string basisFormat;
    /* A plain image: the worker makes the mip levels; a probe comes with its levels */
    bool generateMips = false;

    /* The image's first job: cancelling it stops every tile */
    int imageJob = -1;

    /* Filled by the first job: the tiles in their stored order, level by level, each level's row
       by row, and every entry below sized to them; `prepared` once it succeeded */
    std::vector<TileSlot> tiles;
    bool prepared = false;

    /* Filled by the tile jobs, each only its own entries */
    std::vector<std::string> names;
    std::vector<Array<char>> basisDatas;
    std::vector<CompressedImage2D> compressedImages;
    /* Tiles settled; the image is complete when they are all of them */
    std::atomic<std::size_t> settledTiles{0};
    /* One error line per image, whichever tile fails first */
    std::atomic<bool> reportedFailure{false};
};

namespace {

constexpr int TileSize = 256;
constexpr int TileBorder = 2;
constexpr int PaddedTileSize = TileSize + 2*TileBorder;
/* The fewest tiles one run of the encoder takes while the image has that many */
constexpr std::size_t TilesPerBatch = 8;

struct TileGrid {
    int levels = 1;   /* L */
    int columns = 1;  /* tx */
    int rows = 1;     /* ty */
};

/* L = max(ceil(log2(max(w, h))), 8) − 7 and the level-0 tile grid, in single-precision floats */
TileGrid tileGrid(const Vector2i& size) {
    TileGrid grid;
    const float longest = float(std::max(std::max(size.x, size.y), 1));
    grid.levels = int(std::max(std::ceil(std::log2(longest)), 8.0f)) - 7;
    grid.columns = int(std::ceil(float(size.x)*(1.0f/256.0f)));
    grid.rows = int(std::ceil(float(size.y)*(1.0f/256.0f)));
    return grid;
}

/* Tiles of level k: ceil(tx / 2^k) × ceil(ty / 2^k) */
Vector2i levelTiles(const TileGrid& grid, int level) {
    const float scale = float(1 << level);
    return {int(std::ceil(float(grid.columns)/scale)), int(std::ceil(float(grid.rows)/scale))};
}

std::string hashName(const void* data, std::size_t size) {
    const XXH128_hash_t hash = XXH3_128bits(data, size);
    return format("{:.16x}{:.16x}", std::uint64_t(hash.low64), std::uint64_t(hash.high64));
}

/* The tile's name: the hash of its pixels; a UASTC tile's name hashed once more with "uastc" */
std::string tileName(const Image2D& tile, bool uastc) {
    const std::span<const char> pixels = tile.data();
    const std::string name = hashName(pixels.data(), pixels.size());
    if(!uastc) return name;
    const std::string salted = format("{}uastc", name);
    return hashName(salted.data(), salted.size());
}

/* One 16-byte block of opaque magenta for each format the viewport can be given */
std::span<const char> errorBlock(CompressedPixelFormat format) {
    static constexpr unsigned char Bc3[16]{0x00, 0xff, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x1f, 0xf8, 0x1f, 0xf8, 0xaa, 0xaa, 0xaa, 0xaa};
    static constexpr unsigned char Bc7[16]{0x04, 0xbe, 0xff, 0xfe, 0x7b, 0xe0, 0x81, 0x07, 0xfe, 0xfb, 0xef, 0xbf, 0x07, 0x00, 0x00, 0x00};
    static constexpr unsigned char Etc2[16]{0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7e, 0x81, 0xfb, 0xff, 0x01, 0xff, 0xe0, 0x3f};
    static constexpr unsigned char Astc[16]{0xfc, 0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff};
    const unsigned char* block = nullptr;
    switch(format) {
        case CompressedPixelFormat::Bc3RGBAUnorm: block = Bc3; break;
        case CompressedPixelFormat::Bc7RGBAUnorm: block = Bc7; break;
        case CompressedPixelFormat::Etc2RGBA8Unorm: block = Etc2; break;
        case CompressedPixelFormat::Astc4x4RGBAUnorm: block = Astc; break;
        default:
            Error{} << "Reached unreachable code at " << Debug::nospace << __FILE__ << Debug::nospace << ":"
                << Debug::nospace << __LINE__;
            std::abort();
    }
    return {reinterpret_cast<const char*>(block), 16};
}

/* A padded tile of `format` filled with its error block */
CompressedImage2D errorTile(CompressedPixelFormat format) {
    CompressedImage2D tile = ImageTools::allocateWithFormat(format, Vector2i{PaddedTileSize});
    ImageTools::fill(tile, errorBlock(format));
    return tile;
}

Image2D copyOf(const ImageView2D& image) {
    const std::span<const char> data = image.data();
    return Image2D{image.storage(), image.format(), image.size(), std::vector<char>(data.begin(), data.end())};
}

Array<char> toArray(std::span<const char> data) {
    Array<char> out{data.size()};
    if(!data.empty()) std::memcpy(out.data(), data.data(), data.size());
    return out;
}

/* Tile `number` of `tiles` as cutting them one after another into one zeroed buffer leaves it: a
   partial tile keeps the texels of the tile before it beyond its wrapped border, so the cut
   replays the tiles from the last one written whole (or from the first) */
Image2D cutTile(const Image2D& level0, const std::vector<Image2D>& mips, std::span<const TileSlot> tiles, std::size_t number) {
    std::size_t first = number;
    while(first != 0 && !tiles[first].whole) --first;
    Image2D tile = ImageTools::allocateWithFormat(level0.format(), Vector2i{PaddedTileSize});
    for(std::size_t n = first; n <= number; ++n) {
        const TileSlot& slot = tiles[n];
        if(slot.index == -1) {
            std::memset(tile.mutableData().data(), 0, tile.mutableData().size());
            continue;
        }
        const ImageView2D level = slot.level == 0 ? level0.view() : mips[slot.level - 1].view();
        ImageTools::tile(level, tile, Vector2i{TileSize}, slot.index, Vector2i{TileBorder});
    }
    return tile;
}

}

void AssetCompiler::finishCompressingImage() {
    if(_pendingImages.fetch_sub(1) != 1 || !_data) return;
    EditorSceneData& sceneData = *_data->sceneData;
    sceneData._revision = ++sceneData._imagesRevision;
}

void AssetCompiler::compressImages(std::vector<std::string>&& keys) {
    if(keys.empty()) return;
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    Debug{} << "Compressing" << keys.size() << "images";

    if(!_editor || !_editor->_jobSystem) {
        Error{} << "AssetCompiler::compressImages(): no job system to compress on, the images stay uncompressed";
        for(std::size_t i = 0; i != keys.size(); ++i) finishCompressingImage();
        return;
    }

    const std::string cachePath = _data->projectData->cachePath();
    const auto project = std::make_shared<const ConfinedFolder>(_data->projectData->root());
    std::string failure;
    if(!project->createFolders(cachePath, &failure)) Error{} << "Cannot cache the compressed images:" << failure;

    _editor->_progresses.push_back(std::make_unique<Progress>("Compressing textures"));
    Progress& progress = *_editor->_progresses.back();
    JobSystem& jobs = *_editor->_jobSystem;
    EditorSceneData& sceneData = *_data->sceneData;
    ProjectSection& section = _data->projectFile.sections().images;

    for(std::string& key: keys) {
        const RecordAccess record = section.rangeForKey(key).empty() ? RecordAccess{} : *section.rangeForKey(key).begin();
        const std::uint16_t index = imageInstance(key);
        /* A key that could name a file outside the cache folder, or an image that is not compiled
           (only compileImages() queues keys, so neither happens from there) */
        if(!record.value() || !index || index >= sceneData._images.size() || index >= _imageGenerations.size() ||
           key.empty() || !ProjectSection::isValidKey(key))
        {
            Error{} << "AssetCompiler::compressImages(): image" << key << "is not a compiled image with a valid key, skipping it";
            finishCompressingImage();
            continue;
        }

        auto payload = std::make_shared<CompressImagePayload>();
        payload->image = key;
        payload->uastc = record["compression"].asString() == "uastc";
        payload->progress = ProgressReference{progress};
        payload->index = index;
        payload->generation = _imageGenerations[index];
        payload->level0 = copyOf(sceneData._images[index]);
        payload->project = project;
        payload->cachePath = cachePath;
        payload->compressedFormat = CompressedPixelFormat(_compressedFormat);
        payload->basisFormat = _basisFormat;

        const TileGrid grid = tileGrid(payload->level0.size());
        int tiles = 0;
        for(int k = 0; k != grid.levels; ++k)
            tiles += std::max(1, grid.columns >> k)*std::max(1, grid.rows >> k);

        const bool irradiance = record["isProbe"].asBool(false);
        if(!irradiance && !record["isSpecularProbe"].asBool(false)) {
            payload->generateMips = true;
            progress.total.fetch_add(3*tiles);
        } else {
            prepareProbeLevels(*payload, irradiance);
            progress.total.fetch_add(2*tiles);
        }

        /* The mip levels, then the jobs for the tiles the grid of L can have (the levels there
           turn out to be can be fewer: the tiles past the image's do not exist) */
        const int first = jobs.dispatch([this, payload](JobSystem& system, int id) {
            return prepareTilesJob(system, id, *payload);
        });
        payload->imageJob = first;
        _imageCompressionJobs[index] = first;
        std::size_t gridTiles = 0;
        for(int k = 0; k != grid.levels; ++k) {
            const Vector2i levelGrid = levelTiles(grid, k);
            gridTiles += std::size_t(levelGrid.x)*std::size_t(levelGrid.y);
        }
        /* Tiles go to the encoder in batches, one program run each, so that its start-up is paid
           once per batch; as many batches as there are worker threads, while each keeps at least
           `TilesPerBatch` tiles */
        const std::size_t threads = std::max<std::size_t>(jobs.workerCount(), 2) - 1;
        const std::size_t batches = std::clamp<std::size_t>((gridTiles + TilesPerBatch - 1)/TilesPerBatch, 1, threads);
        std::vector<int> tileJobs(batches);
        for(std::size_t batch = 0; batch != batches; ++batch) {
            const std::size_t begin = gridTiles*batch/batches, end = gridTiles*(batch + 1)/batches;
            tileJobs[batch] = jobs.dispatch([this, payload, begin, end](JobSystem& system, int id) {
                return compressTilesJob(system, id, *payload, begin, end);
            }, {&first, 1});
        }
        jobs.dispatch([this, payload](JobSystem&, int) {
            installCompressedImage(*payload);
            return JobResult::Success;
        }, tileJobs, JobFlag::MainThread | JobFlag::IgnoreDependencyResult);
    }
}

void AssetCompiler::prepareProbeLevels(CompressImagePayload& payload, bool irradiance) const {
    const Image2D& level0 = payload.level0;
    const int count = irradiance ? 1 : 5;
    std::vector<std::string> paths;
    for(int i = 0; i != count; ++i)
        paths.push_back(Path::join(payload.cachePath, format("{}-mip-{}.png", payload.image, i)));

    /* The cached levels, as long as each one loads and fits the image: the same pixel format and
       the size the convolution gives that level */
    bool loaded = _pngImporter != nullptr;
    {
        std::ostringstream quiet;
        Error redirect{&quiet, Debug::NoNewlineAtTheEnd};
        for(int i = 0; loaded && i != count; ++i) {
            std::optional<Trade::ImageData2D> image;
            const std::optional<std::vector<char>> file = payload.project->readBytes(paths[i]);
            if(file && _pngImporter->openData(*file)) image = _pngImporter->image2D(0);
            const Vector2i expected = irradiance ? level0.size() : Vector2i{level0.size().x >> i, level0.size().y >> i};
            if(!image || image->isCompressed() || image->format() != level0.format() || image->size() != expected) {
                loaded = false;
                break;
            }
            payload.mips.push_back(copyOf(*image));
        }
        if(_pngImporter) _pngImporter->close();
    }
    if(loaded) return;

    payload.mips.clear();
    if(!GL::Context::hasCurrent()) {
        Error{} << "AssetCompiler::compressImages(): no GL context to render the levels of probe image" << payload.image
            << Debug::nospace << ", compressing its first level only";
        return;
    }
    if(irradiance) {
        Debug{} << "Generating irradiance environment for image:" << payload.image;
        payload.mips.push_back(GLTools::convoluteEnvironment(level0));
    } else {
        Debug{} << "Generating specular environment pyramid for image:" << payload.image;
        payload.mips = GLTools::convoluteSpecularEnvironment(level0, 5);
    }
    if(!_pngConverter) return;
    std::ostringstream quiet;
    Error redirect{&quiet, Debug::NoNewlineAtTheEnd};
    for(std::size_t i = 0; i != payload.mips.size() && i != paths.size(); ++i)
        writeProjectPng(*payload.project, payload.mips[i], paths[i], nullptr);
}

JobResult AssetCompiler::prepareTilesJob(JobSystem& jobs, int id, CompressImagePayload& payload) {
    if(jobs.isCancelRequested(id)) return JobResult::Failure;
    const Image2D& level0 = payload.level0;
    const TileGrid grid = tileGrid(level0.size());

    if(payload.generateMips) {
        std::unique_ptr<Trade::AbstractImageConverter> fallbackResizer;
        if(Trade::AbstractImageConverter* resizer = resizeConverter(fallbackResizer)) {
            std::optional<std::vector<Image2D>> mips = ImageTools::generateMips(level0, *resizer, grid.levels - 1);
            if(mips) payload.mips = std::move(*mips);
        }
        payload.progress->done.fetch_add(1);
    }

    /* Levels without an image (a side reached one pixel first, or a probe with fewer convolved
       levels than L) are not tiled */
    const int levels = std::min(grid.levels, int(payload.mips.size()) + 1);
    const Range2Di padded{Vector2i{0}, Vector2i{PaddedTileSize}};
    for(int k = 0; k != levels; ++k) {
        const Vector2i size = k == 0 ? level0.size() : payload.mips[k - 1].size();
        const Vector2i tiles = levelTiles(grid, k);
        /* The level image's own grid, which can be narrower than the one L gives when halving
           rounded a side down past a tile boundary */
        const Vector2i own{(size.x + TileSize - 1)/TileSize, (size.y + TileSize - 1)/TileSize};
        for(int i = 0; i != tiles.x*tiles.y; ++i) {
            const int column = i % tiles.x, row = i/tiles.x;
            TileSlot slot;
            slot.level = k;
            if(column < own.x && row < own.y) {
                slot.index = row*own.x + column;
                const Range2Di written = ImageTools::tileWrittenRange(size, Vector2i{TileSize}, slot.index, Vector2i{TileBorder});
                slot.whole = written.min() == padded.min() && written.max() == padded.max();
            }
            payload.tiles.push_back(slot);
        }
    }
    payload.names.resize(payload.tiles.size());
    payload.basisDatas.resize(payload.tiles.size());
    if(payload.compressedFormat != CompressedPixelFormat{}) payload.compressedImages.resize(payload.tiles.size());

    if(jobs.isCancelRequested(id)) return JobResult::Failure;
    payload.prepared = true;
    return JobResult::Success;
}

JobResult AssetCompiler::compressTilesJob(JobSystem& jobs, int id, CompressImagePayload& payload, std::size_t begin, std::size_t end) {
    end = std::min(end, payload.tiles.size());
    if(begin >= end) return JobResult::Success;
    const auto cancelled = [&] { return jobs.isCancelRequested(id) || jobs.isCancelRequested(payload.imageJob); };
    if(cancelled()) return JobResult::Failure;

    Progress& progress = *payload.progress;
    const int worker = JobSystem::workerId();
    const auto perWorker = [worker](const auto& instances) {
        return worker >= 0 && std::size_t(worker) < instances.size() ? instances[worker].get() : nullptr;
    };
    Trade::AbstractImporter* importer = perWorker(_basisImporters);
    Trade::AbstractImageConverter* converter = perWorker(_basisConverters);
    if(importer) importer->configuration().setValue("format", payload.basisFormat);
    if(converter) converter->configuration().setValue("uastc", payload.uastc);

    /* The plug-ins' own complaints are summed up by the lines below */
    std::ostringstream pluginErrors;

    /* Settles a tile whose bytes the importer opened last (`good`), or that failed: its Basis
       data, then its transcoded image. False when the job was cancelled in between */
    const auto settle = [&](std::size_t number, std::optional<std::vector<char>>&& bytes, bool good) {
        progress.done.fetch_add(1);
        if(cancelled()) return false;
        payload.basisDatas[number] = bytes ? toArray(*bytes) : Array<char>{};
        if(payload.compressedFormat != CompressedPixelFormat{}) {
            std::optional<Trade::ImageData2D> transcoded;
            if(good && importer->image2DCount()) transcoded = importer->image2D(0);
            if(transcoded && transcoded->isCompressed() && transcoded->compressedFormat() == payload.compressedFormat) {
                const std::span<const char> data = transcoded->data();
                payload.compressedImages[number] = CompressedImage2D{transcoded->compressedFormat(), transcoded->size(),
                    std::vector<char>(data.begin(), data.end())};
            } else {
                if(good && !payload.reportedFailure.exchange(true)) Error{} << "Image compression failed: could not transcode basis image";
                payload.compressedImages[number] = errorTile(payload.compressedFormat);
            }
        }
        progress.done.fetch_add(1);
        payload.settledTiles.fetch_add(1);
        return true;
    };

    /* The tiles in the cache are settled right away; the others are encoded together below,
       tiles of the same pixels once */
    struct Missing {
        std::size_t number;
        std::string path;
        /* Index into `images` of the tile's pixels */
        std::size_t image;
    };
    std::vector<Missing> missing;
    std::vector<Image2D> images;
    std::vector<std::string> imageNames;
    for(std::size_t number = begin; number != end; ++number) {
        Image2D tile = cutTile(payload.level0, payload.mips, payload.tiles, number);
        std::string name = tileName(tile, payload.uastc);
        const std::string path = Path::join(payload.cachePath, format("{}.basis", name));

        if(payload.project->kind(path) != ConfinedFolder::Kind::Missing) {
            std::optional<std::vector<char>> bytes;
            bool good;
            {
                Error redirect{&pluginErrors, Debug::NoNewlineAtTheEnd};
                bytes = payload.project->readBytes(path);
                good = bytes && importer && importer->openData(*bytes);
            }
            if(good) {
                payload.names[number] = std::move(name);
                if(!settle(number, std::move(bytes), true)) return JobResult::Failure;
                continue;
            }
            Warning{} << "Failed loading image cache file:" << path << Debug::nospace << ", re-compressing";
        }

        const auto same = std::find(imageNames.begin(), imageNames.end(), name);
        missing.push_back({number, path, std::size_t(same - imageNames.begin())});
        if(same == imageNames.end()) {
            images.push_back(std::move(tile));
            imageNames.push_back(name);
        }
        payload.names[number] = std::move(name);
    }
    if(missing.empty()) return JobResult::Success;
    if(cancelled()) return JobResult::Failure;

    std::vector<std::optional<std::vector<char>>> encoded(images.size());
    if(converter && importer) {
        std::vector<ImageView2D> views;
        for(const Image2D& image: images) views.push_back(image.view());
        Error redirect{&pluginErrors, Debug::NoNewlineAtTheEnd};
        encoded = converter->convertEachToData(views);
    }
    for(const Missing& tile: missing) {
        std::optional<std::vector<char>> bytes = tile.image < encoded.size() ? encoded[tile.image] : std::nullopt;
        bool good;
        {
            Error redirect{&pluginErrors, Debug::NoNewlineAtTheEnd};
            good = bytes && importer->openData(*bytes);
        }
        if(!good) {
            if(!payload.reportedFailure.exchange(true)) Error{} << "Image compression failed: could not transcode basis image";
        } else {
            /* Tiles with the same pixels are encoded side by side: each write goes through a new
               file of its own renamed into place, so a job that finds the file never reads half */
            std::string failure;
            if(!payload.project->createFolders(payload.cachePath, &failure) ||
               !payload.project->writeFile(tile.path, {std::span<const char>{*bytes}}, &failure, AtomicWriteFlag::NoSync))
                Error{} << "Failed writing cache file:" << tile.path << Debug::nospace << ":" << failure;
        }
        if(!settle(tile.number, std::move(bytes), good)) return JobResult::Failure;
    }
    return JobResult::Success;
}

void AssetCompiler::installCompressedImage(CompressImagePayload& payload) {
    const std::uint16_t index = payload.index;
    if(index < _imageCompressionJobs.size() && _imageGenerations[index] == payload.generation)
        _imageCompressionJobs[index] = -1;

    /* Only the compile the job was made from: the record still there, its key still on this
       index and not compiled again since */
    EditorSceneData& sceneData = *_data->sceneData;
    const bool complete = payload.prepared && payload.settledTiles.load() == payload.tiles.size();
    const bool current = complete && index < _imageGenerations.size() &&
        _imageGenerations[index] == payload.generation && imageInstance(payload.image) == index &&
        index < sceneData._imageDatas.size() &&
        !_data->projectFile.sections().images.rangeForKey(payload.image).empty();
    if(current) {
        sceneData._basisDatas[index] = std::move(payload.basisDatas);
        if(payload.compressedFormat != CompressedPixelFormat{})
            sceneData._compressedImages[index] = std::move(payload.compressedImages);
        sceneData._imageDatas[index] = Data::createImageData(Vector3i{payload.level0.size(), 1}, payload.names);
    }
    finishCompressingImage();
}

}
