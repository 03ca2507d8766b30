#pragma once
// `BatchType`: what a renderer batch holds, stored as one byte per batch beside the batch list.
// A batch starts `Unknown` and becomes `Mesh` or `Text` once its group gets content.

#include <cstdint>

#include "Base/Debug.h"

namespace LumaraEngine {

enum class BatchType: std::uint8_t {
    Unknown = 0,
    Mesh = 1,
    Text = 2,
};

// Prints "BatchType::Mesh" and so on; other values as "BatchType(0x7)".
Debug& operator<<(Debug& debug, BatchType value);
inline Debug& operator<<(Debug&& debug, BatchType value) { return debug << value; }

}
