/*
 * Pins the byte layout of a default pipeline record and the type checking of draw records. A draw
 * carries one of several payloads together with a type tag, and reading it as a different payload
 * type aborts.
 */
#include <cstring>

#include "TestBytes.h"
#include "LumaraEngine/Data/Draw.h"
#include "LumaraEngine/Data/Pipeline.h"
#include "TestSupport.h"

namespace LumaraEngine::Data {
namespace {

using Test::Bytes;

TEST(PipelineRecord, DefaultBytes) {
    const Pipeline pipeline;
    std::string bytes(sizeof(Pipeline), '\0');
    // The whole record is compared, gaps between fields included, so the padding has to be zero as
    // well. The fields and their padding add up to 64 bytes.
    std::memcpy(bytes.data(), &pipeline, sizeof(Pipeline));
    EXPECT_EQ(bytes, Bytes{}
        .u32(0)                                  /* shader */
        .u8(0).u8(0).u8(1).u8(1)                 /* doubleSided, castShadows, depthTest, depthWrite */
        .u8(0).zeros(3)                          /* stencilTest */
        .u32(1)                                  /* stencilFunction: Always */
        .u8(0).u8(0xff).zeros(2)                 /* stencilReference, stencilMask */
        .u32(0).u32(0).u32(0)                    /* stencil operations: Keep */
        .u32(2)                                  /* depthFunction: Less */
        .u8(0).u8(0).u8(0).zeros(1)              /* blending, sampleAlphaToCoverage, depthPrepass */
        .u32(1).u32(1).u32(0).u32(0)             /* blend factors: One, One, Zero, Zero */
        .u32(0).u32(0).str());                   /* blend equations: Add */
}

TEST(DrawRecord, ReadsAsItsOwnType) {
    const Draw mesh{MeshBatchDraw{3, 4}};
    EXPECT_EQ(mesh.type(), DrawType::MeshBatch);
    EXPECT_EQ(mesh.meshBatchDraw().batch, 3u);
    EXPECT_EQ(mesh.meshBatchDraw().pipeline, 4u);
    const Draw text{TextBatchDraw{5, 6}};
    // as<T>() is the generic form of the named accessors and returns the payload of the requested
    // type.
    EXPECT_EQ(text.as<TextBatchDraw>().batch, 5u);
    const Draw fullscreen{FullscreenDraw{7, 8}};
    EXPECT_EQ(fullscreen.fullscreenDraw().pipeline, 7u);
    EXPECT_EQ(fullscreen.fullscreenDraw().material, 8u);
    EXPECT_EQ(Draw{}.type(), DrawType::None);
}

TEST(DrawRecordDeathTest, ReadingAsAnotherTypeAborts) {
    const Draw fullscreen{FullscreenDraw{7, 8}};
    // The pattern leaves the path and line number open, so edits to the header don't break the
    // test.
    EXPECT_DEATH(fullscreen.meshBatchDraw(),
        ::testing::ContainsRegex("Assertion _type == T::Type failed at .*Draw.h:[0-9]+\n"));
    // A default draw has type None, which matches no payload, so it can't be read as a text batch
    // either.
    EXPECT_DEATH(Draw{}.textBatchDraw(), ::testing::HasSubstr("Assertion _type == T::Type failed at "));
}

}
}
