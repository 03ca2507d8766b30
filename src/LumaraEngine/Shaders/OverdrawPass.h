#pragma once
// The overdraw visualization: turns a stencil buffer in which every drawn fragment was counted into
// a heat map, green for pixels drawn once or never, through yellow at five to red at ten or more.
// Used by the renderer while overdraw visualization is on.

#include <memory>

#include "Base/GL/Framebuffer.h"
#include "Base/MathTypes.h"
#include "Base/Range.h"
#include "LumaraEngine/Shaders/Overdraw.h"

namespace LumaraEngine { struct RendererState; }

namespace LumaraEngine::Shaders {

class OverdrawPass {
public:
    // The colour of overdraw count `i` (0 to 10): green (39, 174, 96)/255 blended to yellow over 0..5,
    // yellow to red over 5..10.
    static Color4 rampColor(int i);

    // Creates the program (current GL context required).
    OverdrawPass();
    // A pass without a program (no GL context needed); draw() on it aborts.
    explicit OverdrawPass(GL::NoCreateT) noexcept {}

    // The framebuffer area the heat map covers; an empty range aborts.
    OverdrawPass& setViewport(const Range2Di& viewport);
    const Range2Di& viewport() const { return _viewport; }

    // Colours every pixel of the viewport by its stencil count k in `framebuffer`: one full-screen
    // draw per count 0..10 with the stencil test "count >= i", so that a pixel ends with ramp colour
    // min(k, 10). The state changes go through `state`.
    void draw(GL::Framebuffer& framebuffer, RendererState& state);

private:
    std::unique_ptr<Overdraw> _shader;
    Range2Di _viewport;
};

}
