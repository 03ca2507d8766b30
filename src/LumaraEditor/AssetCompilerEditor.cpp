/* The asset compiler's reset to the editor: the GPU texture format and the per-worker plug-ins */

#include "LumaraEditor/AssetCompiler.h"

#include "Base/PluginRegistry.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

namespace LumaraEngine {

namespace {

// The Basis transcoding target of a compressed pixel format the GPU supports; nothing for a
// format Basis images are not transcoded to (they stay uncompressed RGBA).
const char* basisTargetOf(int compressedPixelFormat) {
    switch(compressedPixelFormat) {
        case 7: return "Bc3RGBA";      // Bc3RGBAUnorm
        case 15: return "Bc7RGBA";     // Bc7RGBAUnorm
        case 25: return "Etc2RGBA";    // Etc2RGBA8Unorm
        case 27: return "Astc4x4RGBA"; // Astc4x4RGBAUnorm
    }
    return nullptr;
}

// A "BasisImageConverter" set up for the texture tiles; null when the plug-in is not there.
std::unique_ptr<Trade::AbstractImageConverter> basisConverter() {
    if(!PluginRegistry::hasImageConverter("BasisImageConverter")) return nullptr;
    std::unique_ptr<Trade::AbstractImageConverter> converter = PluginRegistry::instantiateImageConverter("BasisImageConverter");
    if(!converter) return nullptr;
    Configuration& configuration = converter->configuration();
    configuration.setValue("compression_level", 2);
    configuration.setValue("threads", 1);
    configuration.setValue("mip_gen", false);
    configuration.setValue("mip_filter", "box");
    configuration.setValue("y_flip", true);
    configuration.setValue("mip_srgb", true);
    return converter;
}

}

void AssetCompiler::reset(LumaraEditor& editor) {
    _editor = &editor;

    if(const char* target = basisTargetOf(editor._compressedTextureFormat)) {
        _compressedFormat = std::uint32_t(editor._compressedTextureFormat);
        _basisFormat = target;
    } else {
        _compressedFormat = 0;
        _basisFormat = "RGBA";
    }
    /* Every "BasisImporter" made from here on transcodes to it; false when it is not there */
    PluginRegistry::setImporterDefault("BasisImporter", "format", _basisFormat);

    /* One instance per worker index, the main thread's 0 included. The job system's worker count
       never changes, so this fills the arrays at the first reset only */
    const std::size_t workers = editor._jobSystem->workerCount();
    if(workers != _resizeConverters.size()) {
        _resizeConverters.resize(workers);
        _basisConverters.resize(workers);
        _basisImporters.resize(workers);
        for(std::size_t i = 0; i != workers; ++i) {
            if(!_resizeConverters[i])
                _resizeConverters[i] = PluginRegistry::instantiateImageConverter("StbResizeImageConverter");
            if(!_basisConverters[i]) _basisConverters[i] = basisConverter();
            if(!_basisImporters[i] && PluginRegistry::hasImporter("BasisImporter"))
                _basisImporters[i] = PluginRegistry::instantiateImporter("BasisImporter");
        }
    }

    reset(editor._editorData);
}

}
