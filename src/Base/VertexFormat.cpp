/*
 * Answers questions about a vertex format by arithmetic on its number instead of a table entry per
 * format. The number minus one splits into a component type (remainder by 13) and a component
 * count (quotient), and `vertexFormat` puts the two back together. This works only while the
 * enumeration keeps its blocks of thirteen in the same order as `ComponentTypes`. The public
 * queries assert a known format before they split it.
 */
#include "Base/VertexFormat.h"

#include "Base/Assert.h"
#include "Base/Format.h"

namespace LumaraEngine {

namespace {

constexpr std::uint32_t ComponentTypeCount = 13;

/* The thirteen component types in the order of the enumeration: name suffix and size */
struct ComponentType {
    const char* scalarName;
    const char* vectorSuffix;
    std::uint32_t size;
};
constexpr ComponentType ComponentTypes[ComponentTypeCount]{
    {"Float", "", 4}, {"Half", "h", 2}, {"Double", "d", 8},
    {"UnsignedByte", "ub", 1}, {"UnsignedByteNormalized", "ubNormalized", 1},
    {"Byte", "b", 1}, {"ByteNormalized", "bNormalized", 1},
    {"UnsignedShort", "us", 2}, {"UnsignedShortNormalized", "usNormalized", 2},
    {"Short", "s", 2}, {"ShortNormalized", "sNormalized", 2},
    {"UnsignedInt", "ui", 4}, {"Int", "i", 4},
};

/* Zero-based position of the component type and zero-based component count minus one */
std::uint32_t componentType(VertexFormat format) { return (std::uint32_t(format) - 1) % ComponentTypeCount; }
// Vector3sNormalized is 37: 36 % 13 = 10 selects ShortNormalized and 36/13 = 2 means three
// components. A value of 0 would wrap around in the subtraction, so callers check the range first.
std::uint32_t countMinusOne(VertexFormat format) { return (std::uint32_t(format) - 1)/ComponentTypeCount; }

}

// A range test is enough because the values run from 1 to 52 without gaps.
bool isVertexFormatKnown(VertexFormat format) {
    return std::uint32_t(format) >= 1 && std::uint32_t(format) <= std::uint32_t(VertexFormat::Vector4i);
}

std::uint32_t vertexFormatSize(VertexFormat format) {
    LUMARA_ASSERT(isVertexFormatKnown(format), "vertexFormatSize(): invalid format" << format);
    return ComponentTypes[componentType(format)].size*(countMinusOne(format) + 1);
}

std::uint32_t vertexFormatComponentCount(VertexFormat format) {
    LUMARA_ASSERT(isVertexFormatKnown(format), "vertexFormatComponentCount(): invalid format" << format);
    return countMinusOne(format) + 1;
}

// Adding 1 to the type's position lands in the first block, which holds the scalars.
VertexFormat vertexFormatComponentFormat(VertexFormat format) {
    LUMARA_ASSERT(isVertexFormatKnown(format), "vertexFormatComponentFormat(): invalid format" << format);
    return VertexFormat(componentType(format) + 1);
}

bool isVertexFormatNormalized(VertexFormat format) {
    LUMARA_ASSERT(isVertexFormatKnown(format), "isVertexFormatNormalized(): invalid format" << format);
    // Reducing to the scalar first lets four cases cover every component count.
    switch(vertexFormatComponentFormat(format)) {
        case VertexFormat::UnsignedByteNormalized:
        case VertexFormat::ByteNormalized:
        case VertexFormat::UnsignedShortNormalized:
        case VertexFormat::ShortNormalized:
            return true;
        default:
            return false;
    }
}

VertexFormat vertexFormat(VertexFormat componentFormat, std::uint32_t componentCount, bool normalized) {
    LUMARA_ASSERT(componentCount >= 1 && componentCount <= 4,
        "vertexFormat(): invalid component count" << componentCount);
    // A vector format is accepted too: its own count is dropped here and `componentCount` takes
    // its place.
    VertexFormat component = vertexFormatComponentFormat(componentFormat);
    /* Strip normalization first, then add it back where requested */
    switch(component) {
        case VertexFormat::UnsignedByteNormalized: component = VertexFormat::UnsignedByte; break;
        case VertexFormat::ByteNormalized: component = VertexFormat::Byte; break;
        case VertexFormat::UnsignedShortNormalized: component = VertexFormat::UnsignedShort; break;
        case VertexFormat::ShortNormalized: component = VertexFormat::Short; break;
        default: break;
    }
    // The switch below lists only plain integer types, so an already normalized input gets through
    // only because it was stripped above. Without the flag, types such as Float pass unchanged.
    if(normalized) {
        switch(component) {
            case VertexFormat::UnsignedByte: component = VertexFormat::UnsignedByteNormalized; break;
            case VertexFormat::Byte: component = VertexFormat::ByteNormalized; break;
            case VertexFormat::UnsignedShort: component = VertexFormat::UnsignedShortNormalized; break;
            case VertexFormat::Short: component = VertexFormat::ShortNormalized; break;
            default:
                LUMARA_ASSERT_UNREACHABLE("vertexFormat():" << component << "can't be made normalized");
        }
    }
    // Each further component moves one block on: Short, 3 components, normalized gives 11 + 2*13 =
    // 37, Vector3sNormalized.
    return VertexFormat(std::uint32_t(component) + (componentCount - 1)*ComponentTypeCount);
}

Debug& operator<<(Debug& debug, VertexFormat value) {
    // Unknown values must leave here, before they are used to index the table. The asserts above
    // print rejected formats through this operator.
    if(!isVertexFormatKnown(value))
        return debug << "VertexFormat(" << Debug::nospace << format("0x{:x}", std::uint32_t(value)) << Debug::nospace << ")";
    const ComponentType& type = ComponentTypes[componentType(value)];
    const std::uint32_t count = countMinusOne(value) + 1;
    if(count == 1) return debug << "VertexFormat::" << Debug::nospace << type.scalarName;
    return debug << "VertexFormat::Vector" << Debug::nospace << count << Debug::nospace << type.vectorSuffix;
}

}
