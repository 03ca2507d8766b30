#pragma once
// `Shaders::OutlinePass`: the viewport's selection outline. From a coverage mask of the selected
// objects it finds, by jump flooding between two position textures, the nearest covered pixel of
// every pixel, and blends an outline of a fixed width around the covered area into a target
// framebuffer. The viewport creates one in `init`; main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/GL/Framebuffer.h"
#include "Base/GL/OpenGL.h"
#include "Base/GL/Texture2D.h"
#include "Base/MathTypes.h"
#include "LumaraEditor/Shaders/Outline.h"

namespace LumaraEngine::Shaders {

class OutlinePass {
public:
    // The spacings of the flooding steps an outline of `width` pixels runs in a viewport of
    // `size`: for d = floor(min(diagonal, width)) of at least 2, the powers of two from
    // 2^floor(log2(d − 1)) down to 1; none otherwise.
    static std::vector<std::uint32_t> floodSpacings(float width, const Vector2i& size);

    // Builds the three programs from the editor shader group (which must be registered) and the two
    // position textures without storage. A current GL context is required.
    OutlinePass();
    // The same object without programs or GL objects.
    explicit OutlinePass(GL::NoCreateT) noexcept;
    ~OutlinePass();
    OutlinePass(OutlinePass&&) noexcept;
    OutlinePass& operator=(OutlinePass&&) noexcept;

    // (Re)creates the position textures and their framebuffers for a viewport of `size`; an
    // unchanged size does nothing. A size with a zero side is fatal.
    OutlinePass& setViewportSize(const Vector2i& size);
    // The coverage mask the pass reads (red channel); it must live until draw().
    OutlinePass& setMaskTexture(GL::Texture2D& texture);
    // The outline's width in pixels (1.0 at construction); 0 or less draws nothing.
    OutlinePass& setWidth(float width);
    // The outline's colour, alpha included ((1, 1, 1, 1) at construction).
    OutlinePass& setColor(const Color4& color);
    // Builds the three programs again from the shader group.
    OutlinePass& reloadShaders();

    // Floods the mask and blends the outline into `target` over the viewport size. Fatal before a
    // viewport size was set.
    void draw(GL::Framebuffer& target);

    const Vector2i& viewportSize() const { return _viewportSize; }
    float width() const { return _width; }
    const Color4& color() const { return _color; }
    // Position texture `i` (0 or 1), for inspection.
    GL::Texture2D& positionTexture(std::size_t i) { return _positions[i]; }

private:
    std::unique_ptr<OutlineInit> _init;
    std::unique_ptr<OutlineStep> _step;
    std::unique_ptr<OutlineDraw> _draw;
    std::array<GL::Framebuffer, 2> _offscreenFb{GL::Framebuffer{GL::NoCreate}, GL::Framebuffer{GL::NoCreate}};
    Vector2i _viewportSize{0, 0};
    GL::Texture2D* _mask = nullptr;
    std::array<GL::Texture2D, 2> _positions{GL::Texture2D{GL::NoCreate}, GL::Texture2D{GL::NoCreate}};
    float _width = 1.0f;
    Color4 _color{1.0f, 1.0f, 1.0f, 1.0f};
};

}
