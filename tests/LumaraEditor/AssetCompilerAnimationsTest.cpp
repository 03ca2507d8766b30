/*
 * Checks how animation and skin records become scene data: which tracks get which objects, how the
 * bytes are encoded, and what stays when a source is missing or cannot be encoded. A test enters
 * an imported source under a file and a name, loads records that link to it, and compiles them
 * into the scene's lists, where a record is found by its index. That index has to survive
 * recompiles, and index 0 means not compiled. Target objects are compiled first, while skins
 * compile the joint objects they lack themselves.
 */
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "../LumaraEngine/Data/ImportedAnimation.h"
#include "AssetCompilerFixture.h"
#include "Base/DualQuaternion.h"

using namespace LumaraEngine;
using Data::Id;
using Trade::AnimationTrackTarget;
using Trade::AnimationTrackType;

namespace {

/* Translation, rotation and scaling tracks of three imported objects, over one second; the
   rotation track holds `rotation` at both keys */
Trade::AnimationData threeTracks(const Quaternion& rotation = Quaternion{1.0f, 0.0f, 0.0f, 0.0f}) {
    // The key values are stored as x, y, z, w, whereas the Quaternion constructor takes w first:
    // the default, written 1, 0, 0, 0, ends up as 0, 0, 0, 1. The rotation is track 1, the number
    // that the error messages name.
    return Test::importedAnimation({
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {0.0f, 1.0f}, {0, 0, 0, 1, 0, 0}},
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 1, {0.0f, 1.0f},
            {rotation.x, rotation.y, rotation.z, rotation.w, rotation.x, rotation.y, rotation.z, rotation.w}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Scaling3D, 2, {0.0f, 1.0f}, {1, 1, 1, 2, 2, 2}},
    });
}

/* Objects "a" and "b" compiled without components, and animation and skin records linked to
   "Walk" and "Rig" in "scene.gltf" */
struct AssetCompilerAnimations: AssetCompilerFixture {
    AssetCompilerAnimations() {
        // Room for the sources has to be there before setAnimation() and setSkin() add to it.
        data.resources->animations.allocate(4);
        data.resources->skins.allocate(4);
    }

    // Loads the objects a, b and c (c with a view component), the given animations and skins
    // sections, and compiles a and b.
    void loadRecords(const std::string& animations, const std::string& skins = "{}") {
        // Both sections are pasted in as JSON text and need their own braces.
        load(R"({"objects": {"a": {"name": "A"}, "b": {"name": "B"},
            "c": {"name": "C", "components": [{"type": "view"}]}},
            "animations": )" + animations + R"(, "skins": )" + skins + "}");
        // "c" is left uncompiled, which gives the skin test a joint whose object does not exist
        // yet.
        compiler->compileObjects(std::vector<std::string>{"a", "b"}, false);
    }

    // Tests with several cases call this again under the same file and name, and the next compile
    // then has to read the newer animation.
    void setAnimation(Trade::AnimationData&& animation) {
        data.resources->animations.add(FileLink{"scene.gltf", "Walk"}, std::move(animation));
    }
    // The imported joint ids are all 0 and merely match the number of matrices. The objects of the
    // compiled skin come from the "joints" list of the record.
    void setSkin(std::vector<Matrix4> inverseBindMatrices) {
        std::vector<std::uint32_t> joints(inverseBindMatrices.size());
        data.resources->skins.add(FileLink{"scene.gltf", "Rig"}, Trade::SkinData3D{std::move(joints), std::move(inverseBindMatrices)});
    }

    // One id per track that was kept, in track order.
    std::vector<Id> targets(std::uint16_t index) {
        const auto targets = sceneData()._animations[index].targets();
        return {targets.begin(), targets.end()};
    }
    // A copy, so the bytes of one compile can be held against those of a later one.
    std::vector<char> bytesOf(std::uint16_t index) {
        const std::span<const char> bytes = sceneData()._animationDatas[index].span();
        return {bytes.begin(), bytes.end()};
    }
    // Refers into the scene data, so it is fetched again after a recompile instead of being kept.
    const Data::SkinData& skin(std::uint16_t index) { return *sceneData()._skinDatas[index]; }

    // Members without the braces around them, to be joined with others such as "targets" in one
    // record.
    static constexpr const char* Link = R"("link": {"file": "scene.gltf", "name": "Walk"})";
    static constexpr const char* SkinLink = R"("link": {"file": "scene.gltf", "name": "Rig"})";
};

}

TEST_F(AssetCompilerAnimations, TracksTargetTheListedObjectsAndNothingElse) {
    // Keys and tracks are paired by position. With "a", "", "b" the middle track is dropped and
    // the third still goes to b, so a bad key does not shift the ones after it. A list shorter
    // than the tracks is accepted without a warning.
    const struct {
        const char* name;
        const char* targets;
        std::vector<std::string> expected;
        const char* warning;
    } cases[]{
        {"two keys for three tracks", R"(["a", "b"])", {"a", "b"}, ""},
        {"unknown key", R"(["a", "b", "nobody"])", {"a", "b"},
            "AssetCompiler::compileAnimations(): missing animation target nobody in animation walk\n"},
        {"empty key", R"(["a", "", "b"])", {"a", "b"},
            "AssetCompiler::compileAnimations(): missing animation target  in animation walk\n"},
        {"no keys", "[]", {}, ""},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        loadRecords(std::string{R"({"walk": {)"} + Link + R"(, "targets": )" + c.targets + "}}");
        setAnimation(threeTracks());
        TestSupport::CapturedOutput output;
        // A missing target is a warning and no failure of the compile.
        EXPECT_TRUE(compiler->compileAnimations());
        EXPECT_EQ(output.warnings(), c.warning);

        const std::uint16_t index = compiler->animationInstance("walk");
        // An animation left without tracks, as with an empty list, still gets an index.
        ASSERT_NE(index, 0);
        /* A track without an object is left out rather than animating the scene root (id 0) */
        std::vector<Id> expected;
        // Looked up per case, since every case loads the project and compiles its objects again.
        for(const std::string& key: c.expected) expected.push_back(object(key));
        EXPECT_EQ(targets(index), expected);
    }
}

TEST_F(AssetCompilerAnimations, RecompilingReplacesInPlace) {
    // A second record linked to the same source, so that the counts below cover more than the one
    // that is recompiled.
    loadRecords(std::string{R"({"walk": {)"} + Link + R"(, "targets": ["a", "b"]}, "run": {)" + Link + "}}");
    setAnimation(threeTracks());
    compiler->compileAnimations();
    const std::uint16_t walk = compiler->animationInstance("walk");
    const std::size_t count = sceneData()._animationDatas.size();
    EXPECT_EQ(sceneData()._animations.size(), count);
    // Two records were compiled in one call and the revision still reads 1: it counts compiles and
    // not animations.
    EXPECT_EQ(sceneData()._animationsRevision, 1u);
    EXPECT_EQ(sceneData()._revision, 1u);

    // Swaps the two keys within the loaded document. SetString() with a literal stores a reference
    // to it without copying, which is fine here as literals live as long as the program.
    data.projectFile.sections().animations["walk"]["targets"].value()->GetArray()[0].SetString("b");
    data.projectFile.sections().animations["walk"]["targets"].value()->GetArray()[1].SetString("a");
    compiler->compileAnimations("walk");
    // Components refer to the animation by this index, so it may not move, and the lists may not
    // grow by a second copy.
    EXPECT_EQ(compiler->animationInstance("walk"), walk);
    EXPECT_EQ(sceneData()._animationDatas.size(), count);
    EXPECT_EQ(sceneData()._animations.size(), count);
    EXPECT_EQ(targets(walk), (std::vector<Id>{object("b"), object("a")}));
    EXPECT_EQ(sceneData()._animationsRevision, 2u);
}

TEST_F(AssetCompilerAnimations, PackSelectsTheEncoding) {
    // "null" stands for a record without the setting, and shows that packing is the default.
    const struct {
        const char* pack;
        std::uint16_t packedFlag;
    } cases[]{{"true", 1}, {"false", 0}, {"null", 1}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.pack);
        const std::string pack = std::string{c.pack} == "null" ? "" : std::string{R"(, "pack": )"} + c.pack;
        loadRecords(std::string{R"({"walk": {)"} + Link + R"(, "targets": ["a", "b"])" + pack + "}}");
        // Half a radian about z gives a unit quaternion, about w = 0.969 and z = 0.247, so the
        // rotation passes the check for normalization.
        setAnimation(threeTracks(glm::angleAxis(0.5f, Vector3{0.0f, 0.0f, 1.0f})));
        compiler->compileAnimations();
        const Array<char>& bytes = sceneData()._animationDatas[compiler->animationInstance("walk")];
        // Guards the read of bytes 4 and 5 below.
        ASSERT_GE(bytes.size(), 8u);
        std::uint16_t packed;
        // Copied out because a char array has no alignment or type that would allow reading a
        // 16-bit number through a cast pointer.
        std::memcpy(&packed, bytes.data() + 4, 2);
        EXPECT_EQ(packed, c.packedFlag);
    }
}

TEST_F(AssetCompilerAnimations, MissingOrUnencodableSourcesKeepTheLastCompile) {
    loadRecords(std::string{R"({"walk": {)"} + Link + R"(, "targets": ["a", "b"]}})");
    setAnimation(threeTracks());
    compiler->compileAnimations();
    const std::uint16_t walk = compiler->animationInstance("walk");
    const std::size_t count = sceneData()._animationDatas.size();
    // The state of the last good compile, which each case below has to leave as it is.
    const std::vector<char> before = bytesOf(walk);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An empty `rotation` keeps the present source and changes just the link. The third case is
    // off by 0.00002 in length, 1.00004 when squared, and is refused already. NaN compares false
    // with any number, so a check that merely looks for a too large difference would let it
    // through.
    const struct {
        const char* name;
        const char* linkName;
        std::optional<Quaternion> rotation;
        bool ordered;
        const char* warning;
        const char* error;
    } cases[]{
        {"link to nothing", "Gone", {}, true, "AssetCompiler::compileAnimations(): missing animation Gone\n", ""},
        {"rotation of length 2", "Walk", Quaternion{2.0f, 0.0f, 0.0f, 0.0f}, true, "", "Quaternion not normalized in track 1\n"},
        {"rotation just off", "Walk", Quaternion{1.00002f, 0.0f, 0.0f, 0.0f}, true, "", "Quaternion not normalized in track 1\n"},
        {"rotation of NaN", "Walk", Quaternion{nan, 0.0f, 0.0f, 0.0f}, true, "", "Quaternion not normalized in track 1\n"},
        {"keys out of order", "Walk", Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, false, "",
            "createAnimationData(): animation is empty or contains invalid key values.\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Set in each case, as the first one leaves the link pointing at "Gone".
        data.projectFile.sections().animations["walk"]["link/name"].setString(c.linkName);
        // The unordered case swaps the source for one translation track with its keys at 1 and
        // then 0 seconds.
        if(c.rotation) setAnimation(c.ordered ? threeTracks(*c.rotation) : LumaraEngine::Test::importedAnimation({
            {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {1.0f, 0.0f}, {0, 0, 0, 1, 0, 0}}}));
        TestSupport::CapturedOutput output;
        // The result is true even where the record could not be compiled; the failure is seen in
        // the messages alone.
        EXPECT_TRUE(compiler->compileAnimations("walk"));
        EXPECT_EQ(output.warnings(), c.warning);
        EXPECT_EQ(output.errors(), c.error);
        EXPECT_EQ(compiler->animationInstance("walk"), walk);
        EXPECT_EQ(sceneData()._animationDatas.size(), count);
        EXPECT_EQ(sceneData()._animations.size(), count);
        // Byte for byte the earlier result, so nothing was written before the source was found to
        // be unusable.
        EXPECT_EQ(bytesOf(walk), before);
    }

    /* A record that never compiled gets no index either */
    data.projectFile.sections().animations.addResource("run", FileLink{"scene.gltf", "Walk"});
    TestSupport::CapturedOutput output;
    // "Walk" is still the source with the unordered keys from the last case, so this record fails
    // on its first compile.
    compiler->compileAnimations("run");
    EXPECT_EQ(compiler->animationInstance("run"), 0);
    EXPECT_EQ(sceneData()._animationDatas.size(), count);
}

TEST_F(AssetCompilerAnimations, UnlistedTracksAreNotTestedForNormalization) {
    /* The third track has no target, so its rotation is never encoded */
    loadRecords(std::string{R"({"walk": {)"} + Link + R"(, "targets": ["a", "b"]}})");
    // The last rotation has w = 3 and would give the normalization error if it were encoded. With
    // two keys in the record, tracks 0 and 1 get a and b.
    setAnimation(LumaraEngine::Test::importedAnimation({
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 0, {0.0f, 1.0f}, {0, 0, 0, 1, 0, 0}},
        {AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, 1, {0.0f, 1.0f}, {0, 0, 0, 1, 0, 0}},
        {AnimationTrackType::Quaternion, AnimationTrackTarget::Rotation3D, 2, {0.0f, 1.0f}, {0, 0, 0, 3, 0, 0, 0, 3}},
    }));
    TestSupport::CapturedOutput output;
    compiler->compileAnimations();
    EXPECT_EQ(output.errors(), "");
    EXPECT_EQ(targets(compiler->animationInstance("walk")), (std::vector<Id>{object("a"), object("b")}));
}

TEST_F(AssetCompilerAnimations, SkinJointsCompileUncompiledObjectsWithComponents) {
    loadRecords("{}", std::string{R"({"rig": {)"} + SkinLink + R"(, "joints": ["a", "c", "", "nobody"]}})");
    // Five matrices for four keys: the fifth joint has no entry in the list.
    setSkin(std::vector<Matrix4>(5, Matrix4{1.0f}));
    // Has to hold for the test to mean anything: no object yet for "c".
    ASSERT_EQ(object("c"), Id{});

    TestSupport::CapturedOutput output;
    EXPECT_TRUE(compiler->compileSkins());
    /* Joints that name no object are not warned about */
    EXPECT_THAT(output.warnings(), testing::Not(testing::HasSubstr("AssetCompiler")));
    ASSERT_NE(object("c"), Id{});
    // The view component of "c" was compiled together with the object.
    EXPECT_EQ(scene().viewManager.size(), 1);
    // The scene root, a, b and c; the empty and the unknown key added no object.
    EXPECT_EQ(graph().size(), 4);

    const std::uint16_t rig = compiler->skinInstance("rig");
    ASSERT_NE(rig, 0);
    // The number of joints follows the matrices and not the shorter list of keys.
    ASSERT_EQ(skin(rig).jointCount(), 5u);
    /* An empty key, a key without a record and joints beyond the list stay 0 */
    const std::uint16_t expected[]{std::uint16_t(object("a")), std::uint16_t(object("c")), 0, 0, 0};
    for(std::size_t i = 0; i != 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(skin(rig).jointId(i), expected[i]);
    }
    EXPECT_EQ(sceneData()._skinsRevision, 1u);
    EXPECT_EQ(sceneData()._revision, 1u);
}

TEST_F(AssetCompilerAnimations, InverseBindMatricesSplitIntoDualQuaternionAndScaling) {
    // Rotates by 90 degrees about z, which makes real = (w 0.707, z 0.707).
    const Quaternion quarterTurn = glm::angleAxis(float(M_PI/2), Vector3{0.0f, 0.0f, 1.0f});
    const struct {
        const char* name;
        Matrix4 matrix;
        DualQuaternion transformation;
        Vector3 scaling;
    } cases[]{
        {"identity", Matrix4{1.0f}, DualQuaternion{}, Vector3{1.0f}},
        {"translation and scaling 2", glm::scale(glm::translate(Matrix4{1.0f}, Vector3{1.0f, 2.0f, 3.0f}), Vector3{2.0f}),
            DualQuaternion{Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, Quaternion{0.0f, 0.5f, 1.0f, 1.5f}}, Vector3{2.0f}},
        {"rotation after translation", glm::translate(Matrix4{1.0f}, Vector3{4.0f, 0.0f, 0.0f})*glm::mat4_cast(quarterTurn),
            DualQuaternion::fromRotationTranslation(quarterTurn, Vector3{4.0f, 0.0f, 0.0f}), Vector3{1.0f}},
    };
    std::vector<Matrix4> matrices;
    // Keeps the order of the cases, so joint i of the compiled skin is case i. In the second case
    // the matrix scales first and translates after, so its translation stays [1, 2, 3]; the dual
    // part is half of that, 0.5, 1 and 1.5, as the rotation is the identity.
    for(const auto& c: cases) matrices.push_back(c.matrix);
    // Without a "joints" list, as the matrices are what counts here.
    loadRecords("{}", std::string{R"({"rig": {)"} + SkinLink + "}}");
    setSkin(matrices);
    compiler->compileSkins();

    const Data::SkinData& compiled = skin(compiler->skinInstance("rig"));
    ASSERT_EQ(compiled.jointCount(), std::size(cases));
    for(std::size_t i = 0; i != std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        /* q and -q are the same rotation */
        DualQuaternion transformation = compiled.transformation(i);
        // Both halves change sign together. Negating the real part alone would turn the
        // translation around.
        if(glm::dot(transformation.real, cases[i].transformation.real) < 0.0f)
            transformation = DualQuaternion{-transformation.real, -transformation.dual};
        for(int k = 0; k != 4; ++k) {
            EXPECT_NEAR(transformation.real[k], cases[i].transformation.real[k], 1e-6f);
            EXPECT_NEAR(transformation.dual[k], cases[i].transformation.dual[k], 1e-6f);
        }
        for(int k = 0; k != 3; ++k) EXPECT_NEAR(compiled.scaling(i)[k], cases[i].scaling[k], 1e-6f);
    }
}

TEST_F(AssetCompilerAnimations, SkinRecompileAndMissingSourceKeepTheIndex) {
    loadRecords("{}", std::string{R"({"rig": {)"} + SkinLink + R"(, "joints": ["a"]}})");
    // A single joint is enough to see which object it refers to.
    setSkin({Matrix4{1.0f}});
    compiler->compileSkins();
    const std::uint16_t rig = compiler->skinInstance("rig");
    const std::size_t count = sceneData()._skinDatas.size();

    data.projectFile.sections().skins["rig"]["joints"].value()->GetArray()[0].SetString("b");
    compiler->compileSkins("rig");
    EXPECT_EQ(compiler->skinInstance("rig"), rig);
    EXPECT_EQ(sceneData()._skinDatas.size(), count);
    // The recompile by name picked up the new key at the old index.
    EXPECT_EQ(skin(rig).jointId(0), std::uint16_t(object("b")));

    // From here on the source cannot be found, while the record itself still exists.
    data.projectFile.sections().skins["rig"]["link/name"].setString("Gone");
    TestSupport::CapturedOutput output;
    compiler->compileSkins("rig");
    EXPECT_EQ(output.warnings(), "Skin rig was no longer found in scene files.\n");
    EXPECT_EQ(compiler->skinInstance("rig"), rig);
    // Still b, from the compile before the link broke.
    EXPECT_EQ(skin(rig).jointId(0), std::uint16_t(object("b")));
    // Three calls, three steps: the revision moves even when the source is missing and the skin
    // stays as it was.
    EXPECT_EQ(sceneData()._skinsRevision, 3u);
}
