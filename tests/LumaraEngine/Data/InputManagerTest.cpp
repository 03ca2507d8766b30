/*
 * Checks that `InputManager` turns tracked poses into object transformations and that inputs keep
 * their kind when components move between slots. The fixture puts the manager into slot 0 of a
 * scene graph. A test adds inputs, writes a pose for a kind through `trackedTransformation()`,
 * calls `update()` and reads the local transformations of the owning objects. World
 * transformations follow once the graph recomputes them, so `computeAbsoluteTransformations()` has
 * to run between an update and a look at a child object.
 */
#include <sstream>
#include <string>

#include "Base/Math.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/InputManager.h"
#include "TestBytes.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Inputs = InputManager<unsigned short>;
constexpr Id Root{0};

struct InputFixture: ::testing::Test {
    // Declared first so that it is in place while the graph and the manager are constructed.
    Debug quiet{nullptr};
    Graph graph{8, 1, 8};
    Inputs inputs{3};

    InputFixture() { graph.setComponentManager(0, "input", &inputs); }

    /* An active input of `type` on a new object that starts away from the identity */
    std::pair<Id, Id> addInput(InputType type) {
        const Id object = graph.addObject(Root);
        // An object that `update()` wrote can then be told from one that it left alone, even if
        // the pose written is the identity.
        graph.localTransformation(object) = DualQuaternion::translation({5.0f, 5.0f, 5.0f});
        const Id input = inputs.addComponent(object);
        inputs.inputType(input) = type;
        // `update()` passes over inactive inputs; without this the object would stay at (5, 5, 5).
        inputs.activate(input);
        return {object, input};
    }
};

using InputManagerTest = InputFixture;

}

TEST(InputManager, InputTypePrints) {
    std::ostringstream out;
    {
        // The scope ends the `Debug` before the string is read, as the expected text includes the
        // closing newline.
        Debug debug{&out};
        debug << InputType::Head << InputType::EyeLeft << InputType::EyeRight << InputType::ControllerLeft
            << InputType::ControllerRight << InputType::RayLeft << InputType::RayRight << InputType(7);
    }
    EXPECT_EQ(out.str(), "InputType::Head InputType::EyeLeft InputType::EyeRight InputType::ControllerLeft "
        "InputType::ControllerRight InputType::RayLeft InputType::RayRight InputType(0x7)\n");
}

TEST_F(InputManagerTest, StoredBytes) {
    addInput(InputType::RayRight);
    addInput(InputType::ControllerLeft);
    // The 35 bytes are 12 of header, 3 × 6 for the two id tables and the owning objects, a zero
    // u16 that brings those 30 to 32, and one kind byte per slot. RayRight is 6, ControllerLeft 3,
    // and the unused third slot stays 0.
    const std::string expected = Bytes{}
        .u32(35).u16(3).u16(2).u16(2).u16(0)
        .u16(0).u16(1).u16(0)
        .u16(0).u16(1).u16(0)
        .u16(1).u16(2).u16(0).u16(0)
        .u8(6).u8(3).u8(0).str();
    EXPECT_EQ(bytesOf(inputs.data()), expected);
}

TEST_F(InputManagerTest, UpdateCopiesTrackedPoses) {
    const auto [head, headInput] = addInput(InputType::Head);
    const auto [hand, handInput] = addInput(InputType::ControllerLeft);
    const auto [otherHand, otherHandInput] = addInput(InputType::ControllerLeft);
    const Id child = graph.addObject(hand);
    // Clears the dirty flags, so that a dirty head below is the work of `update()`.
    graph.computeAbsoluteTransformations();

    /* No pose written yet: the identity */
    inputs.update(0.0);
    EXPECT_EQ(graph.localTransformation(head), DualQuaternion{});
    EXPECT_EQ(graph.localTransformation(hand), DualQuaternion{});
    EXPECT_TRUE(graph.isDirty(head));

    const DualQuaternion pose = DualQuaternion::fromRotationTranslation(
        glm::angleAxis(0.5f, Vector3{0.0f, 1.0f, 0.0f}), {0.2f, 1.1f, -0.3f});
    // The pose belongs to the kind and not to an input, so both left-hand objects receive this
    // one.
    inputs.trackedTransformation(InputType::ControllerLeft) = pose;
    graph.computeAbsoluteTransformations();
    inputs.update(0.0);
    EXPECT_EQ(graph.localTransformation(hand), pose);
    EXPECT_EQ(graph.localTransformation(otherHand), pose);
    EXPECT_EQ(graph.localTransformation(head), DualQuaternion{});
    /* The subtree follows once the graph brings it up to date */
    EXPECT_TRUE(graph.isDirty(child));
    graph.computeAbsoluteTransformations();
    // The child's own transformation is the identity, which makes its world transformation equal
    // to the pose of its parent.
    EXPECT_EQ(graph.absoluteTransformation(child), pose);
    (void)headInput;
    (void)handInput;
    (void)otherHandInput;
}

TEST_F(InputManagerTest, InactiveAndUnknownKindsLeaveTheirObjectsAlone) {
    const auto [inactiveObject, inactive] = addInput(InputType::Head);
    const auto [unknownObject, unknown] = addInput(InputType::Head);
    inputs.deactivate(inactive);
    // The named kinds end at RayRight, which is 6, so 7 is the first value without a tracked pose.
    inputs.inputType(unknown) = InputType(7);
    graph.computeAbsoluteTransformations();
    inputs.update(0.0);
    EXPECT_EQ(graph.localTransformation(inactiveObject), DualQuaternion::translation({5.0f, 5.0f, 5.0f}));
    EXPECT_EQ(graph.localTransformation(unknownObject), DualQuaternion::translation({5.0f, 5.0f, 5.0f}));
    EXPECT_FALSE(graph.isDirty(unknownObject));
}

TEST_F(InputManagerTest, SwapAndAppendKeepTheKinds) {
    const auto [a, inputA] = addInput(InputType::EyeLeft);
    const auto [b, inputB] = addInput(InputType::RayRight);
    // Exchanges the two slots. Ids keep naming the same inputs, while slot 0 now holds what was in
    // slot 1.
    inputs.swap(0, 1);
    EXPECT_EQ(inputs.inputType(inputA), InputType::EyeLeft);
    EXPECT_EQ(inputs.inputType(inputB), InputType::RayRight);
    EXPECT_EQ(inputs.inputType((unsigned short)0), InputType::RayRight);

    Graph other{4, 1, 4};
    Inputs otherInputs{2};
    other.setComponentManager(0, "input", &otherInputs);
    const Id x = other.addObject(Root);
    otherInputs.addComponent(x);
    otherInputs.addComponent(x);
    otherInputs.inputType((unsigned short)0) = InputType::ControllerRight;
    otherInputs.inputType((unsigned short)1) = InputType::EyeRight;
    // Two own and two appended inputs exceed the three slots, so the manager also has to grow
    // here. The appended ones land in slots 2 and 3.
    graph.append(other);
    ASSERT_EQ(inputs.size(), 4);
    EXPECT_EQ(inputs.inputType((unsigned short)2), InputType::ControllerRight);
    EXPECT_EQ(inputs.inputType((unsigned short)3), InputType::EyeRight);
    EXPECT_EQ(inputs.inputType(inputA), InputType::EyeLeft);
    (void)a;
    (void)b;
}

TEST(InputManager, CreatedEmptyGrowsOnDemand) {
    Debug quiet{nullptr};
    Warning quietWarnings{nullptr};
    Graph graph{4, 1, 4};
    Inputs inputs{0};
    graph.setComponentManager(0, "input", &inputs);
    const Id object = graph.addObject(Root);
    const Id input = inputs.addComponent(object);
    inputs.inputType(input) = InputType::RayLeft;
    inputs.activate(input);
    // Growth from zero slots adds 32, with one kind byte for each behind the base data.
    EXPECT_EQ(inputs.data().size(), Inputs::dataSize(32) + 32u);
    inputs.trackedTransformation(InputType::RayLeft) = DualQuaternion::translation({0.0f, 1.0f, 0.0f});
    inputs.update(0.0);
    EXPECT_EQ(graph.localTransformation(object), DualQuaternion::translation({0.0f, 1.0f, 0.0f}));
}
