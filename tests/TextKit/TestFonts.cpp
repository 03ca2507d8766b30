/*
 * Reads the DejaVu Sans file once and builds font blobs from it on demand. Blobs are kept in a
 * static map keyed by characters and outline width, so tests with equal arguments share one build.
 * The returned fonts are views of these blobs, which live until the program ends.
 */
#include "TestFonts.h"

#include <fstream>
#include <iterator>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "TextKit/FontDescription.h"

namespace LumaraEngine::TextKit::Testing {

const std::vector<std::byte>& dejaVuSansFile() {
    static const std::vector<std::byte> bytes = [] {
        std::ifstream file{DejaVuSansPath, std::ios::binary};
        const std::vector<char> chars{std::istreambuf_iterator<char>{file}, {}};
        std::vector<std::byte> result(chars.size());
        std::memcpy(result.data(), chars.data(), chars.size());
        return result;
    }();
    EXPECT_FALSE(bytes.empty()) << DejaVuSansPath << "is missing (Debian package fonts-dejavu-core)";
    return bytes;
}

const std::vector<std::byte>& dejaVuSansBlob(const std::string_view characters, const float outlineWidth) {
    static std::map<std::pair<std::string, float>, std::vector<std::byte>> blobs;
    const auto key = std::make_pair(std::string{characters}, outlineWidth);
    auto found = blobs.find(key);
    if(found == blobs.end()) {
        std::string error;
        std::optional<FontDescription> description = FontDescription::open(dejaVuSansFile(), &error);
        EXPECT_TRUE(description) << error;
        std::vector<std::byte> blob;
        if(description) {
            FontBuildOptions options;
            options.outlineWidth = outlineWidth;
            const std::vector<CharacterRange> ranges = characterRangesFromUtf8(characters);
            std::optional<std::vector<std::byte>> built = FontBuilder{*description, options, ranges}.build(&error);
            EXPECT_TRUE(built) << error;
            if(built) blob = std::move(*built);
        }
        // A failed build is stored as an empty blob: the failure is reported once and the build is
        // not repeated. Map nodes do not move, so references handed out earlier stay valid.
        found = blobs.emplace(key, std::move(blob)).first;
    }
    return found->second;
}

Font dejaVuSans(const std::string_view characters, const float outlineWidth) {
    std::optional<Font> font = Font::open(dejaVuSansBlob(characters, outlineWidth));
    if(!font) {
        ADD_FAILURE() << "the DejaVu Sans blob does not open";
        // There is no font to return, so the run cannot go on.
        std::abort();
    }
    return *font;
}

}
