/*
 * Feeds four-byte pixels to the unpacking and checks that the component type ends up in the low 8
 * bits and the component index from bit 16 up.
 */
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "LumaraEditor/Shaders/ComponentId.h"

using namespace LumaraEngine;

namespace {

TEST(ComponentId, UnpackGivesIndexAboveAndTypeBelow) {
    const struct {
        unsigned char bytes[4];
        std::uint32_t type, index;
    } cases[]{
        {{1, 0x34, 0x12, 0}, 1, 0x1234},
        {{2, 0, 0, 0}, 2, 0},
        {{3, 0xFF, 0, 0}, 3, 0xFF},
        /* A cleared pixel: no component */
        {{255, 255, 255, 255}, 255, 0xFFFF},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(testing::Message() << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]));
        std::uint32_t pixel;
        std::memcpy(&pixel, c.bytes, 4);
        // On a little-endian machine the bytes 1, 0x34, 0x12, 0 load as 0x00123401, which has to
        // come out with 0x1234 above and 1 below.
        const std::uint32_t unpacked = Shaders::ComponentId::unpack(pixel);
        EXPECT_EQ(unpacked & 0xFF, c.type);
        EXPECT_EQ(unpacked >> 16, c.index);
    }
}

}
