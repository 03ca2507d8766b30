#pragma once
// Shared set-up of the renderer tests: a renderer whose passes do nothing (the resource side is
// what these tests check), a small scene graph with mesh and text managers, and packed meshes.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "../../Base/MeshTestSupport.h"
#include "Base/DualQuaternion.h"
#include "Base/GL/Framebuffer.h"
#include "GLTestSupport.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/MeshManager.h"
#include "LumaraEngine/Data/TextManager.h"
#include "LumaraEngine/Renderer/AbstractRenderer.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "TestSupport.h"

namespace LumaraEngine::Test {

// The resource side of the renderer with passes that draw nothing. Limits come from the test's GL
// context; the setters shrink them so that a test reaches them with little data.
class TestRenderer: public AbstractRenderer {
public:
    explicit TestRenderer(bool multiDraw = false) {
        initLimits();
        multiDrawEnabled = multiDraw;
    }

    void render(ViewManager&, LightManager&) override {}
    void renderDepth(ViewManager&) override {}
    void renderShadows(const LightManager&) override {}
    void renderShadow(Shaders::ShaderProgram&, const Data::ShadowsData&, GL::Framebuffer&, const Vector2i&, std::uint32_t) override {}
    void renderOverdraw(ViewManager&) override {}
    void renderDebugOverlayTextures(const Data::ShadowsData&) override {}
    bool needsTileFeedback(ViewManager&) override { return false; }
    void updateTextureStreaming(ViewManager&) override {}
    void evalTextureStreaming(ViewManager&) override {}

    void setObjectsPerRow(std::uint32_t count) { _objectsPerRow = count; }
    void setTextureBoundsWidth(std::uint32_t width) { _textureBoundsWidth = width; }
    void setMaxLights(std::uint32_t count) { _maxLights = count; }
    void setMaxShadows(std::uint32_t count) { _maxShadows = count; }

    // Records an image as if an atlas had placed it, for checking the texture-bounds packing at
    // places a small atlas never gives out.
    void placeImage(std::uint32_t image, const Vector4us& bounds, std::uint32_t layer) {
        if(image >= _imageBounds.size()) {
            _imageBounds.resize(image + 1, Vector4us{0});
            _imageLayers.resize(image + 1, 0);
            _imageSlots.resize(image + 1, 0);
        }
        _imageBounds[image] = bounds;
        _imageLayers[image] = layer;
    }
};

// A scene graph with a mesh manager in slot 0 and a text manager in slot 1, both with `groups`
// pipeline groups. Construction output is swallowed.
struct Scene {
    using Graph = Data::DynamicSceneGraph<unsigned short>;
    using Meshes = Data::MeshManager<unsigned short>;
    using Texts = Data::TextManager<unsigned short>;

    explicit Scene(unsigned short groups, unsigned short textGroups):
        quiet{nullptr}, graph{64, 2, 64}, meshes{32, groups}, texts{8, textGroups, 64}
    {
        graph.setComponentManager(0, "mesh", &meshes);
        graph.setComponentManager(1, "text", &texts);
    }
    explicit Scene(unsigned short groups = 1): Scene{groups, groups} {}

    // An active mesh component of `mesh` in `group` on a new object at `transformation`.
    Data::Id addMesh(unsigned short group, std::uint16_t mesh, std::uint16_t skin = 0,
        const DualQuaternion& transformation = {}, std::uint16_t material = 0)
    {
        const Data::Id object = graph.addObject(Data::Id{0});
        graph.localTransformation(object) = transformation;
        graph.setDirty(object);
        const Data::Id component = meshes.addComponent(object);
        meshes.mesh(component) = mesh;
        meshes.material(component) = material;
        meshes.setGroup(component, group, 0);
        if(skin) meshes.setSkin(component, skin);
        meshes.activate(component);
        return component;
    }

    // An active text component in `group`.
    Data::Id addText(unsigned short group, std::string_view text, std::uint16_t font) {
        const Data::Id object = graph.addObject(Data::Id{0});
        const Data::Id component = texts.addComponent(object);
        texts.setText(component, text);
        texts.setFont(component, font);
        texts.setGroup(component, group, 0);
        texts.activate(component);
        return component;
    }

    // World transformations, then the managers' caches of them.
    void update() {
        graph.computeAbsoluteTransformations();
        meshes.update(0.0);
        texts.update(0.0);
    }

    Debug quiet;
    Graph graph;
    Meshes meshes;
    Texts texts;
};

// A packed triangle mesh of `vertexCount` positions (i, i + 0.5, −i) + offset, indexed 0 .. n − 1.
inline MeshData positionMesh(std::uint32_t vertexCount, float offset = 0.0f) {
    std::vector<Vector3> positions;
    std::vector<std::uint16_t> indices;
    for(std::uint32_t i = 0; i != vertexCount; ++i) {
        positions.push_back(Vector3{float(i), float(i) + 0.5f, -float(i)} + Vector3{offset});
        indices.push_back(std::uint16_t(i));
    }
    return TestSupport::MeshBuilder{vertexCount}.add(MeshAttribute::Position, VertexFormat::Vector3, positions)
        .indices(indices).build();
}

// The same with four joint ids and weights per vertex (eight with `eightJoints`), every vertex
// fully on joint 0, in the quantized skinning formats.
inline MeshData skinnedMesh(std::uint32_t vertexCount, float offset = 0.0f, bool eightJoints = false) {
    std::vector<Vector3> positions;
    std::vector<std::uint16_t> indices, joints, weights;
    const std::uint16_t perVertex = eightJoints ? 8 : 4;
    for(std::uint32_t i = 0; i != vertexCount; ++i) {
        positions.push_back(Vector3{float(i), float(i) + 0.5f, -float(i)} + Vector3{offset});
        indices.push_back(std::uint16_t(i));
        for(std::uint16_t j = 0; j != perVertex; ++j) {
            joints.push_back(0);
            weights.push_back(j == 0 ? 65535 : 0);
        }
    }
    return TestSupport::MeshBuilder{vertexCount}.add(MeshAttribute::Position, VertexFormat::Vector3, positions)
        .add(MeshAttribute::JointIds, VertexFormat::UnsignedShort, joints, perVertex)
        .add(MeshAttribute::Weights, VertexFormat::UnsignedShortNormalized, weights, perVertex)
        .indices(indices).build();
}

// The float texels of a row of an RGBA32F texture.
inline std::vector<Vector4> textureRow(GL::Texture2D& texture, int row) {
    const Image2D image = texture.image(0, PixelFormat::RGBA32F);
    std::vector<Vector4> texels(std::size_t(image.size().x));
    std::memcpy(texels.data(), image.data().data() + std::size_t(row)*image.size().x*16, texels.size()*16);
    return texels;
}

}
