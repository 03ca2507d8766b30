/*
 * Checks how DynamicSceneGraph turns local transformations and scalings into world values, and how
 * its dirty and changed bits steer that work. The tests write local values on a small tree, mark
 * objects with setDirty(), then either run computeAbsoluteTransformations() or ask for one object
 * through a Safe getter, which computes on demand. The mark matters because the plain getters
 * return whatever is stored. The Concatenate test exercises the parent-child rule by itself,
 * without a graph.
 */
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "LumaraEngine/Data/Concatenate.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
constexpr Id Root{0};

DualQuaternion translation(float x, float y, float z) { return DualQuaternion::translation({x, y, z}); }

/* A graph with quiet construction */
struct Fixture: ::testing::Test {
    // Declared before the graph so that it already captures while the graph is constructed, and is
    // destroyed after it.
    CapturedOutput out;
    Graph graph{64, 0, 0};
};

}

using SceneGraphTransformations = Fixture;

TEST_F(SceneGraphTransformations, ChildrenOfTheRootIgnoreTheRoot) {
    const Id a = graph.addObject(Root);
    graph.localTransformation(Root) = translation(10.0f, 0.0f, 0.0f);
    graph.localTransformation(a) = translation(1.0f, 2.0f, 3.0f);
    graph.setDirty(Root);
    graph.computeAbsoluteTransformations();
    // With the root at x = 10, a child that inherited from it would land at x = 11. Objects
    // directly below the root take their local value as the world value.
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(a).translation(), Vector3{1.0f, 2.0f, 3.0f}));
    /* The root itself takes its local transformation */
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(Root).translation(), Vector3{10.0f, 0.0f, 0.0f}));
    // One pass over the graph also clears the dirty bits that setDirty(Root) put on the root and
    // its descendants.
    EXPECT_FALSE(graph.isDirty(Root));
    EXPECT_FALSE(graph.isDirty(a));
}

TEST_F(SceneGraphTransformations, ParentScalingStretchesTheOffset) {
    const Id parent = graph.addObject(Root);
    const Id child = graph.addObject(parent);
    graph.localTransformation(parent) = translation(1.0f, 0.0f, 0.0f);
    graph.localScaling(parent) = Vector3{2.0f};
    graph.localTransformation(child) = translation(1.0f, 0.0f, 0.0f);
    graph.localScaling(child) = Vector3{3.0f, 1.0f, 1.0f};
    graph.setDirty(parent);
    graph.computeAbsoluteTransformations();
    // The child's offset 1 is stretched by the parent's scaling 2 and added to the parent's
    // position: 1 + 2*1 = 3.
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(child).translation(), Vector3{3.0f, 0.0f, 0.0f}));
    // Scalings multiply per axis, so {3, 1, 1} under a uniform 2 gives {6, 2, 2}. The child's own
    // scaling has no influence on its own position.
    EXPECT_TRUE(Math::equals(graph.absoluteScaling(child), Vector3{6.0f, 2.0f, 2.0f}));
}

TEST_F(SceneGraphTransformations, ScalingBeforeRotation) {
    const Id parent = graph.addObject(Root);
    const Id child = graph.addObject(parent);
    const Quaternion quarter = glm::angleAxis(glm::half_pi<float>(), Vector3{0.0f, 0.0f, 1.0f});
    graph.localTransformation(parent) = DualQuaternion::fromRotationTranslation(quarter, {5.0f, 0.0f, 0.0f});
    graph.localScaling(parent) = Vector3{2.0f, 1.0f, 1.0f};
    graph.localTransformation(child) = translation(1.0f, 0.0f, 0.0f);
    graph.setDirty(parent);
    graph.computeAbsoluteTransformations();
    // The offset {1, 0, 0} is scaled to {2, 0, 0}, turned a quarter about z to {0, 2, 0}, then
    // moved by 5 in x. Rotating first would put the offset on the unscaled y axis and end at {5,
    // 1, 0}.
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(child).translation(), Vector3{5.0f, 2.0f, 0.0f}));
    /* The child's rotation is the parent's, not skewed by the scaling */
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(child).real, quarter));
    EXPECT_TRUE(Math::equals(graph.absoluteScaling(child), Vector3{2.0f, 1.0f, 1.0f}));
}

TEST_F(SceneGraphTransformations, OnDemandComputesDirtyAncestors) {
    const Id clean = graph.addObject(Root);
    const Id child = graph.addObject(clean);
    const Id grandchild = graph.addObject(child);
    const Id leaf = graph.addObject(grandchild);
    graph.localTransformation(clean) = translation(1.0f, 0.0f, 0.0f);
    graph.localScaling(clean) = Vector3{2.0f};
    graph.localTransformation(child) = translation(0.0f, 1.0f, 0.0f);
    graph.localTransformation(grandchild) = translation(0.0f, 0.0f, 1.0f);
    graph.setDirty(clean);
    graph.computeAbsoluteTransformations();

    /* A stale world value of the clean object is taken as it is */
    graph.absoluteTransformation(clean) = translation(100.0f, 0.0f, 0.0f);
    // Marks child, grandchild and leaf but not their parent, so the walk up from a descendant
    // stops below the object holding the overwritten value.
    graph.setDirty(child);
    ASSERT_TRUE(graph.isDirty(leaf));

    /* Not dirty: nothing, even though an ancestor is */
    graph.absoluteTransformation(child) = translation(7.0f, 7.0f, 7.0f);
    // The object has no dirty bit, so the call must leave the 100 in place. Recomputing from the
    // local value would bring back x = 1.
    graph.computeAbsoluteTransformation(clean);
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(clean).translation(), Vector3{100.0f, 0.0f, 0.0f}));

    // Child is recomputed first, as {100, 0, 0} + 2*{0, 1, 0} = {100, 2, 0}, which replaces the 7s
    // written above. Grandchild then adds 2*{0, 0, 1} and gets {100, 2, 2}.
    EXPECT_TRUE(Math::equals(graph.absoluteTransformationSafe(grandchild).translation(), Vector3{100.0f, 2.0f, 2.0f}));
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(child).translation(), Vector3{100.0f, 2.0f, 0.0f}));
    EXPECT_TRUE(Math::equals(graph.absoluteScaling(grandchild), Vector3{2.0f}));
    EXPECT_FALSE(graph.isDirty(child));
    EXPECT_FALSE(graph.isDirty(grandchild));
    // On-demand work covers the requested object and its dirty ancestors. Descendants stay dirty,
    // so their stored world values still count as outdated.
    EXPECT_TRUE(graph.isDirty(leaf));
    /* Changed bits are not touched */
    EXPECT_TRUE(graph.isChanged(child));
}

TEST_F(SceneGraphTransformations, OnDemandFromTheRoot) {
    const Id a = graph.addObject(Root);
    const Id b = graph.addObject(a);
    graph.localTransformation(a) = translation(1.0f, 0.0f, 0.0f);
    graph.localScaling(a) = Vector3{1.0f, 3.0f, 1.0f};
    graph.localTransformation(b) = translation(0.0f, 1.0f, 0.0f);
    graph.setDirty(a);
    // Asking for the scaling also stores the transformation, for b and for its dirty parent a,
    // which is why the plain getters can be used below. The offset {0, 1, 0} stretched by 3 in y
    // gives b the position {1, 3, 0}.
    EXPECT_TRUE(Math::equals(graph.absoluteScalingSafe(b), Vector3{1.0f, 3.0f, 1.0f}));
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(b).translation(), Vector3{1.0f, 3.0f, 0.0f}));
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(a).translation(), Vector3{1.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(graph.isDirty(a));
    EXPECT_FALSE(graph.isDirty(b));
}

TEST_F(SceneGraphTransformations, FlagRanges) {
    /* One parent with 99 children: indices 1 .. 100 (the graph grows to 128 on the way) */
    const Id parent = graph.addObject(Root);
    for(int i = 0; i != 99; ++i) graph.addObject(parent);
    // Adding objects leaves marks behind, so both sets are cleared here. The word checks below
    // then see just the bits of the calls under test.
    graph.computeAbsoluteTransformations();
    graph.resetChanged();
    for(std::uint32_t word: graph.dirty().words()) ASSERT_EQ(word, 0u);
    for(std::uint32_t word: graph.changed().words()) ASSERT_EQ(word, 0u);

    graph.setChildrenDirty(parent);
    ASSERT_EQ(graph.capacity(), 128);
    ASSERT_EQ(graph.dirty().wordCount(), 4u);
    // The children occupy indices 2 to 100. Bits 0 and 1, the root and the parent, stay clear in
    // the first word; words 1 and 2 are full; the last word holds indices 96 to 100, five bits,
    // 0x1f.
    EXPECT_EQ(graph.dirty().words()[0], 0xfffffffcu);
    EXPECT_EQ(graph.dirty().words()[1], 0xffffffffu);
    EXPECT_EQ(graph.dirty().words()[2], 0xffffffffu);
    EXPECT_EQ(graph.dirty().words()[3], 0x1fu);
    EXPECT_EQ(graph.changed().words()[3], 0x1fu);
    EXPECT_FALSE(graph.isDirty(parent));

    /* A leaf has no children to mark */
    graph.computeAbsoluteTransformations();
    // The cast addresses the object by index instead of by Id. Index 50 is one of the 99 children,
    // so its range of descendants is empty and no word may change.
    graph.setChildrenDirty((unsigned short)50);
    for(std::uint32_t word: graph.dirty().words()) EXPECT_EQ(word, 0u);

    /* Changed only */
    graph.resetChanged();
    // Covers the parent itself and its descendants, indices 1 to 100, without touching the dirty
    // bits.
    graph.setChanged(parent);
    EXPECT_TRUE(graph.isChanged((unsigned short)100));
    EXPECT_FALSE(graph.isChanged(Root));
    EXPECT_FALSE(graph.isDirty((unsigned short)100));
    graph.resetChanged();
    EXPECT_FALSE(graph.isChanged((unsigned short)100));

    /* The root marks every live object */
    graph.setDirty(Root);
    EXPECT_EQ(graph.dirty().words()[0], 0xffffffffu);
    // The range ends at the last live object: indices 101 to 127 are allocated capacity and must
    // stay unmarked.
    EXPECT_EQ(graph.dirty().words()[3], 0x1fu);
    EXPECT_TRUE(graph.isChanged(Root));
}

TEST_F(SceneGraphTransformations, NewObjectsAreMarked) {
    const Id a = graph.addObject(Root);
    /* Below the root only changed: its stored world value already equals the local one */
    EXPECT_FALSE(graph.isDirty(a));
    EXPECT_TRUE(graph.isChanged(a));
    const Id b = graph.addObject(a);
    // Below another object the world value depends on the parent, so the new object has to be
    // computed before it is used.
    EXPECT_TRUE(graph.isDirty(b));
    EXPECT_TRUE(graph.isChanged(b));
    /* A reused id is dirty even below the root */
    graph.deleteObjects(a);
    // Clears the marks left so far, so the dirty bit checked below can come just from the
    // addObject() that reuses the id.
    graph.computeAbsoluteTransformations();
    graph.resetChanged();
    EXPECT_EQ(graph.addObject(Root), a);
    EXPECT_TRUE(graph.isDirty(a));
    // Reuse resets the local transformation to the identity, so nothing carries over from the
    // deleted object.
    EXPECT_EQ(graph.localTransformation(a), DualQuaternion{});
}

TEST_F(SceneGraphTransformations, ReparentKeepsTheLocalTransformation) {
    const Id a = graph.addObject(Root);
    const Id b = graph.addObject(Root);
    const Id c = graph.addObject(a);
    graph.localTransformation(a) = translation(1.0f, 0.0f, 0.0f);
    graph.localTransformation(b) = translation(0.0f, 5.0f, 0.0f);
    graph.localTransformation(c) = translation(0.0f, 0.0f, 1.0f);
    graph.setDirty(Root);
    graph.computeAbsoluteTransformations();
    graph.resetChanged();

    // Only the parent changes, and the subtree is marked because its world value now depends on b.
    graph.reparent(c, b);
    EXPECT_TRUE(graph.isDirty(c));
    EXPECT_TRUE(graph.isChanged(c));
    graph.computeAbsoluteTransformations();
    EXPECT_TRUE(Math::equals(graph.localTransformation(c).translation(), Vector3{0.0f, 0.0f, 1.0f}));
    // The unchanged local offset {0, 0, 1} now adds to b's {0, 5, 0}; under a the result was {1,
    // 0, 1}.
    EXPECT_TRUE(Math::equals(graph.absoluteTransformation(c).translation(), Vector3{0.0f, 5.0f, 1.0f}));
}

TEST_F(SceneGraphTransformations, Matrices) {
    const Id a = graph.addObject(Root);
    graph.localTransformation(a) = translation(1.0f, 2.0f, 3.0f);
    graph.localScaling(a) = Vector3{2.0f, 3.0f, 4.0f};
    const Matrix4 m = graph.localTransformationAsMatrix(a);
    // Matrices are column-major: the scaling sits on the diagonal and the last four numbers are
    // the translation column, which the scaling leaves alone.
    EXPECT_TRUE(Math::equals(m, Matrix4{
        2.0f, 0.0f, 0.0f, 0.0f,
        0.0f, 3.0f, 0.0f, 0.0f,
        0.0f, 0.0f, 4.0f, 0.0f,
        1.0f, 2.0f, 3.0f, 1.0f}));
    /* The stored world value is still the identity until computed */
    EXPECT_TRUE(Math::equals(graph.absoluteTransformationAsMatrix(a), Matrix4{1.0f}));
    graph.setDirty(a);
    // The Safe variant computes the dirty object first. Since a lies directly below the root, its
    // world matrix equals the local one.
    EXPECT_TRUE(Math::equals(graph.absoluteTransformationAsMatrixSafe(a), m));

    /* translation · rotation · scaling */
    const Quaternion rotation = glm::angleAxis(0.7f, glm::normalize(Vector3{1.0f, 2.0f, 3.0f}));
    graph.localTransformation(a) = DualQuaternion::fromRotationTranslation(rotation, {4.0f, 5.0f, 6.0f});
    const Matrix4 expected = glm::translate(Matrix4{1.0f}, Vector3{4.0f, 5.0f, 6.0f})*glm::mat4_cast(rotation)*
        glm::scale(Matrix4{1.0f}, Vector3{2.0f, 3.0f, 4.0f});
    // Read by index: a was the first object added after the root, so it has index 1.
    EXPECT_TRUE(Math::equals(graph.localTransformationAsMatrix((unsigned short)1), expected));
}

TEST(Concatenate, RuleAndShortcut) {
    const Quaternion rotation = glm::angleAxis(0.5f, Vector3{0.0f, 1.0f, 0.0f});
    const DualQuaternion parent = DualQuaternion::fromRotationTranslation(rotation, {1.0f, 2.0f, 3.0f});
    const DualQuaternion child = DualQuaternion::fromRotationTranslation(rotation, {1.0f, 1.0f, 1.0f});

    /* Unit parent scaling: the plain product, also within the fuzzy tolerance */
    DualQuaternion out;
    Vector3 outScaling;
    // The y factor 1.000001 tells the two paths apart: the full rule would give a scaling slightly
    // above 2, while the shortcut hands on the child's exact 2.
    Math::concatenate(parent, Vector3{1.0f, 1.000001f, 1.0f}, child, Vector3{2.0f}, out, outScaling);
    EXPECT_EQ(out, parent*child);
    EXPECT_EQ(outScaling, Vector3{2.0f});

    /* Otherwise the child's offset is scaled first */
    Math::concatenate(parent, Vector3{1.0f, 2.0f, 1.0f}, child, Vector3{2.0f}, out, outScaling);
    // The offset {1, 1, 1} becomes {1, 2, 1} before the parent's rotation and translation apply.
    // The rotations multiply without regard to the scaling.
    EXPECT_TRUE(Math::equals(out.translation(), parent.transformPoint({1.0f, 2.0f, 1.0f})));
    EXPECT_TRUE(Math::equals(out.real, rotation*rotation));
    EXPECT_EQ(outScaling, (Vector3{2.0f, 4.0f, 2.0f}));

    /* The full rule agrees with the shortcut for unit scaling, and the outputs may alias */
    DualQuaternion aliased = child;
    Vector3 aliasedScaling{2.0f};
    // The child's values are both input and output here, so the result must not depend on an input
    // that has already been overwritten.
    Math::concatenateScaled(parent, Vector3{1.0f}, aliased, aliasedScaling, aliased, aliasedScaling);
    EXPECT_TRUE(Math::equals(aliased, parent*child));
    EXPECT_EQ(aliasedScaling, Vector3{2.0f});
}
