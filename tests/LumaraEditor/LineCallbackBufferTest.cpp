#include <ostream>
#include <string>
#include <vector>

#include "Base/Debug.h"
#include "LumaraEditor/LineCallbackBuffer.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

struct Lines {
    static void add(std::string_view line, void* self) {
        /* The view ends in a NUL, as callers that need a C string rely on */
        EXPECT_EQ(line.data()[line.size()], '\0');
        static_cast<Lines*>(self)->lines.emplace_back(line);
    }
    std::vector<std::string> lines;
};

// The lines `text` becomes, written one character at a time or as one run.
std::vector<std::string> linesOf(const std::string& text, bool byCharacter) {
    Lines lines;
    LineCallbackBuffer buffer{&Lines::add, &lines};
    if(byCharacter) {
        for(const char c: text) buffer.sputc(c);
    } else {
        buffer.sputn(text.data(), std::streamsize(text.size()));
    }
    return lines.lines;
}

}

TEST(LineCallbackBuffer, LinesByCharacterAndInRuns) {
    const std::string x40000(40000, 'x');
    struct Case { const char* name; std::string text; std::vector<std::string> lines; };
    const Case cases[]{
        {"lines", "first\n\nthird line\n", {"first", "", "third line"}},
        {"an unfinished last line is not emitted", "done\nunfinished", {"done"}},
        /* A line longer than the buffer arrives in pieces of its size */
        {"overlong", x40000 + "\n", {std::string(32767, 'x'), std::string(7233, 'x')}},
        {"exactly full", std::string(32767, 'y') + "\nz\n", {std::string(32767, 'y'), "", "z"}},
    };
    for(const Case& c: cases) {
        for(const bool byCharacter: {true, false}) {
            SCOPED_TRACE(std::string{c.name} + (byCharacter ? " by character" : " in one run"));
            EXPECT_EQ(linesOf(c.text, byCharacter), c.lines);
        }
    }
}

TEST(LineCallbackBuffer, RedirectedStreamsPrintOneEntryPerLine) {
    Lines lines;
    LineCallbackBuffer buffer{&Lines::add, &lines};
    std::ostream stream{&buffer};
    {
        Debug debugRedirect{&stream};
        Error errorRedirect{&stream};
        Debug{} << "Serving file" << "/a/b" << "from disk";
        Error{} << "Couldn't find" << 42;
    }
    EXPECT_EQ(lines.lines, (std::vector<std::string>{"Serving file /a/b from disk", "Couldn't find 42"}));
}
