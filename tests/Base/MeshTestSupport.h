#pragma once
// Test helpers for math and mesh data: readable printing of GLM types in failure messages, a fuzzy
// comparison assertion, and a small builder of meshes from typed value lists.

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math.h"
#include "Base/MeshData.h"

namespace glm {
template<length_t N, class T, qualifier Q> void PrintTo(const vec<N, T, Q>& value, std::ostream* out) {
    *out << "(";
    for(length_t i = 0; i != N; ++i) *out << (i ? ", " : "") << +value[i];
    *out << ")";
}
template<class T, qualifier Q> void PrintTo(const qua<T, Q>& value, std::ostream* out) {
    *out << "quat(" << value.x << ", " << value.y << ", " << value.z << ", " << value.w << ")";
}
}

namespace LumaraEngine::TestSupport {

// Prints a value with the tree's own stream output.
template<class T> std::string printed(const T& value) {
    std::ostringstream out;
    {
        Debug debug{&out, Debug::NoNewlineAtTheEnd};
        debug << value;
    }
    return out.str();
}

// For EXPECT_PRED_FORMAT2: fuzzy equality with the math library's tolerance.
template<class T> testing::AssertionResult fuzzyEquals(const char* aExpression, const char* bExpression, const T& a, const T& b) {
    if(Math::equals(a, b)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << aExpression << " = " << printed(a) << " is not fuzzy-equal to " << bExpression
        << " = " << printed(b);
}

// Builds a mesh whose attributes lie one after another (not interleaved), each with its own
// stride, from typed value lists.
class MeshBuilder {
public:
    explicit MeshBuilder(std::uint32_t vertexCount, MeshPrimitive primitive = MeshPrimitive::Triangles):
        _vertexCount{vertexCount}, _primitive{primitive} {}

    // `values` holds vertexCount × max(1, arraySize) elements of type T.
    template<class T> MeshBuilder& add(MeshAttribute name, VertexFormat format, const std::vector<T>& values, std::uint16_t arraySize = 0) {
        const std::size_t perVertex = sizeof(T)*(arraySize ? arraySize : 1);
        EXPECT_EQ(values.size()*sizeof(T), perVertex*_vertexCount) << "wrong value count for attribute";
        const std::size_t offset = _vertexData.size();
        _vertexData.resize(offset + values.size()*sizeof(T));
        if(!values.empty()) std::memcpy(_vertexData.data() + offset, values.data(), values.size()*sizeof(T));
        _attributes.emplace_back(name, format, offset, _vertexCount, std::int32_t(perVertex), arraySize);
        return *this;
    }

    template<class T> MeshBuilder& indices(const std::vector<T>& values) {
        _indexType = sizeof(T) == 1 ? MeshIndexType::UnsignedByte : sizeof(T) == 2 ? MeshIndexType::UnsignedShort : MeshIndexType::UnsignedInt;
        _indexData.resize(values.size()*sizeof(T));
        if(!values.empty()) std::memcpy(_indexData.data(), values.data(), _indexData.size());
        return *this;
    }

    MeshData build() const {
        if(_indexType == MeshIndexType{}) return MeshData{_primitive, _vertexData, _attributes, _vertexCount};
        return MeshData{_primitive, _indexData, _indexType, _vertexData, _attributes, _vertexCount};
    }

private:
    std::uint32_t _vertexCount;
    MeshPrimitive _primitive;
    MeshIndexType _indexType{};
    std::vector<char> _indexData, _vertexData;
    std::vector<MeshAttributeData> _attributes;
};

}

#define LUMARA_EXPECT_FUZZY(a, b) EXPECT_PRED_FORMAT2(::LumaraEngine::TestSupport::fuzzyEquals, a, b)
