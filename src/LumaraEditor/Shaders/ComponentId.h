#pragma once
// `Shaders::ComponentId`: the picking program of the viewport. Drawn over the renderer's mesh and
// text batches and the light gizmo batch, it writes for every covered pixel which component is
// visible there into an RGB8 attachment: red the component kind, green and blue the low and high
// byte of the component's index in its manager. A cleared pixel (255, 255, 255) means none.

#include <cstdint>
#include <string_view>

#include "LumaraEngine/Shaders/ShaderProgram.h"

namespace LumaraEngine::Shaders {

class ComponentId: public ShaderProgram {
public:
    // The component kind written to red.
    enum class Type: std::uint8_t {
        Mesh = 1,
        Text = 2,
        Light = 3,
    };

    // (index << 16) | kind of an id pixel read back as a 32-bit value (bytes R, G, B, A in memory
    // order): ((pixel >> 8) << 16) | (pixel & 0xFF). A cleared pixel gives kind 255, index 0xFFFF.
    static constexpr std::uint32_t unpack(std::uint32_t pixel) {
        return ((pixel >> 8) << 16) | (pixel & 0xFF);
    }

    // The program "ComponentId" from `vertexSource` and the internal "ComponentId.frag", without
    // lights, shadows, features or material definition; `objectsPerRow` goes where the renderer
    // passes its own (the objects-per-row limit), `flags` as the renderer's programs get them
    // (MultiDraw when it draws with multi-draw). Compiles asynchronously like every program.
    ComponentId(std::uint32_t objectsPerRow, std::string_view vertexSource, Flags flags);

    // Sets "componentType".
    ComponentId& setType(Type type);
    // Sets "componentIndex": the manager index of the batch's first component.
    ComponentId& setComponentBatchIndex(std::uint32_t index);

protected:
    // The base's look-ups, then "componentType" and "componentIndex", both required (fatal when
    // missing).
    void onCompile() override;

private:
    GLint _componentTypeLocation = -1;
    GLint _componentIndexLocation = -1;
};

}
