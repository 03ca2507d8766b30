#pragma once
// A font file opened for building: the first step of font building in the asset compiler's font
// job. TrueType and OpenType (CFF) files, read with FreeType; owns a copy of the file's bytes.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace LumaraEngine::TextKit {

class FontDescription {
public:
    // Opens the first face of a font file that has a Unicode character map and scalable outlines.
    // Empty when the data is not such a font; `error`, when given, then says why.
    static std::optional<FontDescription> open(std::span<const std::byte> fileData, std::string* error = nullptr);

    FontDescription(FontDescription&&) noexcept;
    FontDescription& operator=(FontDescription&&) noexcept;
    ~FontDescription();

    // The face's family name ("DejaVu Sans"), empty when the file has none.
    std::string familyName() const;
    // Font units per em.
    unsigned unitsPerEm() const;

private:
    friend class FontBuilder;
    // The FreeType face (an FT_Face). Not thread-safe: one builder at a time.
    void* face() const;

    struct State;
    explicit FontDescription(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

}
