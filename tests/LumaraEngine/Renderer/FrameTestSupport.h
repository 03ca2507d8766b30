#pragma once
// Shared set-up of the tests that draw frames with WebGL2Renderer: a scene with mesh, text, light
// and view managers, a render target that can be read back, quads as meshes, and the small GLSL
// programs the tests draw with (object placement from the transformations texture, one colour or
// the light counts as output, depth only, tile feedback).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../Base/MeshTestSupport.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/Renderbuffer.h"
#include "Base/GL/Texture2D.h"
#include "GLTestSupport.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/MeshManager.h"
#include "LumaraEngine/Data/TextManager.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"
#include "TestSupport.h"

namespace LumaraEngine::Test {

// The renderer with its limits within reach, so that a test reaches them with little data.
class TestWebGL2Renderer: public WebGL2Renderer {
public:
    void setMaxLights(std::uint32_t count) { _maxLights = count; }
    void setObjectsPerRow(std::uint32_t count) { _objectsPerRow = count; }
};

// Places each object by the translation of its dual quaternion in the transformations texture;
// the object is the draw index with multi-draw, else the vertex's object id.
inline constexpr const char* PlacedVertexSource = R"(
#ifdef MULTIDRAW
#if __VERSION__ < 460
#extension GL_ARB_shader_draw_parameters : require
#define DRAW_INDEX gl_DrawIDARB
#else
#define DRAW_INDEX gl_DrawID
#endif
#endif
layout(location = 0) in highp vec3 position;
layout(location = 4) in highp uint objectId;
uniform highp sampler2D transformations;
uniform highp mat4 projectionMatrix;
flat out highp uint fragObject;
void main() {
#ifdef MULTIDRAW
    highp uint object = uint(DRAW_INDEX);
#else
    highp uint object = objectId;
#endif
    ivec2 block = 2*ivec2(int(object & uint(OBJECTS_PER_ROW_MASK)), int(object >> uint(OBJECTS_PER_ROW_LOG2)));
    highp vec4 real = texelFetch(transformations, block, 0);
    highp vec4 dual = texelFetch(transformations, block + ivec2(1, 0), 0);
    highp vec3 translation = 2.0*(real.w*dual.xyz - dual.w*real.xyz + cross(real.xyz, dual.xyz));
    fragObject = object;
    gl_Position = projectionMatrix*vec4(position + translation, 1.0);
}
)";

// The full-screen triangle of full-screen draws, from the vertex index alone.
inline constexpr const char* FullScreenVertexSource = R"(
void main() {
    gl_Position = vec4(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? -3.0 : 1.0, 0.0, 1.0);
}
)";

// One colour, `rgba` being four GLSL floats.
inline std::string colorFragmentSource(const std::string& rgba) {
    return "out highp vec4 color;\nvoid main() { color = vec4(" + rgba + "); }\n";
}

// The light counts the renderer sets, as colour (count / 8 per channel).
inline constexpr const char* LightCountsFragmentSource = R"(
#define USE_LIGHTS
uniform highp uvec4 lightCounts;
out highp vec4 color;
void main() { color = vec4(lightCounts)/8.0; }
)";

inline constexpr const char* DepthFragmentSource = "void main() {}\n";

// A target of `size` with an RGBA8 colour texture and a DEPTH24_STENCIL8 renderbuffer.
struct Target {
    explicit Target(const Vector2i& size): framebuffer{Range2Di{{0, 0}, size}} {
        color.setStorage(1, GL::TextureFormat::RGBA8, size);
        depthStencil.setStorage(GL::TextureFormat::Depth24Stencil8, size);
        framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, color, 0)
            .attachRenderbuffer(GL::Framebuffer::BufferAttachment::DepthStencil, depthStencil)
            .mapForDraw({0});
    }

    // The RGBA8 pixel at (x, y).
    Vector4ub pixel(int x, int y) {
        framebuffer.mapForRead(GL::Framebuffer::ColorAttachment{0});
        const Image2D image = framebuffer.read(Range2Di{{x, y}, {x + 1, y + 1}}, PixelFormat::RGBA8Unorm);
        Vector4ub value{0};
        if(image.data().size() >= 4) std::memcpy(&value, image.data().data(), 4);
        return value;
    }
    float depth(int x, int y) {
        const Image2D image = framebuffer.read(Range2Di{{x, y}, {x + 1, y + 1}}, PixelFormat::Depth32F);
        float value = -1.0f;
        if(image.data().size() >= 4) std::memcpy(&value, image.data().data(), 4);
        return value;
    }
    int stencil(int x, int y) {
        const Image2D image = framebuffer.read(Range2Di{{x, y}, {x + 1, y + 1}}, PixelFormat::Stencil8UI);
        return image.data().empty() ? -1 : int(std::uint8_t(image.data()[0]));
    }
    // Fills depth and stencil with GL calls of its own (depth writes on, then as before).
    void fillDepthStencil(float depth, int stencil) {
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        glDepthMask(GL_TRUE);
        framebuffer.bind();
        framebuffer.clearDepthStencil(depth, stencil);
        glDepthMask(mask);
    }

    GL::Texture2D color;
    GL::Renderbuffer depthStencil;
    GL::Framebuffer framebuffer;
};

// The RGBA8 colour of a float colour as the target stores it.
inline Vector4ub unorm(const Color4& color) {
    return Vector4ub{Vector4{color}*255.0f + Vector4{0.5f}};
}

// A quad from (x0, y0) to (x1, y1) at depth z in clip space, two indexed triangles.
inline MeshData quad(float x0, float y0, float x1, float y1, float z = 0.0f) {
    const std::vector<Vector3> positions{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    const std::vector<std::uint16_t> indices{0, 1, 2, 0, 2, 3};
    return TestSupport::MeshBuilder{4}.add(MeshAttribute::Position, VertexFormat::Vector3, positions)
        .indices(indices).build();
}

// A scene graph with a mesh, a text, a light and a view manager (slots 0 to 3), `groups` pipeline
// groups each. Construction output is swallowed.
struct FrameScene {
    using Graph = Data::DynamicSceneGraph<unsigned short>;

    explicit FrameScene(unsigned short groups = 3):
        quiet{nullptr}, graph{256, 4, 256}, meshes{128, groups}, texts{8, groups, 64}, lights{16}, views{4}
    {
        graph.setComponentManager(0, "mesh", &meshes);
        graph.setComponentManager(1, "text", &texts);
        graph.setComponentManager(2, "light", &lights);
        graph.setComponentManager(3, "view", &views);
    }

    // An active mesh component of `mesh` in `group` on a new object at `translation`.
    Data::Id addMesh(unsigned short group, std::uint16_t mesh, const Vector3& translation = {},
        std::uint16_t material = 0)
    {
        const Data::Id object = graph.addObject(Data::Id{0});
        graph.localTransformation(object) = DualQuaternion::translation(translation);
        graph.setDirty(object);
        const Data::Id component = meshes.addComponent(object);
        meshes.mesh(component) = mesh;
        meshes.material(component) = material;
        meshes.setGroup(component, group, 0);
        meshes.activate(component);
        return component;
    }

    // An active text component in `group` (drawn as nothing without fonts).
    Data::Id addText(unsigned short group) {
        const Data::Id component = texts.addComponent(graph.addObject(Data::Id{0}));
        texts.setText(component, "text");
        texts.setGroup(component, group, 0);
        texts.activate(component);
        return component;
    }

    Data::Id addLight(Data::LightType type) {
        const Data::Id light = lights.addComponent(graph.addObject(Data::Id{0}));
        lights.activate(light);
        lights.setLightType(light, type);
        return light;
    }

    // An active view with an identity projection and view transformation drawing into
    // `framebuffer` over `viewport`.
    Data::Id addView(const Vector4i& viewport, GL::Framebuffer* framebuffer) {
        const Data::Id view = views.addComponent(graph.addObject(Data::Id{0}));
        views.activate(view);
        views.projectionMatrix(view) = Matrix4{1.0f};
        views.viewport(view) = viewport;
        views.targetFramebuffer(view) = framebuffer;
        return view;
    }

    // World transformations, then the managers' caches of them.
    void update() {
        graph.computeAbsoluteTransformations();
        meshes.update(0.0);
        texts.update(0.0);
        lights.update(0.0);
    }

    Debug quiet;
    Graph graph;
    Data::MeshManager<unsigned short> meshes;
    Data::TextManager<unsigned short> texts;
    Data::LightManager<unsigned short> lights;
    Data::ViewManager<unsigned short> views;
};

// The per-frame calls before render(): every mesh visible, culled and uploaded.
inline void prepareFrame(WebGL2Renderer& renderer, FrameScene& scene) {
    renderer.updateMeshVisibility(scene.meshes, Matrix4{1.0f}, {});
    renderer.updateCulling();
}

// Applies a record with depth writes off, then one with depth testing off as well: GL's depth mask
// is left off, which the renderer's state mirror does not send again while depth testing is off.
inline void leaveDepthMaskOff(WebGL2Renderer& renderer) {
    Data::Pipeline noWrites;
    noWrites.depthWrite = 0;
    renderer.state.apply(noWrites);
    noWrites.depthTest = 0;
    renderer.state.apply(noWrites);
}

// A renderer drawing a scene into a 64 × 64 target through view 0, with a depth program; the
// meshes of the scene are `meshes` by mesh index. Compile logs and warnings are captured.
struct Frame {
    explicit Frame(bool multiDraw) {
        renderer.setMultiDrawEnabled(multiDraw);
        renderer.setLayoutFlags(MeshDataFlag::Position, MeshDataFlag::Position);
        renderer.addDepthShader("Depth", PlacedVertexSource, DepthFragmentSource);
        scene.addView({0, 0, 64, 64}, &target.framebuffer);
    }

    // Pipeline `index` drawing `fragment` with `record`'s state; returns its program.
    Shaders::ShaderProgram& addPipeline(std::uint32_t index, const Data::Pipeline& record, const std::string& fragment,
        const char* vertex = PlacedVertexSource, const Shaders::MaterialDefinition* definition = nullptr)
    {
        renderer.addPipeline(record, "Pipeline" + std::to_string(index), vertex, fragment, false, index, &scene.lights,
            {}, definition);
        return *renderer.program(renderer.pipelines()[index].shader);
    }

    // The batches from the scene and the draw list.
    void build(std::vector<Data::Draw> draws) {
        scene.update();
        renderer.prepareBatches(scene.meshes, scene.texts);
        renderer.updateMeshes(scene.meshes, meshes);
        renderer.prepareDrawsList(draws);
    }

    // One object in group 1 showing a quad from (x0, y0) to (x1, y1) as mesh 1 (mesh 0 empty), drawn
    // as batch 1 with pipeline 1; then build().
    void buildQuad(float x0 = -1.0f, float y0 = -1.0f, float x1 = 1.0f, float y1 = 1.0f) {
        meshes.push_back(MeshData{MeshPrimitive::Triangles, 0});
        meshes.push_back(quad(x0, y0, x1, y1));
        scene.addMesh(1, 1);
        build({Data::MeshBatchDraw{1, 1}});
    }

    void frame() {
        prepareFrame(renderer, scene);
        renderer.render(scene.views, scene.lights);
    }

    TestSupport::CapturedOutput output;
    TestWebGL2Renderer renderer;
    FrameScene scene;
    Target target{{64, 64}};
    std::vector<MeshData> meshes;
};

}
