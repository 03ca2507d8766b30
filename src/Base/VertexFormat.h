#pragma once
// Vertex attribute formats. The numbers are stored in scene files (mesh chunks) and must never
// change: scalars 1 to 13, then the same thirteen component types as 2-, 3- and 4-vectors.

#include <cstdint>

#include "Base/Debug.h"

namespace LumaraEngine {

enum class VertexFormat: std::uint32_t {
    Float = 1, Half, Double, UnsignedByte, UnsignedByteNormalized, Byte, ByteNormalized,
    UnsignedShort, UnsignedShortNormalized, Short, ShortNormalized, UnsignedInt, Int,

    Vector2 = 14, Vector2h, Vector2d, Vector2ub, Vector2ubNormalized, Vector2b, Vector2bNormalized,
    Vector2us, Vector2usNormalized, Vector2s, Vector2sNormalized, Vector2ui, Vector2i,

    Vector3 = 27, Vector3h, Vector3d, Vector3ub, Vector3ubNormalized, Vector3b, Vector3bNormalized,
    Vector3us, Vector3usNormalized, Vector3s, Vector3sNormalized, Vector3ui, Vector3i,

    Vector4 = 40, Vector4h, Vector4d, Vector4ub, Vector4ubNormalized, Vector4b, Vector4bNormalized,
    Vector4us, Vector4usNormalized, Vector4s, Vector4sNormalized, Vector4ui, Vector4i,
};

// Whether `format` is one of the values above.
bool isVertexFormatKnown(VertexFormat format);
// Size of one element in bytes (Vector3sNormalized: 6). Aborts for an unknown format.
std::uint32_t vertexFormatSize(VertexFormat format);
// Number of components, 1 to 4. Aborts for an unknown format.
std::uint32_t vertexFormatComponentCount(VertexFormat format);
// The scalar format of one component, normalization kept (Vector3sNormalized: ShortNormalized).
VertexFormat vertexFormatComponentFormat(VertexFormat format);
// Whether integer components are read as normalized values in [0, 1] or [-1, 1].
bool isVertexFormatNormalized(VertexFormat format);
// The format with `componentCount` components of the scalar `componentFormat`, normalized or not
// (normalization only for 8- and 16-bit integers; aborts otherwise).
VertexFormat vertexFormat(VertexFormat componentFormat, std::uint32_t componentCount, bool normalized);

// Prints "VertexFormat::Vector3", or "VertexFormat(0x...)" for an unknown value.
Debug& operator<<(Debug& debug, VertexFormat value);
inline Debug& operator<<(Debug&& debug, VertexFormat value) { return debug << value; }

}
