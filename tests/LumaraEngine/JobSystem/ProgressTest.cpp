/*
 * Checks how a progress entry computes its share and how reference handles, through copy, move,
 * release and reassignment, change the holder count that must be zero at destruction.
 */
#include <utility>

#include "LumaraEngine/JobSystem/Progress.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(Progress, StartsEmptyAndReportsItsShare) {
    Progress progress{"Packaging"};
    EXPECT_EQ(progress.title, "Packaging");
    EXPECT_EQ(progress.done.load(), 0);
    EXPECT_EQ(progress.total.load(), 1);
    EXPECT_EQ(progress.references.load(), 0);
    EXPECT_TRUE(progress.message.empty());
    EXPECT_EQ(progress.fraction(), 0.0f);
    progress.total = 4;
    progress.done += 1;
    EXPECT_EQ(progress.fraction(), 0.25f);
    // Now 11 of 4 are done, and the share is capped at 1 instead of reaching 2.75.
    progress.done += 10;
    EXPECT_EQ(progress.fraction(), 1.0f);
    // A zero total gives 0 rather than a division by zero, although done is still 11.
    progress.total = 0;
    EXPECT_EQ(progress.fraction(), 0.0f);
}

TEST(Progress, ReferencesCountHoldersAndReleaseOnce) {
    Progress progress{"Compiling fonts"};
    {
        ProgressReference first{progress};
        ProgressReference copy = first;
        EXPECT_EQ(progress.references.load(), 2);
        ProgressReference moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(progress.references.load(), 2);
        moved.release();
        // The handle is already empty, so a second release must not take away the count that copy
        // holds.
        moved.release();
        EXPECT_EQ(progress.references.load(), 1);
        copy = ProgressReference{};
        EXPECT_EQ(progress.references.load(), 0);
    }
    EXPECT_EQ(progress.references.load(), 0);
}

TEST(ProgressDeathTest, DestroyingAReferencedEntryAborts) {
    LUMARA_EXPECT_ABORT({
        auto* progress = new Progress{"Npm install"};
        ProgressReference reference{*progress};
        delete progress;
    }, "Progress::~Progress: references are still alive.");
}
