#include "Base/AnyImageImporter.h"

#include "Base/PngImporter.h"
#include "Base/StbImageImporter.h"

namespace LumaraEngine::Trade {

bool AnyImageImporter::doOpenData(std::span<const char> data) {
    std::unique_ptr<AbstractImporter> importer;
    if(PngImporter::hasSignature(data)) importer = std::make_unique<PngImporter>();
    else importer = std::make_unique<StbImageImporter>();
    if(!importer->openData(data)) return false;
    _importer = std::move(importer);
    return true;
}

}
