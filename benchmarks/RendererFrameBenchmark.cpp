// Frame cost of WebGL2Renderer on a windowless EGL context: a generated scene of cubes on a grid in
// four pipelines (three opaque with a depth pre-pass and shadows, one blended), with point and spot
// lights and a sun casting two shadow cascades, driven in the renderer's calling order, with and
// without multi-draw. The anchor is the scene of 1,000 objects; for 10,000 objects it prints the
// ratio of draw calls per frame to the anchor's (1.0: draw calls grow per batch and pass, never per
// object). Per frame it prints the CPU time of updateCulling() with the transformation uploads, of
// the submission of render(), and the whole frame with glFinish.
//
// On llvmpipe the driver transforms vertices on the submitting thread and every flush waits for
// the rasteriser, so those times are the CPU rasteriser's. The program therefore runs itself once
// more with Mesa's no-op driver (GALLIUM_NOOP=1), which takes every call and discards the work, and
// prints the renderer's own CPU time per frame at 10,000 objects against the 5 ms it must stay under.
//
// Then the viewport's frame (`StageView::drawScene`: camera, the scene's step, the component-id
// pass, the renderer's shaded frame, the selection outline, the overlays, the resolve, the toolbar
// and legend in a headless ImGui frame) of an editor project of 1,000 and 10,000 cube objects
// sharing one pipeline, one object selected, the default switches, at the anchor's 256 × 256: its
// draw calls divided by the pipelines in use (a small constant, and the same at both sizes) and its
// time with glFinish against the anchor's frame at 1,000 objects.
//
//   RendererFrameBenchmark [--objects N] [--frames F] [--submission]
//
// With --objects one scene of N objects is run and the program fails when a frame draws nothing or
// leaves a GL error (the ctest smoke run). --submission is the no-op run.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include <epoxy/gl.h>
#include <imgui.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/BoundingSphere.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/Renderbuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/GL/WindowlessContext.h"
#include "Base/MeshData.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/Shaders/ComponentId.h"
#include "LumaraEditor/Views/StageView/StageView.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/MeshManager.h"
#include "LumaraEngine/Data/TextManager.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"
#include "LumaraEngine/Shaders/AlphaMaterial.h"
#include "LumaraEngine/Shaders/Material.h"

#include "BenchmarkEditor.h"
#include "HeadlessImGui.h"

using namespace LumaraEngine;

namespace {

/* Draw calls, counted by putting a counter in front of libepoxy's draw entry points (writable
   function pointers). An entry point not called yet points at a stub that resolves it only while
   the pointer still points at the stub itself: the counter hands the pointer back for the call
   and then takes what it holds as the real function. */
std::uint64_t drawCalls = 0;

#define LUMARA_COUNTED(name, Params, args)                                         \
    decltype(epoxy_##name) real_##name = nullptr;                                  \
    void APIENTRY counted_##name Params {                                          \
        ++drawCalls;                                                               \
        epoxy_##name = real_##name;                                                \
        real_##name args;                                                          \
        real_##name = epoxy_##name;                                                \
        epoxy_##name = counted_##name;                                             \
    }

LUMARA_COUNTED(glDrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c))
LUMARA_COUNTED(glDrawArraysInstanced, (GLenum m, GLint f, GLsizei c, GLsizei i), (m, f, c, i))
LUMARA_COUNTED(glDrawElements, (GLenum m, GLsizei c, GLenum t, const void* o), (m, c, t, o))
LUMARA_COUNTED(glDrawElementsBaseVertex, (GLenum m, GLsizei c, GLenum t, const void* o, GLint b), (m, c, t, o, b))
LUMARA_COUNTED(glDrawElementsInstancedBaseVertex, (GLenum m, GLsizei c, GLenum t, const void* o, GLsizei i, GLint b),
    (m, c, t, o, i, b))
LUMARA_COUNTED(glMultiDrawArrays, (GLenum m, const GLint* f, const GLsizei* c, GLsizei d), (m, f, c, d))
LUMARA_COUNTED(glMultiDrawElements, (GLenum m, const GLsizei* c, GLenum t, const void* const* o, GLsizei d),
    (m, c, t, o, d))
LUMARA_COUNTED(glMultiDrawElementsBaseVertex,
    (GLenum m, const GLsizei* c, GLenum t, const void* const* o, GLsizei d, const GLint* b), (m, c, t, o, d, b))

#define LUMARA_INSTALL(name) real_##name = epoxy_##name; epoxy_##name = counted_##name

void countDrawCalls() {
    LUMARA_INSTALL(glDrawArrays);
    LUMARA_INSTALL(glDrawArraysInstanced);
    LUMARA_INSTALL(glDrawElements);
    LUMARA_INSTALL(glDrawElementsBaseVertex);
    LUMARA_INSTALL(glDrawElementsInstancedBaseVertex);
    LUMARA_INSTALL(glMultiDrawArrays);
    LUMARA_INSTALL(glMultiDrawElements);
    LUMARA_INSTALL(glMultiDrawElementsBaseVertex);
}

/* Objects are placed by the translation of their dual quaternion; the draw index is the object
   with multi-draw */
constexpr const char* VertexSource = R"(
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
uniform highp vec4 worldToView[2];
out highp vec3 worldPosition;
highp vec3 rotate(highp vec4 q, highp vec3 v) { return v + 2.0*cross(q.xyz, cross(q.xyz, v) + q.w*v); }
highp vec3 translation(highp vec4 r, highp vec4 d) { return 2.0*(r.w*d.xyz - d.w*r.xyz + cross(r.xyz, d.xyz)); }
void main() {
#ifdef MULTIDRAW
    highp uint object = uint(DRAW_INDEX);
#else
    highp uint object = objectId;
#endif
    ivec2 block = 2*ivec2(int(object & uint(OBJECTS_PER_ROW_MASK)), int(object >> uint(OBJECTS_PER_ROW_LOG2)));
    highp vec4 real = texelFetch(transformations, block, 0);
    highp vec4 dual = texelFetch(transformations, block + ivec2(1, 0), 0);
    worldPosition = rotate(real, position) + translation(real, dual);
    highp vec3 view = rotate(worldToView[0], worldPosition) + translation(worldToView[0], worldToView[1]);
    gl_Position = projectionMatrix*vec4(view, 1.0);
}
)";

/* Lit by the point lights it is given, tinted per pipeline */
std::string fragmentSource(const char* tint) {
    return std::string{R"(
#define USE_LIGHTS
layout(std140) uniform Lights { highp vec4 lightData[4*NUM_LIGHTS]; };
uniform highp uvec4 lightCounts;
in highp vec3 worldPosition;
out highp vec4 color;
void main() {
    highp vec3 light = vec3(0.1);
    for(uint i = 0u; i < lightCounts.x; ++i)
        light += lightData[2u*uint(NUM_LIGHTS) + i].rgb/(1.0 + distance(lightData[i].xyz, worldPosition));
    color = vec4(light, 1.0)*vec4()"} + tint + R"();
}
)";
}

constexpr const char* DepthFragmentSource = "void main() {}\n";

/* A unit cube of 24 vertices and 36 indices */
MeshData cube(float size) {
    const float h = size*0.5f;
    std::vector<Vector3> positions;
    std::vector<std::uint16_t> indices;
    for(int axis = 0; axis != 3; ++axis) for(const float sign: {-1.0f, 1.0f}) {
        const auto first = std::uint16_t(positions.size());
        for(int corner = 0; corner != 4; ++corner) {
            Vector3 p{0.0f};
            p[axis] = sign*h;
            p[(axis + 1) % 3] = (corner & 1 ? h : -h);
            p[(axis + 2) % 3] = (corner & 2 ? h : -h);
            positions.push_back(p);
        }
        for(const std::uint16_t i: {0, 1, 3, 0, 3, 2}) indices.push_back(std::uint16_t(first + i));
    }
    std::vector<char> vertexData(positions.size()*sizeof(Vector3));
    std::memcpy(vertexData.data(), positions.data(), vertexData.size());
    std::vector<char> indexData(indices.size()*2);
    std::memcpy(indexData.data(), indices.data(), indexData.size());
    const auto count = std::uint32_t(positions.size());
    return MeshData{MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedShort, std::move(vertexData),
        {MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, count, std::int32_t(sizeof(Vector3))}},
        count};
}

struct Timings {
    // Culling with the uploads, render() submission, both, the frame with glFinish
    std::vector<double> culling, render, cpu, finished;
    std::uint64_t drawCallsPerFrame = 0;
};

double mean(const std::vector<double>& values) {
    return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0)/double(values.size());
}

double median(std::vector<double> values) {
    if(values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n/2] : 0.5*(values[n/2 - 1] + values[n/2]);
}

using Clock = std::chrono::steady_clock;
double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/* One scene of `objects` cubes, `frames` frames after two warm-up frames; false when a frame drew
   nothing or left a GL error */
bool run(std::uint32_t objects, bool multiDraw, int frames, Timings& out) {
    constexpr unsigned short Pipelines = 4;
    constexpr int Size = 256;
    Debug quiet{nullptr};
    Warning quietWarnings{nullptr};

    const auto capacity = std::uint16_t(objects + 16);
    Data::DynamicSceneGraph<unsigned short> graph{capacity, 4, capacity};
    Data::MeshManager<unsigned short> meshes{std::uint16_t(objects), Pipelines + 1};
    Data::TextManager<unsigned short> texts{1, Pipelines + 1, 16};
    Data::LightManager<unsigned short> lights{8};
    Data::ViewManager<unsigned short> views{1};
    graph.setComponentManager(0, "mesh", &meshes);
    graph.setComponentManager(1, "text", &texts);
    graph.setComponentManager(2, "light", &lights);
    graph.setComponentManager(3, "view", &views);

    /* Cubes of four sizes on a square grid, round-robin over the pipelines */
    std::vector<MeshData> meshList;
    meshList.emplace_back(MeshPrimitive::Triangles, 0);
    for(int m = 0; m != 4; ++m) meshList.push_back(cube(0.4f + 0.1f*float(m)));
    std::vector<Math::BoundingSphere> bounds(meshList.size());
    for(std::size_t m = 1; m != meshList.size(); ++m) bounds[m] = {Vector3{0.0f}, 0.9f};
    const int side = int(std::ceil(std::sqrt(double(objects))));
    for(std::uint32_t i = 0; i != objects; ++i) {
        const Data::Id object = graph.addObject(Data::Id{0});
        const float x = float(int(i) % side) - 0.5f*float(side), z = -float(int(i)/side);
        graph.localTransformation(object) = DualQuaternion::translation({x, 0.0f, z});
        graph.setDirty(object);
        const Data::Id component = meshes.addComponent(object);
        meshes.mesh(component) = std::uint16_t(1 + i % 4);
        meshes.setGroup(component, std::uint16_t(1 + i % Pipelines), 0);
        meshes.activate(component);
    }

    /* Point and spot lights, and a sun with two shadow cascades, above the grid */
    for(const Data::LightType type: {Data::LightType::Point, Data::LightType::Point, Data::LightType::Spot,
        Data::LightType::Sun})
    {
        const Data::Id object = graph.addObject(Data::Id{0});
        graph.localTransformation(object) = DualQuaternion::translation({0.0f, 5.0f, -0.25f*float(side)});
        graph.setDirty(object);
        const Data::Id light = lights.addComponent(object);
        lights.activate(light);
        lights.color(light) = {1.0f, 1.0f, 1.0f, 1.0f};
        lights.parameters(light) = {45.0f, 30.0f, type == Data::LightType::Sun ? 1.0f : 0.0f, 50.0f};
        lights.shadowParameters(light) = {0.001f, 0.01f, 1.0f, 2.0f};
        lights.setLightType(light, type);
    }

    /* The camera above the grid's front edge, looking along −z and down */
    const Data::Id cameraObject = graph.addObject(Data::Id{0});
    graph.localTransformation(cameraObject) = DualQuaternion::fromRotationTranslation(
        glm::angleAxis(glm::radians(-30.0f), Vector3{1.0f, 0.0f, 0.0f}), {0.0f, 8.0f, 6.0f});
    graph.setDirty(cameraObject);
    const Data::Id view = views.addComponent(cameraObject);
    views.activate(view);
    views.projectionMatrix(view) = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 200.0f);
    views.near(view) = 0.1f;
    views.far(view) = 200.0f;
    views.fov(view) = 60.0f;
    views.viewport(view) = {0, 0, Size, Size};

    GL::Texture2D color;
    color.setStorage(1, GL::TextureFormat::RGBA8, {Size, Size});
    GL::Renderbuffer depthStencil;
    depthStencil.setStorage(GL::TextureFormat::Depth24Stencil8, {Size, Size});
    GL::Framebuffer target{Range2Di{{0, 0}, {Size, Size}}};
    target.attachTexture(GL::Framebuffer::ColorAttachment{0}, color, 0)
        .attachRenderbuffer(GL::Framebuffer::BufferAttachment::DepthStencil, depthStencil)
        .mapForDraw({0});
    views.targetFramebuffer(view) = &target;

    graph.computeAbsoluteTransformations();
    meshes.update(0.0);
    lights.update(0.0);
    views.update(0.0);
    lights.setupShadows(graph, views, view);

    /* Once per scene, in the renderer's calling order */
    WebGL2Renderer renderer;
    renderer.setLayoutFlags(MeshDataFlag::Position, MeshDataFlag::Position);
    renderer.setBloomEnabled(false);
    renderer.setMultiDrawEnabled(multiDraw);
    renderer.setViewportSize(0, {Size, Size});
    renderer.setViewBufferForView(0, 0);
    renderer.clearShaders();
    renderer.addDepthShader("Depth", VertexSource, DepthFragmentSource);
    const char* const tints[]{"1.0, 0.6, 0.6, 1.0", "0.6, 1.0, 0.6, 1.0", "0.6, 0.6, 1.0, 1.0", "1.0, 1.0, 1.0, 0.5"};
    for(unsigned short p = 1; p <= Pipelines; ++p) {
        Data::Pipeline pipeline;
        pipeline.castShadows = 1;
        if(p == Pipelines) {
            pipeline.blending = 1;
            pipeline.depthWrite = 0;
            pipeline.blendSrcRgb = pipeline.blendSrcAlpha = 6;
            pipeline.blendDestRgb = pipeline.blendDestAlpha = 8;
        }
        renderer.addPipeline(pipeline, "Pipeline" + std::to_string(p), VertexSource, fragmentSource(tints[p - 1]),
            false, p, &lights, {}, nullptr);
    }
    renderer.resetFonts();
    renderer.prepareBatches(meshes, texts);
    renderer.updateMeshes(meshes, meshList);
    renderer.updateTexts(texts);
    std::vector<Data::Draw> draws;
    for(unsigned short p = 1; p <= Pipelines; ++p) draws.push_back(Data::MeshBatchDraw{p, p});
    renderer.prepareDrawsList(draws);
    std::vector<Shaders::Material> materials;
    std::vector<Shaders::AlphaMaterial> alphaMaterials;
    renderer.updateMaterials(materials, alphaMaterials);
    renderer.checkAsyncShaderCompile(true);
    while(glGetError() != GL_NO_ERROR) {}

    bool ok = true;
    out = {};
    for(int frame = -2; frame != frames; ++frame) {
        lights.updateShadows(graph, views, view);
        const std::uint64_t callsBefore = drawCalls;
        const Clock::time_point start = Clock::now();
        /* Every frame, in the renderer's calling order */
        renderer.updateSkinning(graph, {});
        renderer.updateCulling();
        const Clock::time_point culled = Clock::now();
        renderer.updateMeshVisibility(meshes, views.viewProjectionMatrix(view), bounds);
        renderer.updateLights(lights);
        renderer.updateShadows(lights);
        const Clock::time_point beforeRender = Clock::now();
        renderer.render(views, lights);
        const Clock::time_point rendered = Clock::now();
        renderer.updateTextureStreaming(views);
        renderer.evalTextureStreaming(views);
        glFinish();
        const Clock::time_point finished = Clock::now();
        const std::uint64_t calls = drawCalls - callsBefore;
        if(frame < 0) continue;
        out.culling.push_back(milliseconds(culled - start));
        out.render.push_back(milliseconds(rendered - beforeRender));
        out.cpu.push_back(out.culling.back() + out.render.back());
        out.finished.push_back(milliseconds(finished - start));
        out.drawCallsPerFrame = calls;
        if(!calls) ok = false;
        if(glGetError() != GL_NO_ERROR) ok = false;
    }
    return ok;
}

void print(std::uint32_t objects, bool multiDraw, const Timings& t) {
    std::printf("%6u objects, multi-draw %-3s: %llu draw calls per frame; mean / median ms: culling and uploads "
        "%.3f / %.3f, render() submission %.3f / %.3f, together %.3f / %.3f, frame with glFinish %.3f / %.3f\n",
        objects, multiDraw ? "on" : "off", static_cast<unsigned long long>(t.drawCallsPerFrame), mean(t.culling),
        median(t.culling), mean(t.render), median(t.render), mean(t.cpu), median(t.cpu), mean(t.finished),
        median(t.finished));
}

/* The viewport's frame of an editor project of `objects` cubes in rows of 100, one selected, at
   256 × 256 in a headless ImGui window; false when a frame drew nothing or left a GL error */
bool runStageView(std::uint32_t objects, int frames, Timings& out, std::size_t& pipelinesInUse) {
    Benchmarks::BenchmarkEditor& instance = Benchmarks::benchmarkEditor();
    LumaraEditor& editor = *instance.editor;
    Benchmarks::makeProject(editor, instance.projectFolder, objects, 100);
    Debug quiet{nullptr};
    Warning quietWarnings{nullptr};

    HotReload host{std::span<const std::string_view>{}, instance.projectFolder.string()};
    StageView view{host, "StageView"};
    view.editorData = &editor._editorData;
    view.initResources(editor, nullptr);
    editor._editorData.selectObject(editor._assetCompiler->objectInstance("o0"), false);

    ImGuiContext* const context = Benchmarks::createHeadlessImGui({512.0f, 512.0f});
    ImGuiIO& io = ImGui::GetIO();
    /* The reload builds the programs; the component-id program is linked before timing */
    view.reloadRuntime();
    if(view._componentId) view._componentId->asyncCompile(true);

    bool ok = true;
    out = {};
    for(int frame = -2; frame != frames; ++frame) {
        io.DeltaTime = 1.0f/60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0.0f, 0.0f});
        ImGui::SetNextWindowSize({256.0f, 256.0f});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
        ImGui::Begin("Stage View", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        view._deltaTime = 1.0/60.0;
        const std::uint64_t callsBefore = drawCalls;
        const Clock::time_point start = Clock::now();
        view.drawScene();
        glFinish();
        const Clock::time_point finished = Clock::now();
        ImGui::End();
        ImGui::Render();
        const std::uint64_t calls = drawCalls - callsBefore;
        if(frame < 0) continue;
        out.finished.push_back(milliseconds(finished - start));
        out.drawCallsPerFrame = calls;
        if(!calls || glGetError() != GL_NO_ERROR) ok = false;
    }
    ImGui::DestroyContext(context);

    const auto& meshes = view.mainScene().meshManager;
    pipelinesInUse = 0;
    for(unsigned short g = 0; g < meshes.groupsCount(); ++g)
        if(meshes.groupStart(g, 0) != meshes.groupEnd(g, 1)) ++pipelinesInUse;
    return ok;
}

/* This program again with the no-op driver and --submission; its exit status */
int runWithNoopDriver(int frames) {
    std::vector<std::string> arguments{"/proc/self/exe", "--submission", "--frames", std::to_string(frames)};
    std::vector<char*> argv;
    for(std::string& argument: arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"GALLIUM_NOOP=1"};
    for(char** e = environ; *e; ++e) if(std::strncmp(*e, "GALLIUM_NOOP=", 13) != 0) environment.emplace_back(*e);
    std::vector<char*> envp;
    for(std::string& variable: environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::fflush(stdout);
    pid_t child = 0;
    if(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot run the no-op driver pass\n");
        return 1;
    }
    int status = 0;
    if(waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

}

int main(int argc, char** argv) {
    std::uint32_t objects = 0;
    int frames = 20;
    bool submission = false;
    for(int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if(argument == "--objects" && i + 1 < argc) objects = std::uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if(argument == "--frames" && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if(argument == "--submission") submission = true;
        else {
            std::fprintf(stderr, "usage: %s [--objects N] [--frames F] [--submission]\n", argv[0]);
            return 2;
        }
    }

    std::string error;
    const std::unique_ptr<GL::WindowlessContext> context = GL::WindowlessContext::create(&error);
    if(!context) {
        std::fprintf(stderr, "no windowless GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
        reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    countDrawCalls();

    const bool multiDrawSupported = context->context().isMultiDrawSupported();
    std::vector<bool> modes{false};
    if(multiDrawSupported) modes.push_back(true);

    if(objects) {
        bool ok = true;
        for(const bool multiDraw: modes) {
            Timings t;
            ok = run(objects, multiDraw, frames, t) && ok;
            print(objects, multiDraw, t);
        }
        return ok ? 0 : 1;
    }

    /* The no-op pass: the renderer's own submission cost, against the goal */
    if(submission) {
        for(const bool multiDraw: modes) {
            Timings large;
            run(10000, multiDraw, frames, large);
            std::printf("  no-op driver, multi-draw %-3s: culling, uploads and render() submission at 10,000 objects "
                "%.3f ms median (%.3f mean), %.2f of the 5 ms goal\n", multiDraw ? "on" : "off", median(large.cpu),
                mean(large.cpu), median(large.cpu)/5.0);
        }
        return 0;
    }

    /* The anchor, 1,000 objects, and 10,000 */
    bool ok = true;
    double anchorFrame = 0.0;
    for(const bool multiDraw: modes) {
        Timings anchor, large;
        ok = run(1000, multiDraw, frames, anchor) && ok;
        ok = run(10000, multiDraw, frames, large) && ok;
        print(1000, multiDraw, anchor);
        print(10000, multiDraw, large);
        std::printf("  multi-draw %-3s: draw calls per frame at 10,000 / at 1,000 = %.2f (expected 1.00)\n",
            multiDraw ? "on" : "off",
            anchor.drawCallsPerFrame ? double(large.drawCallsPerFrame)/double(anchor.drawCallsPerFrame) : 0.0);
        if(!anchorFrame) anchorFrame = median(anchor.finished);
    }

    /* The viewport's frame of the editor scene, against the anchor's frame */
    Timings stageSmall, stageLarge;
    std::size_t pipelinesSmall = 0, pipelinesLarge = 0;
    ok = runStageView(1000, frames, stageSmall, pipelinesSmall) && ok;
    ok = runStageView(10000, frames, stageLarge, pipelinesLarge) && ok;
    for(const auto& [objects, t, pipelines]: {std::tuple{1000, &stageSmall, pipelinesSmall},
        std::tuple{10000, &stageLarge, pipelinesLarge}})
        std::printf("%6d objects, StageView frame: %llu draw calls, %zu pipelines in use, %.2f draw calls per pipeline; "
            "frame with glFinish %.3f / %.3f ms mean / median, %.2f of the anchor's frame\n", objects,
            static_cast<unsigned long long>(t->drawCallsPerFrame), pipelines,
            pipelines ? double(t->drawCallsPerFrame)/double(pipelines) : 0.0, mean(t->finished), median(t->finished),
            anchorFrame > 0.0 ? median(t->finished)/anchorFrame : 0.0);
    std::printf("  StageView frame: draw calls per frame at 10,000 / at 1,000 = %.2f (expected 1.00)\n",
        stageSmall.drawCallsPerFrame ? double(stageLarge.drawCallsPerFrame)/double(stageSmall.drawCallsPerFrame) : 0.0);
    return runWithNoopDriver(frames) == 0 && ok ? 0 : 1;
}
