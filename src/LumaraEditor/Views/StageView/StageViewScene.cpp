/* One frame of the viewport's scene: render targets, camera, the managers' step, the renderer's
   passes, the component-id attachment, the selection outline, the overlays and the resolve */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/Assert.h"
#include "LumaraEditor/ApplicationEvents.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/Shaders/OutlinePass.h"
#include "LumaraEditor/Widgets/Gizmo.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"

namespace LumaraEngine {

namespace {

// The camera angles and fields of view used here are in degrees while glm and std::tan take
// radians, so each is multiplied by this first: 90 becomes about 1.5708.
constexpr float DegreesToRadians = 3.14159265358979f/180.0f;

Matrix4 scaling(float s) { return glm::scale(Matrix4{1.0f}, Vector3{s}); }

/* Face culling per pipeline: off for double-sided ones */
void cullFacesFor(const AbstractRenderer& renderer, std::size_t pipeline) {
    // An index past the end of the list counts as single-sided, so culling is switched on for it.
    // The GL calls bypass the renderer's state object and can leave culling off, which is why
    // callers enable it again after their loops.
    const auto pipelines = renderer.pipelines();
    const bool doubleSided = pipeline < pipelines.size() && pipelines[pipeline].doubleSided;
    if(doubleSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE);
}

}

// Rebuilds every attachment at the pixel size and attaches it again, since the framebuffers refer
// to the previous objects until then. The logical size is only stored for drawScene() to compare
// with in the next frame. Attachments sharing a framebuffer must keep equal sizes and sample
// counts.
void StageView::resizeTargets(const Vector2i& logical, const Vector2i& size) {
    const Range2Di viewport{{0, 0}, size};

    _colorTexture = GL::Texture2D{};
    _colorTexture.setMinificationFilter(GL::SamplerFilter::Linear).setMagnificationFilter(GL::SamplerFilter::Linear)
        .setWrapping(GL::SamplerWrapping::ClampToEdge).setStorage(1, GL::TextureFormat::RGBA8, size);
    _objectIdTexture = GL::Texture2D{};
    // Nearest filtering keeps a stored id intact; linear filtering would blend neighbouring ids
    // into a value that belongs to neither.
    _objectIdTexture.setMinificationFilter(GL::SamplerFilter::Nearest).setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setWrapping(GL::SamplerWrapping::ClampToEdge).setStorage(1, GL::TextureFormat::RGB8, size);
    // This renderbuffer object is created once and only gets new storage on later resizes, while
    // the other attachments are replaced by new objects.
    if(!_colorBufferMS.isCreated()) _colorBufferMS = GL::Renderbuffer{};
    _colorBufferMS.setStorageMultisample(4, GL::TextureFormat::RGBA8, size);
    _depthStencilMS = GL::Renderbuffer{};
    // The sample count has to equal the one of the colour buffer, 4, or the framebuffer is
    // incomplete and the check below asserts.
    _depthStencilMS.setStorageMultisample(4, GL::TextureFormat::Depth24Stencil8, size);
    _depthStencil = GL::Renderbuffer{};
    _depthStencil.setStorage(GL::TextureFormat::Depth24Stencil8, size);
    _selectionMask = GL::Texture2D{};
    _selectionMask.setMinificationFilter(GL::SamplerFilter::Nearest).setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setWrapping(GL::SamplerWrapping::ClampToEdge).setStorage(1, GL::TextureFormat::R8, size);
    _selectionMaskMS = GL::Renderbuffer{};
    _selectionMaskMS.setStorageMultisample(4, GL::TextureFormat::R8, size);

    _framebufferMS.setViewport(viewport).bind();
    _framebufferMS.attachRenderbuffer(GL::Framebuffer::ColorAttachment{0}, _colorBufferMS)
        .attachRenderbuffer(GL::Framebuffer::BufferAttachment::DepthStencil, _depthStencilMS);
    if(_framebufferMS.checkStatus(GL::FramebufferTarget::Draw) != GL::Framebuffer::Status::Complete)
        LUMARA_INTERNAL_ASSERT_FAILED("Gfx::checkFramebufferComplete(_framebufferMS)");
    _framebuffer.setViewport(viewport).bind();
    _framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, _colorTexture, 0)
        .attachTexture(GL::Framebuffer::ColorAttachment{1}, _objectIdTexture, 0)
        .attachRenderbuffer(GL::Framebuffer::BufferAttachment::DepthStencil, _depthStencil);
    if(_framebuffer.checkStatus(GL::FramebufferTarget::Draw) != GL::Framebuffer::Status::Complete)
        LUMARA_INTERNAL_ASSERT_FAILED("Gfx::checkFramebufferComplete(_framebuffer)");
    _selectionMaskFramebufferMS.setViewport(viewport).bind();
    _selectionMaskFramebufferMS.attachRenderbuffer(GL::Framebuffer::ColorAttachment{0}, _selectionMaskMS);
    if(_selectionMaskFramebufferMS.checkStatus(GL::FramebufferTarget::Draw) != GL::Framebuffer::Status::Complete)
        LUMARA_INTERNAL_ASSERT_FAILED("Gfx::checkFramebufferComplete(_selectionMaskFramebufferMS)");
    _selectionMaskFramebuffer.setViewport(viewport).bind();
    _selectionMaskFramebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, _selectionMask, 0);
    if(_selectionMaskFramebuffer.checkStatus(GL::FramebufferTarget::Draw) != GL::Framebuffer::Status::Complete)
        LUMARA_INTERNAL_ASSERT_FAILED("Gfx::checkFramebufferComplete(_selectionMaskFramebuffer)");

    _renderer->setViewportSize(0, size, false);
    _viewportSize = logical;
}

// Runs inside the view's ImGui window, as it measures that window's content region. The image is
// drawn multisampled into _framebufferMS and resolved into _framebuffer near the end, while the
// ids go straight into the second attachment of _framebuffer. The outline and the overlays
// therefore have to come before the resolve, and the legend and the picking after the id pass.
void StageView::drawScene() {
    EditorSceneData& s = sceneData();
    Scene& m = s.main();
    WebGL2Renderer& r = *_renderer;
    EditorState& state = _editor->_editorState;
    const float dt = float(_deltaTime);

    /* 1. Camera: rotation from the two angles, translation moved by the fly velocity */
    const Quaternion rotation = glm::angleAxis(editorData->cameraYaw*DegreesToRadians, Vector3{0.0f, 1.0f, 0.0f})*
        glm::angleAxis(editorData->cameraPitch*DegreesToRadians, Vector3{1.0f, 0.0f, 0.0f});
    DualQuaternion& camera = _cameraScene.localTransformation(_cameraObject);
    // The velocity is in the camera's own axes, so it is rotated before being scaled by the frame
    // time. With yaw 90, pitch 0, velocity (0, 0, -2) and dt 0.5 the camera moves by (-1, 0, 0).
    const Vector3 translation = camera.translation() + rotation*_cameraVelocity*dt;
    camera = DualQuaternion::fromRotationTranslation(rotation, translation);
    // The transformation was overwritten through a reference into the camera scene, so the object
    // is marked dirty before the absolute transformations are computed, and the views are updated
    // after both.
    _cameraScene.setDirty(_cameraObject);
    _cameraScene.computeAbsoluteTransformations();
    _cameraViews.update(0.0);

    /* 2. Size */
    const ImVec2 available = ImGui::GetContentRegionAvail();
    // The minimum of 1 covers a collapsed or tiny window, whose available region can be zero or
    // negative; it keeps the storage sizes valid and the aspect ratio's divisor away from zero.
    const Vector2i logical{std::max(int(available.x), 1), std::max(int(available.y), 1)};
    const Vector2 scale = framebufferScale();
    // Framebuffer pixels, truncated: a logical width of 801 at scale 1.5 gives 1201.
    const Vector2i size{std::max(int(float(logical.x)*scale.x), 1), std::max(int(float(logical.y)*scale.y), 1)};
    _hovered = ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered();

    /* 3. Targets follow the logical size */
    if(logical != _viewportSize) resizeTargets(logical, size);
    // Read back from the framebuffer rather than taken from size, so that the viewports and blits
    // below match the attachments that exist even when only the scale changed and no resize took
    // place.
    const Vector2i pixels = _framebuffer.viewport().size();

    /* 4. Clear */
    const Color4& clear = r.clearColor();
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    _framebufferMS.mapForDraw({0}).bind();
    r.state.valid = false;
    // GL clears respect the depth mask, so a previous pass that left depth writes off would
    // otherwise keep last frame's depth in the buffer.
    glDepthMask(GL_TRUE);
    _framebufferMS.clear(GL::FramebufferClear::Color | GL::FramebufferClear::Depth | GL::FramebufferClear::Stencil);

    /* 5. Projection of the camera view (horizontal field of view) */
    {
        const float n = _cameraViews.near(_cameraView), f = _cameraViews.far(_cameraView);
        // Tangent of half the horizontal angle. The x scale depends on it alone and the y scale is
        // multiplied by the aspect ratio, so a taller window shows more vertically. For 90 degrees
        // at 1600x800, t is 1, the x scale 1 and the y scale 2, a vertical half angle of about
        // 26.6 degrees.
        const float t = std::tan(_cameraViews.fov(_cameraView)*DegreesToRadians/2.0f);
        const float aspect = float(logical.x)/float(logical.y);
        Matrix4 projection{0.0f};
        projection[0][0] = 1.0f/t;
        projection[1][1] = aspect/t;
        // glm indexes columns first, so this puts -z into w: the camera looks along its negative Z
        // axis.
        projection[2][3] = -1.0f;
        // With an infinite far plane the finite formulas would divide infinity by infinity and
        // give NaN, so their limits are used: -1 and -2n.
        if(std::isinf(f)) {
            projection[2][2] = -1.0f;
            projection[3][2] = -2.0f*n;
        } else {
            // Maps the near plane to -1 and the far plane to 1. With n = 0.1 and f = 100 the two
            // terms are about -1.002 and -0.2002; a point at z = -0.1 gets clip z -0.1 and w 0.1,
            // hence depth -1.
            projection[2][2] = (n + f)/(n - f);
            projection[3][2] = 2.0f*f*n/(n - f);
        }
        _cameraViews.projectionMatrix(_cameraView) = projection;
    }
    const Matrix4 vp = viewProjection();

    /* 6. The scene's step */
    m.animationManager.update(dt);
    m.sceneGraph.computeAbsoluteTransformations();
    // The transformations computed above give the physics step this frame's animated poses; they
    // are computed again after it so that the managers updated below see what it moved.
    if(state.simulatePhysics) {
        m.physxManager.update(dt);
        m.sceneGraph.computeAbsoluteTransformations();
    }
    m.viewManager.update(0.0);
    m.meshManager.update(0.0);
    m.textManager.update(0.0);
    m.lightManager.update(0.0);
    m.lightManager.updateShadows(_cameraScene, _cameraViews, _cameraView);

    /* 7. The camera view draws into the multisampled target */
    _cameraViews.viewport(_cameraView) = Vector4i{0, 0, pixels.x, pixels.y};
    _cameraViews.targetFramebuffer(_cameraView) = &_framebufferMS;

    /* 8. Colliders */
    if(state.visualizeCollision && r.colliderBatch()) {
        m.collisionManager.update(0.0);
        r.updateColliderVisualizationBatch(m.collisionManager, _gizmoMaterial);
    }

    /* 9. Light gizmos, skinning, culling */
    if(_pointLightMeshData && _arrowMeshData)
        _lightBatch.update(r, m.lightManager, *_pointLightMeshData, *_arrowMeshData, 0.1f);
    r.updateSkinning(m.sceneGraph, s._skinDatas);
    r.updateCulling();

    /* 10. Component ids into the second attachment */
    r.state.valid = false;
    // Applying a default pipeline right after invalidating the state gives the id pass a known
    // starting point, whatever was drawn before.
    r.state.apply(Data::Pipeline{});
    _framebuffer.mapForDraw({1}).bind();
    // Index 0 is the draw buffer, which the mapping above has just pointed at the id texture.
    // Pixels that no component covers keep 255 in all three channels.
    _framebuffer.clearColor(0, Color4{1.0f, 1.0f, 1.0f, 1.0f});
    _framebuffer.clearDepth(1.0f);
    // Ids must be written unchanged; blending would mix them with the white background.
    glDisable(GL_BLEND);
    m.meshManager.update(0.0);
    componentIdPass();
    // Points drawing back at the colour texture, so that later output to this framebuffer leaves
    // the ids alone.
    _framebuffer.mapForDraw({0});

    /* 11. The image of the render type */
    _framebufferMS.bind();
    switch(_renderType) {
        case MeshVisualization: {
            _meshVisualizerShader.setProjectionMatrix(vp)
                .setColor({0.18431373f, 0.5137255f, 0.8f, 1.0f})
                .setWireframeColor({0.8627451f, 0.8627451f, 0.8627451f, 1.0f})
                .setLineLength(0.1f)
                .setViewportSize({float(pixels.x), float(pixels.y)});
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            auto& meshes = m.meshManager;
            for(unsigned short g = 0; g < meshes.groupsCount(); ++g) {
                const unsigned short start = meshes.groupStart(g, 0), end = meshes.groupEnd(g, 1);
                // The group index doubles as the renderer's batch index, so groups without a batch
                // are skipped along with empty ones.
                if(start == end || g >= r.batchCount()) continue;
                cullFacesFor(r, g);
                for(unsigned short c = start; c != end; ++c) {
                    if(!meshes.mesh(c)) continue;
                    const Matrix4 transformation = meshes.absoluteTransformationAsMatrix(c);
                    // The inverse transpose keeps normals perpendicular to surfaces under
                    // non-uniform scale: a scale of (2, 1, 1) multiplies a normal's x by 0.5, not
                    // by 2.
                    _meshVisualizerShader.setTransformationMatrix(transformation)
                        .setNormalMatrix(glm::transpose(glm::inverse(Matrix3{transformation})))
                        .drawMesh(r.mesh(meshes, meshes.toId(c)), true);
                }
            }
            glEnable(GL_CULL_FACE);
            r.state.valid = false;
            break;
        }
        case Shaded: {
            // Freezing replaces only the matrix used for visibility. Rendering still goes through
            // the live camera, so one can fly away and look at what the frozen view culled.
            const Matrix4 culling = state.freezeCulling ? _frozenViewProjection : vp;
            r.updateMeshVisibility(m.meshManager, culling, s._boundingSpheres);
            r.updateLights(m.lightManager);
            r.updateShadows(m.lightManager);
            // The current state is kept aside and applied again after the scene, overdraw and
            // texture streaming passes, which are free to change it.
            r.state.saved = r.state.current;
            if(state.visualizeOverdraw) r.beginOverdrawTracking();
            r.render(_cameraViews, m.lightManager);
            if(r.tileFeedbackShader(false)) {
                r.updateTextureStreaming(_cameraViews);
                r.evalTextureStreaming(_cameraViews);
            }
            if(state.visualizeOverdraw) {
                r.endOverdrawTracking();
                r.renderOverdraw(_cameraViews);
            }
            r.state.apply(r.state.saved);
            break;
        }
        // The ids were already written in step 10, so the multisampled target keeps just the clear
        // colour until the outline and overlays are added.
        case ObjectId:
            break;
        default:
            LUMARA_ASSERT_UNREACHABLE("Reached unreachable code at src/LumaraEditor/Views/StageView:" << __LINE__);
    }

    /* 12. Selection outline */
    renderSelectionOutline();

    /* 13. Overlays */
    _framebufferMS.bind();
    drawOverlays(vp);
    r.state.valid = false;

    /* 14. Resolve */
    _framebufferMS.mapForRead(GL::Framebuffer::ColorAttachment{0});
    _framebuffer.mapForDraw({0});
    GL::Framebuffer::blit(_framebufferMS, _framebuffer, Range2Di{{0, 0}, pixels}, Range2Di{{0, 0}, pixels},
        GL::FramebufferClear::Color, GL_NEAREST);
    m.sceneGraph.resetChanged();

    /* 15. The toolbar and the legend over the image */
    if(!ImGui::GetCurrentWindowRead() || !ImGui::GetCurrentWindowRead()->SkipItems) {
        toolbar();
        legend();
    }

    /* 16. Fly look: the cursor's distance from the window centre turns the camera */
    if(_cameraMode == 1 && application && application->window()) {
        GLFWwindow* window = application->window();
        /* Hidden through ImGui as well, whose cursor the application applies after the views */
        ImGui::SetMouseCursor(ImGuiMouseCursor_None);
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        double x, y;
        glfwGetCursorPos(window, &x, &y);
        ImGuiWindow* view = ImGui::FindWindowByName(title());
        LUMARA_INTERNAL_ASSERT(view);
        // Kept in whole units because the cursor is put back on exactly this point below, so a
        // mouse that did not move gives a difference of zero in the next frame.
        const Vector2i centre{int(view->Pos.x) + int(view->Size.x)/2, int(view->Pos.y) + int(view->Size.y)/2};
        const Vector2i d = Vector2i{int(x), int(y)} - centre;
        const float sensitivity = _editor->_preferences.mouseLookSensitivity;
        // The clamp stops the camera from tipping over past straight up or down. With sensitivity
        // 0.1 and scale 2, moving 30 units down lowers the pitch by 1.5 degrees.
        editorData->cameraPitch = std::clamp(editorData->cameraPitch - float(d.y)*sensitivity/scale.y, -90.0f, 90.0f);
        // fmod keeps the sign of its first argument, so the yaw stays strictly between -360 and
        // 360: -370 becomes -10.
        editorData->cameraYaw = std::fmod(editorData->cameraYaw - float(d.x)*sensitivity/scale.x, 360.0f);
        glfwSetCursorPos(window, double(centre.x), double(centre.y));
    }

    /* 17. A left click since the last frame picks at the cursor with this frame's hover, which
       ImGui tested where the cursor is now; a click on the gizmo of a selection is the gizmo's */
    if(_pendingClick >= 0) {
        // Taking the click resets it to -1 at once, so a click that is rejected below is dropped
        // instead of being tried again next frame.
        const int modifiers = std::exchange(_pendingClick, -1);
        if(_hovered && !(editorData->selectedFlags.any() && ImGuizmo::IsOver()))
            selectObjectsInBox(mouseRange(), modifiers == ModifierShift, true);
    }
}

// Draws into whichever framebuffer the caller has bound, tested against the scene's depth. It
// changes GL state directly, so the caller has to invalidate the renderer's state afterwards.
void StageView::drawOverlays(const Matrix4& vp) {
    Scene& m = mainScene();
    EditorSceneData& s = sceneData();
    EditorState& state = _editor->_editorState;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);

    /* The frozen frustum and the bounds of selected meshes against it */
    if(state.freezeCulling) {
        // The inverse of the frozen matrix takes the clip-space cube from -1 to 1 back to the
        // frozen view's volume in the world, which the live matrix then projects.
        _flatShader.setTransformationProjectionMatrix(vp*glm::inverse(_frozenViewProjection))
            .setColor({0.0f, 1.0f, 1.0f, 1.0f}).draw(_cubeMesh.mesh());
        auto& meshes = m.meshManager;
        for(unsigned short c = 0; c < meshes.numActiveComponents(); ++c) {
            const std::uint16_t mesh = meshes.mesh(c);
            if(!mesh || mesh >= s._boundingSpheres.size() || !editorData->isSelected(meshes.object(c))) continue;
            const BoundingSphere& sphere = s._boundingSpheres[mesh];
            // A component beyond the end of the visibility list counts as culled and gets the dark
            // colour.
            const bool visible = c < meshes.visibility().size() && meshes.visibility()[c];
            // Read from right to left: scaled by the radius, moved to the sphere's centre, then
            // placed by the mesh's transformation. With radius 2 and centre (1, 0, 0), a vertex at
            // (1, 0, 0) lands at (3, 0, 0) in mesh space.
            _flatShader.setTransformationProjectionMatrix(vp*meshes.absoluteTransformationAsMatrix(c)*
                    glm::translate(Matrix4{1.0f}, sphere.center)*scaling(sphere.radius))
                .setColor(visible ? Color4{1.0f, 1.0f, 1.0f, 1.0f} : Color4{0.2f, 0.2f, 0.2f, 1.0f})
                .draw(_boundsSphereMesh.mesh());
        }
    }

    drawFrozenShadows(vp);

    /* Light gizmos in the lights' colours */
    auto& lights = m.lightManager;
    for(unsigned short i = 0; i < lights.numActiveComponents(); ++i) {
        const Color4& color = lights.color(i);
        // The scale of 0.1 has to stay equal to the one in renderSelectionOutline(), or the
        // outline of a selected light would not fit its gizmo.
        _flatShader.setColor({color.r, color.g, color.b, 1.0f})
            .setTransformationProjectionMatrix(vp*m.sceneGraph.absoluteTransformationAsMatrix(lights.object(i))*scaling(0.1f))
            .draw(lightMesh(lights.lightType(i)).mesh());
    }

    /* Axis triads of every object */
    if(state.visualizeObjects) {
        // Without the depth test the triads show through geometry; it is enabled again for the
        // physics shapes.
        glDisable(GL_DEPTH_TEST);
        for(unsigned short i = 0; i < m.sceneGraph.size(); ++i)
            _vertexColorShader.setTransformationProjectionMatrix(vp*m.sceneGraph.absoluteTransformationAsMatrix(i))
                .draw(_axisMesh.mesh());
        glEnable(GL_DEPTH_TEST);
    }

    /* The physics bodies' outlines */
    if(state.visualizePhysics) drawPhysicsShapes(vp);
}

// Matrices and corners come from the frozen snapshot, but shadow indices and cascade counts from
// the current lights. The range is half open, so {2, 5} covers lights 2, 3 and 4, and it is also
// cut at the present number of lights.
void StageView::drawFrozenShadows(const Matrix4& vp) {
    if(!_frozenShadows || _frozenLightRange[0] >= _frozenLightRange[1]) return;
    const Data::ShadowsData& shadows = *_frozenShadows;
    const auto& lights = mainScene().lightManager;
    // The turn takes the arrow mesh's +Y axis to -Z, the direction a light points along in its own
    // space.
    const Matrix4 arrowTurn = glm::rotate(Matrix4{1.0f}, -90.0f*DegreesToRadians, Vector3{1.0f, 0.0f, 0.0f})*scaling(0.2f);
    for(unsigned l = _frozenLightRange[0]; l < _frozenLightRange[1] && l < lights.numActiveComponents(); ++l) {
        /* The light's cascades as the shadow setup placed them (sun cascades come first) */
        const int first = lights.shadowIndex((unsigned short)l);
        // A negative index means the light has no shadow slot, and the conversion to unsigned
        // below relies on it being filtered out here.
        if(first < 0) continue;
        // Cut at the number of stored shadows: first 2 with 4 cascades and 5 shadows ends at 5,
        // giving slices 2 to 4. A negative cascade count is treated as zero and yields no slices.
        const unsigned end = std::min<unsigned>(shadows.shadowCount, unsigned(first + std::max(lights.cascadeCount((unsigned short)l), 0)));
        for(unsigned s = unsigned(first); s < end; ++s) {
            const Matrix4 lightView = shadows.viewTransforms[s].toMatrix();
            /* The camera's sub-frustum and the light's box around it */
            _flatShader.setColor({0.0f, 1.0f, 1.0f, 1.0f})
                .setTransformationProjectionMatrix(vp*glm::inverse(shadows.cameraSlices[s].viewProjection))
                .draw(_cubeMesh.mesh());
            _flatShader.setColor({1.0f, 1.0f, 0.0f, 1.0f})
                .setTransformationProjectionMatrix(vp*glm::inverse(shadows.projectionMatrices[s]*lightView))
                .draw(_cubeMesh.mesh());
            /* The sub-frustum's corners, and the light's direction from their centre */
            Vector3 centre{0.0f};
            for(const Vector3& corner: shadows.lightSlices[s].corners) {
                _vertexColorShader.setTransformationProjectionMatrix(vp*glm::translate(Matrix4{1.0f}, corner)*scaling(0.1f))
                    .draw(_axisMesh.mesh());
                // Averages the corners; the divisor is right only for the eight corners of a
                // frustum.
                centre += corner/8.0f;
            }
            // The view transformation leads from the world to the light. The conjugate of a unit
            // quaternion is its inverse, so this is the light's orientation in the world.
            const Matrix4 lightRotation = glm::mat4_cast(glm::conjugate(shadows.viewTransforms[s].rotation()));
            _flatShader.setColor({1.0f, 1.0f, 0.0f, 1.0f})
                .setTransformationProjectionMatrix(vp*glm::translate(Matrix4{1.0f}, centre)*lightRotation*arrowTurn)
                .draw(_arrowMesh.mesh());
        }
    }
}

// Draws the selected meshes, texts and lights in flat white into a multisampled mask, resolves it
// into _selectionMask and lets the outline pass draw from that onto the camera view's target. With
// nothing selected it returns before touching any GL state.
void StageView::renderSelectionOutline() {
    if(!editorData->selectedFlags.any()) return;
    Scene& m = mainScene();
    WebGL2Renderer& r = *_renderer;
    const Matrix4 vp = viewProjection();
    const Vector4i viewport = _cameraViews.viewport(_cameraView);
    const Range2Di rectangle{{0, 0}, {viewport.z, viewport.w}};

    _selectionMaskFramebufferMS.setViewport(rectangle).bind();
    _selectionMaskFramebufferMS.clearColor(0, Color4{0.0f, 0.0f, 0.0f, 0.0f});
    _flatShader.setColor({1.0f, 1.0f, 1.0f, 1.0f});
    // The mask framebuffer has no depth attachment, and parts of a selected object hidden behind
    // others belong to the silhouette as well.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);

    auto& meshes = m.meshManager;
    for(unsigned short g = 0; g < meshes.groupsCount() && g < r.batchCount(); ++g) {
        const unsigned short start = meshes.groupStart(g, 0), end = meshes.groupEnd(g, 1);
        if(start == end) continue;
        cullFacesFor(r, g);
        for(unsigned short c = start; c != end; ++c) {
            if(!meshes.mesh(c) || !meshes.material(c) || !editorData->isSelected(meshes.object(c))) continue;
            _flatShader.setTransformationProjectionMatrix(vp*meshes.absoluteTransformationAsMatrix(c))
                .draw(r.mesh(meshes, meshes.toId(c)));
        }
    }
    auto& texts = m.textManager;
    for(unsigned short g = 0; g < texts.groupsCount() && g < r.batchCount(); ++g) {
        const unsigned short start = texts.groupStart(g), end = texts.groupEnd(g);
        // Text groups and batches share their index, so a batch of another type at this position
        // is not drawn as text.
        if(start == end || r.batchType(g) != BatchType::Text) continue;
        cullFacesFor(r, g);
        for(unsigned short c = start; c != end; ++c) {
            if(!texts.material(c) || !editorData->isSelected(texts.object(c))) continue;
            _flatShader.setTransformationProjectionMatrix(vp*texts.absoluteTransformationAsMatrix(c))
                .draw(r.textMesh(texts, texts.toId(c)));
        }
    }
    glEnable(GL_CULL_FACE);

    auto& lights = m.lightManager;
    for(unsigned short i = 0; i < lights.numActiveComponents(); ++i) {
        if(!editorData->isSelected(lights.object(i))) continue;
        _flatShader.setTransformationProjectionMatrix(vp*m.sceneGraph.absoluteTransformationAsMatrix(lights.object(i))*scaling(0.1f))
            .draw(lightMesh(lights.lightType(i)).mesh());
    }
    glEnable(GL_DEPTH_TEST);

    _selectionMaskFramebuffer.setViewport(rectangle);
    _selectionMaskFramebufferMS.mapForRead(GL::Framebuffer::ColorAttachment{0});
    GL::Framebuffer::blit(_selectionMaskFramebufferMS, _selectionMaskFramebuffer, rectangle, rectangle,
        GL::FramebufferClear::Color, GL_NEAREST);
    // Once resolved, the multisampled samples are not read again, so the driver may discard them.
    _selectionMaskFramebufferMS.invalidate({GL::Framebuffer::ColorAttachment{0}});

    const Vector2 scale = framebufferScale();
    // The width is in framebuffer pixels, so it grows with the display scale: 4 at scale 1, 8 at
    // scale 2.
    _outlinePass->setViewportSize(rectangle.size())
        .setMaskTexture(_selectionMask)
        .setWidth(4.0f*std::max(scale.x, scale.y))
        .setColor({0.9f, 0.0f, 0.53f, 0.9f});
    _outlinePass->draw(*_cameraViews.targetFramebuffer(_cameraView));
    r.state.valid = false;
}

void StageView::legend() {
    const ImVec2 mouse = ImGui::GetMousePos();
    const Vector2 scale = framebufferScale();
    const int height = _framebuffer.viewport().sizeY();
    const int x = int((mouse.x - float(_viewportPosition.x))*scale.x);
    // ImGui counts rows downwards from the top and GL upwards from the bottom. With height 600 and
    // scale 1, the cursor on the top row gives 599 and on row 599 gives 0.
    const int y = int(float(height) - (mouse.y - float(_viewportPosition.y))*scale.y - 1.0f);
    std::vector<Data::Id> hovered;
    // The cursor may be outside the image, so the one-pixel range is queried only when it lies
    // within the framebuffer.
    if(x >= 0 && y >= 0 && x < _framebuffer.viewport().sizeX() && y < height)
        hovered = objectsInRange(Range2Di{{x, y}, {x + 1, y + 1}});
    const bool overdraw = _editor->_editorState.visualizeOverdraw;

    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing;
    const ImVec2 position = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ImGuiStyle& style = ImGui::GetStyle();
    if(overdraw) {
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
        // The pivot (0, 1) makes this the window's bottom left corner, raised by the height of the
        // one-line legend below plus a gap of 5. With a line height of 13 and padding of 8 that is
        // 34 above the view's bottom edge.
        ImGui::SetNextWindowPos({position.x + 5.0f, position.y + size.y -
            (ImGui::GetTextLineHeight() + 2.0f*style.WindowPadding.y + 5.0f)}, ImGuiCond_Always, {0.0f, 1.0f});
        ImGui::SetNextWindowSize({2.0f*style.WindowPadding.x + 50.0f, 2.0f*style.WindowPadding.y + 100.0f});
        if(ImGui::Begin("##legend_overdraw_gradient", nullptr, flags)) {
            ImDrawList* list = ImGui::GetWindowDrawList();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ImU32 red = IM_COL32(255, 0, 0, 255), yellow = IM_COL32(255, 255, 0, 255), green = IM_COL32(39, 174, 96, 255);
            // Two stacked gradients share yellow at the seam, as one rectangle can only blend
            // between its corner colours. Drawing through the list does not move ImGui's cursor,
            // so the labels start at the top of the bar.
            list->AddRectFilledMultiColor(at, {at.x + 20.0f, at.y + 50.0f}, red, red, yellow, yellow);
            list->AddRectFilledMultiColor({at.x, at.y + 50.0f}, {at.x + 20.0f, at.y + 100.0f}, yellow, yellow, green, green);
            for(const char* label: {"10+", "5", "0"}) {
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 25.0f);
                ImGui::TextUnformatted(label);
            }
        }
        // ImGui requires End() for each Begin(), even when Begin() returned false, hence its place
        // outside the condition.
        ImGui::End();
        ImGui::PopStyleVar();
    }
    // Overdraw takes precedence over the name. Without it the list is known to be non-empty here,
    // which the name lookup below relies on, and an id that converts to 0 shows nothing.
    if(overdraw || (!hovered.empty() && std::uint16_t(hovered.front()) != 0)) {
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::SetNextWindowPos({position.x, position.y + size.y}, ImGuiCond_Always, {0.0f, 1.0f});
        if(ImGui::Begin("##legend", nullptr, flags)) {
            if(overdraw) ImGui::TextUnformatted("Color indicates amount of overdraw");
            else {
                const std::string_view name = mainScene().nameManager.nameOf(hovered.front());
                // A string_view need not end in a null character, so both ends are passed.
                ImGui::TextUnformatted(name.data(), name.data() + name.size());
            }
        }
        ImGui::End();
        ImGui::PopStyleVar(3);
    }
}

}
