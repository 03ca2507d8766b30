#pragma once
// `Data::TextManager`: the texts of a scene, registered as "text". Each component shows a string
// in a font with an alignment, spacing and effect; components are grouped by the pipeline of their
// material (one renderer batch per group). The renderer turns each changed text into a glyph mesh
// through `meshData`, which lays the text out with the text kit, and draws it at the world
// transformation the manager caches.
//
// Storage behind the grouped regions: `alignment` (u32: bits 0–2 horizontal, bits 3 and up
// vertical), `characterSpacing`, `lineSpacing` (32-bit floats), `material`, `font` (u16), `effect`
// (u8), 17 bytes per slot, then the text storage: the rest of the buffer, one NUL-terminated string
// per component id, in id order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "Base/MeshData.h"
#include "Base/StridedArrayView.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/GroupedComponentManager.h"
#include "LumaraEngine/Data/RegionStringArrayView.h"

namespace LumaraEngine::TextKit { struct FontFileHeader; }

namespace LumaraEngine::Data {

// Stored in bits 0–2 of a text's alignment word. Project key "alignment": "left", "center", "right".
enum class TextHorizontalAlignment: std::uint32_t {
    Left = 0,
    Center = 1,
    Right = 2,
};

// Stored in the bits from 3 up of a text's alignment word. Project key "justification": "line",
// "middle", "top", "bottom".
enum class TextVerticalAlignment: std::uint32_t {
    Line = 0,   // the first line's baseline at the object's origin
    Middle = 1, // the block from the first line's cap height to the last baseline centred on it
    Top = 2,    // the first line's cap height at the origin
    Bottom = 3, // the last line's baseline at the origin
};

// Project key "effect": "none", "outline".
enum class TextEffect: std::uint8_t {
    None = 0,
    Outline = 1,
};

// Only the instance for `unsigned short` exists.
template<class IndexType> class TextManager: public GroupedComponentManager<IndexType, 1> {
public:
    using Grouped = GroupedComponentManager<IndexType, 1>;
    using Base = ComponentManager<IndexType>;
    using Base::updateComponent;

    // Leaf bytes per slot, the text storage not counted.
    static constexpr std::size_t ComponentBytes = 17;
    // The line spacing of a new slot.
    static constexpr float DefaultLineSpacing = 1.2f;

    // Leaf bytes for `capacity` slots and `textBytes` of text storage: 17 per slot plus the
    // storage, which holds at least one byte (the NUL) per slot.
    static std::size_t dataSize(IndexType capacity, std::size_t textBytes);

    // An empty manager: `capacity` slots with empty texts and line spacing 1.2, `groups` pipeline
    // groups, `textBytes` of text storage.
    TextManager(IndexType capacity, IndexType groups, std::size_t textBytes);
    // Adopts a stored buffer (a loaded scene's); every text is marked changed.
    explicit TextManager(Array<char>&& data);

    std::string_view name() const override { return "text"; }

    /* Getters, by component index or id */

    std::uint16_t font(IndexType index) const { return _fonts[index]; }
    std::uint16_t font(Id id) const { return font(this->toIndex(id)); }
    TextHorizontalAlignment horizontalAlignment(IndexType index) const { return TextHorizontalAlignment(_alignments[index] & 7); }
    TextHorizontalAlignment horizontalAlignment(Id id) const { return horizontalAlignment(this->toIndex(id)); }
    TextVerticalAlignment verticalAlignment(IndexType index) const { return TextVerticalAlignment(_alignments[index] >> 3); }
    TextVerticalAlignment verticalAlignment(Id id) const { return verticalAlignment(this->toIndex(id)); }
    // The stored alignment word.
    std::uint32_t alignment(IndexType index) const { return _alignments[index]; }
    // Extra space after every character, in em.
    float characterSpacing(IndexType index) const { return _characterSpacings[index]; }
    float characterSpacing(Id id) const { return characterSpacing(this->toIndex(id)); }
    // Baseline distance in multiples of the font size.
    float lineSpacing(IndexType index) const { return _lineSpacings[index]; }
    float lineSpacing(Id id) const { return lineSpacing(this->toIndex(id)); }
    TextEffect effect(IndexType index) const { return TextEffect(_effects[index]); }
    TextEffect effect(Id id) const { return effect(this->toIndex(id)); }
    // The material index; written by the asset compiler together with the component's group.
    std::uint16_t& material(IndexType index) { return _materials[index]; }
    std::uint16_t material(IndexType index) const { return _materials[index]; }
    std::uint16_t& material(Id id) { return material(this->toIndex(id)); }
    std::uint16_t material(Id id) const { return material(this->toIndex(id)); }
    // The text of a component id (string id), or of the component at an index.
    std::string_view text(Id id) const { return _texts.get(std::uint16_t(id)); }
    std::string_view text(IndexType index) const { return text(this->toId(index)); }
    // Bytes of the stored text including its NUL.
    std::size_t textSize(Id id) const { return _texts.sizeOf(std::uint16_t(id)); }
    // The text storage.
    const StringArrayView& texts() const { return _texts; }

    /* Setters: an equal value changes nothing, any other is stored and marks the text changed */

    // May grow the buffer when the storage cannot hold the text in place.
    void setText(Id id, std::string_view text);
    void setText(IndexType index, std::string_view text) { setText(this->toId(index), text); }
    void setFont(IndexType index, std::uint16_t font);
    void setFont(Id id, std::uint16_t font) { setFont(this->toIndex(id), font); }
    // Keeps the vertical alignment.
    void setHorizontalAlignment(IndexType index, TextHorizontalAlignment alignment);
    void setHorizontalAlignment(Id id, TextHorizontalAlignment alignment) { setHorizontalAlignment(this->toIndex(id), alignment); }
    // Keeps the horizontal alignment.
    void setVerticalAlignment(IndexType index, TextVerticalAlignment alignment);
    void setVerticalAlignment(Id id, TextVerticalAlignment alignment) { setVerticalAlignment(this->toIndex(id), alignment); }
    // A value that is not a number always counts as a change.
    void setCharacterSpacing(IndexType index, float spacing);
    void setCharacterSpacing(Id id, float spacing) { setCharacterSpacing(this->toIndex(id), spacing); }
    void setLineSpacing(IndexType index, float spacing);
    void setLineSpacing(Id id, float spacing) { setLineSpacing(this->toIndex(id), spacing); }
    void setEffect(IndexType index, TextEffect effect);
    void setEffect(Id id, TextEffect effect) { setEffect(this->toIndex(id), effect); }

    // One bit per component index, set by every change of a text's content or style (and for every
    // text of a loaded manager); read and cleared by the renderer.
    BitSet& changedTexts() { return _changedTexts; }
    const BitSet& changedTexts() const { return _changedTexts; }

    /* The components of group g: groupStart(g) .. groupEnd(g) */

    std::span<DualQuaternion> transformations(IndexType group);
    StridedArrayView<Vector3> scalings(IndexType group);
    // Two 4-component vectors per component: (scaling x, y, z, material index as float), zero.
    std::span<Vector4> scalingsData(IndexType group);
    std::span<std::uint16_t> materials(IndexType group);
    // All slots (capacity entries).
    std::span<const DualQuaternion> transformations() const { return _transformations; }
    std::span<const Vector4> scalingsData() const { return _scalingBlock; }

    // The glyph mesh of a component's text laid out with its font (a font blob in memory, whose
    // size is its header's `fileSize`), spacing, alignment and effect: 16-bit indices and the
    // vertex layout of `MeshDataFlag::Slug`, in object units of a font size of 1. A null header, a
    // horizontal alignment above 2, a vertical one above 3 or an effect above 1 abort; a blob that
    // does not open is an error that gives an empty mesh.
    LumaraEngine::MeshData meshData(IndexType index, const TextKit::FontFileHeader* header) const;
    LumaraEngine::MeshData meshData(Id id, const TextKit::FontFileHeader* header) const { return meshData(this->toIndex(id), header); }

    // Model matrix of a component from its cached transformation and scaling.
    Matrix4 absoluteTransformationAsMatrix(IndexType index) const;
    Matrix4 absoluteTransformationAsMatrix(Id id) const { return absoluteTransformationAsMatrix(this->toIndex(id)); }

    // Grows to `capacity` slots (keeping the group count) with room for at least as many more
    // NULs; new slots get line spacing 1.2. Aborts with "StringArrayView::unusedCapacity(): data
    // size was smaller than final offset" when the storage is smaller than its used bytes.
    void allocate(IndexType capacity) override;
    // Grows to `capacity` slots, `groups` groups and `textBytes` of storage (at least what the
    // stored texts need); new slots get line spacing 1.2.
    void allocate(IndexType capacity, IndexType groups, std::size_t textBytes);

    // Caches the world transformation and scaling of the component's object.
    void updateComponent(IndexType index) override;
    // Writes the material indices into the scaling block.
    void postUpdate() override;
    // Room for both managers' components with their styles and texts.
    std::size_t calculateJointChildDataSize(const Base& other) const override;

protected:
    void doInit() override;
    IndexType doActivate(IndexType index) override;
    void doSwap(IndexType a, IndexType b) override;
    void doMove(IndexType from, IndexType to) override;
    void doDelete(IndexType index) override;
    // Appended components keep their style and their texts (stored under their new ids).
    void doAppend(const Base& other) override;

private:
    // Bytes of the text storage and how many of them the texts use.
    std::size_t storageSize() const { return _texts.data().size(); }
    std::size_t usedStorage() const { return storageSize() - _texts.unusedCapacity(); }
    // Completes a growth once the regions have moved: one string per slot, line spacing 1.2 in
    // the slots added since the last completion.
    void finishGrowth();
    void markChanged(IndexType index) { _changedTexts.set(index); }

    std::span<std::uint32_t> _alignments;
    std::span<float> _characterSpacings;
    std::span<float> _lineSpacings;
    std::span<std::uint16_t> _materials;
    std::span<std::uint16_t> _fonts;
    std::span<std::uint8_t> _effects;
    RegionStringArrayView _texts;
    bool _textsViewed = false;
    /* The capacity whose slots have their strings and line spacings */
    IndexType _completedCapacity = 0;
    std::vector<DualQuaternion> _transformations;
    std::vector<Vector4> _scalingBlock;
    StridedArrayView<Vector3> _scalings;
    BitSet _changedTexts;
};

extern template class TextManager<unsigned short>;

}
