#include "Base/RegularFile.h"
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
    /* Only a regular file, and the open never blocks (a FIFO in an image's place) */
    std::string error;
    const std::optional<std::string> signature = readRegularFilePrefix(path, 8, &error);
    if(!signature) {
        Error{} << "Trade::AnyImageImporter::openFile():" << error;
        return false;
    }
    std::unique_ptr<AbstractImporter> importer;
    if(PngImporter::hasSignature({signature->data(), signature->size()})) importer = std::make_unique<PngImporter>();
    else importer = std::make_unique<StbImageImporter>();
    if(!importer->openFile(path)) return false;
    _importer = std::move(importer);
    return true;
}

}
