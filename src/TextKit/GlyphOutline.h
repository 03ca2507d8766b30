#pragma once
// Glyph outlines as closed contours of quadratic Bézier curves, the form the curve texture stores.
// Used by the font builder; cubic outlines (CFF and CFF2 fonts) are split into quadratics here.

#include <vector>

namespace LumaraEngine::TextKit {

struct CurvePoint {
    float x = 0.0f, y = 0.0f;
    bool operator==(const CurvePoint&) const = default;
};

struct QuadraticCurve {
    CurvePoint p1, p2, p3;  // start, control, end
};

using Contour = std::vector<QuadraticCurve>;

// Appends quadratic curves that follow the cubic curve (p0, c1, c2, p3) within `tolerance` (same
// units as the points), splitting it in halves as often as needed (at most 2^8 pieces).
void appendCubicAsQuadratics(CurvePoint p0, CurvePoint c1, CurvePoint c2, CurvePoint p3, float tolerance, Contour& out);

// Collects contours from move, line, conic and cubic steps. Lines become quadratics with the
// control point halfway; zero-length pieces and empty contours are dropped.
class ContourCollector {
public:
    explicit ContourCollector(float cubicTolerance): _tolerance{cubicTolerance} {}

    void moveTo(CurvePoint to);
    void lineTo(CurvePoint to);
    void conicTo(CurvePoint control, CurvePoint to);
    void cubicTo(CurvePoint control1, CurvePoint control2, CurvePoint to);

    // The contours collected so far, each closed (a missing closing line is added).
    std::vector<Contour> finish();

private:
    void closeContour();

    float _tolerance;
    std::vector<Contour> _contours;
    CurvePoint _start, _current;
    bool _open = false;
};

}
