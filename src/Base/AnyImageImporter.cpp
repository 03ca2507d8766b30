#include "Base/AnyImageImporter.h"

#include <fstream>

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

/* The chosen importer opens the file itself, so that its errors name the file */
bool AnyImageImporter::doOpenFile(const std::string& path) {
    char signature[8]{};
    std::ifstream file{path, std::ios::binary};
    file.read(signature, sizeof(signature));
    std::unique_ptr<AbstractImporter> importer;
    if(PngImporter::hasSignature({signature, std::size_t(file.gcount())})) importer = std::make_unique<PngImporter>();
    else importer = std::make_unique<StbImageImporter>();
    if(!importer->openFile(path)) return false;
    _importer = std::move(importer);
    return true;
}

}
