/*
 * Checks how mesh records turn into packed meshes with bounding spheres: which source meshes are
 * accepted, what the optimiser is asked to do, which attributes survive and what a recompile
 * keeps. addMesh() puts a source mesh into the resource manager, load() supplies records that link
 * to it, compileMeshes() brings the two together, and compiled() and sphere() read the results.
 * RecordingOptimizer takes the real converter's place in the plug-in registry; its call list and
 * its answer are static, and useOptimizer() resets them together with the compiler.
 */
#include <string>
#include <vector>

#include "AssetCompilerFixture.h"
#include "Base/Format.h"
#include "Base/MeshOptimizerSceneConverter.h"
#include "Base/PluginRegistry.h"
#include "Base/Primitives.h"
#include "LumaraEngine/Tools/ImportedSceneCache.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "../Base/MeshTestSupport.h"

using namespace LumaraEngine;

namespace {

/* Stands in for the mesh optimiser: records each call with the configuration it saw and answers
   as `answer` says */
struct RecordingOptimizer: Trade::AbstractSceneConverter {
    enum class Answer { FirstTriangle, Nothing, NoTriangles };
    // Static, because the registry's factory makes the instances and a test never gets hold of
    // one.
    static inline std::vector<std::string> calls;
    static inline Answer answer = Answer::FirstTriangle;

    std::optional<MeshData> doConvert(const MeshData& mesh) override {
        calls.push_back(format("convert simplify={} target={} error={}", configuration().value("simplify"),
            configuration().value("simplifyTargetIndexCountThreshold"), configuration().value("simplifyTargetError")));
        // No value at all, unlike NoTriangles below, which hands back a mesh that keeps its
        // vertices but has an index count of 0.
        if(answer == Answer::Nothing) return std::nullopt;
        MeshData out = mesh.copy();
        if(answer == Answer::NoTriangles)
            return MeshData{MeshPrimitive::Triangles, std::vector<char>{}, MeshIndexType::UnsignedInt, out.releaseVertexData(),
                std::vector<MeshAttributeData>(mesh.attributeData().begin(), mesh.attributeData().end()), mesh.vertexCount()};
        std::vector<char> indices = out.releaseIndexData();
        // Cut to 12 bytes, three 32-bit indices, so a stored index count of 3 shows that this
        // result was taken.
        indices.resize(3*sizeof(std::uint32_t));
        return MeshData{MeshPrimitive::Triangles, std::move(indices), MeshIndexType::UnsignedInt, out.releaseVertexData(),
            std::vector<MeshAttributeData>(mesh.attributeData().begin(), mesh.attributeData().end()), mesh.vertexCount()};
    }
    bool doConvertInPlace(MeshData&) override {
        // This is the path for meshes that are not simplified. The mesh is left as it is, so tests
        // using it can compare positions and counts with the source.
        calls.push_back(format("in place simplify={}", configuration().value("simplify")));
        return true;
    }
};

struct AssetCompilerMeshes: AssetCompilerFixture {
    AssetCompilerMeshes() { useOptimizer(Optimizer::Recording); }
    // The plug-in registry outlives the fixture, so the real converter is put back for whatever
    // test runs next in the process.
    ~AssetCompilerMeshes() override { Trade::registerMeshOptimizerSceneConverter(); }

    enum class Optimizer { None, Recording, Real };

    // Makes a new compiler with the given optimiser behind the plug-in name.
    void useOptimizer(Optimizer optimizer) {
        // The registry is changed before the new compiler is made, so that compiler can find no
        // other optimiser than the chosen one. Calls and answer are reset too, as they would
        // otherwise carry over from earlier use.
        if(optimizer == Optimizer::None) PluginRegistry::unregisterSceneConverter("MeshOptimizerSceneConverter");
        else if(optimizer == Optimizer::Real) Trade::registerMeshOptimizerSceneConverter();
        else PluginRegistry::registerSceneConverter("MeshOptimizerSceneConverter",
            []() -> std::unique_ptr<Trade::AbstractSceneConverter> { return std::make_unique<RecordingOptimizer>(); });
        RecordingOptimizer::calls.clear();
        RecordingOptimizer::answer = RecordingOptimizer::Answer::FirstTriangle;
        TestSupport::CapturedOutput quiet;
        compiler = std::make_unique<AssetCompiler>();
        compiler->reset(data);
    }

    // Puts `mesh` into the meshes resource manager under the link ("scene.glb", name).
    void addMesh(std::string_view name, MeshData&& mesh) {
        TestSupport::CapturedOutput quiet;
        data.resources->meshes.add(FileLink{"scene.glb", name}, std::move(mesh));
    }
    // The mesh as the scene import stores it: triangles, normals, the packed quantized layout.
    static MeshData imported(MeshData&& mesh) {
        TestSupport::CapturedOutput quiet;
        return ImportedSceneCache::processMesh({}, std::move(mesh), "test");
    }

    // The key must have compiled: one that has not gives instance 0, and the first compiled mesh
    // gets index 1. The reference points into _meshes, so anything needed across a recompile has
    // to be copied first.
    const MeshData& compiled(std::string_view key) { return sceneData()._meshes[compiler->meshInstance(key)]; }
    const BoundingSphere& sphere(std::string_view key) { return sceneData()._boundingSpheres[compiler->meshInstance(key)]; }
};

std::vector<Vector3> positionsOf(const MeshData& mesh) {
    const StridedArrayView<const Vector3> positions = mesh.attribute<Vector3>(MeshAttribute::Position);
    std::vector<Vector3> out;
    for(std::size_t i = 0; i != positions.size(); ++i) out.push_back(positions[i]);
    return out;
}

/* A triangle list with texture coordinates: the import adds tangents */
MeshData texturedQuad() {
    // Two triangles sharing the diagonal from 0 to 2: 4 vertices, 6 indices.
    return TestSupport::MeshBuilder{4}
        .add(MeshAttribute::Position, VertexFormat::Vector3, std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        .add(MeshAttribute::Normal, VertexFormat::Vector3, std::vector<Vector3>(4, Vector3{0, 0, 1}))
        .add(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, std::vector<Vector2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}})
        .indices(std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}).build();
}

}

TEST_F(AssetCompilerMeshes, ImportScalingScalesPositionsAndRadius) {
    addMesh("sphere", imported(Primitives::uvSphereSolid(4, 8)));
    load(R"({"meshes": {
        "plain": {"link": {"file": "scene.glb", "name": "sphere"}},
        "doubled": {"link": {"file": "scene.glb", "name": "sphere"}, "importScaling": 2}
    }})");
    EXPECT_TRUE(compiler->compileMeshes());

    const std::vector<Vector3> plain = positionsOf(compiled("plain"));
    const std::vector<Vector3> doubled = positionsOf(compiled("doubled"));
    ASSERT_EQ(plain.size(), doubled.size());
    // Doubling a float is exact, so the positions can be compared without a tolerance.
    for(std::size_t i = 0; i != plain.size(); ++i) EXPECT_EQ(doubled[i], 2.0f*plain[i]) << i;
    EXPECT_NEAR(sphere("plain").radius, 1.0f, 0.01f);
    EXPECT_FLOAT_EQ(sphere("doubled").radius, 2.0f*sphere("plain").radius);
    // Two compiled meshes plus the entry at index 0; the spheres are kept in step with the meshes.
    EXPECT_EQ(sceneData()._meshes.size(), 3u);
    EXPECT_EQ(sceneData()._boundingSpheres.size(), 3u);
}

TEST_F(AssetCompilerMeshes, OnlyIndexedMeshesReachTheOptimiser) {
    MeshData triangle = TestSupport::MeshBuilder{3}
        .add(MeshAttribute::Position, VertexFormat::Vector3, std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
        .add(MeshAttribute::Normal, VertexFormat::Vector3, std::vector<Vector3>(3, Vector3{0, 0, 1})).build();
    addMesh("flat", std::move(triangle));
    addMesh("sphere", imported(Primitives::uvSphereSolid(4, 8)));
    load(R"({"meshes": {
        "unindexed": {"link": {"file": "scene.glb", "name": "flat"}, "simplify": true},
        "indexed": {"link": {"file": "scene.glb", "name": "sphere"}}
    }})");
    compiler->compileMeshes();
    // The one call belongs to the indexed mesh, which goes in place because it asks for no
    // simplification. The other one asks for it and is still stored, just without passing through
    // the optimiser.
    EXPECT_EQ(RecordingOptimizer::calls, std::vector<std::string>{"in place simplify=false"});
    EXPECT_NE(compiler->meshInstance("unindexed"), 0);
    EXPECT_FALSE(compiled("unindexed").isIndexed());
}

TEST_F(AssetCompilerMeshes, SimplifyTargetIsClampedBeforeReachingThePlugIn) {
    addMesh("sphere", imported(Primitives::uvSphereSolid(4, 8)));
    // A target outside 0 to 1 is moved to the nearer end: 1.5 becomes 1 and -0.5 becomes 0. The
    // error of 0.02 is what applies when the record gives none.
    const struct {
        const char* target;
        const char* expected;
    } cases[]{
        {"1.5", "convert simplify=true target=1 error=0.02"},
        {"-0.5", "convert simplify=true target=0 error=0.02"},
        {"0.25", "convert simplify=true target=0.25 error=0.02"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.target);
        load(std::string{R"({"meshes": {"m": {"link": {"file": "scene.glb", "name": "sphere"}, "simplify": true, "simplifyTarget": )"} +
            c.target + "}}}");
        // Each round compares the full list, so calls from earlier rounds have to go. A single
        // entry also means that a simplified mesh gets no extra in-place call.
        RecordingOptimizer::calls.clear();
        compiler->compileMeshes();
        EXPECT_EQ(RecordingOptimizer::calls, std::vector<std::string>{c.expected});
        /* The optimiser's result is what gets stored */
        EXPECT_EQ(compiled("m").indexCount(), 3u);
    }
}

TEST_F(AssetCompilerMeshes, SimplificationWithoutResultKeepsTheUnsimplifiedMesh) {
    const MeshData source = imported(Primitives::uvSphereSolid(4, 8));
    addMesh("sphere", source.copy());
    load(R"({"meshes": {"m": {"link": {"file": "scene.glb", "name": "sphere"}, "simplify": true}}})");
    // A missing result and a result without indices are handled alike. The second round also
    // compiles over the mesh stored in the first.
    for(const auto answer: {RecordingOptimizer::Answer::Nothing, RecordingOptimizer::Answer::NoTriangles}) {
        SCOPED_TRACE(int(answer));
        RecordingOptimizer::answer = answer;
        TestSupport::CapturedOutput output;
        compiler->compileMeshes();
        EXPECT_EQ(output.warnings(), "AssetCompiler::compileMeshes(): simplifying mesh m left no triangles, keeping it unsimplified\n");
        EXPECT_EQ(compiled("m").indexCount(), source.indexCount());
        EXPECT_EQ(compiled("m").vertexCount(), source.vertexCount());
    }
}

TEST_F(AssetCompilerMeshes, MissingMeshKeepsIndexAndData) {
    addMesh("sphere", imported(Primitives::uvSphereSolid(4, 8)));
    load(R"({"meshes": {"m": {"link": {"file": "scene.glb", "name": "sphere"}}}})");
    compiler->compileMeshes();
    const std::uint16_t index = compiler->meshInstance("m");
    const std::uint32_t vertexCount = compiled("m").vertexCount();
    const std::uint32_t revision = sceneData()._meshesRevision;
    ASSERT_NE(index, 0);

    /* The source file went away */
    data.resources->meshes.reset(data.projectFile);
    TestSupport::CapturedOutput output;
    compiler->compileMeshes(std::string_view{"m"});
    EXPECT_EQ(output.warnings(), "AssetCompiler::compileMeshes(): missing mesh\n");
    EXPECT_EQ(compiler->meshInstance("m"), index);
    EXPECT_EQ(compiled("m").vertexCount(), vertexCount);
    EXPECT_EQ(sceneData()._meshes.size(), sceneData()._boundingSpheres.size());
    // The revision moves although no mesh was replaced. The scene-wide one is held against the
    // same starting number, so both counters must end up equal.
    EXPECT_EQ(sceneData()._meshesRevision, revision + 1);
    EXPECT_EQ(sceneData()._revision, revision + 1);
}

TEST_F(AssetCompilerMeshes, RecompilingKeepsTheIndexAndReplacesTheData) {
    addMesh("sphere", imported(Primitives::uvSphereSolid(4, 8)));
    addMesh("cube", imported(Primitives::cubeSolid()));
    load(R"({"meshes": {"m": {"link": {"file": "scene.glb", "name": "sphere"}}}})");
    compiler->compileMeshes();
    const std::uint16_t index = compiler->meshInstance("m");

    RecordAccess record = data.projectFile.sections().meshes["m"];
    record["link/name"].setString("cube");
    compiler->compileMeshes(std::string_view{"m"});
    EXPECT_EQ(compiler->meshInstance("m"), index);
    // A cube with separate corners for each face has 6 times 4, so 24 vertices. Two meshes in the
    // list are the entry at index 0 and m, so the slot was reused.
    EXPECT_EQ(compiled("m").vertexCount(), 24u);
    EXPECT_EQ(sceneData()._meshes.size(), 2u);
    EXPECT_EQ(sceneData()._boundingSpheres.size(), 2u);
}

TEST_F(AssetCompilerMeshes, KeepsTheAttributesPipelinesReadAndSkinning) {
    addMesh("quad", imported(texturedQuad()));
    std::vector<std::uint16_t> joints(16, 0);
    std::vector<float> weights(16, 0.0f);
    // Four weights for each of the 4 vertices make 16 entries; elements 0, 4, 8 and 12 are the
    // first weight of each vertex, which gets the full 1.
    for(std::size_t v = 0; v != 4; ++v) weights[4*v] = 1.0f;
    MeshData skinned = TestSupport::MeshBuilder{4}
        .add(MeshAttribute::Position, VertexFormat::Vector3, std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        .add(MeshAttribute::Normal, VertexFormat::Vector3, std::vector<Vector3>(4, Vector3{0, 0, 1}))
        .add(MeshAttribute::JointIds, VertexFormat::UnsignedShort, joints, 4)
        .add(MeshAttribute::Weights, VertexFormat::Float, weights, 4)
        .indices(std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}).build();
    addMesh("skinned", imported(std::move(skinned)));
    load(R"({"meshes": {
        "quad": {"link": {"file": "scene.glb", "name": "quad"}},
        "skinned": {"link": {"file": "scene.glb", "name": "skinned"}}
    }})");
    // Makes sure the quad starts with texture coordinates and tangents, or the cases below could
    // not show that they are dropped.
    ASSERT_EQ(getMeshFlags(data.resources->meshes.resource(0).get()[0]),
        MeshDataFlag::Position | MeshDataFlag::TextureCoordinates | MeshDataFlag::Normals | MeshDataFlag::Tangents);

    // The layout is what the pipelines read. Positions stay even when it is empty, and skinning
    // stays whatever it says. Other attributes need both the layout and the source: colors are
    // asked for in the last case but neither mesh has them, and no layout here asks for tangents,
    // so they go.
    const struct {
        const char* name;
        MeshDataFlags layout, quad, skinned;
    } cases[]{
        {"no pipeline yet: positions", {}, MeshDataFlag::Position, MeshDataFlag::Position | MeshDataFlag::Skinning},
        {"untextured", MeshDataFlag::Position | MeshDataFlag::Normals, MeshDataFlag::Position | MeshDataFlag::Normals,
            MeshDataFlag::Position | MeshDataFlag::Normals | MeshDataFlag::Skinning},
        {"textured", MeshDataFlag::Position | MeshDataFlag::Normals | MeshDataFlag::TextureCoordinates | MeshDataFlag::Colors,
            MeshDataFlag::Position | MeshDataFlag::Normals | MeshDataFlag::TextureCoordinates,
            MeshDataFlag::Position | MeshDataFlag::Normals | MeshDataFlag::Skinning},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Set by hand in place of compiling pipelines. The meshes are taken from the source each
        // time and not from the previous result, or the normals dropped in the first case could
        // not return in the second.
        sceneData()._layoutFlags = c.layout;
        compiler->compileMeshes();
        EXPECT_EQ(getMeshFlags(compiled("quad")), c.quad);
        EXPECT_EQ(getMeshFlags(compiled("skinned")), c.skinned);
        /* In the packed layout: quantized normals */
        if(c.quad >= MeshDataFlag::Normals) {
            EXPECT_EQ(compiled("quad").attributeFormat(MeshAttribute::Normal), VertexFormat::Vector3sNormalized);
        }
    }
}

TEST_F(AssetCompilerMeshes, MeshWithFloatAttributesIsPacked) {
    /* Not from the import: float normals */
    addMesh("cube", Primitives::cubeSolid());
    sceneData()._layoutFlags = MeshDataFlag::Position | MeshDataFlag::Normals;
    load(R"({"meshes": {"m": {"link": {"file": "scene.glb", "name": "cube"}}}})");
    // Without an optimiser nothing reorders the vertices, which the exact comparison of positions
    // below relies on.
    useOptimizer(Optimizer::None);
    TestSupport::CapturedOutput quiet;
    compiler->compileMeshes();
    const MeshData& mesh = compiled("m");
    ASSERT_EQ(mesh.attributeFormat(MeshAttribute::Normal), VertexFormat::Vector3sNormalized);
    // A float normal of 1 along z becomes 32767, the largest signed 16-bit value.
    EXPECT_EQ(mesh.attribute<Vector3s>(MeshAttribute::Normal)[0], (Vector3s{0, 0, 32767}));
    EXPECT_EQ(positionsOf(mesh), positionsOf(Primitives::cubeSolid()));
}

TEST_F(AssetCompilerMeshes, SkipsMeshesThatAreNotTrianglesWithNormals) {
    const std::vector<Vector3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Right attributes but the wrong primitive; the positions double as normals, as their values
    // play no part. The bare mesh fails the other way, triangles without normals.
    addMesh("lines", TestSupport::MeshBuilder{3, MeshPrimitive::Lines}
        .add(MeshAttribute::Position, VertexFormat::Vector3, positions)
        .add(MeshAttribute::Normal, VertexFormat::Vector3, positions).build());
    addMesh("bare", TestSupport::MeshBuilder{3}.add(MeshAttribute::Position, VertexFormat::Vector3, positions).build());
    addMesh("sphere", imported(Primitives::uvSphereSolid(4, 8)));
    load(R"({"meshes": {
        "lines": {"link": {"file": "scene.glb", "name": "lines"}},
        "bare": {"link": {"file": "scene.glb", "name": "bare"}},
        "good": {"link": {"file": "scene.glb", "name": "sphere"}}
    }})");
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(compiler->compileMeshes());
    EXPECT_EQ(output.warnings(),
        "AssetCompiler::compileMeshes(): skipping mesh lines - expected a triangle mesh with Vector3 positions and normals\n"
        "AssetCompiler::compileMeshes(): skipping mesh bare - expected a triangle mesh with Vector3 positions and normals\n");
    EXPECT_EQ(compiler->meshInstance("lines"), 0);
    EXPECT_EQ(compiler->meshInstance("bare"), 0);
    // The two skipped meshes use up no index, so this one gets the first.
    EXPECT_EQ(compiler->meshInstance("good"), 1);
}

TEST_F(AssetCompilerMeshes, WithoutOptimiserWarnsOncePerCall) {
    useOptimizer(Optimizer::None);
    addMesh("sphere", imported(Primitives::uvSphereSolid(4, 8)));
    load(R"({"meshes": {
        "a": {"link": {"file": "scene.glb", "name": "sphere"}, "simplify": true},
        "b": {"link": {"file": "scene.glb", "name": "sphere"}}
    }})");
    TestSupport::CapturedOutput output;
    compiler->compileMeshes();
    // Two meshes are compiled, yet the warning comes once. Equal index counts then show that the
    // first was stored without being simplified.
    EXPECT_EQ(output.warnings(), "AssetCompiler::compileMeshes(): meshoptimizer not available. Skipping optimization and simplify.\n");
    EXPECT_EQ(compiled("a").indexCount(), compiled("b").indexCount());
}

TEST_F(AssetCompilerMeshes, RealOptimiserSimplifiesAndReorders) {
    useOptimizer(Optimizer::Real);
    const MeshData source = imported(Primitives::uvSphereSolid(24, 48));
    addMesh("sphere", source.copy());
    sceneData()._layoutFlags = MeshDataFlag::Position | MeshDataFlag::Normals;
    load(R"({"meshes": {
        "simplified": {"link": {"file": "scene.glb", "name": "sphere"}, "simplify": true, "simplifyTarget": 0.25,
            "simplifyTargetError": 0.5},
        "optimised": {"link": {"file": "scene.glb", "name": "sphere"}}
    }})");
    compiler->compileMeshes();
    // A simplifyTarget of 0.25 allows at most a quarter of the indices. The error limit of 0.5 is
    // far above the 0.02 used when a record gives none, which leaves the simplifier the freedom to
    // get there.
    EXPECT_LE(compiled("simplified").indexCount(), source.indexCount()/4);
    EXPECT_LT(compiled("simplified").vertexCount(), source.vertexCount());
    EXPECT_EQ(compiled("optimised").indexCount(), source.indexCount());
    EXPECT_EQ(compiled("optimised").vertexCount(), source.vertexCount());
    EXPECT_NEAR(sphere("optimised").radius, 1.0f, 0.01f);
    // Dropping vertices can shift the sphere a little, so the radius gets a wider margin than that
    // of the optimised mesh.
    EXPECT_GT(sphere("simplified").radius, 0.9f);
    EXPECT_LT(sphere("simplified").radius, 1.1f);
}
