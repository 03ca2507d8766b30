#pragma once
// `Shaders::ShaderProgram`: a pipeline's vertex and fragment shader turned into a GL program with
// the renderer's defines, the generated material decoder and the renderer's fixed texture units and
// block bindings. Compiling and linking are submitted at construction and collected later by
// asyncCompile(), so that building programs never waits for the driver.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Base/DualQuaternion.h"
#include "Base/GL/AbstractShaderProgram.h"
#include "Base/GL/Shader.h"
#include "Base/MathTypes.h"
#include "Base/StringIterable.h"
#include "LumaraEngine/Shaders/MaterialDefinition.h"
#include "LumaraEngine/Shaders/ShaderProgramFlags.h"
#include "LumaraEngine/Utils/Preprocessor.h"

namespace LumaraEngine::Shaders {

class ShaderProgram: public GL::AbstractShaderProgram {
public:
    using Flag = ShaderProgramFlag;
    using Flags = ShaderProgramFlags;

    // Texture units and uniform block bindings the programs use; the renderer binds its textures
    // and buffers to the same numbers. Unit 6 belongs to the skinning data.
    enum: std::int32_t {
        TransformationsUnit = 0,
        MaterialsUnit = 1,
        Textures0Unit = 2,
        Textures1Unit = 3,
        IndirectionTextureUnit = 4,
        TextureBoundsUnit = 5,
        CurveTextureUnit = 7,
        BandTextureUnit = 8,
        ShadowAtlasUnit = 9,
    };
    enum: std::uint32_t {
        LightsBlockBinding = 0,
        ShadowsBlockBinding = 1,
    };

    // Analyses the fragment source, generates both stage headers and the material decoder, and
    // submits both stages and the link without waiting (a current GL context is required). The
    // texture count is rounded up to a multiple of 4 and, when the fragment source defines TEXTURED,
    // raised to at least 48 (else it is 0). `definition`, when given, is copied and replaces the
    // `struct Material` of the source. A preprocessing error ("Syntax error in <name>") or a material
    // layout the decoder cannot read gives an invalid program without GL stages.
    ShaderProgram(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource,
        std::uint32_t lightCount, std::uint32_t shadowCount, std::uint32_t meshCount, std::uint32_t textureCount,
        Flags flags, StringIterable features, const MaterialDefinition* definition = nullptr);
    ~ShaderProgram() override;

    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Collects the link result when the driver has it (always when `force`): on success the uniforms
    // are looked up and the units assigned (onCompile()). False while pending or after a failure;
    // once collected the result never changes.
    bool asyncCompile(bool force);

    // Whether the program was not given up: false after a preprocessing or decoder failure and after
    // a failed compile or link.
    bool valid() const { return _valid; }
    // Whether the link result is still to be collected.
    bool isPending() const { return _pendingVertex != nullptr; }

    std::uint32_t lightCount() const { return _lightCount; }
    std::uint32_t shadowCount() const { return _shadowCount; }
    std::uint32_t meshCount() const { return _meshCount; }
    // The final texture count (0 unless the fragment source defines TEXTURED).
    std::uint32_t textureCount() const { return _textureCount; }
    // The material size in 16-byte texels of the materials texture.
    std::uint32_t materialSize() const { return _materialSize; }
    // The caller's flags together with those learned from the fragment source.
    Flags flags() const { return _flags; }
    // The material definition; null only after a preprocessing failure.
    const MaterialDefinition* materialDefinition() const { return _definition.get(); }

    // Uniform locations, -1 until onCompile() finds them.
    GLint viewPositionWorldUniform() const { return _viewPositionWorldUniform; }
    GLint projectionMatrixUniform() const { return _projectionMatrixUniform; }
    GLint inverseProjectionMatrixUniform() const { return _inverseProjectionMatrixUniform; }
    GLint viewportUniform() const { return _viewportUniform; }
    GLint cameraParamsUniform() const { return _cameraParamsUniform; }
    GLint viewToWorldUniform() const { return _viewToWorldUniform; }
    GLint worldToViewUniform() const { return _worldToViewUniform; }
    GLint lightCountsUniform() const { return _lightCountsUniform; }
    GLint textureCountUniform() const { return _textureCountUniform; }
    GLint materialUniform() const { return _materialUniform; }

    // Uniform setters: each does nothing when the program lacks the uniform.
    ShaderProgram& setViewport(const Vector4i& viewport);
    // Uploads (angle in radians, a, b, c) as one vec4.
    ShaderProgram& setCameraParams(float angle, float a, float b, float c);
    ShaderProgram& setProjectionMatrix(const Matrix4& matrix);
    ShaderProgram& setInverseProjectionMatrix(const Matrix4& matrix);
    // Dual quaternions go up as an array of two vec4: real part, then dual part (x, y, z, w each).
    ShaderProgram& setViewToWorld(const DualQuaternion& transformation);
    ShaderProgram& setWorldToView(const DualQuaternion& transformation);
    ShaderProgram& setViewPosition(const Vector3& position);
    // The numbers of point, spot and sun lights to use (the fourth is 0).
    ShaderProgram& setLightCounts(const Vector4ui& counts);
    // Texture parameters per object (tile-feedback programs).
    ShaderProgram& setTextureCount(std::uint32_t count);
    // The material index of a full-screen draw.
    ShaderProgram& setMaterial(std::uint32_t material);

    // Draws entries [begin, end) of a batch's multi-draw ranges over `mesh` with one multi-draw
    // call: the counts with the index byte offsets when the mesh is indexed (vertex offsets
    // unused), else the counts with the vertex offsets as first vertices. The three arrays have
    // one entry per range; an empty range draws nothing.
    ShaderProgram& draw(const GL::Mesh& mesh, std::span<const std::uint32_t> counts,
        std::span<const std::uint32_t> vertexOffsets, std::span<const std::uint64_t> indexOffsets,
        std::size_t begin, std::size_t end);
    using GL::AbstractShaderProgram::draw;

    // The material layout of a fragment source; see MaterialParser.h.
    static MaterialDefinition parseMaterial(std::string_view name, std::string_view source);
    // The GLSL that unpacks a material of `definition`; nothing for a layout it cannot read.
    static std::optional<std::string> getDecoderForMaterial(const MaterialDefinition& definition);
    // The fragment analysis the constructor does; see ShaderFeatures.h.
    static Utils::Preprocessor processFragmentSource(std::string_view source, std::int32_t lightCount,
        std::int32_t shadowCount, std::int32_t meshCount, std::string_view featureDefines, Flags flags);
    static Utils::Preprocessor processFragmentSource(std::string_view source, std::int32_t lightCount,
        std::int32_t shadowCount, std::int32_t meshCount, StringIterable features, Flags flags);

protected:
    // After a successful link: looks up the uniforms (a missing one is normal and not warned about)
    // and assigns the fixed texture units and block bindings.
    virtual void onCompile();

private:
    GLint _viewPositionWorldUniform = -1;
    GLint _projectionMatrixUniform = -1;
    GLint _inverseProjectionMatrixUniform = -1;
    GLint _viewportUniform = -1;
    GLint _cameraParamsUniform = -1;
    GLint _viewToWorldUniform = -1;
    GLint _worldToViewUniform = -1;
    GLint _lightCountsUniform = -1;
    GLint _textureCountUniform = -1;
    GLint _materialUniform = -1;
    std::unique_ptr<MaterialDefinition> _definition;
    std::uint32_t _lightCount = 0;
    std::uint32_t _shadowCount = 0;
    std::uint32_t _meshCount = 0;
    std::uint32_t _textureCount = 0;
    std::uint32_t _materialSize = 0;
    Flags _flags;
    bool _valid = true;
    std::unique_ptr<GL::Shader> _pendingVertex, _pendingFragment;
};

}
