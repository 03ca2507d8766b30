/*
 * Draws a translation, rotation or scaling gizmo over a 3D view and lets the mouse drag it, on top
 * of ImGui. Manipulate lays the handles out in screen space, hit-tests the mouse, starts or
 * continues a drag, writes the matrix when the drag's total changed, and draws. One static state
 * carries the settings, the drag and the last layout between calls, which is how IsOver can answer
 * outside Manipulate. BeginFrame comes first in a frame, since it drops the draw list and the
 * layout; the other settings have to precede the Manipulate call they are meant for.
 */
#include "LumaraEditor/Widgets/Gizmo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <imgui_internal.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace ImGuizmo {

namespace {

/* The handles of the three operations */
enum class Kind {
    None,
    Axis,       /* translation arrow or scaling handle, `axis` 0..2 */
    Plane,      /* translation plane handle, `axis` is the plane's normal */
    Ring,       /* rotation ring about `axis` */
    ViewRing,   /* rotation ring about the direction to the camera */
    Uniform,    /* uniform scaling centre */
};

// The comparison includes `axis`, so the kinds without an axis of their own are built with 0 in
// both hitTest and drawHandles. With another value there the highlight would not match.
struct Handle {
    Kind kind = Kind::None;
    int axis = 0;
    bool operator==(const Handle&) const = default;
};

// Ring arrays hold one point more than this: the last repeats the first at a full turn, which
// closes the ring without index wrapping.
constexpr int RingSegments = 64;
/* Translation arrows and scaling lines are hit from this fraction of L on, leaving the origin to
   the uniform centre and the plane handles */
constexpr float AxisHitStart = 0.2f;
constexpr float ArrowHeadLength = 14.0f;
constexpr float ArrowHeadHalfWidth = 6.0f;
constexpr float ScaleHandleHalfSize = 5.0f;
constexpr float LineThickness = 3.0f;
constexpr float RingThickness = 2.5f;
/* Handles seen nearly along their axis (arrows) or nearly edge-on (planes, rings) are hidden */
constexpr float AxisHiddenCosine = 0.98f;
constexpr float PlaneHiddenCosine = 0.2f;
constexpr float RingHiddenCosine = 0.05f;
// Keeps factors positive, so dragging through the origin neither flattens nor mirrors the object,
// and Manipulate can divide by the previous factors.
constexpr float MinimumScale = 0.001f;

/* What the last Manipulate drew, in screen space, for hit tests */
struct Layout {
    // Stays false when the origin is behind the camera; hitTest and drawHandles then ignore all
    // the rest.
    bool valid = false;
    Operation operation = Translate;
    Kind axisKind = Kind::None;         /* Axis handles of translation or scaling */
    ImVec2 origin;
    bool axisVisible[3]{};
    ImVec2 axisStart[3], axisEnd[3];
    bool planeVisible[3]{};
    ImVec2 plane[3][4];
    bool ringVisible[4]{};              /* X, Y, Z, view */
    ImVec2 ring[4][RingSegments + 1];
    bool ringPointInFront[4][RingSegments + 1]{};
    bool uniform = false;
    // Left, top, right and bottom of the view. hitTest counts the right and bottom edges as
    // outside.
    ImVec4 clip;
};

// What was fixed at the press, and the totals applied so far. The matrix is derived from `start`
// and a total, not from the previous matrix, so snapping and rounding errors do not pile up; the
// last totals serve to detect a change and to form the delta.
struct Drag {
    Handle handle;
    Operation operation = Translate;
    glm::mat4 start{1.0f};
    glm::vec3 origin{0.0f};
    glm::vec3 axis{0.0f}, second{0.0f};     /* drag axis, and the second axis of a plane */
    int axisIndex = 0, secondIndex = 0;
    glm::vec3 planeNormal{0.0f};
    glm::vec3 startHit{0.0f};
    float startProjection = 1.0f;           /* scaling: the start hit's distance along the axis */
    ImVec2 startMouse;
    // The unit of uniform scaling: moving the mouse this many pixels to the right adds 1 to the
    // factor.
    float axisPixels = 1.0f;
    /* The drag's total as of the previous frame: translation amounts, angle, scaling factors */
    glm::vec3 lastAmount{0.0f};
    // The raw angle is atan2's, within half a turn either way; the unwrapped one sums its steps;
    // the last one is that sum after snapping, as applied to the matrix.
    float lastRawAngle = 0.0f, unwrappedAngle = 0.0f, lastAngle = 0.0f;
    glm::vec3 lastScale{1.0f};
};

struct State {
    ImGuiContext* context = nullptr;
    ImDrawList* drawList = nullptr;
    bool rectSet = false;
    ImVec2 rectMin, rectSize;
    bool orthographic = false;
    bool enabled = true;
    bool dragging = false;
    Drag drag;
    Layout layout;
};

State& state() {
    static State s;
    /* A new ImGui context (a test's, another program's) starts over */
    if(s.context != ImGui::GetCurrentContext()) {
        // This also resets the rectangle, the projection kind and the enabled flag, so they have
        // to be set again under the new context.
        s = State{};
        s.context = ImGui::GetCurrentContext();
    }
    return s;
}

// Hashed with a fixed seed and not through a window's id stack, so BeginFrame and Enable can
// release the id outside the window where the drag began.
ImGuiID gizmoId() { return ImHashStr("##gizmo", 0, 0); }

// Another widget may have become active meanwhile, so the active id is cleared only while it is
// still the gizmo's.
void endDrag(State& s) {
    s.dragging = false;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if(g.ActiveId == gizmoId()) ImGui::ClearActiveID();
}

// Projects `p` onto the line and clamps the position to the segment, so beyond an end the distance
// is that to the end point. For p (5, 4), a (0, 0), b (2, 0), t is 10/4 = 2.5, clamped to 1, and
// the distance is 5. A segment of no length counts as the point `a`.
float distanceToSegment(const ImVec2& p, const ImVec2& a, const ImVec2& b) {
    const ImVec2 ab = b - a;
    const float lengthSquared = ab.x*ab.x + ab.y*ab.y;
    const float t = lengthSquared > 0.0f ? ImClamp(((p.x - a.x)*ab.x + (p.y - a.y)*ab.y)/lengthSquared, 0.0f, 1.0f) : 0.0f;
    const ImVec2 d = p - (a + ab*t);
    return std::sqrt(d.x*d.x + d.y*d.y);
}

float cross2(const ImVec2& a, const ImVec2& b) { return a.x*b.y - a.y*b.x; }

/* Inside a convex quad of either winding */
bool insideQuad(const ImVec2& p, const ImVec2 (&quad)[4]) {
    bool positive = false, negative = false;
    for(int i = 0; i != 4; ++i) {
        const float c = cross2(quad[(i + 1)%4] - quad[i], p - quad[i]);
        if(c > 0.0f) positive = true;
        if(c < 0.0f) negative = true;
    }
    // A point on an edge gives a zero cross product, which sets neither flag, so edges and corners
    // count as inside.
    return !(positive && negative);
}

/* The nearest handle of `layout` within the tolerance of `mouse` */
Handle hitTest(const Layout& layout, const ImVec2& mouse) {
    Handle best;
    if(!layout.valid || mouse.x < layout.clip.x || mouse.y < layout.clip.y || mouse.x >= layout.clip.z ||
       mouse.y >= layout.clip.w)
        return best;
    float bestDistance = std::numeric_limits<float>::infinity();
    const auto consider = [&](Handle handle, float distance) {
        // The strict comparison lets the first of equally near handles win. Planes are considered
        // first and at distance 0, so a plane under the mouse keeps its place against an axis line
        // beside it.
        if(distance <= HitTolerance && distance < bestDistance) {
            best = handle;
            bestDistance = distance;
        }
    };
    for(int i = 0; i != 3; ++i) if(layout.planeVisible[i] && insideQuad(mouse, layout.plane[i]))
        consider({Kind::Plane, i}, 0.0f);
    if(layout.uniform) {
        const ImVec2 d = mouse - layout.origin;
        // Measured from the disc's rim and 0 anywhere inside it, so that the centre wins over the
        // axis lines considered next.
        consider({Kind::Uniform, 0}, std::max(0.0f, std::sqrt(d.x*d.x + d.y*d.y) - UniformHandleRadius));
    }
    for(int i = 0; i != 3; ++i) if(layout.axisVisible[i])
        consider({layout.axisKind, i}, distanceToSegment(mouse, layout.axisStart[i], layout.axisEnd[i]));
    for(int r = 0; r != 4; ++r) {
        if(!layout.ringVisible[r]) continue;
        // Remains infinite when no segment has both ends in front of the camera, and `consider`
        // then rejects the ring.
        float distance = std::numeric_limits<float>::infinity();
        for(int i = 0; i != RingSegments; ++i)
            if(layout.ringPointInFront[r][i] && layout.ringPointInFront[r][i + 1])
                distance = std::min(distance, distanceToSegment(mouse, layout.ring[r][i], layout.ring[r][i + 1]));
        consider(r == 3 ? Handle{Kind::ViewRing, 0} : Handle{Kind::Ring, r}, distance);
    }
    return best;
}

/* Camera and projection of one Manipulate call */
struct Camera {
    glm::mat4 viewProjection, inverseViewProjection;
    ImVec2 rectMin, rectSize;
    glm::vec3 eye, backward;
    bool orthographic;

    /* Screen position of a world point; false behind the camera */
    bool project(const glm::vec3& point, ImVec2& out) const {
        const glm::vec4 clip = viewProjection*glm::vec4{point, 1.0f};
        // Dividing by a w near zero would blow up, and a negative w would show a point behind the
        // camera mirrored.
        if(clip.w <= 1.0e-6f) return false;
        // Clip space has y up and the screen has y down, hence the subtraction. In an 800 by 600
        // view at (0, 0), normalized (0.5, 0.5) lands on (600, 150).
        out = {rectMin.x + (clip.x/clip.w*0.5f + 0.5f)*rectSize.x, rectMin.y + (0.5f - clip.y/clip.w*0.5f)*rectSize.y};
        return true;
    }

    /* The ray under a screen position, from the near plane. Points at depth 0 of clip space rather
       than the far plane, which an infinite projection puts at infinity. */
    void ray(const ImVec2& mouse, glm::vec3& origin, glm::vec3& direction) const {
        // The inverse of project()'s mapping: (600, 150) in that view gives (0.5, 0.5) again. The
        // near plane is taken at depth -1, the OpenGL convention, which the projection passed to
        // Manipulate has to follow.
        const float x = (mouse.x - rectMin.x)/rectSize.x*2.0f - 1.0f;
        const float y = 1.0f - (mouse.y - rectMin.y)/rectSize.y*2.0f;
        const glm::vec4 near = inverseViewProjection*glm::vec4{x, y, -1.0f, 1.0f};
        const glm::vec4 middle = inverseViewProjection*glm::vec4{x, y, 0.0f, 1.0f};
        origin = glm::vec3{near}/near.w;
        direction = glm::normalize(glm::vec3{middle}/middle.w - origin);
    }

    /* Unit direction from a point toward the camera */
    glm::vec3 toCamera(const glm::vec3& point) const {
        // Parallel view lines share one direction, so the point does not matter here.
        if(orthographic) return backward;
        const glm::vec3 d = eye - point;
        const float length = glm::length(d);
        return length > 0.0f ? d/length : backward;
    }
};

bool intersectPlane(const glm::vec3& rayOrigin, const glm::vec3& rayDirection, const glm::vec3& planePoint,
    const glm::vec3& planeNormal, glm::vec3& out)
{
    const float denominator = glm::dot(planeNormal, rayDirection);
    // A ray parallel to the plane has no single hit. A zero normal ends here as well.
    if(std::abs(denominator) < 1.0e-6f) return false;
    const float t = glm::dot(planeNormal, planePoint - rayOrigin)/denominator;
    // Written as a negation so that a NaN is refused together with hits behind the ray's origin.
    if(!(t >= 0.0f)) return false;
    out = rayOrigin + rayDirection*t;
    return true;
}

/* The unit vector in the plane of `axis` facing the camera direction `toCamera`, i.e. the normal of
   the plane through the axis that the camera sees best; zero when the axis points at the camera */
glm::vec3 facingNormal(const glm::vec3& axis, const glm::vec3& toCamera) {
    // Takes away the part of `toCamera` along `axis`, which must be a unit vector. For axis (1, 0,
    // 0) and camera direction (0.6, 0, 0.8), (0, 0, 0.8) is left and the result is (0, 0, 1).
    const glm::vec3 n = toCamera - axis*glm::dot(toCamera, axis);
    const float length = glm::length(n);
    return length > 1.0e-4f ? n/length : glm::vec3{0.0f};
}

float snapped(float value, const float* snap, int index) {
    // No array, or a step that is not positive, turns snapping off for this entry. Otherwise the
    // nearest multiple is taken: 1.3 with a step of 0.5 gives 2.6 steps, rounded to 3, hence 1.5.
    if(!snap || !(snap[index] > 0.0f)) return value;
    return std::round(value/snap[index])*snap[index];
}

/* Two unit vectors spanning the plane perpendicular to `axis` */
void ringBasis(const glm::vec3& axis, glm::vec3& u, glm::vec3& v) {
    // Picks a world axis well away from `axis`, so the cross product cannot vanish. If x and y of
    // a unit vector are both at least 0.6, z is at most about 0.53, so the last choice is fit too.
    const glm::vec3 other = std::abs(axis.x) < 0.6f ? glm::vec3{1.0f, 0.0f, 0.0f} :
        std::abs(axis.y) < 0.6f ? glm::vec3{0.0f, 1.0f, 0.0f} : glm::vec3{0.0f, 0.0f, 1.0f};
    u = glm::normalize(glm::cross(axis, other));
    v = glm::cross(axis, u);
}

ImU32 axisColor(int axis) {
    const ImU32 colors[3]{ColorX, ColorY, ColorZ};
    return colors[axis];
}

ImU32 withAlpha(ImU32 color, int alpha) {
    return (color & ~IM_COL32_A_MASK) | (ImU32(alpha) << IM_COL32_A_SHIFT);
}

/* The axes of the handles: the world's, or the normalized columns of `model` (a vanishing column
   keeps the world axis) */
void handleAxes(const glm::mat4& model, Mode mode, Operation operation, glm::vec3 (&axes)[3]) {
    for(int i = 0; i != 3; ++i) {
        axes[i] = glm::vec3{0.0f};
        axes[i][i] = 1.0f;
        // Scaling uses the object's own axes even in World mode, because Manipulate multiplies the
        // factors in on the right of the matrix, where they act along its columns.
        if(mode == World && operation != Scale) continue;
        const glm::vec3 column{model[i]};
        const float length = glm::length(column);
        if(length > 1.0e-8f) axes[i] = column/length;
    }
}

/* Builds the screen layout of the handles of `operation` */
Layout layoutHandles(const Camera& camera, Operation operation, const glm::vec3& origin, const glm::vec3 (&axes)[3],
    float worldLength)
{
    Layout layout;
    layout.clip = {camera.rectMin.x, camera.rectMin.y, camera.rectMin.x + camera.rectSize.x, camera.rectMin.y + camera.rectSize.y};
    layout.operation = operation;
    if(!camera.project(origin, layout.origin)) return layout;
    layout.valid = true;
    const glm::vec3 toCamera = camera.toCamera(origin);

    if(operation == Translate || operation == Scale) {
        layout.axisKind = Kind::Axis;
        for(int i = 0; i != 3; ++i) {
            // The project() calls store the end points as they succeed, so a hidden axis may have
            // them unset or half set; read them only after testing `axisVisible`.
            layout.axisVisible[i] = std::abs(glm::dot(axes[i], toCamera)) < AxisHiddenCosine &&
                camera.project(origin + axes[i]*(AxisHitStart*worldLength), layout.axisStart[i]) &&
                camera.project(origin + axes[i]*worldLength, layout.axisEnd[i]);
        }
    }
    if(operation == Translate) {
        for(int i = 0; i != 3; ++i) {
            const glm::vec3 u = axes[(i + 1)%3]*worldLength, v = axes[(i + 2)%3]*worldLength;
            // Listed around the outline, the order that insideQuad and the quad drawing calls rely
            // on.
            const glm::vec3 corners[4]{
                origin + u*PlaneHandleStart + v*PlaneHandleStart, origin + u*PlaneHandleEnd + v*PlaneHandleStart,
                origin + u*PlaneHandleEnd + v*PlaneHandleEnd, origin + u*PlaneHandleStart + v*PlaneHandleEnd};
            bool visible = std::abs(glm::dot(axes[i], toCamera)) > PlaneHiddenCosine;
            for(int c = 0; c != 4 && visible; ++c) visible = camera.project(corners[c], layout.plane[i][c]);
            layout.planeVisible[i] = visible;
        }
    }
    if(operation == Scale) layout.uniform = true;
    if(operation == Rotate) {
        for(int r = 0; r != 4; ++r) {
            // The fourth ring turns about the direction to the camera and is therefore seen
            // face-on, so it needs no edge-on test.
            const glm::vec3 axis = r == 3 ? toCamera : axes[r];
            const float radius = r == 3 ? worldLength*ViewRingScale : worldLength;
            layout.ringVisible[r] = r == 3 || std::abs(glm::dot(axis, toCamera)) > RingHiddenCosine;
            glm::vec3 u, v;
            ringBasis(axis, u, v);
            for(int i = 0; i <= RingSegments; ++i) {
                const float angle = float(i)/RingSegments*2.0f*IM_PI;
                layout.ringPointInFront[r][i] =
                    camera.project(origin + (u*std::cos(angle) + v*std::sin(angle))*radius, layout.ring[r][i]);
            }
        }
    }
    return layout;
}

void drawHandles(ImDrawList* drawList, const Layout& layout, Handle highlighted) {
    if(!layout.valid) return;
    // The last argument intersects the view with the clip rectangle already in force, so handles
    // do not spill out of the window.
    drawList->PushClipRect({layout.clip.x, layout.clip.y}, {layout.clip.z, layout.clip.w}, true);
    const auto color = [&](Handle handle, ImU32 normal) { return handle == highlighted ? ColorHighlight : normal; };

    for(int i = 0; i != 3; ++i) {
        if(!layout.planeVisible[i]) continue;
        const ImU32 c = color({Kind::Plane, i}, axisColor(i));
        drawList->AddQuadFilled(layout.plane[i][0], layout.plane[i][1], layout.plane[i][2], layout.plane[i][3],
            withAlpha(c, PlaneAlpha));
        drawList->AddQuad(layout.plane[i][0], layout.plane[i][1], layout.plane[i][2], layout.plane[i][3], c, 1.0f);
    }
    for(int r = 0; r != 4; ++r) {
        if(!layout.ringVisible[r]) continue;
        const ImU32 c = r == 3 ? color({Kind::ViewRing, 0}, ColorView) : color({Kind::Ring, r}, axisColor(r));
        /* One polyline per run of points in front of the camera */
        int runStart = -1;
        // Runs one step past the last point, where `inFront` is false, to flush a run that reaches
        // the end. With points 10 to 20 in front, the run starts at 10 and is drawn at i = 21 with
        // 11 points.
        for(int i = 0; i <= RingSegments + 1; ++i) {
            const bool inFront = i <= RingSegments && layout.ringPointInFront[r][i];
            if(inFront && runStart < 0) runStart = i;
            if(!inFront && runStart >= 0) {
                if(i - runStart >= 2) drawList->AddPolyline(&layout.ring[r][runStart], i - runStart, c, 0, RingThickness);
                runStart = -1;
            }
        }
    }
    for(int i = 0; i != 3; ++i) {
        if(!layout.axisVisible[i]) continue;
        const ImU32 c = color({layout.axisKind, i}, axisColor(i));
        const ImVec2 end = layout.axisEnd[i];
        // Drawn from the origin, although hitTest reacts only from `axisStart` on.
        drawList->AddLine(layout.origin, end, c, LineThickness);
        ImVec2 direction = end - layout.origin;
        const float length = std::sqrt(direction.x*direction.x + direction.y*direction.y);
        if(length <= 0.0f) continue;
        direction = direction*(1.0f/length);
        const ImVec2 side{-direction.y, direction.x};
        if(layout.operation == Translate) {
            /* Translation: an arrow head past the end */
            drawList->AddTriangleFilled(end + direction*ArrowHeadLength, end + side*ArrowHeadHalfWidth,
                end - side*ArrowHeadHalfWidth, c);
        } else {
            const ImVec2 half{ScaleHandleHalfSize, ScaleHandleHalfSize};
            drawList->AddRectFilled(end - half, end + half, c);
        }
    }
    // Comes last so that the disc covers the inner ends of the scaling lines.
    if(layout.uniform)
        drawList->AddCircleFilled(layout.origin, UniformHandleRadius, color({Kind::Uniform, 0}, ColorView), 24);
    drawList->PopClipRect();
}

}

float AxisScreenLength(float rectHeight) {
    return std::max(AxisMinimumLength, AxisLengthFraction*rectHeight);
}

// Until the next Manipulate, IsOver reports no handle, as the old layout may no longer be on
// screen; a drag goes on while the button is held.
void BeginFrame() {
    State& s = state();
    s.drawList = nullptr;
    s.layout.valid = false;
    if(s.dragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) endDrag(s);
}

// The list lasts until the next BeginFrame, so set it anew every frame. Null picks the window
// current at this call, not the one current in Manipulate.
void SetDrawlist(ImDrawList* drawList) {
    state().drawList = drawList ? drawList : ImGui::GetWindowDrawList();
}

// BeginFrame leaves the rectangle alone; it holds until the next call or a new ImGui context.
void SetRect(float x, float y, float width, float height) {
    State& s = state();
    s.rectSet = true;
    s.rectMin = {x, y};
    s.rectSize = {width, height};
}

void SetOrthographic(bool orthographic) { state().orthographic = orthographic; }

void Enable(bool enable) {
    State& s = state();
    s.enabled = enable;
    // Ends the drag where it stands: the caller's matrix keeps what was applied so far.
    if(!enable && s.dragging) endDrag(s);
}

// Uses the layout of the last Manipulate with the present mouse position, and does not ask whether
// the window is hovered. During a drag it is true wherever the mouse is.
bool IsOver() {
    State& s = state();
    if(!s.enabled) return false;
    if(s.dragging) return true;
    return hitTest(s.layout, ImGui::GetIO().MousePos).kind != Kind::None;
}

bool IsUsing() {
    State& s = state();
    return s.enabled && s.dragging;
}

bool Manipulate(const float* view, const float* projection, Operation operation, Mode mode, float* matrix,
    float* deltaMatrix, const float* snap)
{
    State& s = state();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Done before the early returns, so the caller can apply the delta whatever the result.
    if(deltaMatrix) std::memcpy(deltaMatrix, glm::value_ptr(glm::mat4{1.0f}), sizeof(glm::mat4));
    s.layout.valid = false;
    if(!s.enabled) return false;

    Camera camera;
    const glm::mat4 viewMatrix = glm::make_mat4(view);
    const glm::mat4 projectionMatrix = glm::make_mat4(projection);
    camera.viewProjection = projectionMatrix*viewMatrix;
    camera.inverseViewProjection = glm::inverse(camera.viewProjection);
    camera.rectMin = s.rectSet ? s.rectMin : ImVec2{0.0f, 0.0f};
    camera.rectSize = s.rectSet ? s.rectSize : ImGui::GetIO().DisplaySize;
    const glm::mat4 cameraMatrix = glm::inverse(viewMatrix);
    camera.eye = glm::vec3{cameraMatrix[3]};
    camera.backward = glm::normalize(glm::vec3{cameraMatrix[2]});
    camera.orthographic = s.orthographic;
    // Later steps divide by both sizes. The negated form also turns away NaN.
    if(!(camera.rectSize.x > 0.0f && camera.rectSize.y > 0.0f)) return false;

    const glm::mat4 model = glm::make_mat4(matrix);
    const glm::vec3 origin{model[3]};
    glm::vec3 axes[3];
    handleAxes(model, mode, operation, axes);

    /* World length of an axis: AxisScreenLength() pixels at the origin's depth */
    const float axisPixels = AxisScreenLength(camera.rectSize.y);
    const float clipW = (camera.viewProjection*glm::vec4{origin, 1.0f}).w;
    const float yScale = std::abs(projectionMatrix[1][1]);
    // A length l at clip w covers l*yScale/w*height/2 pixels; this solves that for l, which keeps
    // the gizmo the same size on screen at any distance. With 60 pixels, w = 10, yScale = 1 and
    // height 600, it gives 2 units.
    const float worldLength = yScale > 0.0f ? axisPixels*2.0f*std::abs(clipW)/(yScale*camera.rectSize.y) : 1.0f;

    Layout layout = layoutHandles(camera, operation, origin, axes, worldLength);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    glm::vec3 rayOrigin, rayDirection;
    camera.ray(mouse, rayOrigin, rayDirection);
    ImGuiWindow* window = g.CurrentWindow;
    const ImGuiID id = gizmoId();

    /* A drag ends with its button, or when the caller switched operation */
    if(s.dragging && (!ImGui::IsMouseDown(ImGuiMouseButton_Left) || s.drag.operation != operation)) endDrag(s);

    Handle hovered;
    if(!s.dragging) {
        // While another widget is active, such as a slider being dragged across the view, the
        // handles neither light up nor take a click.
        const bool free = g.ActiveId == 0 || g.ActiveId == id;
        if(free && ImGui::IsWindowHovered()) hovered = hitTest(layout, mouse);
        if(hovered.kind != Kind::None && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            Drag drag;
            drag.handle = hovered;
            drag.operation = operation;
            drag.start = model;
            drag.origin = origin;
            drag.startMouse = mouse;
            drag.axisPixels = axisPixels;
            const glm::vec3 toCamera = camera.toCamera(origin);
            bool started = true;
            switch(hovered.kind) {
                case Kind::Axis:
                    drag.axisIndex = hovered.axis;
                    drag.axis = axes[hovered.axis];
                    // Mouse movement along the axis is measured on the plane through it that best
                    // faces the camera. An axis pointing at the camera has no such plane, and the
                    // drag does not start.
                    drag.planeNormal = facingNormal(drag.axis, toCamera);
                    started = glm::dot(drag.planeNormal, drag.planeNormal) > 0.0f &&
                        intersectPlane(rayOrigin, rayDirection, origin, drag.planeNormal, drag.startHit);
                    if(started && operation == Scale) {
                        drag.startProjection = glm::dot(drag.startHit - origin, drag.axis);
                        // Later frames divide by this distance, so a press too close to the origin
                        // is refused. The limit follows the axis length and thus works at any
                        // zoom.
                        started = std::abs(drag.startProjection) > 1.0e-3f*worldLength;
                    }
                    break;
                case Kind::Plane:
                    drag.axisIndex = (hovered.axis + 1)%3;
                    drag.secondIndex = (hovered.axis + 2)%3;
                    drag.axis = axes[drag.axisIndex];
                    drag.second = axes[drag.secondIndex];
                    drag.planeNormal = glm::normalize(glm::cross(drag.axis, drag.second));
                    started = intersectPlane(rayOrigin, rayDirection, origin, drag.planeNormal, drag.startHit);
                    break;
                case Kind::Ring:
                case Kind::ViewRing:
                    drag.axis = hovered.kind == Kind::Ring ? axes[hovered.axis] : toCamera;
                    drag.planeNormal = drag.axis;
                    // A hit at the centre would give no direction to measure the angle from.
                    started = intersectPlane(rayOrigin, rayDirection, origin, drag.planeNormal, drag.startHit) &&
                        glm::length(drag.startHit - origin) > 1.0e-3f*worldLength;
                    break;
                case Kind::Uniform:
                case Kind::None:
                    break;
            }
            // The drag was built in a local copy, so a refused start leaves the stored state as it
            // was.
            if(started) {
                s.drag = drag;
                s.dragging = true;
                ImGui::SetActiveID(id, window);
            }
        }
    }

    bool changed = false;
    if(s.dragging) {
        Drag& drag = s.drag;
        // The grabbed handle stays highlighted even when the mouse runs ahead of it.
        hovered = drag.handle;
        // ImGui drops an active id that is not reported during a frame, which would let other
        // widgets react in mid-drag.
        ImGui::KeepAliveID(id);
        glm::vec3 hit;
        // Uses the origin from the press, not the moved one, so both hits lie on the same plane.
        // When the ray misses it, the matrix stays as last written.
        const bool hitPlane = drag.handle.kind != Kind::Uniform &&
            intersectPlane(rayOrigin, rayDirection, drag.origin, drag.planeNormal, hit);
        glm::mat4 next = drag.start;
        glm::mat4 delta{1.0f};
        if(operation == Translate && hitPlane) {
            const glm::vec3 moved = hit - drag.startHit;
            glm::vec3 amount{0.0f};
            if(drag.handle.kind == Kind::Axis) {
                amount.x = snapped(glm::dot(moved, drag.axis), snap, drag.axisIndex);
            } else {
                /* The move in the plane's (possibly skewed) basis */
                const float uu = glm::dot(drag.axis, drag.axis), uv = glm::dot(drag.axis, drag.second),
                    vv = glm::dot(drag.second, drag.second);
                const float mu = glm::dot(moved, drag.axis), mv = glm::dot(moved, drag.second);
                // Solves moved = a*axis + b*second. With axis (1, 0), second (0.6, 0.8) and a move
                // of (1.6, 0.8), both products are 1.6, uv is 0.6 and the determinant 0.64, so a =
                // b = 1. Plain projection would give 1.6 for both.
                const float determinant = uu*vv - uv*uv;
                if(std::abs(determinant) > 1.0e-8f) {
                    amount.x = snapped((mu*vv - mv*uv)/determinant, snap, drag.axisIndex);
                    amount.y = snapped((mv*uu - mu*uv)/determinant, snap, drag.secondIndex);
                }
            }
            // With snapping, the result changes only as a step is crossed; a press without
            // movement reports no change.
            if(amount != drag.lastAmount) {
                // An axis drag leaves `second` and the y amount zero, so the same sums serve both
                // handle kinds.
                const glm::vec3 lastOffset = drag.axis*drag.lastAmount.x + drag.second*drag.lastAmount.y;
                const glm::vec3 offset = drag.axis*amount.x + drag.second*amount.y;
                next[3] = drag.start[3] + glm::vec4{offset, 0.0f};
                delta = glm::translate(glm::mat4{1.0f}, offset - lastOffset);
                drag.lastAmount = amount;
                changed = true;
            }
        } else if(operation == Rotate && hitPlane) {
            const glm::vec3 from = glm::normalize(drag.startHit - drag.origin);
            const glm::vec3 to = hit - drag.origin;
            if(glm::length(to) > 1.0e-6f) {
                // The signed angle about the axis, from its sine and cosine.
                const float raw = std::atan2(glm::dot(drag.axis, glm::cross(from, glm::normalize(to))),
                    glm::dot(from, glm::normalize(to)));
                /* Unwrapped, so that turns past half a circle keep counting */
                float step = raw - drag.lastRawAngle;
                // A jump across the half-turn mark is taken as the short way round: from 170 to
                // -170 degrees the step is -340, corrected to 20, and the sum reaches 190. This
                // holds as long as the mouse turns less than half a circle between frames.
                if(step > IM_PI) step -= 2.0f*IM_PI;
                if(step < -IM_PI) step += 2.0f*IM_PI;
                drag.unwrappedAngle += step;
                drag.lastRawAngle = raw;
            }
            // The step is in degrees and the first entry serves all rings: 40 degrees with a step
            // of 15 becomes 45. The sum itself stays unsnapped, so slow movement still adds up to
            // a step.
            const float angle = snap && snap[0] > 0.0f ?
                std::round(drag.unwrappedAngle/glm::radians(snap[0]))*glm::radians(snap[0]) : drag.unwrappedAngle;
            if(angle != drag.lastAngle) {
                // Moves the drag's origin to zero, rotates and moves back, so the object turns in
                // place.
                const auto about = [&](float a) {
                    return glm::translate(glm::mat4{1.0f}, drag.origin)*glm::rotate(glm::mat4{1.0f}, a, drag.axis)*
                        glm::translate(glm::mat4{1.0f}, -drag.origin);
                };
                next = about(angle)*drag.start;
                delta = about(angle - drag.lastAngle);
                drag.lastAngle = angle;
                changed = true;
            }
        } else if(operation == Scale && (hitPlane || drag.handle.kind == Kind::Uniform)) {
            glm::vec3 scale{1.0f};
            if(drag.handle.kind == Kind::Uniform) {
                const ImVec2 moved = mouse - drag.startMouse;
                // Right and up enlarge; screen y grows downward, hence the minus. With an axis of
                // 100 pixels, 30 right and 20 up give 1 + 50/100 = 1.5.
                const float factor = std::max(MinimumScale, snapped(1.0f + (moved.x - moved.y)/drag.axisPixels, snap, 0));
                scale = glm::vec3{factor};
            } else {
                // The factor is 1 at the press and follows the hit along the axis: from distance 2
                // to 3 it is 1.5. Clamping after snapping keeps a factor snapped to 0 at the
                // minimum.
                scale[drag.axisIndex] = std::max(MinimumScale,
                    snapped(glm::dot(hit - drag.origin, drag.axis)/drag.startProjection, snap, drag.axisIndex));
            }
            if(scale != drag.lastScale) {
                next = drag.start*glm::scale(glm::mat4{1.0f}, scale);
                // This delta belongs on the right of the previous matrix, along the object's axes,
                // while those of translation and rotation belong on its left.
                delta = glm::scale(glm::mat4{1.0f}, scale/drag.lastScale);
                drag.lastScale = scale;
                changed = true;
            }
        }
        if(changed) {
            std::memcpy(matrix, glm::value_ptr(next), sizeof(glm::mat4));
            if(deltaMatrix) std::memcpy(deltaMatrix, glm::value_ptr(delta), sizeof(glm::mat4));
            // Lays the handles out again from the new matrix, so they are drawn where the object
            // is now and not a frame behind.
            handleAxes(next, mode, operation, axes);
            layout = layoutHandles(camera, operation, glm::vec3{next[3]}, axes, worldLength);
        }
    }

    /* The gizmo holds ImGui's hover while the mouse is over it, so that a click there neither
       moves the window nor reaches what lies below */
    if(hovered.kind != Kind::None && (g.ActiveId == 0 || g.ActiveId == id)) ImGui::SetHoveredID(id);

    // Kept for IsOver until the next BeginFrame or Manipulate.
    s.layout = layout;
    drawHandles(s.drawList ? s.drawList : ImGui::GetWindowDrawList(), layout, hovered);
    return changed;
}

}
