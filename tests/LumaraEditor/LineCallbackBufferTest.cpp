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

}

TEST(LineCallbackBuffer, EveryNewlineEndsOneLineAndAnUnfinishedOneIsNotEmitted) {
    Lines lines;
    LineCallbackBuffer buffer{&Lines::add, &lines};
    std::ostream stream{&buffer};
    stream << "first\n\nthird line\nunfinished";
    stream.flush();
    EXPECT_EQ(lines.lines, (std::vector<std::string>{"first", "", "third line"}));
}

TEST(LineCallbackBuffer, OverlongLineArrivesInPiecesOfTheBufferSize) {
    Lines lines;
    LineCallbackBuffer buffer{&Lines::add, &lines};
    std::ostream stream{&buffer};
    stream << std::string(40000, 'x') << '\n';
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0].size(), 32767u);
    EXPECT_EQ(lines.lines[1].size(), 7233u);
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
