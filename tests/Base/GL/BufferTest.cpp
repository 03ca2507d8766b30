/*
 * Checks GL buffer objects against a real context by uploading bytes and reading them back from
 * the GPU. Further tests cover reported errors, ownership after moves, copies and mapping.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Buffer.h"
#include "GLTestSupport.h"
#include "TestSupport.h"

namespace LumaraEngine::GL {
namespace {

class GLBuffer: public GLTest {};

TEST_F(GLBuffer, NoCreateNeedsNoObject) {
    Buffer buffer{NoCreate};
    EXPECT_FALSE(buffer.isCreated());
    EXPECT_EQ(buffer.size(), 0u);
}

TEST_F(GLBuffer, DataRoundTripsThroughTheGpu) {
    Buffer buffer{Buffer::TargetHint::ElementArray};
    EXPECT_TRUE(buffer.isCreated());
    EXPECT_TRUE(glIsBuffer(buffer.id()));
    const std::vector<char> data{'a', 'b', 'c', 'd', 'e', 'f'};
    buffer.setData(data);
    EXPECT_EQ(buffer.size(), 6u);
    const char patch[]{'X', 'Y'};
    buffer.setSubData(2, patch, 2);
    EXPECT_EQ(buffer.data(), (std::vector<char>{'a', 'b', 'X', 'Y', 'e', 'f'}));
    EXPECT_EQ(buffer.subData(4, 2), (std::vector<char>{'e', 'f'}));
}

TEST_F(GLBuffer, WritePastTheEndIsReportedNotThrown) {
    Buffer buffer;
    buffer.setData(nullptr, 4);
    TestSupport::CapturedOutput output;
    const char patch[8]{};
    buffer.setSubData(2, patch, 8);
    // The offset of 2 plus 8 bytes passes the end at 4. Reporting must also clear the GL error
    // flag, or the fixture's TearDown() would fail the test.
    EXPECT_EQ(output.errors(), "GL error 0x0501 (GL_INVALID_VALUE) in GL::Buffer::setSubData()\n");
}

TEST_F(GLBuffer, MoveTransfersOwnership) {
    Buffer a{Buffer::TargetHint::Uniform};
    a.setData(std::vector<int>{1, 2, 3});
    const GLuint id = a.id();
    Buffer b = std::move(a);
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(b.id(), id);
    EXPECT_EQ(b.size(), 12u);
    EXPECT_EQ(b.targetHint(), Buffer::TargetHint::Uniform);
    {
        Buffer c{NoCreate};
        c = std::move(b);
        EXPECT_EQ(c.id(), id);
    }
    // The object went from a through b to c, and c deleted it at the end of the block.
    EXPECT_FALSE(glIsBuffer(id));
}

TEST_F(GLBuffer, CopyAndMap) {
    Buffer source, target;
    source.setData(std::vector<char>{1, 2, 3, 4});
    target.setData(std::vector<char>{0, 0, 0, 0});
    Buffer::copy(source, target, 1, 0, 3);
    EXPECT_EQ(target.data(), (std::vector<char>{2, 3, 4, 0}));
    auto* mapped = static_cast<char*>(target.map(0, 4, GL_MAP_WRITE_BIT));
    ASSERT_TRUE(mapped);
    // Writes one byte; the other three keep the copied 2, 3, 4.
    mapped[3] = 9;
    // The buffer has to be unmapped before its data is read back.
    EXPECT_TRUE(target.unmap());
    EXPECT_EQ(target.data(), (std::vector<char>{2, 3, 4, 9}));
}

}
}
