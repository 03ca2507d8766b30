/*
 * Tests TextManager from its stored bytes up to the glyph meshes it builds. TextScene has one
 * active, fully styled text and one inactive, empty one; its tests cover the setters, text storage
 * growth, deletion, placement caching and appending between graphs. MeshFixture holds a single
 * text and compares meshData() byte for byte with what kitLayout() gets from the text kit for the
 * same settings. Managers are attached to a graph before components are added, and changed bits
 * are cleared where a test wants to see just its own marks.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/Math.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/TextManager.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "TestBytes.h"
#include "TestFonts.h"
#include "TestManagers.h"
#include "TestSupport.h"
#include "TextKit/Font.h"
#include "TextKit/TextLayout.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::Data::Test::copyOf;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Texts = TextManager<unsigned short>;
constexpr Id Root{0};
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Returns the indices of the set bits among the first count, so that a failed comparison prints
// which components differ and not raw words.
std::vector<unsigned> setBits(const BitSet& bits, std::size_t count) {
    std::vector<unsigned> out;
    for(std::size_t i = 0; i != count; ++i) if(bits[i]) out.push_back(unsigned(i));
    return out;
}

/* A curve-font blob of DejaVu Sans with outline glyphs, built once */
const std::vector<std::byte>& fontBlob() { return TextKit::Testing::dejaVuSansBlob("HWdeilor", 0.05f); }

// The header is the start of the blob, so the pointer is a view into storage that fontBlob()
// keeps. EXPECT is used because ASSERT cannot appear in a function that returns a value.
const TextKit::FontFileHeader* fontHeader() {
    EXPECT_FALSE(fontBlob().empty()) << "DejaVu Sans did not build";
    return reinterpret_cast<const TextKit::FontFileHeader*>(fontBlob().data());
}

/* A scene with two objects and a text manager of 2 slots, 1 group and 8 bytes of text storage:
   A's active text "Hi" with every style set, B's inactive empty one */
struct TextScene: ::testing::Test {
    // The manager is attached to the graph before the first addComponent(). Activating t0 and
    // leaving t1 inactive gives them the indices 0 and 1, which the tests below rely on.
    TextScene() {
        graph.setComponentManager(0, "text", &texts);
        t0 = texts.addComponent(a);
        texts.setText(t0, "Hi");
        texts.setFont(t0, 3);
        texts.setHorizontalAlignment(t0, TextHorizontalAlignment::Center);
        texts.setVerticalAlignment(t0, TextVerticalAlignment::Top);
        texts.setCharacterSpacing(t0, 0.5f);
        texts.setLineSpacing(t0, 1.5f);
        texts.setEffect(t0, TextEffect::Outline);
        texts.material(t0) = 9;
        texts.activate(t0);
        t1 = texts.addComponent(b);
    }

    // Declared first so that it is in place while the graph and the manager are constructed.
    Debug quiet{nullptr};
    Graph graph{8, 1, 8};
    // Initialised from graph, so both objects have to stay declared after it.
    Id a = graph.addObject(Root);
    Id b = graph.addObject(Root);
    Texts texts{2, 1, 8};
    Id t0, t1;
};

}

TEST_F(TextScene, StoredBytes) {
    // The 78 bytes are 12 of header, 12 of id, index and owner tables, 12 of groups, 34 of styles
    // and 8 of text. The group offsets 0 and 1 enclose the one active text. The alignment word
    // holds the vertical value times 8 plus the horizontal one, here 2*8 + 1 = 17. The second text
    // shows the defaults, among them a line spacing of 1.2.
    const std::string expected = Bytes{}
        .u32(78).u16(2).u16(1).u16(2).u16(0)    /* header: size, capacity, active, used */
        .u16(0).u16(1)                          /* id to index */
        .u16(0).u16(1)                          /* index to id */
        .u16(1).u16(2)                          /* owning objects */
        .u32(1).u16(0).u16(0).u16(0).u16(1)     /* group count, keys, offsets */
        .u32(2*8 + 1).u32(0)                    /* alignment: Top, Center */
        .f32(0.5f).f32(0.0f)                    /* character spacing */
        .f32(1.5f).f32(1.2f)                    /* line spacing */
        .u16(9).u16(0)                          /* material */
        .u16(3).u16(0)                          /* font */
        .u8(1).u8(0)                            /* effect */
        .field("Hi", 3).zeros(1).zeros(4)        /* texts by id, then unused storage */
        .str();
    EXPECT_EQ(bytesOf(texts.data()), expected);

    /* A loaded copy reads the same texts back and has every text marked changed */
    Texts loaded{copyOf(texts.data())};
    // Loading must not rewrite the data, for instance by applying defaults again.
    EXPECT_EQ(bytesOf(loaded.data()), expected);
    EXPECT_EQ(loaded.text(t0), "Hi");
    EXPECT_EQ(loaded.text(t1), "");
    // The size includes the terminating NUL, so "Hi" counts 3.
    EXPECT_EQ(loaded.textSize(t0), 3u);
    EXPECT_EQ(loaded.horizontalAlignment(t0), TextHorizontalAlignment::Center);
    EXPECT_EQ(loaded.verticalAlignment(t0), TextVerticalAlignment::Top);
    EXPECT_EQ(loaded.lineSpacing(t1), 1.2f);
    EXPECT_EQ(setBits(loaded.changedTexts(), 2), (std::vector<unsigned>{0, 1}));
}

TEST(TextManager, NewManagerHasEmptyTextsAndDefaultLineSpacing) {
    Texts texts{4, 1, 0};
    /* 17 bytes per slot plus one NUL per slot */
    using Grouped = GroupedComponentManager<unsigned short, 1>;
    // The 17 bytes are three 4-byte values, two 2-byte values and one single byte. Four slots take
    // 68, and the 4 NULs are there although no text storage was asked for.
    EXPECT_EQ(texts.data().size(), ComponentManager<unsigned short>::dataSize(4) + Grouped::dataSize(4, 1) + 68 + 4);
    EXPECT_EQ(Texts::dataSize(4, 0), 72u);
    // The requested text storage is not added to the NULs but has them as its minimum: 10 bytes
    // give 68 + 10 = 78, while 0 bytes still give 68 + 4 = 72.
    EXPECT_EQ(Texts::dataSize(4, 10), 78u);
    ASSERT_EQ(texts.texts().size(), 4u);
    // No component has been added yet, so this reads unused slots, which already need a valid
    // empty string and the default spacing.
    for(unsigned short i = 0; i != 4; ++i) {
        EXPECT_EQ(texts.text(Id(i)), "");
        EXPECT_EQ(texts.lineSpacing(i), 1.2f);
    }
    // Unlike a loaded manager, a new one starts with no text marked.
    EXPECT_EQ(setBits(texts.changedTexts(), 4), std::vector<unsigned>{});
}

TEST_F(TextScene, SettersMarkOnlyRealChanges) {
    // The fixture's own setter calls left marks, which would hide what is checked here.
    texts.changedTexts().setAll(false);
    texts.setText(t0, "Hi");
    texts.setFont(t0, 3);
    texts.setCharacterSpacing(t0, 0.5f);
    texts.setLineSpacing(t0, 1.5f);
    texts.setEffect(t0, TextEffect::Outline);
    texts.setHorizontalAlignment(t0, TextHorizontalAlignment::Center);
    EXPECT_EQ(setBits(texts.changedTexts(), 2), std::vector<unsigned>{});

    /* Each setter marks its component */
    struct Case { const char* name; void(*set)(Texts&, Id); };
    // The cases run in order on the same component and nothing is restored between them, so a case
    // must pass a value that differs from what the fixture or an earlier case left. The last one
    // clears the bits between its two calls, so the mark can come just from setting NaN over NaN.
    const Case cases[]{
        {"text", [](Texts& t, Id id) { t.setText(id, "Ho"); }},
        {"font", [](Texts& t, Id id) { t.setFont(id, 4); }},
        {"horizontal", [](Texts& t, Id id) { t.setHorizontalAlignment(id, TextHorizontalAlignment::Right); }},
        {"vertical", [](Texts& t, Id id) { t.setVerticalAlignment(id, TextVerticalAlignment::Bottom); }},
        {"character spacing", [](Texts& t, Id id) { t.setCharacterSpacing(id, 0.25f); }},
        {"line spacing", [](Texts& t, Id id) { t.setLineSpacing(id, 2.0f); }},
        {"effect", [](Texts& t, Id id) { t.setEffect(id, TextEffect::None); }},
        /* A value that is not a number is never equal */
        {"not a number", [](Texts& t, Id id) { t.setCharacterSpacing(id, NaN); t.changedTexts().setAll(false); t.setCharacterSpacing(id, NaN); }},
    };
    for(const Case& c: cases) {
        texts.changedTexts().setAll(false);
        c.set(texts, t0);
        // The expected 0 is the index of t0; the untouched t1 at index 1 must stay unmarked.
        EXPECT_EQ(setBits(texts.changedTexts(), 2), std::vector<unsigned>{0}) << c.name;
    }
}

TEST_F(TextScene, AlignmentWordKeepsTheOtherHalf) {
    texts.setVerticalAlignment(t1, TextVerticalAlignment::Bottom);
    texts.setHorizontalAlignment(t1, TextHorizontalAlignment::Right);
    // Bottom is 3 and Right is 2, so the word is 3*8 + 2 = 26. Changing to Middle, which is 1,
    // replaces the upper part and gives 1*8 + 2 = 10.
    EXPECT_EQ(texts.alignment(texts.toIndex(t1)), 26u);
    texts.setVerticalAlignment(t1, TextVerticalAlignment::Middle);
    EXPECT_EQ(texts.alignment(texts.toIndex(t1)), 10u);
    EXPECT_EQ(texts.horizontalAlignment(t1), TextHorizontalAlignment::Right);
}

TEST_F(TextScene, SetTextGrowsStorageByWhatDoesNotFit) {
    const std::size_t size = texts.data().size();
    /* Storage: "Hi", "" and 4 free bytes; "Hello" needs 6 */
    texts.setText(t1, "Hello");
    // The storage grows by the whole 6 bytes of the new string, not by the one byte that is short:
    // "Hi" and "Hello" with their NULs need 9 of the 8 available, and the size becomes 14.
    EXPECT_EQ(texts.data().size(), size + 6);
    EXPECT_EQ(texts.texts().data().size(), 8u + 6);
    EXPECT_EQ(texts.text(t0), "Hi");
    EXPECT_EQ(texts.text(t1), "Hello");
    EXPECT_EQ(texts.textSize(t1), 6u);
    /* Styles moved with the buffer */
    EXPECT_EQ(texts.lineSpacing(t0), 1.5f);
    EXPECT_EQ(texts.font(t0), 3);

    /* A text that fits is stored in place, the later strings moving */
    texts.setText(t0, "");
    // The shorter text gives back 2 bytes inside the storage, but the buffer itself does not
    // shrink.
    EXPECT_EQ(texts.data().size(), size + 6);
    EXPECT_EQ(texts.text(t1), "Hello");
}

TEST_F(TextScene, GrowthKeepsTextsAndGivesNewSlotsDefaultSpacing) {
    /* Full: 32 more slots */
    CapturedOutput output;
    // Both slots are taken, so adding a component reallocates: 2 + 32 = 34 slots. The ids handed
    // out before stay valid across the move.
    const Id t2 = texts.addComponent(a);
    EXPECT_THAT(output.warnings(), ::testing::HasSubstr("On the fly allocation was required"));
    ASSERT_EQ(texts.capacity(), 34);
    const Id t4 = texts.addComponent(b);
    (void)t2;
    texts.setText(t4, "World");
    EXPECT_EQ(texts.texts().size(), 34u);
    EXPECT_EQ(texts.text(t0), "Hi");
    EXPECT_EQ(texts.text(t4), "World");
    EXPECT_EQ(texts.lineSpacing(t0), 1.5f);
    // Slot 33 is the last of the new ones and has no component, so the default must be written to
    // the added slots at growth and not when a component is added.
    EXPECT_EQ(texts.lineSpacing((unsigned short)33), 1.2f);
    EXPECT_EQ(texts.lineSpacing(t4), 1.2f);

    /* Explicit growth with too little text storage still holds the texts */
    texts.allocate(40, 2, std::size_t{0});
    EXPECT_EQ(texts.groupsCount(), 2);
    // Zero bytes were requested, yet the strings in use have to survive, so the request acts as a
    // lower limit.
    EXPECT_EQ(texts.text(t4), "World");
    EXPECT_EQ(texts.texts().size(), 40u);
    // Slots 34 to 39 come from this second growth and need the default as well.
    EXPECT_EQ(texts.lineSpacing((unsigned short)39), 1.2f);
}

TEST_F(TextScene, DeletingResetsLineSpacing) {
    graph.deleteComponent(a, 0, t0);
    // The last component, t1, takes index 0, and the freed id keeps a slot behind the live ones.
    EXPECT_EQ(texts.size(), 1);
    /* t0 was parked in slot 1 */
    EXPECT_EQ(texts.toIndex(t0), 1);
    // The deleted text had 1.5. Without the reset, the next component to take this slot would
    // start with that value instead of the default.
    EXPECT_EQ(texts.lineSpacing((unsigned short)1), 1.2f);
}

TEST_F(TextScene, UpdateCachesPlacementAndMaterials) {
    graph.localTransformation(a) = DualQuaternion::translation({1.0f, 2.0f, 3.0f});
    graph.localScaling(a) = {2.0f, 2.0f, 2.0f};
    graph.setDirty(a);
    // World values have to be computed before update(), which caches them for the active texts.
    graph.computeAbsoluteTransformations();
    texts.update(0.016);
    // Group 0 has one entry because t1 was not activated.
    ASSERT_EQ(texts.transformations(0).size(), 1u);
    EXPECT_EQ(texts.transformations(0)[0], graph.absoluteTransformation(a));
    // The material number travels in the fourth component next to the scaling, so 9 arrives as
    // 9.0.
    EXPECT_EQ(texts.scalingsData(0)[0], Vector4(2.0f, 2.0f, 2.0f, 9.0f));
    EXPECT_EQ(texts.scalingsData(0)[1], Vector4(0.0f));
    EXPECT_EQ(texts.materials(0)[0], 9);
    const Matrix4 matrix = texts.absoluteTransformationAsMatrix(t0);
    // Index 3 is the translation column of the column-major matrix, and column 0 is the x axis
    // stretched by the scaling 2.
    EXPECT_EQ(matrix[3], Vector4(1.0f, 2.0f, 3.0f, 1.0f));
    EXPECT_EQ(matrix[0], Vector4(2.0f, 0.0f, 0.0f, 0.0f));
}

/* Regrouping moves texts between indices; their changed bits must move with them */
TEST(TextManager, ChangedBitsFollowRegroupedTexts) {
    Debug quiet{nullptr};
    Graph graph{8, 1, 8};
    Texts texts{4, 2, 16};
    graph.setComponentManager(0, "text", &texts);
    const Id object = graph.addObject(Root);
    const Id t0 = texts.addComponent(object);
    const Id t1 = texts.addComponent(object);
    const Id t2 = texts.addComponent(object);
    texts.setGroup(t1, 1);
    texts.setGroup(t2, 1);
    // Active texts are ordered by group, so t0 in group 0 comes first and the two of group 1
    // follow at indices 1 and 2.
    for(Id id: {t0, t1, t2}) texts.activate(id);
    EXPECT_EQ(texts.toIndex(t1), 1);
    EXPECT_EQ(texts.toIndex(t2), 2);

    // Cleared after grouping and activation, so that the one mark set next belongs to t1 at index
    // 1.
    texts.changedTexts().setAll(false);
    texts.setText(t1, "changed");
    /* t2 moves to the end of group 0, in front of t1 */
    texts.setGroup(t2, 0);
    EXPECT_EQ(texts.toIndex(t2), 1);
    EXPECT_EQ(texts.toIndex(t1), 2);
    // The bit went with t1 from index 1 to 2. Had it stayed at 1, it would now name t2, whose text
    // did not change.
    EXPECT_EQ(setBits(texts.changedTexts(), 4), std::vector<unsigned>{2});
}

/* Appending keeps each text's style and content */
TEST_F(TextScene, AppendKeepsStylesAndTexts) {
    texts.setText(t1, "Wor");
    texts.activate(t1);

    Graph target{8, 1, 8};
    /* Full: the append grows it */
    Texts targetTexts{1, 1, 4};
    // Both graphs have their text manager at position 0, the same place in source and target.
    target.setComponentManager(0, "text", &targetTexts);
    const Id existing = targetTexts.addComponent(target.addObject(Root));
    // Three characters and the NUL fill the 4 bytes of storage, so the append has to enlarge the
    // text storage as well as the slots.
    targetTexts.setText(existing, "old");
    targetTexts.activate(existing);

    target.append(graph);
    ASSERT_EQ(targetTexts.size(), 3);
    EXPECT_EQ(targetTexts.text(existing), "old");
    /* The copy of t0 is the one with font 3 */
    Id copyOfT0{}, copyOfT1{};
    // The test does not assume which ids or indices the copies get; it skips the text that was
    // there before and tells the other two apart by font.
    for(unsigned short i = 0; i != 3; ++i) {
        const Id id = targetTexts.toId(i);
        if(id == existing) continue;
        (targetTexts.font(i) == 3 ? copyOfT0 : copyOfT1) = id;
    }
    EXPECT_EQ(targetTexts.text(copyOfT0), "Hi");
    EXPECT_EQ(targetTexts.horizontalAlignment(copyOfT0), TextHorizontalAlignment::Center);
    EXPECT_EQ(targetTexts.verticalAlignment(copyOfT0), TextVerticalAlignment::Top);
    EXPECT_EQ(targetTexts.characterSpacing(copyOfT0), 0.5f);
    EXPECT_EQ(targetTexts.lineSpacing(copyOfT0), 1.5f);
    EXPECT_EQ(targetTexts.effect(copyOfT0), TextEffect::Outline);
    EXPECT_EQ(targetTexts.material(copyOfT0), 9);
    EXPECT_EQ(targetTexts.text(copyOfT1), "Wor");
    EXPECT_EQ(targetTexts.lineSpacing(copyOfT1), 1.2f);
    // The existing text and both copies are active, as t1 was activated in the source before the
    // append.
    EXPECT_EQ(targetTexts.numActiveComponents(), 3);
    EXPECT_EQ(setBits(targetTexts.changedTexts(), 3), (std::vector<unsigned>{0, 1, 2}));
}

TEST_F(TextScene, AppendIntoEnoughSlotsGrowsTextStorage) {
    texts.setText(t1, "a longer text");
    Graph target{8, 1, 8};
    /* Room for three components but only three NULs of text */
    Texts targetTexts{3, 1, 0};
    target.setComponentManager(0, "text", &targetTexts);
    target.append(graph);
    ASSERT_EQ(targetTexts.size(), 2);
    // The slots suffice, so the capacity stays 3 and just the text storage grows: the two strings
    // need 3 + 14 = 17 bytes.
    EXPECT_EQ(targetTexts.capacity(), 3);
    std::vector<std::string> appended;
    for(unsigned short i = 0; i != 2; ++i) appended.emplace_back(targetTexts.text(i));
    // Compared without order, because the position of the appended texts is not part of what is
    // tested.
    EXPECT_THAT(appended, ::testing::UnorderedElementsAre("Hi", "a longer text"));
}

/* The glyph mesh: the text kit's layout with the component's settings */

namespace {

// Vertices and indices are kept as raw bytes so that they can be compared with the mesh buffers as
// strings.
struct KitMesh {
    std::vector<char> vertices;
    std::vector<char> indices;
    std::uint32_t vertexCount = 0;
};

/* What the kit builds for a text with the settings the manager passes */
KitMesh kitLayout(std::string_view text, TextKit::HorizontalAlignment alignment, TextKit::TextEffectType effect,
                  float tracking, float leading, float y) {
    // Dereferenced without a check, so the blob has to open; fontHeader() reports an empty one.
    const TextKit::Font font = *TextKit::Font::open(fontHeader());
    TextKit::LayoutData layout = TextKit::defaultLayoutData();
    // A size of 1 makes one em one unit, which baseline() and the pen calculation below depend on.
    layout.fontSize = 1.0f;
    layout.tracking = tracking;
    layout.leading = leading;
    layout.alignment = alignment;
    layout.effectType = effect;
    layout.geometryType = TextKit::GeometryType::Polygon;
    // The effect colour is white with alpha 0, so outline vertices can be told from text vertices
    // by their alpha.
    const std::uint8_t white[]{255, 255, 255, 255}, clear[]{255, 255, 255, 0};
    std::memcpy(layout.textColor, white, 4);
    std::memcpy(layout.effectColor, clear, 4);
    // Lines must break at code point 10, the line feed, and may break at code point 32, the space.
    const char32_t hard[]{10}, soft[]{32};
    const TextKit::CompiledText compiled = TextKit::compileString(font, layout, text);
    const std::vector<TextKit::TextLine> lines = TextKit::breakMultiLineText(compiled, 0.0f, hard, soft);
    // Counting comes first because the build writes into buffers of fixed size that the caller
    // provides.
    const TextKit::GeometryCount count = TextKit::countMultiLineText(font, layout, compiled, lines);
    KitMesh mesh;
    mesh.vertices.resize(count.vertexCount*TextKit::GlyphVertexSize);
    // A triangle has three 16-bit indices, hence 6 bytes.
    mesh.indices.resize(count.triangleCount*6);
    const TextKit::GeometryCount built = TextKit::buildMultiLineText(font, layout, compiled, lines, 0.0f, y,
        {reinterpret_cast<std::byte*>(mesh.vertices.data()), mesh.vertices.size()},
        {reinterpret_cast<std::uint16_t*>(mesh.indices.data()), count.triangleCount*3u});
    // Taken from the build and not from the count, so it is the number of vertices really written.
    mesh.vertexCount = built.vertexCount;
    return mesh;
}

// Copies the vertex out of the raw byte buffer instead of casting a pointer into it. The index
// must be below the mesh's vertex count.
TextKit::GlyphVertex vertex(const LumaraEngine::MeshData& mesh, std::size_t i) {
    TextKit::GlyphVertex v;
    std::memcpy(&v, mesh.vertexData().data() + i*sizeof(v), sizeof(v));
    return v;
}

/* The baseline a vertex's glyph sits on */
float baseline(const LumaraEngine::MeshData& mesh, std::size_t i) {
    // At font size 1 a vertex lies at the glyph's origin plus its em coordinate, so subtracting
    // gives the origin back: y = 2.2 with an em y of 0.7 means a baseline at 1.5.
    const TextKit::GlyphVertex v = vertex(mesh, i);
    return v.position[1] - v.emCoord[1];
}

// Measured in ems, which equal mesh units at font size 1.
float capHeight() { return *TextKit::Font::open(fontHeader())->keyData(TextKit::KeyCapHeight); }

// The text is left empty and inactive; building a mesh does not need an active component.
struct MeshFixture: ::testing::Test {
    MeshFixture() {
        graph.setComponentManager(0, "text", &texts);
        text = texts.addComponent(graph.addObject(Root));
    }
    Debug quiet{nullptr};
    Graph graph{4, 1, 4};
    Texts texts{2, 1, 64};
    Id text;
};

}

TEST_F(MeshFixture, MeshIsTheKitLayoutInTheGlyphVertexLayout) {
    texts.setText(text, "Hello\nWorld");
    texts.setHorizontalAlignment(text, TextHorizontalAlignment::Right);
    texts.setCharacterSpacing(text, 0.1f);
    texts.setLineSpacing(text, 1.5f);
    const LumaraEngine::MeshData mesh = texts.meshData(text, fontHeader());

    EXPECT_EQ(mesh.primitive(), MeshPrimitive::Triangles);
    EXPECT_EQ(mesh.indexType(), MeshIndexType::UnsignedShort);
    /* Ten drawn glyphs, each a convex polygon of at most eight corners */
    EXPECT_GE(mesh.vertexCount(), 40u);
    EXPECT_LE(mesh.vertexCount(), 80u);
    const std::vector<MeshAttributeData> layout = getLayout(MeshDataFlag::Slug, mesh.vertexCount());
    // The attributes must match the engine's own layout for this flag, as the vertex bytes are
    // copied in the kit's format with its 68-byte stride.
    ASSERT_EQ(mesh.attributeCount(), layout.size());
    for(std::uint32_t i = 0; i != mesh.attributeCount(); ++i) {
        EXPECT_EQ(mesh.attributeData(i), layout[i]) << i;
        EXPECT_EQ(mesh.attributeStride(i), 68);
    }

    // The vertical alignment is left at its default, which places the first baseline at y = 0.
    const KitMesh expected = kitLayout("Hello\nWorld", TextKit::HorizontalAlignment::Right,
        TextKit::TextEffectType::None, 0.1f, 1.5f, 0.0f);
    EXPECT_EQ(std::string(mesh.vertexData().begin(), mesh.vertexData().end()),
        std::string(expected.vertices.begin(), expected.vertices.end()));
    EXPECT_EQ(std::string(mesh.indexData().begin(), mesh.indexData().end()),
        std::string(expected.indices.begin(), expected.indices.end()));
    EXPECT_EQ(mesh.vertexCount(), expected.vertexCount);
    EXPECT_EQ(vertex(mesh, 0).color[3], 255);
}

TEST_F(MeshFixture, HorizontalAlignmentPicksTheKitAlignment) {
    texts.setText(text, "Hello");
    const struct {
        TextHorizontalAlignment alignment;
        TextKit::HorizontalAlignment kit;
    } cases[]{
        {TextHorizontalAlignment::Left, TextKit::HorizontalAlignment::Left},
        {TextHorizontalAlignment::Center, TextKit::HorizontalAlignment::Center},
        {TextHorizontalAlignment::Right, TextKit::HorizontalAlignment::Right},
    };
    // Compared from the second case on, so the order of the cases matters: for a line of width w
    // the pen goes from 0 to -w/2 to -w.
    float previousFirstPen = 1.0f;
    for(const auto& c: cases) {
        texts.setHorizontalAlignment(text, c.alignment);
        const LumaraEngine::MeshData mesh = texts.meshData(text, fontHeader());
        const KitMesh expected = kitLayout("Hello", c.kit, TextKit::TextEffectType::None, 0.0f, 1.2f, 0.0f);
        EXPECT_EQ(std::string(mesh.vertexData().begin(), mesh.vertexData().end()),
            std::string(expected.vertices.begin(), expected.vertices.end())) << unsigned(c.alignment);
        /* Left starts at the origin, centred and right-aligned lines further left */
        const TextKit::GlyphVertex first = vertex(mesh, 0);
        // The x position less the em x is where the first glyph's pen stood, the same relation
        // baseline() uses for y.
        const float pen = first.position[0] - first.emCoord[0];
        if(c.alignment == TextHorizontalAlignment::Left) EXPECT_NEAR(pen, 0.0f, 1e-5f);
        else EXPECT_LT(pen, previousFirstPen);
        previousFirstPen = pen;
    }
}

TEST_F(MeshFixture, VerticalAlignmentPlacesTheBlockOnTheOrigin) {
    texts.setText(text, "HH\nHH");
    texts.setLineSpacing(text, 1.5f);
    const float h = capHeight();
    ASSERT_GT(h, 0.0f);
    /* y is up and the second line lies one line advance (1.5) below the first */
    const struct {
        TextVerticalAlignment alignment;
        float firstBaseline;
    } cases[]{
        /* The first baseline on the origin */
        {TextVerticalAlignment::Line, 0.0f},
        /* The first line's cap height on the origin */
        {TextVerticalAlignment::Top, -h},
        /* Halfway between the cap height of the first line and the last baseline */
        {TextVerticalAlignment::Middle, (1.5f - h)*0.5f},
        /* The last baseline on the origin: the first lies one advance above */
        {TextVerticalAlignment::Bottom, 1.5f},
    };
    for(const auto& c: cases) {
        texts.setVerticalAlignment(text, c.alignment);
        const LumaraEngine::MeshData mesh = texts.meshData(text, fontHeader());
        ASSERT_GT(mesh.vertexCount(), 0u);
        EXPECT_NEAR(baseline(mesh, 0), c.firstBaseline, 1e-4f) << unsigned(c.alignment);
        // The last vertex belongs to the second line, so its baseline shows the line advance as
        // well.
        EXPECT_NEAR(baseline(mesh, mesh.vertexCount() - 1), c.firstBaseline - 1.5f, 1e-4f) << unsigned(c.alignment);
        // The tolerance above does not apply here: the bytes are equal just when the manager
        // arrives at exactly the same starting y.
        const KitMesh expected = kitLayout("HH\nHH", TextKit::HorizontalAlignment::Left,
            TextKit::TextEffectType::None, 0.0f, 1.5f, c.firstBaseline);
        EXPECT_EQ(std::string(mesh.vertexData().begin(), mesh.vertexData().end()),
            std::string(expected.vertices.begin(), expected.vertices.end())) << unsigned(c.alignment);
    }
}

TEST_F(MeshFixture, OutlineEffectDrawsOutlinesFirstInTheEffectColor) {
    texts.setText(text, "Hi");
    const std::uint32_t plain = texts.meshData(text, fontHeader()).vertexCount();
    texts.setEffect(text, TextEffect::Outline);
    const LumaraEngine::MeshData mesh = texts.meshData(text, fontHeader());
    // Outlining draws the glyphs twice, so the first half of the vertices is the outline and the
    // text itself starts at index plain, on top of it.
    ASSERT_EQ(mesh.vertexCount(), 2*plain);
    EXPECT_EQ(vertex(mesh, 0).color[3], 0);
    EXPECT_EQ(vertex(mesh, 0).color[0], 255);
    EXPECT_EQ(vertex(mesh, plain).color[3], 255);
}

TEST_F(MeshFixture, EmptyTextAndBadBlob) {
    // The fixture sets no text, so this is the empty string: a valid mesh without vertices or
    // indices, and no error.
    const LumaraEngine::MeshData empty = texts.meshData(text, fontHeader());
    EXPECT_EQ(empty.vertexCount(), 0u);
    EXPECT_EQ(empty.indexCount(), 0u);

    // Works on a copy because the blob is shared by the other tests.
    std::vector<std::byte> broken(fontBlob());
    broken[0] = std::byte{0};
    CapturedOutput output;
    const LumaraEngine::MeshData none = texts.meshData(text, reinterpret_cast<const TextKit::FontFileHeader*>(broken.data()));
    // A font that does not open is reported and gives an empty mesh; it does not abort like the
    // bad settings in the next test.
    EXPECT_EQ(none.vertexCount(), 0u);
    EXPECT_EQ(output.errors(), "TextManager::meshData(): the font blob of text 0 does not open\n");
}

TEST_F(MeshFixture, OutOfRangeSettingsAbort) {
    // The death checks run the statement in a child process, so the fixture carries on here after
    // the expected abort.
    LUMARA_EXPECT_ASSERTION(texts.meshData(text, nullptr), "header", "TextManager.cpp");
    // One past the last valid value. The setter stores it as it is, and the range check happens
    // when the mesh is built.
    texts.setHorizontalAlignment(text, TextHorizontalAlignment(3));
    LUMARA_EXPECT_ASSERTION(texts.meshData(text, fontHeader()),
        "size_t(horizontalAlignment(index)) < Containers::arraySize(ToSlugAlignment)", "TextManager.cpp");
    // Restored before the next value is tried; otherwise the alignment check would abort first and
    // hide the one for the effect.
    texts.setHorizontalAlignment(text, TextHorizontalAlignment::Left);
    texts.setEffect(text, TextEffect(2));
    LUMARA_EXPECT_ASSERTION(texts.meshData(text, fontHeader()),
        "size_t(effect(index)) < Containers::arraySize(ToSlugEffect)", "TextManager.cpp");
    texts.setEffect(text, TextEffect::None);
    // Vertical alignment is not checked like the two settings above: a value past Bottom, which is
    // 3, ends in the unreachable branch and so gives a different message.
    texts.setVerticalAlignment(text, TextVerticalAlignment(4));
    LUMARA_EXPECT_ABORT(texts.meshData(text, fontHeader()), "Reached unreachable code");
}
