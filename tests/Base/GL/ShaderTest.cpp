/*
 * Compiles and links small GLSL shaders through the GL driver and checks both the results and the
 * text that failures print. Program holds the sequence the link tests share: submit both stages,
 * check them, attach, link. A test that expects a message creates its CapturedOutput before the
 * call under test, so that the message ends up there.
 */
#include <gtest/gtest.h>

#include "Base/GL/AbstractShaderProgram.h"
#include "Base/GL/Shader.h"
#include "GLTestSupport.h"
#include "TestSupport.h"

namespace LumaraEngine::GL {
namespace {

class GLShader: public GLTest {};

const char* const Vertex = "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
const char* const Fragment = "uniform vec4 color;\nout vec4 result;\nvoid main() { result = color; }\n";

class Program: public AbstractShaderProgram {
public:
    // Both compiles are submitted before either is checked, so a driver that compiles in the
    // background can work on them together. link() stands left of the && so that it runs even
    // after a failed compile; the result is true only when both succeeded.
    bool build(Shader& vertex, Shader& fragment) {
        vertex.submitCompile();
        fragment.submitCompile();
        const bool compiled = vertex.checkCompile() && fragment.checkCompile();
        attachShaders({vertex, fragment});
        return link() && compiled;
    }
    using AbstractShaderProgram::uniformLocation;
};

TEST_F(GLShader, VersionDirectiveComesFirstAndSourcesStayAsGiven) {
    Shader shader{Version::GL330, Shader::Type::Fragment};
    shader.addSource("// one\n").addSource("").addSource(Fragment);
    // The directive takes index 0 and the empty string leaves no entry, so three added sources
    // give three entries, not four.
    ASSERT_EQ(shader.sources().size(), 3u);
    EXPECT_EQ(shader.sources()[0], "#version 330\n");
    EXPECT_EQ(shader.sources()[1], "// one\n");
    EXPECT_EQ(shader.sources()[2], Fragment);
    EXPECT_EQ(Shader(Version::GL450, Shader::Type::Vertex).sources()[0], "#version 450\n");
    EXPECT_TRUE(Shader(Version::None, Shader::Type::Vertex).sources().empty());
}

TEST_F(GLShader, SubmittedShadersCompileAndLink) {
    Shader vertex{Version::GL330, Shader::Type::Vertex}, fragment{Version::GL330, Shader::Type::Fragment};
    vertex.addSource(Vertex);
    fragment.addSource(Fragment);
    Program program;
    EXPECT_TRUE(program.build(vertex, fragment));
    EXPECT_TRUE(vertex.isCompiled());
    EXPECT_TRUE(program.isLinked());
    EXPECT_TRUE(program.isLinkFinished());
    // The fragment shader reads color for its result, so the linker cannot drop the uniform as
    // unused.
    EXPECT_GE(program.uniformLocation("color"), 0);
}

TEST_F(GLShader, CompileFailureIsLoggedAndReturned) {
    Shader fragment{Version::GL330, Shader::Type::Fragment};
    fragment.addSource("void main() { this is not glsl }\n");
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(fragment.compile());
    EXPECT_FALSE(fragment.isCompiled());
    EXPECT_EQ(output.errors().rfind("GL::Shader::compile(): compilation of fragment shader failed with the following message:\n", 0), 0u)
        << output.errors();
    // The prefix is 89 characters long, so a size above 90 means that the driver's own text
    // follows it.
    EXPECT_GT(output.errors().size(), 90u);
}

TEST_F(GLShader, LinkFailureIsLoggedAndReturned) {
    /* The fragment stage calls a function that no stage defines */
    Shader vertex{Version::GL330, Shader::Type::Vertex}, fragment{Version::GL330, Shader::Type::Fragment};
    vertex.addSource(Vertex);
    // The prototype lets this stage compile by itself; the lack of a body shows only at link time.
    fragment.addSource("vec4 missing();\nout vec4 result;\nvoid main() { result = missing(); }\n");
    Program program;
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(program.build(vertex, fragment));
    EXPECT_FALSE(program.isLinked());
    EXPECT_NE(output.errors().find("GL::AbstractShaderProgram::link(): linking failed with the following message:\n"),
        std::string::npos) << output.errors();
}

TEST_F(GLShader, MissingUniformWarnsAndGivesMinusOne) {
    Shader vertex{Version::GL330, Shader::Type::Vertex}, fragment{Version::GL330, Shader::Type::Fragment};
    vertex.addSource(Vertex);
    fragment.addSource(Fragment);
    Program program;
    ASSERT_TRUE(program.build(vertex, fragment));
    TestSupport::CapturedOutput output;
    EXPECT_EQ(program.uniformLocation("viewport"), -1);
    EXPECT_EQ(output.warnings(), "GL::AbstractShaderProgram: location of uniform 'viewport' cannot be retrieved\n");
}

TEST_F(GLShader, AddFileReportsAnUnreadableFile) {
    Shader shader{Version::GL330, Shader::Type::Vertex};
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(shader.addFile("/nonexistent/shader.vert"));
    EXPECT_EQ(output.errors(), "GL::Shader::addFile(): cannot read /nonexistent/shader.vert\n");
    // The one source left is the version directive: a failed read appends nothing.
    EXPECT_EQ(shader.sources().size(), 1u);
}

}
}
