/*
 * Checks that both assertion macros let a true condition pass and abort on a false one with the
 * expected message.
 */
#include "Base/Assert.h"
#include "TestSupport.h"

namespace {
void checkIndex(int index, int size) {
    LUMARA_ASSERT(index < size, "StringArrayView::get(): invalid index" << index << "for size" << size);
}
void checkInternal(int n, int size) {
    LUMARA_INTERNAL_ASSERT(n < size);
}
}

TEST(Assert, MessageFormAbortsWithTheSentence) {
    checkIndex(1, 2);
    LUMARA_EXPECT_ABORT(checkIndex(2, 2), "StringArrayView::get(): invalid index 2 for size 2");
}

TEST(Assert, InternalFormNamesExpressionFileAndLine) {
    checkInternal(0, 1);
    // The pattern accepts any directory and line number, so moving the code does not break it.
    EXPECT_DEATH(checkInternal(3, 1), testing::ContainsRegex("Assertion n < size failed at .*AssertTest\\.cpp:[0-9]+\n"));
}
