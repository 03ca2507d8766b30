/* The capped in-memory log: the newest lines within its line and byte limits, the oldest dropped,
   and the count of lines that left its front. */

#include <gtest/gtest.h>

#include <string>

#include "LumaraEditor/Utils/CappedLog.h"

using namespace LumaraEngine;

TEST(CappedLog, KeepsTheNewestLinesWithinItsLimits) {
    const struct {
        const char* name;
        std::size_t maxLines, maxBytes, lineSize, count;
    } cases[]{
        {"lines reach the limit first", 8, 1000, 9, 20},
        {"bytes reach the limit first", 100, 64, 15, 20},
        {"the default limits, lines first", CappedLog::MaxLines, CappedLog::MaxBytes, 40, CappedLog::MaxLines*3},
        {"the default limits, bytes first", CappedLog::MaxLines, CappedLog::MaxBytes, 1000, 2000},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        /* Line i: its number, padded to the line size */
        const auto line = [&](std::size_t i) {
            std::string text = std::to_string(i);
            text.resize(c.lineSize, '.');
            return text;
        };
        CappedLog log{c.maxLines, c.maxBytes};
        std::size_t firstOverLimit = c.count;
        for(std::size_t i = 0; i != c.count; ++i) {
            log.add(line(i));
            if(firstOverLimit == c.count && (log.size() > c.maxLines || log.byteSize() > c.maxBytes)) firstOverLimit = i;
        }
        EXPECT_EQ(firstOverLimit, c.count) << "over a limit after line " << firstOverLimit;
        /* The newest lines, in order, and some of them: a quarter of the limits is dropped at once */
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.removedCount() + log.size(), c.count);
        EXPECT_GT(log.removedCount(), 0u);
        EXPECT_GE(log.size(), std::min(c.maxLines, c.maxBytes/(c.lineSize + 1))*3/4 - 1);
        for(std::size_t i = 0; i != log.size(); ++i)
            ASSERT_EQ(log[i], line(log.removedCount() + i)) << i;
    }
}

TEST(CappedLog, DropsToThreeQuartersOfItsLimitsAtOnce) {
    /* Lines of 15 characters, 16 bytes with their NUL; each row adds `added` lines to a new log */
    const struct {
        const char* name;
        std::size_t maxLines, maxBytes, added, kept;
    } cases[]{
        {"at the line limit", 8, 1000, 8, 8},
        {"one line past it: down to 6 lines", 8, 1000, 9, 6},
        {"the quarter refills without a drop", 8, 1000, 11, 8},
        {"and the next line past it drops again", 8, 1000, 12, 6},
        {"at the byte limit", 100, 64, 4, 4},
        {"one line past it: down to 48 bytes", 100, 64, 5, 3},
        {"the quarter refills without a drop, bytes", 100, 64, 6, 4},
        {"the default limits, one line past", CappedLog::MaxLines, CappedLog::MaxBytes, CappedLog::MaxLines + 1, CappedLog::MaxLines*3/4},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        CappedLog log{c.maxLines, c.maxBytes};
        for(std::size_t i = 0; i != c.added; ++i) log.add(std::string(15, char('a' + i % 26)));
        EXPECT_EQ(log.size(), c.kept);
        EXPECT_EQ(log.byteSize(), 16*c.kept);
        EXPECT_EQ(log.removedCount(), c.added - c.kept);
    }
}

TEST(CappedLog, LongLinesAndClearing) {
    /* A line longer than the byte limit stays, alone */
    CappedLog log{10, 16};
    log.add("short");
    log.add(std::string(40, 'x'));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::string(40, 'x'));
    EXPECT_EQ(log.removedCount(), 1u);

    /* Cleared lines count as removed, so that readers see them go */
    log.add("next");
    log.clear();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(log.byteSize(), 0u);
    EXPECT_EQ(log.removedCount(), 3u);
    log.add("after");
    EXPECT_EQ(log[0], "after");
}
