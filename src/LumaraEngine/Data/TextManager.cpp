/*
 * Stores text components as parallel arrays and turns single texts into meshes. The stored
 * attributes and the strings share one buffer, which doInit() divides into regions;
 * transformations, scalings and changed bits live outside it. Attributes are addressed by
 * component index, strings by id, so reordering components moves the attributes and leaves the
 * strings alone. Anything that grows the buffer has to be followed by finishGrowth(), which fills
 * the new slots once the old bytes are in place. The setters mark a text as changed only if its
 * value differs, and meshData() builds geometry from the current values.
 */
#include "LumaraEngine/Data/TextManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/ManagerStorage.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "LumaraEngine/Utils/MemoryPartition.h"
#include "TextKit/Font.h"
#include "TextKit/TextLayout.h"

namespace LumaraEngine::Data {

namespace {

// Indexed by the numeric value of the horizontal alignment, so the order here has to follow that
// enumeration. meshData() checks the value against the table's size before the lookup.
constexpr TextKit::HorizontalAlignment ToKitAlignment[]{
    TextKit::HorizontalAlignment::Left,
    TextKit::HorizontalAlignment::Center,
    TextKit::HorizontalAlignment::Right,
};

// Indexed by the numeric value of the text effect, under the same rule as the table above.
constexpr TextKit::TextEffectType ToKitEffect[]{
    TextKit::TextEffectType::None,
    TextKit::TextEffectType::Outline,
};

/* Line feeds end lines; spaces are where the kit may wrap (never, as no width is given) */
constexpr char32_t HardBreaks[]{10};
constexpr char32_t SoftBreaks[]{32};

/* Floats count as changed when they differ or either is not a number */
bool sameFloat(float a, float b) { return a == b && !std::isnan(a) && !std::isnan(b); }

}

// The string area gets at least one byte per slot, since even an empty text takes a NUL: capacity
// 10 with 4 text bytes reserves 10 bytes for strings.
template<class IndexType> std::size_t TextManager<IndexType>::dataSize(IndexType capacity, std::size_t textBytes) {
    return ComponentBytes*capacity + std::max<std::size_t>(capacity, textBytes);
}

template<class IndexType> TextManager<IndexType>::TextManager(IndexType capacity, IndexType groups, std::size_t textBytes):
    Grouped{dataSize(capacity, textBytes), capacity, groups}
{
    this->init();
    // The slots of a new buffer are filled like those of a growth, with empty strings and the
    // default line spacing.
    finishGrowth();
}

template<class IndexType> TextManager<IndexType>::TextManager(Array<char>&& data): Grouped{std::move(data)} {
    this->init();
    /* Stored line spacings stay as they are */
    _completedCapacity = Base::header().capacity;
    // A loaded text counts as changed, so that it gets built although no setter was called for it.
    _changedTexts.setAll(true);
}

template<class IndexType> void TextManager<IndexType>::doInit() {
    Grouped::doInit();
    const std::size_t capacity = Base::header().capacity;
    const std::span<char> bytes = this->_data.span();
    Utils::MemoryPartition& partition = this->_partition;
    // The base class has already added its own regions, so this class's regions are addressed
    // relative to their count.
    const std::size_t first = partition.usedRegionCount();
    // Seven regions: the six arrays below and the string storage that takes the rest of the
    // buffer. Their order is the layout of stored data, and the region numbers used below have to
    // match it. The elements go from wide to narrow, 4 + 4 + 4 + 2 + 2 + 1 = 17 bytes per slot.
    partition.reserveRegions(7)
        .template addRegion<std::uint32_t>(capacity, true)
        .template addRegion<float>(capacity, true)
        .template addRegion<float>(capacity, true)
        .template addRegion<std::uint16_t>(capacity, false)
        .template addRegion<std::uint16_t>(capacity, false)
        .template addRegion<std::uint8_t>(capacity, false);
    _alignments = partition.region<std::uint32_t>(first, bytes, true);
    _characterSpacings = partition.region<float>(first + 1, bytes, true);
    _lineSpacings = partition.region<float>(first + 2, bytes, true);
    _materials = partition.region<std::uint16_t>(first + 3, bytes, false);
    _fonts = partition.region<std::uint16_t>(first + 4, bytes, false);
    _effects = partition.region<std::uint8_t>(first + 5, bytes, false);

    const std::span<char> storage = partition.addFinalRegion(bytes, false);
    /* After a growth the bytes have not moved yet: keep the offsets, the strings arrive there */
    if(_textsViewed) _texts.repoint(storage);
    else {
        // Only the first call builds the view from the bytes, which already hold their contents or
        // are still to be filled by finishGrowth().
        _texts = RegionStringArrayView{storage, capacity};
        _textsViewed = true;
    }

    growPlacementCache(_transformations, _scalingBlock, capacity);
    // This is a view into the scaling block, so it is taken again after the block may have grown.
    _scalings = scalingView(_scalingBlock, capacity);
    if(_changedTexts.size() < capacity) _changedTexts.resize(capacity);
}

// Runs after the buffer's bytes have moved, because it writes into the new slots. With 4 completed
// slots and a capacity of 8, slots 4 to 7 get the default line spacing and the string count rises
// to 8. Calling it again without a growth changes nothing, so callers need not know whether one
// took place.
template<class IndexType> void TextManager<IndexType>::finishGrowth() {
    const IndexType capacity = Base::header().capacity;
    _texts.growTo(capacity);
    for(std::size_t i = _completedCapacity; i < capacity; ++i) _lineSpacings[i] = DefaultLineSpacing;
    _completedCapacity = std::max(_completedCapacity, capacity);
}

template<class IndexType> void TextManager<IndexType>::setText(Id id, std::string_view text) {
    // An equal text returns before the changed bit is set, which spares a rebuild. doAppend() has
    // to allow for this.
    if(_texts.get(std::uint16_t(id)) == text) return;
    if(!_texts.canFit(text)) {
        const std::size_t capacity = Base::header().capacity;
        // Capacity and group count stay the same; only the string area grows, by the new text and
        // its NUL. With 100 bytes of storage and a text of 9 characters it becomes 110, unless the
        // capacity is larger.
        Grouped::allocate(ComponentBytes*capacity + std::max(capacity, storageSize() + text.size() + 1),
            IndexType(capacity), this->groupsCount());
        finishGrowth();
    }
    _texts.set(std::uint16_t(id), text);
    // The changed bits are kept by component index, unlike the strings, so the id is converted.
    markChanged(this->toIndex(id));
}

template<class IndexType> void TextManager<IndexType>::setFont(IndexType index, std::uint16_t font) {
    if(_fonts[index] == font) return;
    _fonts[index] = font;
    markChanged(index);
}

template<class IndexType> void TextManager<IndexType>::setHorizontalAlignment(IndexType index, TextHorizontalAlignment alignment) {
    // One word holds both alignments: the horizontal one in the low three bits, the vertical one
    // above them. Word 17 is vertical 2 and horizontal 1; setting horizontal 2 makes it 18.
    const std::uint32_t word = (_alignments[index] & ~std::uint32_t(7)) | std::uint32_t(alignment);
    if(_alignments[index] == word) return;
    _alignments[index] = word;
    markChanged(index);
}

template<class IndexType> void TextManager<IndexType>::setVerticalAlignment(IndexType index, TextVerticalAlignment alignment) {
    // Multiplying by 8 places the value above the three horizontal bits, which are carried over
    // from the old word.
    const std::uint32_t word = std::uint32_t(alignment)*8 + (_alignments[index] & 7);
    if(_alignments[index] == word) return;
    _alignments[index] = word;
    markChanged(index);
}

template<class IndexType> void TextManager<IndexType>::setCharacterSpacing(IndexType index, float spacing) {
    if(sameFloat(_characterSpacings[index], spacing)) return;
    _characterSpacings[index] = spacing;
    markChanged(index);
}

template<class IndexType> void TextManager<IndexType>::setLineSpacing(IndexType index, float spacing) {
    if(sameFloat(_lineSpacings[index], spacing)) return;
    _lineSpacings[index] = spacing;
    markChanged(index);
}

template<class IndexType> void TextManager<IndexType>::setEffect(IndexType index, TextEffect effect) {
    if(_effects[index] == std::uint8_t(effect)) return;
    _effects[index] = std::uint8_t(effect);
    markChanged(index);
}

template<class IndexType> std::span<DualQuaternion> TextManager<IndexType>::transformations(IndexType group) {
    // A group's components lie next to each other, so one contiguous range covers them.
    return std::span<DualQuaternion>{_transformations}.subspan(this->groupStart(group), this->groupSize(group));
}

template<class IndexType> StridedArrayView<Vector3> TextManager<IndexType>::scalings(IndexType group) {
    return _scalings.slice(this->groupStart(group), this->groupEnd(group));
}

template<class IndexType> std::span<Vector4> TextManager<IndexType>::scalingsData(IndexType group) {
    // The block has two vectors per component, so both offset and length double: a group of 2
    // starting at component 3 covers vectors 6 to 9.
    return std::span<Vector4>{_scalingBlock}.subspan(2*std::size_t(this->groupStart(group)), 2*std::size_t(this->groupSize(group)));
}

template<class IndexType> std::span<std::uint16_t> TextManager<IndexType>::materials(IndexType group) {
    return _materials.subspan(this->groupStart(group), this->groupSize(group));
}

// Lays out one text with the given font and returns its triangles. The header must not be null.
// The work goes from compiling the string through line breaking and placing the first baseline to
// counting, and only then building, the geometry.
template<class IndexType>
LumaraEngine::MeshData TextManager<IndexType>::meshData(IndexType index, const TextKit::FontFileHeader* header) const {
    LUMARA_INTERNAL_ASSERT(header);
    // The three alignment bits can hold 0 to 7 but the table has three entries, so a value of 3 or
    // more stops here instead of reading past its end.
    if(!(std::size_t(horizontalAlignment(index)) < std::size(ToKitAlignment)))
        LUMARA_INTERNAL_ASSERT_FAILED("size_t(horizontalAlignment(index)) < Containers::arraySize(ToSlugAlignment)");
    if(!(std::size_t(effect(index)) < std::size(ToKitEffect)))
        LUMARA_INTERNAL_ASSERT_FAILED("size_t(effect(index)) < Containers::arraySize(ToSlugEffect)");

    TextKit::LayoutData layout = TextKit::defaultLayoutData();
    // At size 1 the geometry is in units of the font size, and the line advance below equals the
    // line spacing.
    layout.fontSize = 1.0f;
    layout.tracking = characterSpacing(index);
    layout.leading = lineSpacing(index);
    layout.alignment = ToKitAlignment[std::size_t(horizontalAlignment(index))];
    layout.effectType = ToKitEffect[std::size_t(effect(index))];
    layout.geometryType = TextKit::GeometryType::Polygon;
    const std::uint8_t textColor[]{255, 255, 255, 255};
    const std::uint8_t effectColor[]{255, 255, 255, 0};
    std::memcpy(layout.textColor, textColor, 4);
    std::memcpy(layout.effectColor, effectColor, 4);

    const std::optional<TextKit::Font> font = TextKit::Font::open(header);
    // A font that does not open is logged and gives a mesh without vertices or indices but with
    // the usual layout, so the caller still receives a well-formed mesh.
    if(!font) {
        Error{} << "TextManager::meshData(): the font blob of text" << index << "does not open";
        return LumaraEngine::MeshData{MeshPrimitive::Triangles, std::vector<char>{}, MeshIndexType::UnsignedShort,
            std::vector<char>{}, getLayout(MeshDataFlag::Slug, 0), 0};
    }

    const TextKit::CompiledText compiled = TextKit::compileString(*font, layout, text(index));
    const std::vector<TextKit::TextLine> lines = TextKit::breakMultiLineText(compiled, 0.0f, HardBreaks, SoftBreaks);

    /* The kit lays out with y up and every further line lower; the vertical alignment picks the
       first baseline so that the block sits as named on the object's origin */
    const std::optional<float> capHeight = font->keyData(TextKit::KeyCapHeight);
    // The cap height serves as the height of a line; a font without a positive one counts as one
    // font size high.
    const float height = (capHeight && *capHeight > 0.0f ? *capHeight : 1.0f)*layout.fontSize;
    const float advance = layout.fontSize*lineSpacing(index);
    // The number of steps from the first baseline to the last: 2 for three lines. No lines give 0,
    // where subtracting from the unsigned size would wrap around.
    const float k = float(lines.empty() ? 0 : lines.size() - 1);
    float y = 0.0f;
    // The block reaches from y + height down to y - advance*k. With height 0.7, advance 1.2 and
    // three lines, Middle gives y = 0.85 and a block from 1.55 to -1.55, Top gives -0.7 so that
    // the capitals end at 0, and Bottom gives 2.4 so that the last baseline is at 0.
    switch(verticalAlignment(index)) {
        case TextVerticalAlignment::Line: break;
        case TextVerticalAlignment::Middle: y -= (height - advance*k)*0.5f; break;
        case TextVerticalAlignment::Top: y -= height; break;
        case TextVerticalAlignment::Bottom: y += advance*k; break;
        default: LUMARA_ASSERT_UNREACHABLE("Reached unreachable code");
    }

    // Counting first sizes both buffers, as the builder writes into memory it is given. Each
    // triangle takes three 16-bit indices.
    const TextKit::GeometryCount counted = TextKit::countMultiLineText(*font, layout, compiled, lines);
    std::vector<char> vertexData(std::size_t(counted.vertexCount)*TextKit::GlyphVertexSize);
    std::vector<char> indexData(std::size_t(counted.triangleCount)*3*sizeof(std::uint16_t));
    const TextKit::GeometryCount built = TextKit::buildMultiLineText(*font, layout, compiled, lines, 0.0f, y,
        {reinterpret_cast<std::byte*>(vertexData.data()), vertexData.size()},
        {reinterpret_cast<std::uint16_t*>(indexData.data()), std::size_t(counted.triangleCount)*3});
    // The buffers are cut to what was actually built, so the mesh has no unused vertices or
    // indices at its end.
    vertexData.resize(std::size_t(built.vertexCount)*TextKit::GlyphVertexSize);
    indexData.resize(std::size_t(built.triangleCount)*3*sizeof(std::uint16_t));

    return LumaraEngine::MeshData{MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedShort,
        std::move(vertexData), getLayout(MeshDataFlag::Slug, built.vertexCount), built.vertexCount};
}

template<class IndexType> Matrix4 TextManager<IndexType>::absoluteTransformationAsMatrix(IndexType index) const {
    return placementMatrix(_transformations[index], _scalings[index]);
}

template<class IndexType> void TextManager<IndexType>::allocate(IndexType capacity) {
    // Signed, so that a requested capacity below the present one gives a negative difference
    // further down and not a huge unsigned one.
    const std::ptrdiff_t c = Base::header().capacity;
    const std::size_t used = usedStorage();
    // The string area never shrinks here. Beyond the bytes in use it keeps room for the larger of
    // the added slots, which need a NUL each, and the present capacity: growing from 8 to 12 slots
    // with 40 bytes used asks for 40 + max(4, 8) = 48.
    const std::size_t storage = std::max(storageSize(), used + std::size_t(std::max(std::ptrdiff_t(capacity) - c, c)));
    Grouped::allocate(ComponentBytes*capacity + std::max<std::size_t>(capacity, storage), capacity, this->groupsCount());
    finishGrowth();
}

template<class IndexType> void TextManager<IndexType>::allocate(IndexType capacity, IndexType groups, std::size_t textBytes) {
    /* Never less storage than the stored texts and the new slots' empty strings take */
    const std::size_t added = capacity > Base::header().capacity ? capacity - Base::header().capacity : 0;
    // With 30 bytes in use, a growth from 8 to 12 slots takes at least 34, even if the caller asks
    // for 10.
    const std::size_t storage = std::max(textBytes, usedStorage() + added);
    Grouped::allocate(dataSize(capacity, storage), capacity, groups);
    finishGrowth();
}

// Copies the absolute placement of the component's object out of the scene graph;
// absoluteTransformationAsMatrix() reads these copies, so it reflects the last update.
template<class IndexType> void TextManager<IndexType>::updateComponent(IndexType index) {
    const DynamicSceneGraph<IndexType>& graph = *this->sceneGraph();
    const IndexType object = graph.toIndex(this->object(index));
    _transformations[index] = graph.absoluteTransformation(object);
    _scalings[index] = graph.absoluteScaling(object);
}

template<class IndexType> void TextManager<IndexType>::postUpdate() {
    // Active components occupy the front of the arrays. The material id travels in the fourth
    // component of the first scaling vector, where a float holds any 16-bit id exactly.
    // materials() hands out writable ids, so the copy is renewed here.
    for(std::size_t i = 0; i != Base::header().numActiveComponents; ++i)
        _scalingBlock[2*i].w = float(_materials[i]);
}

// The other manager must be a TextManager of the same index type, as the cast is unchecked. Slots
// are counted by size and not by capacity: 3 and 2 components need 5. If this storage has 50 bytes
// and the other texts use 20, the string area gets 70.
template<class IndexType> std::size_t TextManager<IndexType>::calculateJointChildDataSize(const Base& other) const {
    const auto& texts = static_cast<const TextManager&>(other);
    const std::size_t n = std::size_t(this->size()) + other.size();
    /* This storage as it is plus every byte the other texts use */
    return Grouped::calculateJointChildDataSize(other) + ComponentBytes*n +
        std::max(n, storageSize() + texts.usedStorage());
}

template<class IndexType> IndexType TextManager<IndexType>::doActivate(IndexType index) {
    const IndexType activated = Grouped::doActivate(index);
    // The bit is set at the returned index, since activation may have moved the component.
    markChanged(activated);
    return activated;
}

// Exchanges the attributes kept by index. The strings are left out because they are stored by id.
template<class IndexType> void TextManager<IndexType>::doSwap(IndexType a, IndexType b) {
    Grouped::doSwap(a, b);
    std::swap(_transformations[a], _transformations[b]);
    std::swap(_scalingBlock[2*std::size_t(a)], _scalingBlock[2*std::size_t(b)]);
    std::swap(_materials[a], _materials[b]);
    std::swap(_fonts[a], _fonts[b]);
    std::swap(_alignments[a], _alignments[b]);
    std::swap(_characterSpacings[a], _characterSpacings[b]);
    std::swap(_lineSpacings[a], _lineSpacings[b]);
    std::swap(_effects[a], _effects[b]);
    // The bits go along with their components, or the wrong text would be rebuilt after the swap.
    const bool changed = _changedTexts[a];
    _changedTexts.set(a, _changedTexts[b]);
    _changedTexts.set(b, changed);
}

template<class IndexType> void TextManager<IndexType>::doMove(IndexType from, IndexType to) {
    moveElement(std::span<DualQuaternion>{_transformations}, from, to);
    // The last argument is the number of vectors per component.
    moveElement(std::span<Vector4>{_scalingBlock}, from, to, 2);
    moveElement(_materials, from, to);
    moveElement(_fonts, from, to);
    moveElement(_alignments, from, to);
    moveElement(_characterSpacings, from, to);
    moveElement(_lineSpacings, from, to);
    moveElement(_effects, from, to);
    /* The changed bits follow their texts, or a regrouped text would not be rebuilt */
    moveBit(_changedTexts, from, to);
}

template<class IndexType> void TextManager<IndexType>::doDelete(IndexType index) {
    Grouped::doDelete(index);
    // finishGrowth() sets the default only in slots that a growth adds, so a freed slot gets it
    // back here before it is used again.
    _lineSpacings[index] = DefaultLineSpacing;
}

template<class IndexType> void TextManager<IndexType>::doAppend(const Base& other) {
    /* The base append may have grown the buffer just now */
    finishGrowth();
    Grouped::doAppend(other);
    const auto& texts = static_cast<const TextManager&>(other);
    // The copies rely on the size still being the count from before the append, which puts the new
    // components right behind the existing ones. finishGrowth() had to run earlier, or a later
    // call would overwrite the copied line spacings with the default.
    const std::size_t start = Base::header().size;
    const std::size_t count = other.size();
    std::copy_n(texts._alignments.begin(), count, _alignments.begin() + start);
    std::copy_n(texts._characterSpacings.begin(), count, _characterSpacings.begin() + start);
    std::copy_n(texts._lineSpacings.begin(), count, _lineSpacings.begin() + start);
    std::copy_n(texts._materials.begin(), count, _materials.begin() + start);
    std::copy_n(texts._fonts.begin(), count, _fonts.begin() + start);
    std::copy_n(texts._effects.begin(), count, _effects.begin() + start);
    /* Texts are stored by id: each goes to the id its component got here */
    for(std::size_t j = 0; j != count; ++j) {
        // This may grow the buffer once more; the slots are already completed by then, so the
        // copied attributes keep their values.
        setText(this->toId(IndexType(start + j)), texts.text(IndexType(j)));
        // Needed besides setText(), which returns without marking when the text equals the one in
        // the slot, as an empty text does in a new slot.
        markChanged(IndexType(start + j));
    }
}

// The member templates are defined in this source file, so an index type has to be instantiated
// here before other sources can link against it.
template class TextManager<unsigned short>;

}
