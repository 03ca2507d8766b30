/*
 * Draws a mesh with two programs. The main one fills the triangles and mixes in the wireframe
 * colour by each fragment's distance to the nearest edge, which its geometry stage prepares; the
 * nested `NormalLines` turns triangle corners into lines along their normals. Setters for values
 * that both programs use write to both, so the lines stay on the surface they belong to, and
 * drawMesh() draws the fill before the lines.
 */
#include "LumaraEditor/Shaders/MeshVisualizerShader.h"

namespace LumaraEngine::Shaders {

namespace {

// The attribute locations 0 and 5 have to agree with the layout of the meshes drawn, and with
// NormalVertexSource, which reads the same two.
constexpr const char* MeshVisualizerVertexSource = R"(
layout(location = 0) in highp vec3 position;
layout(location = 5) in mediump vec3 normal;
uniform highp mat4 transformationMatrix;
uniform mediump mat3 normalMatrix;
uniform highp mat4 projectionMatrix;
out mediump vec3 vertexNormal;
void main() {
    vertexNormal = normalMatrix*normal;
    gl_Position = projectionMatrix*transformationMatrix*vec4(position, 1.0);
}
)";

/* Each corner gets its distance in pixels to the opposite edge; the fragment stage takes the
   smallest of the three interpolated distances as its distance to the nearest edge */
constexpr const char* WireframeGeometrySource = R"(
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
uniform highp vec2 viewportSize;
noperspective out highp vec3 edgeDistance;
void main() {
    highp vec2 p[3];
    for(int i = 0; i != 3; ++i) p[i] = viewportSize*0.5*gl_in[i].gl_Position.xy/gl_in[i].gl_Position.w;
    highp vec2 v0 = p[2] - p[1], v1 = p[2] - p[0], v2 = p[1] - p[0];
    highp float area = abs(v1.x*v2.y - v1.y*v2.x);
    highp vec3 heights = vec3(area/max(length(v0), 1e-6), area/max(length(v1), 1e-6), area/max(length(v2), 1e-6));
    for(int i = 0; i != 3; ++i) {
        edgeDistance = vec3(0.0);
        edgeDistance[i] = heights[i];
        gl_Position = gl_in[i].gl_Position;
        EmitVertex();
    }
    EndPrimitive();
}
)";

// Distances are in pixels: up to 0.5 gives the pure wireframe colour, 1.0 an even mix and 1.5 or
// more the pure fill. Each triangle draws only its own side of an edge, so an edge shared by two
// visible triangles looks twice as wide as one at the border.
constexpr const char* WireframeFragmentSource = R"(
uniform lowp vec4 color;
uniform lowp vec4 wireframeColor;
noperspective in highp vec3 edgeDistance;
out lowp vec4 fragmentColor;
void main() {
    highp float nearest = min(edgeDistance.x, min(edgeDistance.y, edgeDistance.z));
    highp float intensity = clamp(nearest - 0.5, 0.0, 1.0);
    fragmentColor = mix(wireframeColor, color, intensity);
}
)";

/* A line from every corner along its normal */
constexpr const char* NormalVertexSource = R"(
layout(location = 0) in highp vec3 position;
layout(location = 5) in mediump vec3 normal;
uniform highp mat4 transformationMatrix;
uniform mediump mat3 normalMatrix;
out highp vec4 viewPosition;
out mediump vec3 viewNormal;
void main() {
    viewPosition = transformationMatrix*vec4(position, 1.0);
    viewNormal = normalMatrix*normal;
    gl_Position = viewPosition;
}
)";

// Three lines of two vertices make the six of max_vertices. The offset is added before the
// projection and to a normalised normal, so scaling in the normal matrix does not change the
// length. A vertex shared by several triangles gets its line once for each of them.
constexpr const char* NormalGeometrySource = R"(
layout(triangles) in;
layout(line_strip, max_vertices = 6) out;
uniform highp mat4 projectionMatrix;
uniform highp float lineLength;
in highp vec4 viewPosition[];
in mediump vec3 viewNormal[];
void main() {
    for(int i = 0; i != 3; ++i) {
        gl_Position = projectionMatrix*viewPosition[i];
        EmitVertex();
        gl_Position = projectionMatrix*vec4(viewPosition[i].xyz + normalize(viewNormal[i])*lineLength, 1.0);
        EmitVertex();
        EndPrimitive();
    }
}
)";

constexpr const char* NormalFragmentSource = R"(
uniform lowp vec4 wireframeColor;
out lowp vec4 fragmentColor;
void main() {
    fragmentColor = wireframeColor;
}
)";

}

// The second program, with a geometry stage of its own. Its locations are public because the outer
// class's setters pass them back to set() together with the value.
class MeshVisualizerShader::NormalLines: public OverlayShaderProgram {
public:
    NormalLines(): OverlayShaderProgram{NormalVertexSource, NormalGeometrySource, NormalFragmentSource} {
        transformation = uniformLocation("transformationMatrix");
        normal = uniformLocation("normalMatrix");
        projection = uniformLocation("projectionMatrix");
        lineLength = uniformLocation("lineLength");
        color = uniformLocation("wireframeColor");
    }
    template<class T> void set(GLint location, const T& value) { setUniform(location, value); }

    GLint transformation = -1, normal = -1, projection = -1, lineLength = -1, color = -1;
};

// `_normals` is created before the body runs, since several of the setters called there write to
// it as well.
MeshVisualizerShader::MeshVisualizerShader():
    OverlayShaderProgram{MeshVisualizerVertexSource, WireframeGeometrySource, WireframeFragmentSource},
    _normals{std::make_unique<NormalLines>()}
{
    _transformationUniform = uniformLocation("transformationMatrix");
    _normalUniform = uniformLocation("normalMatrix");
    _projectionUniform = uniformLocation("projectionMatrix");
    _colorUniform = uniformLocation("color");
    _wireframeColorUniform = uniformLocation("wireframeColor");
    _viewportUniform = uniformLocation("viewportSize");
    // Each uniform needs a start value, as GL begins with zeros: a zero viewport, for one, would
    // make all edge distances 0 and paint the whole mesh in the wireframe colour.
    setTransformationMatrix(Matrix4{1.0f});
    setNormalMatrix(Matrix3{1.0f});
    setProjectionMatrix(Matrix4{1.0f});
    setColor({1.0f, 1.0f, 1.0f, 1.0f});
    setWireframeColor({0.0f, 0.0f, 0.0f, 1.0f});
    setLineLength(1.0f);
    setViewportSize({1.0f, 1.0f});
}

// Leaves `_normals` null, so an instance made this way has to be assigned a real one before its
// matrices, wireframe colour or line length are set or normals are drawn.
MeshVisualizerShader::MeshVisualizerShader(GL::NoCreateT) noexcept: OverlayShaderProgram{GL::NoCreate} {}
// These are defaulted here because destroying the unique_ptr's object needs the complete
// `NormalLines`, which the header only declares.
MeshVisualizerShader::~MeshVisualizerShader() = default;
MeshVisualizerShader::MeshVisualizerShader(MeshVisualizerShader&&) noexcept = default;
MeshVisualizerShader& MeshVisualizerShader::operator=(MeshVisualizerShader&&) noexcept = default;

MeshVisualizerShader& MeshVisualizerShader::setTransformationMatrix(const Matrix4& matrix) {
    setUniform(_transformationUniform, matrix);
    _normals->set(_normals->transformation, matrix);
    return *this;
}

MeshVisualizerShader& MeshVisualizerShader::setNormalMatrix(const Matrix3& matrix) {
    setUniform(_normalUniform, matrix);
    _normals->set(_normals->normal, matrix);
    return *this;
}

MeshVisualizerShader& MeshVisualizerShader::setProjectionMatrix(const Matrix4& matrix) {
    setUniform(_projectionUniform, matrix);
    _normals->set(_normals->projection, matrix);
    return *this;
}

// Reaches the fill alone; the normal lines take the wireframe colour.
MeshVisualizerShader& MeshVisualizerShader::setColor(const Color4& color) {
    setUniform(_colorUniform, color);
    return *this;
}

MeshVisualizerShader& MeshVisualizerShader::setWireframeColor(const Color4& color) {
    setUniform(_wireframeColorUniform, color);
    _normals->set(_normals->color, color);
    return *this;
}

MeshVisualizerShader& MeshVisualizerShader::setLineLength(const float length) {
    _normals->set(_normals->lineLength, length);
    return *this;
}

// The geometry stage scales positions to pixels with this size. A right triangle with legs of 4
// and 3 pixels has twice the area 12, and so corner distances of 2.4, 4 and 3. A size larger than
// the real target therefore gives thinner lines, a smaller one thicker lines.
MeshVisualizerShader& MeshVisualizerShader::setViewportSize(const Vector2& size) {
    setUniform(_viewportUniform, size);
    return *this;
}

MeshVisualizerShader& MeshVisualizerShader::drawMesh(const GL::Mesh& mesh, const bool hasNormals) {
    draw(mesh);
    // Normal lines are left out for every primitive but separate triangles, even when the mesh has
    // normals.
    if(hasNormals && mesh.primitive() == MeshPrimitive::Triangles) _normals->draw(mesh);
    return *this;
}

MeshVisualizerShader& MeshVisualizerShader::drawMesh(const GL::MeshView& mesh, const bool hasNormals) {
    draw(mesh);
    // Here `hasNormals` alone decides, so the caller may pass true only for a view of triangles.
    if(hasNormals) _normals->draw(mesh);
    return *this;
}

}
