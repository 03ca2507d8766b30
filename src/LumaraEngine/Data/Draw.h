#pragma once
// `Data::Draw`: one entry of the draw list, what the frame draws in which order. 12 bytes, the
// same in memory and in the scene file: the draw type, then a payload read as the record of that
// type (`MeshBatchDraw`, `TextBatchDraw` or `FullscreenDraw`).

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Base/Assert.h"

namespace LumaraEngine::Data {

enum class DrawType: std::uint32_t {
    None = 0,       // not drawn
    MeshBatch = 1,
    TextBatch = 2,
    Fullscreen = 3,
};

struct MeshBatchDraw {
    static constexpr DrawType Type = DrawType::MeshBatch;
    std::uint32_t batch;    // batch index
    std::uint32_t pipeline; // pipeline index
};

struct TextBatchDraw {
    static constexpr DrawType Type = DrawType::TextBatch;
    std::uint32_t batch;
    std::uint32_t pipeline;
};

struct FullscreenDraw {
    static constexpr DrawType Type = DrawType::Fullscreen;
    std::uint32_t pipeline;
    std::uint32_t material; // passed to the program's `material` uniform
};

class Draw {
public:
    // A draw that is not drawn (type None, zero payload).
    constexpr Draw() noexcept: _words{0, 0} {}
    constexpr Draw(const MeshBatchDraw& draw) noexcept: _type{DrawType::MeshBatch}, _meshBatch{draw} {}
    constexpr Draw(const TextBatchDraw& draw) noexcept: _type{DrawType::TextBatch}, _textBatch{draw} {}
    constexpr Draw(const FullscreenDraw& draw) noexcept: _type{DrawType::Fullscreen}, _fullscreen{draw} {}

    DrawType type() const { return _type; }

    // The payload as the record T; aborts ("Assertion _type == T::Type failed ...") when the draw
    // is of another type.
    template<class T> const T& as() const {
        LUMARA_INTERNAL_ASSERT(_type == T::Type);
        if constexpr(std::is_same_v<T, MeshBatchDraw>) return _meshBatch;
        else if constexpr(std::is_same_v<T, TextBatchDraw>) return _textBatch;
        else return _fullscreen;
    }
    const MeshBatchDraw& meshBatchDraw() const { return as<MeshBatchDraw>(); }
    const TextBatchDraw& textBatchDraw() const { return as<TextBatchDraw>(); }
    const FullscreenDraw& fullscreenDraw() const { return as<FullscreenDraw>(); }

private:
    DrawType _type = DrawType::None;
    union {
        MeshBatchDraw _meshBatch;
        TextBatchDraw _textBatch;
        FullscreenDraw _fullscreen;
        std::uint32_t _words[2];
    };
};

static_assert(sizeof(Draw) == 12 && std::is_trivially_copyable_v<Draw>, "a draw record is 12 bytes");

}
