#pragma once
// `JsonObject`: typed access to one place of a JSON document, the base of the project model's
// record accessors (`RecordAccess`). A subclass says where the place is (its effective value to
// read, its own value to write, the allocator); this class turns that into typed getters and
// setters. Getters on a place that does not exist, or holds another type, return neutral values
// (empty, zero, false, identity) and never abort. Setters create the place through `writeValue()`
// and record no change; the change manager is the caller's business.
//
// Vectors and quaternions are number arrays [x, y, z(, w)]; a 4x4 matrix is 16 numbers in
// column-major order.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <rapidjson/document.h>

#include "Base/StringIterable.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

class JsonObject {
public:
    virtual ~JsonObject();

    // Whether the place has a value (own, original or default).
    virtual bool exists() const = 0;
    // A new accessor for member `key` (or element `key`, a decimal index, of an array), owned by
    // the caller; it may stand for a place that does not exist.
    virtual std::unique_ptr<JsonObject> subValue(std::string_view key) = 0;
    // The allocator that writes use for strings and containers.
    virtual rapidjson::Document::AllocatorType& allocator() const = 0;
    // The effective value; may be called only when `exists()` holds.
    virtual const rapidjson::Value* readValue() const = 0;
    // The own value, created (as an empty object) when missing; null when the place cannot be
    // created without replacing other data (the subclass logs why).
    virtual rapidjson::Value* writeValue() = 0;

    // The string; empty when absent or not a string. The view points into the document.
    std::string_view asString() const;
    // The boolean; `defaultValue` when absent or not a boolean.
    bool asBool(bool defaultValue = false) const;
    // The number converted to the type (integers truncate toward zero and saturate); `defaultValue`
    // when absent or not a number.
    float asFloat(float defaultValue = 0.0f) const;
    int asInt(int defaultValue = 0) const;
    unsigned asUnsignedInt(unsigned defaultValue = 0) const;
    // Vectors from the leading numbers of an array; missing or non-number components are 0.
    glm::vec2 asVector2() const;
    glm::ivec2 asVector2i() const;
    glm::vec3 asVector3() const;
    glm::vec4 asVector4() const;
    // The quaternion [x, y, z, w]; the identity when absent or not an array of four numbers.
    glm::quat asQuaternion() const;
    // The matrix of 16 column-major numbers; the identity when absent or not 16 numbers.
    glm::mat4 asMatrix4() const;
    // The elements of an array converted as the single getters do (non-numbers become 0); empty
    // when absent or not an array.
    std::vector<int> asIntArray() const;
    std::vector<unsigned> asUnsignedIntArray() const;
    std::vector<float> asFloatArray() const;
    // The string elements of an array (others become empty strings); views into the document.
    std::vector<std::string_view> asStringViewArray() const;
    StringArray asStringArray() const;
    // Element `index` of an array as a string; empty when absent, out of range or not a string.
    std::string_view elementAsString(std::size_t index) const;
    // Elements of an array or members of an object; 0 for anything else and when absent.
    std::size_t size() const;
    // True when the place holds JSON null or does not exist.
    bool isNull() const;

    // Replace the own value (creating it) with the given one. Each returns false, writing
    // nothing, when `writeValue()` cannot create the place.
    bool setString(std::string_view value);
    bool setBool(bool value);
    // Floats are stored as their shortest decimal form, so 0.1f is written as 0.1.
    bool setFloat(float value);
    bool setInt(int value);
    bool setNull();
    bool setQuaternion(const glm::quat& value);
    bool setArray(std::span<const float> values);
    bool setArray(std::span<const int> values);
    bool setArray(StringIterable values);
    // Appends a string to the array. A missing own value starts as a copy of the effective array
    // (original or default); a value that is no array becomes an empty array first. False when
    // the place cannot be created.
    bool pushBackString(std::string_view value);
    // As `pushBackString()`, unless an equal string is already there; returns whether it appended.
    bool pushBackStringUnique(std::string_view value);
    // Removes element `index` of the array (copied into the own value first as above); returns
    // false, changing nothing, when the value is no array, the index is out of range or the
    // place cannot be created.
    bool eraseElement(std::size_t index);

protected:
    JsonObject() = default;
    JsonObject(const JsonObject&) = default;
    JsonObject& operator=(const JsonObject&) = default;

    // The effective value, or null when the place does not exist.
    const rapidjson::Value* valueOrNull() const { return exists() ? readValue() : nullptr; }

private:
    // The own value as an array (see pushBackString()); null when it cannot be created.
    rapidjson::Value* ownArray();
};

}
