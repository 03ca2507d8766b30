/*
 * Turns pen commands into closed contours made only of quadratic curves. Lines and conics each
 * become one curve, while cubics are halved until a quadratic is close enough. Each drawing call
 * starts at the current point and moves it to its end, and `finish` closes the last contour before
 * giving up the list, so it comes last.
 */
#include "TextKit/GlyphOutline.h"

#include <cmath>

namespace LumaraEngine::TextKit {

namespace {

CurvePoint mix(const CurvePoint a, const CurvePoint b, const float t) {
    return {a.x + (b.x - a.x)*t, a.y + (b.y - a.y)*t};
}

void appendCubic(const CurvePoint p0, const CurvePoint c1, const CurvePoint c2, const CurvePoint p3,
                 const float tolerance, const int depth, Contour& out) {
    /* The quadratic with control point (3(c1 + c2) − p0 − p3)/4 matches the cubic's ends and
       tangent midpoint; its distance from the cubic is at most √3/36 · |p3 − 3c2 + 3c1 − p0| */
    const float dx = p3.x - 3.0f*c2.x + 3.0f*c1.x - p0.x;
    const float dy = p3.y - 3.0f*c2.y + 3.0f*c1.y - p0.y;
    const float error = std::sqrt(3.0f)/36.0f*std::sqrt(dx*dx + dy*dy);
    // Each halving divides the error by 8: from 1 with tolerance 0.01 it goes 0.125, 0.0156,
    // 0.002, so three levels and 8 curves. The depth limit caps a cubic at 2^8 = 256 curves, even
    // for a tolerance of 0.
    if(error <= tolerance || depth >= 8) {
        const CurvePoint control{(3.0f*(c1.x + c2.x) - p0.x - p3.x)*0.25f,
                                 (3.0f*(c1.y + c2.y) - p0.y - p3.y)*0.25f};
        out.push_back({p0, control, p3});
        return;
    }
    /* de Casteljau split at t = 1/2 */
    const CurvePoint a = mix(p0, c1, 0.5f), b = mix(c1, c2, 0.5f), c = mix(c2, p3, 0.5f);
    const CurvePoint d = mix(a, b, 0.5f), e = mix(b, c, 0.5f);
    const CurvePoint middle = mix(d, e, 0.5f);
    // First half before second keeps the curves in drawing order, joined exactly at `middle`.
    appendCubic(p0, a, d, middle, tolerance, depth + 1, out);
    appendCubic(middle, e, c, p3, tolerance, depth + 1, out);
}

}

void appendCubicAsQuadratics(const CurvePoint p0, const CurvePoint c1, const CurvePoint c2, const CurvePoint p3,
                             const float tolerance, Contour& out) {
    appendCubic(p0, c1, c2, p3, tolerance, 0, out);
}

void ContourCollector::moveTo(const CurvePoint to) {
    closeContour();
    _contours.emplace_back();
    _start = _current = to;
    _open = true;
}

void ContourCollector::lineTo(const CurvePoint to) {
    // Drawing after a close starts a new contour at the point where the last one closed.
    if(!_open) moveTo(_current);
    if(to == _current) return;
    _contours.back().push_back({_current, mix(_current, to, 0.5f), to});
    _current = to;
}

void ContourCollector::conicTo(const CurvePoint control, const CurvePoint to) {
    if(!_open) moveTo(_current);
    // Equal ends alone are not enough to drop the curve, since a control point elsewhere still
    // makes it leave and return.
    if(to == _current && control == _current) return;
    _contours.back().push_back({_current, control, to});
    _current = to;
}

void ContourCollector::cubicTo(const CurvePoint control1, const CurvePoint control2, const CurvePoint to) {
    if(!_open) moveTo(_current);
    if(to == _current && control1 == _current && control2 == _current) return;
    appendCubicAsQuadratics(_current, control1, control2, to, _tolerance, _contours.back());
    _current = to;
}

void ContourCollector::closeContour() {
    if(!_open) return;
    // This must run while `_open` is still set, or `lineTo` would begin another contour.
    if(_current != _start) lineTo(_start);
    // A move with nothing drawn after it leaves an empty contour, which is dropped here.
    if(_contours.back().empty()) _contours.pop_back();
    _open = false;
}

std::vector<Contour> ContourCollector::finish() {
    closeContour();
    return std::move(_contours);
}

}
