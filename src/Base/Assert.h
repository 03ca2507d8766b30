#pragma once
// Fatal checks of broken invariants. Both forms print one line to the error output and abort:
//   LUMARA_ASSERT(index < size, "Class::method(): invalid index" << index << "for size" << size);
//   LUMARA_INTERNAL_ASSERT(n < size());   // "Assertion n < size() failed at <file>:<line>"
// Errors that a caller can handle are returned instead (see the style notes of the tree).

#include <cstdlib>

#include "Base/Debug.h"

// Aborts with `message` (stream items, as for Debug) unless `condition` holds.
#define LUMARA_ASSERT(condition, message)                                      \
    do {                                                                       \
        if(!(condition)) {                                                     \
            ::LumaraEngine::Error{} << message;                                \
            std::abort();                                                      \
        }                                                                      \
    } while(false)

// Aborts with "Assertion <condition> failed at <file>:<line>" unless `condition` holds.
#define LUMARA_INTERNAL_ASSERT(condition)                                      \
    do {                                                                       \
        if(!(condition)) {                                                     \
            ::LumaraEngine::Error{} << "Assertion " #condition " failed at "   \
                << ::LumaraEngine::Debug::nospace << __FILE__                  \
                << ::LumaraEngine::Debug::nospace << ":"                       \
                << ::LumaraEngine::Debug::nospace << __LINE__;                 \
            std::abort();                                                      \
        }                                                                      \
    } while(false)

// Aborts with "Assertion <expressionText> failed at <file>:<line>", for checks whose printed
// expression differs from the code that tests it.
#define LUMARA_INTERNAL_ASSERT_FAILED(expressionText)                          \
    do {                                                                       \
        ::LumaraEngine::Error{} << "Assertion " expressionText " failed at "   \
            << ::LumaraEngine::Debug::nospace << __FILE__                      \
            << ::LumaraEngine::Debug::nospace << ":"                           \
            << ::LumaraEngine::Debug::nospace << __LINE__;                     \
        std::abort();                                                          \
    } while(false)

// Aborts with `message` unconditionally, for code paths that must never be reached.
#define LUMARA_ASSERT_UNREACHABLE(message)                                     \
    do {                                                                       \
        ::LumaraEngine::Error{} << message;                                    \
        std::abort();                                                          \
    } while(false)
