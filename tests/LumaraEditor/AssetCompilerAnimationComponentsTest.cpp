/*
 * Checks what the settings of an animation component in a project record turn into: the values in
 * the animation manager and the targets and state of the component's player. The fixture puts one
 * such component on "holder" and compiles objects, then animations, then components, because an
 * animation needs the ids of its targets and a component needs the index of its animation. Later
 * steps of a test edit the loaded record and recompile holder alone, so that what changes then
 * comes from the component pass.
 */
#include <string>
#include <vector>

#include "../LumaraEngine/Data/ImportedAnimation.h"
#include "AssetCompilerFixture.h"
#include "Base/DualQuaternion.h"

using namespace LumaraEngine;
using Data::Id;
using Trade::AnimationTrackTarget;
using Trade::AnimationTrackType;

namespace {

// Stands for a track without a matching joint in the expected lists, and is what component()
// returns when holder has no component. Zero would not do, as it is the id of the scene root.
constexpr Id NoTarget{0xffff};

/* Four translation tracks, one per imported object, over one second */
Trade::AnimationData fourTracks() {
    // Track i belongs to imported object i and moves from the origin to [i + 1, 0, 0], so track 2
    // ends at x = 3. A target list with two keys leaves the last two tracks without an object.
    std::vector<Test::ImportedTrack> tracks;
    for(std::uint64_t i = 0; i != 4; ++i)
        tracks.push_back({AnimationTrackType::Vector3, AnimationTrackTarget::Translation3D, i, {0.0f, 1.0f},
            {0, 0, 0, float(i + 1), 0, 0}});
    return Test::importedAnimation(tracks);
}

/* The animated objects "hip" (named Hip, at [1, 0, 0]) and "knee" (Knee, below it); a skeleton of
   "root" (Root), "jhip" (Hip), "jknee" (Knee) and "jfoot" (Foot, unnamed in any animation) whose
   skin "rig" lists jhip and jknee; "other" named like the skeleton's root, "tail" named like
   nothing there; and "holder" with one animation component of the settings a test gives. The
   animation "walk" plays "Walk" on its "targets". */
struct AssetCompilerAnimationComponents: AssetCompilerFixture {
    AssetCompilerAnimationComponents() {
        // Added once here, as a test may call loadProject() several times: the "walk" record of
        // every such load finds this animation again by its file and name.
        data.resources->animations.allocate(4);
        data.resources->animations.add(FileLink{"scene.gltf", "Walk"}, fourTracks());
    }

    // Loads the project with walk's "targets" and holder's animation settings.
    void loadProject(const std::string& targets, const std::string& settings, const std::string& active = "true") {
        // The three arguments are pasted in as JSON text, so `active` has to read "true" or
        // "false" and `targets` has to be an array of object keys.
        load(R"({"objects": {
            "hip": {"name": "Hip", "translation": [1, 0, 0]},
            "knee": {"name": "Knee", "parent": "hip"},
            "root": {"name": "Root"},
            "jhip": {"name": "Hip", "parent": "root"},
            "jknee": {"name": "Knee", "parent": "jhip"},
            "jfoot": {"name": "Foot", "parent": "jknee"},
            "other": {"name": "Root"},
            "tail": {"name": "Tail"},
            "holder": {"name": "Holder", "components": [{"type": "animation", "active": )" + active +
                R"(, "animation": )" + settings + R"(}]}
        }, "animations": {"walk": {"link": {"file": "scene.gltf", "name": "Walk"}, "targets": )" + targets + R"(}},
        "skins": {"rig": {"joints": ["jhip", "jknee"]}}})");
        // The skin is not compiled in these tests. Its index is entered by hand, so settings that
        // name "rig" resolve to 1.
        maps().skins["rig"] = 1;
    }

    // Objects without components, the animations, then objects with components, as the whole
    // project compile orders them.
    void compile() {
        // Leaves holder without its component for now. The ids this pass hands out are what the
        // animation's target keys resolve to in the next one.
        compiler->compileObjects(false);
        compiler->compileAnimations();
        compiler->compileObjects(true);
    }

    // Recompiles holder alone after changing one of its animation settings.
    void recompileHolder(const std::string& setting, bool value) {
        // The change is made in the loaded record, and the compile then reads it from there. The
        // animations are not compiled again, so the component finds "walk" under the index it
        // already had.
        data.projectFile.sections().objects["holder"]["components"][0u]["animation"][setting].setBool(value);
        compiler->compileObjects(std::string_view{"holder"}, true);
    }
    // "active" sits in the component entry itself, next to the "animation" settings, and so needs
    // its own path into the record.
    void recompileHolderActive(bool value) {
        data.projectFile.sections().objects["holder"]["components"][0u]["active"].setBool(value);
        compiler->compileObjects(std::string_view{"holder"}, true);
    }

    Data::AnimationManager<unsigned short>& manager() { return scene().animationManager; }
    // Falls back to an id that matches no component, so a test can assert on it instead of reading
    // past an empty list.
    Id component() {
        const auto ids = graph().components(object("holder"));
        return ids.empty() ? NoTarget : ids[0];
    }
    // Reads the targets of the player, which differ from those of the compiled animation when
    // retargeting is on. They are copied to be comparable with a plain vector.
    std::vector<Id> playedTargets() {
        const auto targets = manager().player(component()).targets();
        return {targets.begin(), targets.end()};
    }
};

}

TEST_F(AssetCompilerAnimationComponents, SettingsAreStored) {
    loadProject(R"(["hip", "knee"])",
        R"({"animation": "walk", "playCount": 3, "speed": 2.5, "autoplay": true, "skin": "rig"})");
    TestSupport::CapturedOutput output;
    compile();
    // Would show up if the components were compiled before the animation had its index.
    EXPECT_THAT(output.warnings(), testing::Not(testing::HasSubstr("Animation not compiled yet.")));

    const Id id = component();
    ASSERT_NE(id, NoTarget);
    EXPECT_EQ(manager().playCount(id), 3u);
    EXPECT_EQ(manager().speed(id), 2.5f);
    EXPECT_TRUE(manager().isAutoplay(id));
    EXPECT_FALSE(manager().isRetarget(id));
    EXPECT_EQ(manager().skin(id), 1);
    EXPECT_EQ(manager().animation(id), compiler->animationInstance("walk"));
    EXPECT_TRUE(manager().isActive(id));
    // Autoplay is just stored by the compile and does not start the player; "preview" is the
    // setting that does, as the tests further down show.
    EXPECT_FALSE(manager().isPlaying(id));
    // A skin without "retarget" leaves the listed objects as targets. The two tracks beyond the
    // list add nothing.
    EXPECT_EQ(playedTargets(), (std::vector<Id>{object("hip"), object("knee")}));
}

TEST_F(AssetCompilerAnimationComponents, NullEmptyAndUncompiledAnimations) {
    // A missing animation and an empty one are different cases: the first deactivates the
    // component without a word, the second counts as a name that has no compiled animation and
    // gives the warning. The skin is read in both, and an empty skin name becomes 0.
    const struct {
        const char* name;
        const char* settings;
        std::uint16_t skin;
        bool active;
        bool warned;
    } cases[]{
        {"null animation", R"({"skin": "rig", "autoplay": true})", 1, false, false},
        {"empty animation, empty skin", R"({"animation": "", "skin": "", "autoplay": true})", 0, true, true},
        {"uncompiled animation", R"({"animation": "run", "skin": "rig", "autoplay": true})", 1, true, true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        loadProject(R"(["hip", "knee"])", c.settings);
        TestSupport::CapturedOutput output;
        compile();
        // Comparing the search result with the flag checks the presence of the warning in two
        // cases and its absence in the first.
        EXPECT_EQ(output.warnings().find("Animation not compiled yet.\n") != std::string::npos, c.warned);
        const Id id = component();
        EXPECT_EQ(manager().skin(id), c.skin);
        EXPECT_EQ(manager().isActive(id), c.active);
        /* A null animation stops before autoplay; an uncompiled one still applies it */
        EXPECT_EQ(manager().isAutoplay(id), c.active);
        // Index 0 means no animation, and the player then holds a null pointer.
        EXPECT_EQ(manager().animation(id), 0);
        EXPECT_EQ(manager().player(id).animation(), nullptr);
    }
}

TEST_F(AssetCompilerAnimationComponents, AnUncompiledAnimationKeepsTheFormerOne) {
    loadProject(R"(["hip", "knee"])", R"({"animation": "walk", "speed": 1.0})");
    compile();
    const Id id = component();
    const std::uint16_t walk = compiler->animationInstance("walk");
    // Makes sure there was an animation to lose, so the null pointer at the end does show a reset.
    ASSERT_NE(manager().player(id).animation(), nullptr);

    RecordAccess settings = data.projectFile.sections().objects["holder"]["components"][0u]["animation"];
    // The project has no animation record "run", so the name cannot resolve. The speed is changed
    // in the same step to show that the other settings are still applied after the failed lookup.
    settings["animation"].setString("run");
    settings["speed"].setFloat(3.0f);
    TestSupport::CapturedOutput output;
    compiler->compileObjects(std::string_view{"holder"}, true);
    EXPECT_EQ(output.warnings(), "Animation not compiled yet.\n");
    // The component is reused and not replaced, which also keeps `id` valid for the checks that
    // follow.
    EXPECT_EQ(component(), id);
    EXPECT_EQ(manager().animation(id), walk);
    EXPECT_EQ(manager().speed(id), 3.0f);
    /* The player was reset all the same */
    EXPECT_EQ(manager().player(id).animation(), nullptr);
}

TEST_F(AssetCompilerAnimationComponents, RetargetingMatchesJointsByObjectName) {
    // Expected targets are written as object keys, since ids exist only after the compile; an
    // empty key stands for a track without a joint. In the second case "other" is named Root like
    // the skeleton's "root", which is found although the skin lists just jhip and jknee.
    const struct {
        const char* name;
        const char* targets;
        std::vector<std::string> expected;
        const char* warning;
    } cases[]{
        /* Three tracks of one object make one joint track: the next object is not shifted */
        {"one object listed thrice", R"(["hip", "hip", "hip", "knee"])", {"jhip", "jknee"}, ""},
        {"named like a joint's parent", R"(["other", "hip"])", {"root", "jhip"}, ""},
        {"no joint of that name", R"(["tail", "knee"])", {"", "jknee"},
            "While retargeting animation, could not find a match for joint tail\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        loadProject(c.targets, R"({"animation": "walk", "retarget": true, "skin": "rig"})");
        TestSupport::CapturedOutput output;
        compile();
        EXPECT_TRUE(manager().isRetarget(component()));
        std::vector<Id> expected;
        // Has to follow compile(), which gives the objects the ids looked up here.
        for(const std::string& key: c.expected) expected.push_back(key.empty() ? NoTarget : object(key));
        EXPECT_EQ(playedTargets(), expected);
        EXPECT_THAT(output.warnings(), testing::HasSubstr(c.warning));
        /* The compiled animation keeps its own objects */
        const auto own = sceneData()._animations[compiler->animationInstance("walk")].targets();
        // Both lists have one entry per target object. With hip listed three times and knee once,
        // the compiled animation has 2 targets as well, and not 4.
        EXPECT_EQ(own.size(), expected.size());
    }
}

TEST_F(AssetCompilerAnimationComponents, RetargetWithoutSkinTargetsTheOwnObject) {
    loadProject(R"(["hip", "knee"])", R"({"animation": "walk", "retarget": true, "skin": null})");
    TestSupport::CapturedOutput output;
    compile();
    // With no skin to search, both tracks end up on the object that carries the component.
    EXPECT_EQ(playedTargets(), (std::vector<Id>{object("holder"), object("holder")}));
    const std::string warning = "No skin selected on animation with retarget enabled, this may produce an invalid animation\n";
    const std::string warnings = output.warnings();
    ASSERT_NE(warnings.find(warning), std::string::npos);
    // The second search starts one character after the first hit, so it finds nothing only if the
    // warning was given once, and not once per track.
    EXPECT_EQ(warnings.find(warning, warnings.find(warning) + 1), std::string::npos);
}

TEST_F(AssetCompilerAnimationComponents, StoppingAPreviewOrSwitchingOffRestoresTheTargets) {
    // `changePreview` picks the setting that is recompiled, "preview" or "active", and `value` is
    // what it becomes. The target is restored only when that setting goes from true to false: a
    // preview that was off and stays off leaves the object where it is.
    const struct {
        const char* name;
        bool preview, active;
        bool changePreview;
        bool value;
        bool restored;
    } cases[]{
        {"preview stops on a playing component", true, true, true, false, true},
        {"preview stays off", false, true, true, false, false},
        {"active component switched off", false, true, false, false, true},
        {"inactive component stays off", false, false, false, false, false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        loadProject(R"(["hip", "knee"])", std::string{R"({"animation": "walk", "preview": )"} +
            (c.preview ? "true" : "false") + "}", c.active ? "true" : "false");
        compile();
        EXPECT_EQ(manager().isPlaying(component()), c.preview);

        /* Where playing the animation would have left the object */
        graph().localTransformation(object("hip")) = DualQuaternion::translation(Vector3{9.0f});
        // Both helpers compile holder and not hip, so hip can return to its place only through the
        // component's own restore.
        if(c.changePreview) recompileHolder("preview", c.value);
        else recompileHolderActive(c.value);
        // [1, 0, 0] is hip's translation in the project. Otherwise the [9, 9, 9] written above has
        // to be still there.
        const Vector3 expected = c.restored ? Vector3{1.0f, 0.0f, 0.0f} : Vector3{9.0f};
        EXPECT_EQ(graph().localTransformation(object("hip")).translation(), expected);
        EXPECT_FALSE(manager().isPlaying(component()));
    }
}

TEST_F(AssetCompilerAnimationComponents, CompileAllBindsAnimationsBeforeComponents) {
    loadProject(R"(["hip", "knee"])", R"({"animation": "walk", "preview": true})");
    TestSupport::CapturedOutput output;
    // Runs the compiler's own order instead of the fixture's compile().
    EXPECT_TRUE(compiler->compileAll());
    EXPECT_THAT(output.warnings(), testing::Not(testing::HasSubstr("Animation not compiled yet.")));
    // This one would appear if the animations were compiled before the objects they name.
    EXPECT_THAT(output.warnings(), testing::Not(testing::HasSubstr("missing animation target")));

    const std::uint16_t walk = compiler->animationInstance("walk");
    ASSERT_NE(walk, 0);
    const auto targets = sceneData()._animations[walk].targets();
    EXPECT_EQ(std::vector<Id>(targets.begin(), targets.end()), (std::vector<Id>{object("hip"), object("knee")}));
    EXPECT_EQ(manager().animation(component()), walk);
    EXPECT_EQ(playedTargets(), (std::vector<Id>{object("hip"), object("knee")}));
    EXPECT_TRUE(manager().isPlaying(component()));
}

TEST_F(AssetCompilerAnimationComponents, RestoringATargetThatGrowsTheSceneLeavesThePassSound) {
    // The view entry comes after the animation entry on purpose: it is the one still to be
    // compiled when the animation entry restores its target.
    load(R"({"objects": {"late": {"name": "Late"}, "holder": {"name": "Holder", "components": [
            {"type": "animation", "animation": {"animation": "walk", "preview": true}}, {"type": "view"}]}},
        "animations": {"walk": {"link": {"file": "scene.gltf", "name": "Walk"}, "targets": ["late"]}}})");
    compile();
    /* Filled up to its capacity */
    std::vector<std::string> fillers;
    // One record for each free slot, f0, f1 and so on, compiled together afterwards so that the
    // graph is exactly full.
    for(std::size_t i = 0, unused = graph().unusedCapacity(); i != unused; ++i) {
        fillers.push_back("f" + std::to_string(i));
        data.projectFile.sections().objects.addResource(fillers.back());
    }
    compiler->compileObjects(fillers, false);
    const std::size_t capacity = graph().capacity();
    ASSERT_EQ(graph().unusedCapacity(), 0);
    // Component 1 is the view. Its id is noted before the graph grows, to compare with at the end.
    const Id view = graph().components(object("holder"))[1];

    /* The target is deleted and its slot taken, so restoring it when the preview stops adds an
       object to a full graph in the middle of the holder's component pass */
    compiler->deleteObject("late");
    data.projectFile.sections().objects.addResource("extra");
    compiler->compileObjects(std::string_view{"extra"}, false);
    // Without a full graph the restore would fit in and the test would prove nothing.
    ASSERT_EQ(graph().unusedCapacity(), 0);

    recompileHolder("preview", false);
    EXPECT_NE(object("late"), Id{});
    // Shows that the growth took place during the recompile above.
    EXPECT_GT(graph().capacity(), capacity);
    /* The entry after the animation still found its component */
    const auto components = graph().components(object("holder"));
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[1], view);
    // A view that was not recognized would have been added a second time.
    EXPECT_EQ(scene().viewManager.size(), 1);
}
