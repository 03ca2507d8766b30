#pragma once
// `StageView`: the editor's 3D viewport, a view module ("Stage View"). It draws the editor's main
// compiled scene with a renderer of its own, keeps that renderer in step with the compiled data
// (`reloadRuntime`), writes a component-id attachment for picking, outlines the selection, draws
// the light gizmos and debug overlays, and renders the thumbnails of meshes, materials, fonts and
// images that the other views show. The editor camera lives in a small scene graph of the view.
//
// The view's work is split by concern: construction and `init` (StageView.cpp), the runtime
// reload (StageViewReload.cpp), the frame (StageViewDraw.cpp: `draw`; StageViewScene.cpp:
// `drawScene`, the selection outline, the legend), picking and selection (StageViewPicking.cpp),
// the input events with the keyboard shortcuts (StageViewInput.cpp), camera navigation
// (StageViewCamera.cpp) and the thumbnails (StageViewThumbnails.cpp). Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Base/GL/Framebuffer.h"
#include "Base/GL/Renderbuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/BoundingSphere.h"
#include "Base/MathTypes.h"
#include "Base/MeshData.h"
#include "Base/Range.h"
#include "LumaraEditor/EditorView.h"
#include "LumaraEditor/Shaders/FlatShader.h"
#include "LumaraEditor/Shaders/MeshVisualizerShader.h"
#include "LumaraEditor/Shaders/PhongShader.h"
#include "LumaraEditor/Shaders/VertexColorShader.h"
#include "LumaraEditor/Views/StageView/GpuMesh.h"
#include "LumaraEditor/Views/StageView/LightBatch.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/ShadowsData.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Tools/MeshBatch.h"

struct ImGuiPayload;

namespace LumaraEngine {

class AbstractRenderer;
class EditorSceneData;
class LumaraEditor;
class Scene;
class ThumbnailManager;
class Ui;
class WebGL2Renderer;

namespace Data { class FontData; }
namespace Shaders { class ComponentId; class OutlinePass; }

class StageView: public EditorView {
public:
    // Edge length of a thumbnail.
    static constexpr int ThumbnailSize = 128;

    // The render types of the "Render Type" menu.
    enum RenderType: int {
        Shaded = 0,
        MeshVisualization = 1,
        ObjectId = 2,
    };

    // The stages the last runtime reload ran, for inspection.
    enum class ReloadStage: std::uint32_t {
        Settings = 1 << 0,
        Images = 1 << 1,
        Lights = 1 << 2,
        Shaders = 1 << 3,
        Fonts = 1 << 4,
        Batches = 1 << 5,
        Draws = 1 << 6,
        Materials = 1 << 7,
    };

    // The render targets, the thumbnail target, the selection mask objects, empty meshes and
    // programs, the camera scene with its view, and the defaults of every setting. A current GL
    // context is required.
    StageView(HotReload& host, std::string_view plugin);
    ~StageView() override;

    // "Stage View".
    const char* title() const override { return "Stage View"; }
    // The base initialisation, then initResources() with the application's editor and thumbnail
    // atlas.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // The GPU resources and state of `init` for a view bound to `editor` (whose editor data the
    // view draws) and the thumbnail atlas `thumbnails` (none: no thumbnails are stored): gizmo
    // meshes, camera, renderer, outline pass, custom materials, thumbnail target, start time.
    void initResources(LumaraEditor& editor, ThumbnailManager* thumbnails);
    // One frame: the frame clock, the runtime reload when the compiled data changed, the window
    // with the scene image; asks the application for the next frame while `movesByItself()`.
    void draw() override;
    // Whether the image changes without input: a camera flying or being steered, the pick
    // program still compiling, an animation playing.
    bool movesByItself();

    /* Input (StageViewInput.cpp): every event reaches the view; each handler decides whether it
       concerns it (window focus, `_hovered`, camera mode) */

    // F focuses the selection (unless a widget is active); the fly keys; with the window focused
    // the gizmo, box, delete and view keys and the copy, paste, duplicate and physics shortcuts.
    void keyPressEvent(KeyEvent& event) override;
    // The fly keys take back their contribution.
    void keyReleaseEvent(KeyEvent& event) override;
    // Over the viewport: right starts flying, middle orbiting, left starts a box or snaps the
    // selection onto an object (Cmd+Shift, which is Ctrl+Shift).
    void mousePressEvent(MouseEvent& event) override;
    // Ends a camera mode wherever the cursor is; a left release selects by box, or by click in the
    // next frame (`drawScene`), which tests the hover at the position the click happened at.
    void mouseReleaseEvent(MouseEvent& event) override;
    // Orbit, pan (Shift) or dolly (Ctrl) while orbiting over the viewport.
    void mouseMoveEvent(MouseMoveEvent& event) override;
    // The fly speed while flying, else a zoom towards the pivot over the viewport.
    void mouseScrollEvent(MouseScrollEvent& event) override;

    // The gizmo operation (0 translate, 1 rotate, 2 scale) and space (0 local, 1 world); turns the
    // gizmo off and on again, which drops a drag in progress.
    void setGizmoType(int operation, int mode);
    // Starts or stops physics play, with a line on the debug stream; stopping recompiles every
    // object with its components, re-activates each PhysX component and brings the bodies to their
    // objects.
    void setSimulatePhysics(bool on);

    /* Camera (StageViewCamera.cpp) */

    // Places the camera, keeping its rotation, so that it frames the objects whose bits are set
    // (their mean position is the new pivot). Nothing when no live object is set.
    void focus(BitSetView objects);
    // The world bounding sphere of the mesh components of the object at graph position
    // `position`; radius 0 without meshes.
    BoundingSphere getObjectAbsoluteBoundingSphere(std::uint16_t position);
    // Ry(cameraYaw) × Rx(cameraPitch): the rotation drawing gives the camera.
    Quaternion cameraRotation() const;
    // Recomputes `_cameraVelocity` from the held fly keys and `_flySpeed`, times `factor`.
    void updateFlyVelocity(float factor);
    // Moves the camera along its backward axis so that the pivot is `distance` away, clamped to
    // the camera's near and far.
    void setOrbitDistance(float distance);

    // Rebuilds the renderer state whose inputs changed since the last rebuild.
    void reloadRuntime();
    // Sets the renderer's two batch layouts from the scene's mesh layout; whether either changed.
    bool updateMeshLayout();
    // The gizmo of a light type: the sphere for point lights, the arrow for the others.
    const GpuMesh& lightMesh(Data::LightType type) const;

    // Renders one frame of the scene into the view's targets, sized to the current ImGui window's
    // free content region.
    void drawScene();
    // Draws the selected meshes, texts and light gizmos into the selection mask and blends their
    // outline into the camera view's framebuffer; nothing without a selection.
    void renderSelectionOutline();
    // The overdraw legend and the name of the hovered object over the lower left corner.
    void legend();

    // Draws the component ids of the mesh, text and light batches into the bound framebuffer;
    // skipped while the program has not linked.
    void componentIdPass();
    // The distinct live object ids whose components cover pixels of `range` of the id attachment,
    // in order of first appearance.
    std::vector<Data::Id> objectsInRange(const Range2Di& range);
    // The 1 × 1 pick rectangle under ImGui's mouse position.
    Range2Di mouseRange();
    // Selects the objects under the framebuffer rectangle: without `add` the selection is
    // replaced; with `toggle` selected objects are deselected. While the widget kit waits for an
    // object pick, the first object becomes the pick instead (a rectangle over no object picks
    // nothing and the wait goes on).
    void selectObjectsInBox(const Range2Di& range, bool add, bool toggle);
    // Moves the lowest-id selected object onto the object under the cursor (its position and
    // orientation, keeping its own world scaling), as one merged transform change. Nothing
    // without a selection or over no object.
    void snapSelectionOntoObject();

    /* The frame around the scene: menus, debug windows, gizmo editing, drops, physics */

    // The "Render Type" and "Debug" menus of the view's menu bar.
    void menuBar();
    // The "Texture Overlay" window: the renderer's overlay switches and the compressed texture
    // atlas's statistics.
    void textureOverlay();
    // Freezes (stores the camera's view-projection, the sun-light range and a copy of the shadow
    // data) or releases the culling state that drawing uses instead of the camera's.
    void setFreezeCulling(bool on);
    // Empties the renderer's collider visualization batch (meshes and draw ranges).
    void clearColliderBatch();
    // The toolbar window over the viewport: gizmo operation and space, snapping, physics play and
    // the camera's fly speed. Drawn while the view's window is current.
    void toolbar();
    // Draws the gizmo of the selected objects (simulated bodies left out during physics play) and
    // turns its drags into transform changes: one change group per continuous drag.
    void editGizmo();
    // Applies one frame of a gizmo drag: `delta` (a world-space change for translation and
    // rotation, per-axis factors as its column lengths for scaling) to each object in the scene
    // graph and to its record as merged transform changes, in the group of the ongoing drag when
    // `key` is its key, else in a new group; commits the group.
    void moveObjects(std::span<const Data::Id> objects, std::uint32_t key, const Matrix4& delta);
    // The change-group key of a gizmo drag of `objects` with the current operation and space.
    std::uint32_t gizmoGroupKey(std::span<const Data::Id> objects) const;
    // The drop handling of the view's window: file imports and material, texture and image-file
    // previews on the object under the cursor.
    void dropTargets();
    // Whether a payload of `type` hovers an object that is a new drop target this frame (it is
    // then in `_dropTarget` and `payload` points at the payload); takes back a preview that the
    // payload left.
    bool dropInScene(const char* type, const ImGuiPayload** payload);
    // Whether the object's record has a component of `type`.
    bool objectHasComponent(Data::Id object, std::string_view type);
    // Sets the material of every mesh component of the object, as one change group; an error
    // when the object has no mesh component.
    void setObjectMaterial(Data::Id object, std::string_view material);
    // Writes the texture into the first texture parameter of every mesh component's material, as
    // one change group; whether a change was pushed.
    bool setObjectTexture(Data::Id object, std::string_view texture);
    // Takes back the drop preview with undoLast() while it is still the last change; otherwise
    // it stays as an ordinary change (with a warning).
    void takeBackDropPreview();
    // The PhysX manager's debug lines ("PhysX Shapes") into the bound framebuffer.
    void drawPhysicsShapes(const Matrix4& viewProjection);
    // The frozen sun shadow slices: camera slice, light box, corner axes and direction arrow.
    void drawFrozenShadows(const Matrix4& viewProjection);

    void renderMeshThumbnails();
    void renderMaterialThumbnails();
    void renderFontThumbnails();
    // A mesh batch holding the sample text of `font`, laid out centred with an outline.
    static MeshBatch fontThumbnailMesh(const Data::FontData& font);
    // The sample text of a font's thumbnail: "LM", or, when the font lacks either letter, its first
    // two mapped characters in code point order that print (spaces and non-printing characters
    // skipped); fewer when it maps fewer. "LM" for a blob that does not open.
    static std::string fontSampleText(const Data::FontData& font);

    /* Reached by the frame and the tests */

    LumaraEditor& stageEditor() { return *_editor; }
    EditorSceneData& sceneData();
    Scene& mainScene();
    // The framebuffer scale of the application; (1, 1) without one.
    Vector2 framebufferScale() const;
    // The camera view component and the camera's current view-projection matrix.
    Data::Id cameraView() const { return _cameraView; }
    Matrix4 viewProjection() const;

    /* Members, grouped; the frame, the tests and the later interaction code use them directly */

    LumaraEditor* _editor = nullptr;
    ThumbnailManager* _thumbnails = nullptr;
    // The widget kit whose object pick the viewport answers; none: no picks.
    Ui* _ui = nullptr;
    // The key of the last object pick, which the widget kit's pick refers to.
    std::string _pickedKey;

    // Scene render targets
    GL::Texture2D _colorTexture{GL::NoCreate};
    GL::Texture2D _objectIdTexture{GL::NoCreate};
    GL::Renderbuffer _colorBufferMS{GL::NoCreate};
    GL::Renderbuffer _depthStencilMS{GL::NoCreate};
    GL::Renderbuffer _depthStencil{GL::NoCreate};
    GL::Framebuffer _framebuffer{GL::NoCreate};
    GL::Framebuffer _framebufferMS{GL::NoCreate};

    // Thumbnail target
    GL::Framebuffer _thumbnailFramebuffer{GL::NoCreate};
    GL::Renderbuffer _thumbnailColor{GL::NoCreate};
    GL::Renderbuffer _thumbnailDepth{GL::NoCreate};

    // Gizmo and auxiliary meshes
    GpuMesh _pointLightMesh, _materialSphereMesh, _boundsSphereMesh, _arrowMesh, _axisMesh, _cubeMesh;
    std::unique_ptr<MeshData> _pointLightMeshData, _arrowMeshData;

    std::unique_ptr<WebGL2Renderer> _renderer;

    // Overlay programs
    Shaders::FlatShader _flatShader{GL::NoCreate};
    Shaders::PhongShader _phongShader{GL::NoCreate};
    Shaders::MeshVisualizerShader _meshVisualizerShader{GL::NoCreate};
    Shaders::VertexColorShader _vertexColorShader{GL::NoCreate};

    // Selection mask
    GL::Texture2D _selectionMask{GL::NoCreate};
    GL::Renderbuffer _selectionMaskMS{GL::NoCreate};
    GL::Framebuffer _selectionMaskFramebuffer{GL::NoCreate};
    GL::Framebuffer _selectionMaskFramebufferMS{GL::NoCreate};

    std::unique_ptr<Shaders::OutlinePass> _outlinePass;
    std::unique_ptr<Shaders::ComponentId> _componentId;
    LightBatch _lightBatch;

    // What the current programs were built for
    std::uint64_t _lightCount = 0;
    std::uint64_t _shadowCount = 0;
    std::uint32_t _colliderBatch = 0;
    std::uint32_t _colliderPipeline = 0;
    std::uint16_t _gizmoMaterial = 0;
    std::uint16_t _thumbnailMaterial = 0;
    // The materials handed to the renderer (it keeps a view of them)
    std::vector<Shaders::Material> _rendererMaterials;
    // Whether the uncompressed texture atlas holds an image (it is made on first use)
    bool _atlasImages = false;
    std::uint32_t _runtimeRevision = ~std::uint32_t{};
    // The stages the last reloadRuntime() ran (bits of ReloadStage)
    std::uint32_t _lastReload = 0;
    int _renderType = Shaded;

    // Camera
    Data::DynamicSceneGraph<unsigned short> _cameraScene{3, 2, 2};
    Data::ViewManager<unsigned short> _cameraViews{1};
    Data::Id _cameraObject{};
    Data::Id _cameraView{};
    float _orbitDistance = 3.0f;

    // Frame timing, seconds except the start (microseconds)
    double _startTime = 0.0;
    double _frameTime = 0.0;
    double _deltaTime = 0.0;

    // Frozen culling state
    Matrix4 _frozenViewProjection{1.0f};
    std::array<std::uint16_t, 2> _frozenLightRange{};
    std::unique_ptr<Data::ShadowsData> _frozenShadows;

    Vector2i _viewportSize{0, 0};
    Vector2i _viewportPosition{0, 0};
    bool _hovered = false;
    // The modifiers of a left click that the next frame picks with, -1 for none
    int _pendingClick = -1;

    // Interaction state (camera navigation, gizmo, box selection), used by the input handlers
    int _gizmoOperation = 0;
    int _gizmoMode = 1;
    bool _manipulating = false;
    std::uint8_t _cameraMode = 0;
    Vector3 _flyDirection{0.0f};
    Vector3 _cameraVelocity{0.0f};
    float _flySpeed = 3.0f;
    float _flySpeedMin = 0.1f;
    float _flySpeedMax = 100.0f;
    Vector2i _flyCursorPosition{0, 0};
    bool _boxSelectMode = false;
    bool _boxSelecting = false;
    Vector2i _boxStart{0, 0};
    bool _snapTranslationEnabled = false, _snapRotationEnabled = false, _snapScalingEnabled = false;
    Vector3 _translationSnap{0.5f, 0.5f, 0.5f};
    float _rotationSnap = 30.0f;
    Vector3 _scalingSnap{0.1f, 0.1f, 0.1f};

    // Drops: a preview change group is applied (it is the change at _dropPreviewChange), its
    // target object, and the texture record found for a hovering image file
    bool _dropPreview = false;
    std::int32_t _dropPreviewChange = -1;
    Data::Id _dropTarget{};
    std::string _dropTextureName;
    // The PhysX manager's debug lines of the last frame
    GpuMesh _physicsLines;

private:
    // Steps of drawScene()
    void resizeTargets(const Vector2i& logicalSize, const Vector2i& pixelSize);
    void drawOverlays(const Matrix4& viewProjection);
    // Image atlas uploads of reloadRuntime()
    void reloadImages();
    // Shader programs of reloadRuntime()
    void reloadShaders();
    // Uploads the compiled materials (and the mesh visualizer's gizmo material)
    void reloadMaterials();
};

}
