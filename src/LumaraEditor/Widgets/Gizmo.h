#pragma once
// The viewport's transform gizmo: translation arrows and plane handles, rotation rings and a view
// ring, scaling handles and a uniform centre, drawn on an ImGui draw list over a camera's image and
// dragged with the left mouse button. One gizmo per process, on the main thread; its state starts
// over when another ImGui context becomes current.

#include <imgui.h>

namespace ImGuizmo {

// What `Manipulate` edits; the values are stored by the viewport.
enum Operation: int {
    Translate = 0,
    Rotate = 1,
    Scale = 2,
};

// The axes of the handles: the matrix's own (normalized columns) or the world's. Scaling always
// uses the matrix's own axes.
enum Mode: int {
    Local = 0,
    World = 1,
};

// Size of the gizmo: an axis of world length L spans AxisScreenLength() pixels where it lies
// parallel to the image plane at the gizmo's origin; L follows the camera distance, so the gizmo
// keeps its size on screen.
constexpr float AxisLengthFraction = 0.15f;     // of the rectangle's height
constexpr float AxisMinimumLength = 48.0f;      // pixels
// A handle is under the mouse within this many pixels of its drawn line, ring or square (inside a
// plane handle's quad, or within UniformHandleRadius + HitTolerance of the centre); the nearest
// handle wins.
constexpr float HitTolerance = 8.0f;
// Plane handles are the quads [PlaneHandleStart, PlaneHandleEnd]·L along both of their axes.
constexpr float PlaneHandleStart = 0.25f;
constexpr float PlaneHandleEnd = 0.5f;
// Rotation rings have radius L; the view ring, about the direction to the camera, ViewRingScale·L.
constexpr float ViewRingScale = 1.2f;
// The uniform scaling handle: a disc of this radius in pixels at the origin. Dragging it right or
// up by AxisScreenLength() pixels doubles the scale.
constexpr float UniformHandleRadius = 8.0f;

// Colours: X red, Y green, Z blue (a plane handle takes the colour of its normal axis), the view
// ring and the uniform centre white, the handle under the mouse or being dragged yellow.
constexpr ImU32 ColorX = IM_COL32(255, 0, 0, 255);
constexpr ImU32 ColorY = IM_COL32(0, 255, 0, 255);
constexpr ImU32 ColorZ = IM_COL32(0, 0, 255, 255);
constexpr ImU32 ColorView = IM_COL32(255, 255, 255, 255);
constexpr ImU32 ColorHighlight = IM_COL32(255, 255, 0, 255);
// Plane handles are filled at this alpha.
constexpr int PlaneAlpha = 128;

// The on-screen length of an axis for a rectangle `rectHeight` pixels high.
float AxisScreenLength(float rectHeight);

// Starts a frame: the gizmo draws into the current window's draw list again (until SetDrawlist)
// and ends a drag whose mouse button was released while no Manipulate ran.
void BeginFrame();
// The draw list of the following Manipulate calls; none means the draw list of the window that is
// current at this call.
void SetDrawlist(ImDrawList* drawList = nullptr);
// The screen rectangle of the camera's image, in ImGui's screen coordinates: projections map to it
// and the gizmo is clipped to it. The whole display until set.
void SetRect(float x, float y, float width, float height);
// Whether the projection is orthographic: the handles then face the camera's viewing direction
// instead of the camera position.
void SetOrthographic(bool orthographic);
// Turns the gizmo on or off. Off ends a drag in progress (its last change stays); an off gizmo is
// neither drawn nor dragged, and a drag needs a new click after it is on again.
void Enable(bool enable);
// Whether the mouse is over a handle of the gizmo that the last Manipulate drew, or a drag is in
// progress. False while the gizmo is off or was not drawn since the last BeginFrame.
bool IsOver();
// Whether a drag is in progress.
bool IsUsing();

// Draws the gizmo of `matrix` (column-major 4×4 floats, like `view` and `projection`; the camera
// looks along −Z, OpenGL clip space) and drags it: a click on a handle starts a drag that follows
// the mouse while the left button is held. Translation and scaling follow the point where the
// mouse ray meets the plane through the handle's axis that faces the camera (a plane handle's own
// plane); rotation the angle swept in the ring's plane, about the gizmo's origin. `snap`, when
// given, snaps the drag's total since it started: the translation along each axis to multiples of
// snap[0..2], the angle to multiples of snap[0] degrees, each scaling factor to multiples of
// snap[0..2] (0 leaves an axis free); the uniform centre uses snap[0]. Returns true when the drag
// changed the matrix this frame: `matrix` then holds the new value and `deltaMatrix` (when given)
// the change since the previous frame's value, as new = delta·previous for translation and
// rotation (a world-space change) and new = previous·delta for scaling (the scaling factors along
// the matrix's own axes, this frame, as the lengths of its columns). Otherwise nothing is written,
// but `deltaMatrix` is the identity.
bool Manipulate(const float* view, const float* projection, Operation operation, Mode mode, float* matrix,
    float* deltaMatrix = nullptr, const float* snap = nullptr);

}
