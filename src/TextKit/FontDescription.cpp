/*
 * Opens a font from memory with FreeType and keeps library, face and bytes together in one heap
 * object. open() returns a description only after all its checks pass, so the accessors and the
 * builder use the face without testing it again. On a failed check the unfinished state is
 * destroyed along with whatever it already holds.
 */
#include "TextKit/FontDescription.h"

#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace LumaraEngine::TextKit {

struct FontDescription::State {
    ~State() {
        // The face must go first, as FT_Done_FreeType also destroys the library's faces. The bytes
        // outlive both, since members are destroyed after this body.
        if(face) FT_Done_Face(face);
        if(library) FT_Done_FreeType(library);
    }

    std::vector<unsigned char> bytes; /* FreeType reads the face from here while it lives */
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

FontDescription::FontDescription(std::unique_ptr<State> state): _state{std::move(state)} {}
// Defaulted here because `unique_ptr` needs the complete State to delete it.
FontDescription::FontDescription(FontDescription&&) noexcept = default;
FontDescription& FontDescription::operator=(FontDescription&&) noexcept = default;
FontDescription::~FontDescription() = default;

std::optional<FontDescription> FontDescription::open(const std::span<const std::byte> fileData, std::string* const error) {
    const auto fail = [&](const char* message) -> std::optional<FontDescription> {
        if(error) *error = message;
        return {};
    };
    if(fileData.empty()) return fail("the font file is empty");

    auto state = std::make_unique<State>();
    const auto* begin = reinterpret_cast<const unsigned char*>(fileData.data());
    state->bytes.assign(begin, begin + fileData.size());
    /* A library per description, so that font jobs on different threads share nothing */
    if(FT_Init_FreeType(&state->library)) return fail("FreeType could not be initialized");
    if(FT_New_Memory_Face(state->library, state->bytes.data(), FT_Long(state->bytes.size()), 0, &state->face))
        return fail("the data is not a font file FreeType can read");
    if(!FT_IS_SCALABLE(state->face)) return fail("the font has no scalable outlines");
    // Makes later character lookups take Unicode code points.
    if(FT_Select_Charmap(state->face, FT_ENCODING_UNICODE)) return fail("the font has no Unicode character map");
    // FontBuilder divides by this value.
    if(!state->face->units_per_EM) return fail("the font has no em size");
    return FontDescription{std::move(state)};
}

std::string FontDescription::familyName() const {
    // FreeType may leave the name null, which std::string cannot take.
    return _state->face->family_name ? std::string{_state->face->family_name} : std::string{};
}

unsigned FontDescription::unitsPerEm() const {
    return _state->face->units_per_EM;
}

void* FontDescription::face() const {
    return _state->face;
}

}
