/*
 * Copies a GLSL source while swapping in replacement text. The loop walks line by line but writes
 * only when a tag matches, so the text between two tags goes out in one piece and the remainder
 * follows at the end. The offset copied marks how far the source has been written or replaced, and
 * lineNumber follows any numbered #line directives on the way.
 */
#include "LumaraEngine/Utils/ReplaceTags.h"

#include "LumaraEngine/Utils/StringWriter.h"

namespace LumaraEngine::Utils {

namespace {

std::string_view trim(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if(begin == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

/* Length of the line that starts at `begin`, its line end (LF, CR LF or CR) included */
std::size_t tagLineLength(std::string_view text, std::size_t begin) {
    // The result is at least 1 when begin lies inside the text, which keeps the caller's loop
    // moving.
    std::size_t i = begin;
    while(i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    // "ab" with CR LF gives 4; a last line "ab" without a line end gives 2.
    if(i < text.size()) i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    return i - begin;
}

}

std::string replaceTagsGLSL(std::string_view source, std::span<const TagReplacement> tags) {
    std::size_t capacity = source.size();
    // This is only a starting size: a tag used twice can need more, hence growFor() before the
    // copies.
    for(const TagReplacement& tag: tags) capacity += tag.second.size();
    StringWriter writer{capacity};

    std::size_t copied = 0;
    std::size_t lineNumber = 1;
    for(std::size_t begin = 0; begin < source.size(); ) {
        const std::size_t length = tagLineLength(source, begin);
        const std::string_view line = source.substr(begin, length);

        const std::size_t open = line.find("{{");
        // Searching from open + 2 ignores a "}}" that stands before the "{{"; both must lie on
        // this line.
        const std::size_t close = open == std::string_view::npos ? open : line.find("}}", open + 2);
        if(close != std::string_view::npos) {
            const std::string_view name = trim(line.substr(open + 2, close - open - 2));
            for(const TagReplacement& tag: tags) {
                if(tag.first != name) continue;
                const std::string_view before = source.substr(copied, begin + open - copied);
                writer.growFor(before.size());
                writer.appendInto(before);
                formatWrite(writer, "{}#line {}", tag.second, lineNumber);
                copied = begin + close + 2;
                break;
            }
        }

        /* "#line N" numbers the following line N: the digits start six characters after the "#" */
        std::size_t nextNumber = lineNumber + 1;
        const std::size_t directive = line.find("#line");
        if(directive != std::string_view::npos) {
            std::size_t digit = directive + 6;
            if(digit < line.size() && line[digit] >= '0' && line[digit] <= '9') {
                nextNumber = 0;
                for(; digit < line.size() && line[digit] >= '0' && line[digit] <= '9'; ++digit)
                    nextNumber = nextNumber*10 + std::size_t(line[digit] - '0');
            }
        }
        lineNumber = nextNumber;
        begin += length;
    }

    const std::string_view rest = source.substr(copied);
    writer.growFor(rest.size());
    writer.appendInto(rest);
    return writer.toString();
}

std::string replaceTagsGLSL(std::string_view source, std::initializer_list<TagReplacement> tags) {
    return replaceTagsGLSL(source, std::span<const TagReplacement>{tags.begin(), tags.size()});
}

}
