/*
 * Sets up the viewport's GL objects, camera and renderer, and gives the rest of the view access to
 * the scene and camera. The constructor creates the GL objects and a camera component attached to
 * an object in the view's own scene graph. init() runs the base initialisation and hands over to
 * initResources(), which can also be called directly without an application. That step builds the
 * gizmos, places the camera, makes a new renderer and resets the state recorded for the previous
 * one.
 */
#include "LumaraEditor/Views/StageView/StageView.h"

#include <cmath>
#include <functional>

#include "Base/MeshTools.h"
#include "Base/Primitives.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/Shaders/ComponentId.h"
#include "LumaraEditor/Shaders/EditorShaders.h"
#include "LumaraEditor/Shaders/OutlinePass.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"
#include "LumaraEngine/Time.h"
#include "LumaraEngine/Tools/MeshLayout.h"

namespace LumaraEngine {

namespace {

/* The arrow gizmo along −Y: a thin cylinder from y ≈ 0.19 down to the cone, whose tip is at
   y ≈ −2.93 */
MeshData arrowMesh() {
    // The cylinder ends at y = (-2.61 - 3.22)/3.22 ≈ -1.81, while the cone's base lies at 1/1.61 -
    // 2.310559 ≈ -1.69, so the shaft reaches slightly into the cone and leaves no gap. The
    // divisors give radii of about 0.31 for the shaft and 0.62 for the cone.
    MeshData cylinder = Primitives::cylinderSolidTextured(1, 8, 3.22f, true);
    for(Vector3& p: cylinder.mutableAttribute<Vector3>(MeshAttribute::Position))
        p = Vector3{-p.x/3.22f, (-2.61f - p.y)/3.22f, -p.z/3.22f};
    MeshData cone = Primitives::coneSolidTextured(1, 8, 1.0f, true);
    for(Vector3& p: cone.mutableAttribute<Vector3>(MeshAttribute::Position))
        p = Vector3{p.x/1.61f, -p.y/1.61f - 2.310559f, p.z/1.61f};
    const std::reference_wrapper<const MeshData> parts[]{cylinder, cone};
    return MeshTools::concatenate(MeshTools::MeshList{parts});
}

/* The layout of the light gizmos in the light batch: positions and (quantized) normals */
std::unique_ptr<MeshData> packGizmo(const MeshData& mesh) {
    return std::make_unique<MeshData>(packMesh(MeshDataFlag::Position | MeshDataFlag::Normals, MeshDataFlag::Normals, mesh));
}

}

// Replaces the members' NoCreate defaults with real GL objects, which is why a context must be
// current. The scene framebuffers start with an empty viewport because the window size is not
// known yet; the thumbnail one has its fixed size from the start.
StageView::StageView(HotReload& host, std::string_view plugin):
    EditorView{host, plugin},
    _colorTexture{},
    _objectIdTexture{},
    _colorBufferMS{},
    _depthStencilMS{},
    _depthStencil{},
    _framebuffer{Range2Di{}},
    _framebufferMS{Range2Di{}},
    _thumbnailFramebuffer{Range2Di{{0, 0}, {ThumbnailSize, ThumbnailSize}}},
    _thumbnailColor{},
    _thumbnailDepth{},
    _flatShader{},
    _phongShader{},
    _meshVisualizerShader{},
    _vertexColorShader{},
    _selectionMask{},
    _selectionMaskMS{},
    _selectionMaskFramebuffer{Range2Di{}},
    _selectionMaskFramebufferMS{Range2Di{}}
{
    _cubeMesh = GpuMesh{Primitives::cubeWireframe()};
    _cameraObject = _cameraScene.addObject(Data::Id{0});
    // The view manager is registered with the scene graph before the component is added, and the
    // component is tied to the camera object whose transformation it follows.
    _cameraScene.setComponentManager(0, "view", &_cameraViews);
    _cameraView = _cameraViews.addComponent(_cameraObject);
    _cameraViews.activate(_cameraView);
}

// Defined here, where the included headers complete the types that the header only
// forward-declares for its unique_ptr members.
StageView::~StageView() = default;

void StageView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    _ui = app->_ui.get();
    initResources(*app->_editor, app->_thumbnails.get());
}

void StageView::initResources(LumaraEditor& editor, ThumbnailManager* thumbnails) {
    _editor = &editor;
    _thumbnails = thumbnails;
    // Keeps the data that init() was given; a view set up without init() falls back to the
    // editor's own.
    if(!editorData) editorData = &editor._editorData;

    /* Gizmo meshes */
    const MeshData arrow = arrowMesh();
    const MeshData sphere = Primitives::uvSphereSolid(8, 8);
    _axisMesh = GpuMesh{Primitives::axis3D()};
    _pointLightMesh = GpuMesh{sphere};
    _materialSphereMesh = GpuMesh{Primitives::uvSphereSolidTextured(24, 24)};
    _boundsSphereMesh = GpuMesh{Primitives::uvSphereWireframe(8, 8)};
    _cubeMesh = GpuMesh{Primitives::cubeWireframe()};
    _arrowMesh = GpuMesh{arrow};
    _arrowMeshData.reset();
    _pointLightMeshData.reset();
    // CPU-side copies for the light batch, which assembles its meshes from MeshData; the GpuMesh
    // versions above serve direct drawing.
    _arrowMeshData = packGizmo(arrow);
    _pointLightMeshData = packGizmo(sphere);

    /* Camera at (−3, 3, 3), √27 from the origin it orbits */
    _cameraScene.localTransformation(_cameraObject) = DualQuaternion::translation({-3.0f, 3.0f, 3.0f});
    // The transformation was written through a reference, so the graph has to be told that the
    // object changed.
    _cameraScene.setDirty(_cameraObject);
    _orbitDistance = 5.196152f;

    _renderer = std::make_unique<WebGL2Renderer>();
    Shaders::initLumaraEditorShaders();
    _outlinePass = std::make_unique<Shaders::OutlinePass>();
    _componentId.reset();
    // Batch indices and custom material ids belong to one renderer, so the light batch is cleared
    // and both materials are registered anew after the renderer is replaced.
    _lightBatch = LightBatch{};
    _gizmoMaterial = _renderer->registerCustomMaterial();
    _thumbnailMaterial = _renderer->registerCustomMaterial();

    /* The thumbnail target: 128² with 4 samples */
    _thumbnailColor = GL::Renderbuffer{};
    _thumbnailColor.setStorageMultisample(4, GL::TextureFormat::RGBA8, {ThumbnailSize, ThumbnailSize});
    _thumbnailDepth = GL::Renderbuffer{};
    _thumbnailDepth.setStorageMultisample(4, GL::TextureFormat::DepthComponent32F, {ThumbnailSize, ThumbnailSize});
    _thumbnailFramebuffer.attachRenderbuffer(GL::Framebuffer::ColorAttachment{0}, _thumbnailColor)
        .attachRenderbuffer(GL::Framebuffer::BufferAttachment::Depth, _thumbnailDepth)
        .mapForDraw({0});

    /* Everything is rebuilt by the first frame */
    _runtimeRevision = ~std::uint32_t{};
    _lightCount = _shadowCount = 0;
    _colliderBatch = _colliderPipeline = 0;
    _viewportSize = {0, 0};
    _startTime = double(now());
}

// Needs `editorData` and its scene data to be set, as does mainScene(); neither is checked.
EditorSceneData& StageView::sceneData() {
    return *editorData->sceneData;
}

Scene& StageView::mainScene() {
    return editorData->sceneData->main();
}

Vector2 StageView::framebufferScale() const {
    // There is no application when the view was set up through initResources() alone.
    return application ? application->framebufferScale() : Vector2{1.0f, 1.0f};
}

Matrix4 StageView::viewProjection() const {
    return _cameraViews.viewProjectionMatrix(_cameraView);
}

const GpuMesh& StageView::lightMesh(const Data::LightType type) const {
    // Makes the same choice as LightBatch::update(), so a light's gizmo has the same shape here as
    // in the batch used for picking.
    return type == Data::LightType::Point ? _pointLightMesh : _arrowMesh;
}

}
