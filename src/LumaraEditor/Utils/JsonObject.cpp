/*
 * Converts one JSON value to C++ numbers, vectors, strings and arrays, and back. The getters take
 * the effective value from `valueOrNull()` and check its type before touching it, since
 * RapidJSON's typed accessors assert on a mismatch. The setters ask `writeValue()` for the own
 * value, give up on null, and otherwise move a replacement into it. Edits of single array elements
 * go through `ownArray()`, which first brings the effective elements into the own value. The class
 * keeps no data itself, so each call looks the place up again through the subclass.
 */
#include "LumaraEditor/Utils/JsonObject.h"

#include <cmath>
#include <limits>
#include <string>

#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

// Replaces the own value when there is one; false when the place could not be created.
bool write(rapidjson::Value* own, rapidjson::Value&& value) {
    if(!own) return false;
    *own = std::move(value);
    return true;
}

// Truncates toward zero and saturates at the limits of T: for int, 5000000000 gives 2147483647 and
// -3.9 gives -3; for unsigned, -5 gives 0. The caller must have checked `IsNumber()`, because
// `GetDouble()` asserts on other types.
template<class T> T toInteger(const rapidjson::Value& value) {
    if(value.IsInt64()) {
        const std::int64_t v = value.GetInt64();
        if(v < std::int64_t(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
        if(v > std::int64_t(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return T(v);
    }
    // Whatever fits in a signed 64-bit integer was handled above, so an integer that gets here is
    // at least 2^63, beyond both int and unsigned.
    if(value.IsUint64()) return std::numeric_limits<T>::max();
    const double v = value.GetDouble();
    // A NaN compares false with both limits and would reach the final cast, which is undefined for
    // it. The two comparisons below keep out-of-range doubles away from the same cast.
    if(std::isnan(v)) return T{};
    if(v <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if(v >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return T(v);
}

float numberOr(const rapidjson::Value& value, float fallback) {
    return value.IsNumber() ? float(value.GetDouble()) : fallback;
}

// Components keep their positions: [1, "x", 3] read as three floats gives (1, 0, 3), and of [1, 2,
// 3, 4] the fourth number is ignored.
template<int N, class T> glm::vec<N, T> vectorOf(const rapidjson::Value* value) {
    glm::vec<N, T> out{T(0)};
    if(!value || !value->IsArray()) return out;
    for(int i = 0; i != N && rapidjson::SizeType(i) < value->Size(); ++i) {
        const rapidjson::Value& element = (*value)[rapidjson::SizeType(i)];
        if(!element.IsNumber()) continue;
        if constexpr(std::is_integral_v<T>) out[i] = toInteger<T>(element);
        else out[i] = T(element.GetDouble());
    }
    return out;
}

// The size must match exactly. Quaternions and matrices are read whole or not at all, because a
// partly filled one would be a wrong rotation or transform rather than a neutral value.
bool isNumberArray(const rapidjson::Value* value, rapidjson::SizeType size) {
    if(!value || !value->IsArray() || value->Size() != size) return false;
    for(const rapidjson::Value& element: value->GetArray())
        if(!element.IsNumber()) return false;
    return true;
}

// Copies the text into the allocator, so the caller's view may end after the call. A view without
// data is replaced by an empty literal, as RapidJSON expects a non-null pointer even for length
// zero.
rapidjson::Value stringValue(std::string_view value, rapidjson::Document::AllocatorType& allocator) {
    return rapidjson::Value{value.data() ? value.data() : "", rapidjson::SizeType(value.size()), allocator};
}

}

JsonObject::~JsonObject() = default;

std::string_view JsonObject::asString() const {
    const rapidjson::Value* value = valueOrNull();
    if(!value || !value->IsString()) return {};
    return {value->GetString(), value->GetStringLength()};
}

bool JsonObject::asBool(bool defaultValue) const {
    const rapidjson::Value* value = valueOrNull();
    return value && value->IsBool() ? value->GetBool() : defaultValue;
}

float JsonObject::asFloat(float defaultValue) const {
    const rapidjson::Value* value = valueOrNull();
    return value ? numberOr(*value, defaultValue) : defaultValue;
}

int JsonObject::asInt(int defaultValue) const {
    const rapidjson::Value* value = valueOrNull();
    return value && value->IsNumber() ? toInteger<int>(*value) : defaultValue;
}

unsigned JsonObject::asUnsignedInt(unsigned defaultValue) const {
    const rapidjson::Value* value = valueOrNull();
    return value && value->IsNumber() ? toInteger<unsigned>(*value) : defaultValue;
}

glm::vec2 JsonObject::asVector2() const { return vectorOf<2, float>(valueOrNull()); }
glm::ivec2 JsonObject::asVector2i() const { return vectorOf<2, int>(valueOrNull()); }
glm::vec3 JsonObject::asVector3() const { return vectorOf<3, float>(valueOrNull()); }
glm::vec4 JsonObject::asVector4() const { return vectorOf<4, float>(valueOrNull()); }

glm::quat JsonObject::asQuaternion() const {
    const rapidjson::Value* value = valueOrNull();
    if(!isNumberArray(value, 4)) return glm::quat{1.0f, 0.0f, 0.0f, 0.0f};
    const auto& a = *value;
    /* GLM takes w first */
    return glm::quat{float(a[3].GetDouble()), float(a[0].GetDouble()), float(a[1].GetDouble()), float(a[2].GetDouble())};
}

glm::mat4 JsonObject::asMatrix4() const {
    const rapidjson::Value* value = valueOrNull();
    if(!isNumberArray(value, 16)) return glm::mat4{1.0f};
    glm::mat4 out;
    // Element column*4 + row goes to that column and row, so element 6 lands in column 1, row 2.
    // GLM indexes the column first, which makes the order of the two subscripts matter. All 16
    // entries are assigned, so the matrix needs no initial value.
    for(int column = 0; column != 4; ++column)
        for(int row = 0; row != 4; ++row)
            out[column][row] = float((*value)[rapidjson::SizeType(column*4 + row)].GetDouble());
    return out;
}

std::vector<int> JsonObject::asIntArray() const {
    std::vector<int> out;
    const rapidjson::Value* value = valueOrNull();
    if(!value || !value->IsArray()) return out;
    for(const rapidjson::Value& element: value->GetArray())
        out.push_back(element.IsNumber() ? toInteger<int>(element) : 0);
    return out;
}

std::vector<unsigned> JsonObject::asUnsignedIntArray() const {
    std::vector<unsigned> out;
    const rapidjson::Value* value = valueOrNull();
    if(!value || !value->IsArray()) return out;
    for(const rapidjson::Value& element: value->GetArray())
        out.push_back(element.IsNumber() ? toInteger<unsigned>(element) : 0u);
    return out;
}

std::vector<float> JsonObject::asFloatArray() const {
    std::vector<float> out;
    const rapidjson::Value* value = valueOrNull();
    if(!value || !value->IsArray()) return out;
    for(const rapidjson::Value& element: value->GetArray()) out.push_back(numberOr(element, 0.0f));
    return out;
}

// Elements that are not strings still take a slot, so index i of the result matches index i of the
// JSON array. The explicit length keeps strings with embedded zero characters whole.
std::vector<std::string_view> JsonObject::asStringViewArray() const {
    std::vector<std::string_view> out;
    const rapidjson::Value* value = valueOrNull();
    if(!value || !value->IsArray()) return out;
    for(const rapidjson::Value& element: value->GetArray())
        out.push_back(element.IsString() ? std::string_view{element.GetString(), element.GetStringLength()} : std::string_view{});
    return out;
}

StringArray JsonObject::asStringArray() const {
    const std::vector<std::string_view> strings = asStringViewArray();
    // Each string counts its length plus one: "ab" and "c" make 3 + 2 = 5. The sum has to be known
    // before the first `add()`, as it goes to the constructor.
    std::size_t bytes = 0;
    for(std::string_view string: strings) bytes += string.size() + 1;
    StringArray out{bytes};
    for(std::string_view string: strings) out.add(string);
    return out;
}

std::string_view JsonObject::elementAsString(std::size_t index) const {
    const rapidjson::Value* value = valueOrNull();
    if(!value || !value->IsArray() || index >= value->Size()) return {};
    const rapidjson::Value& element = (*value)[rapidjson::SizeType(index)];
    if(!element.IsString()) return {};
    return {element.GetString(), element.GetStringLength()};
}

std::size_t JsonObject::size() const {
    const rapidjson::Value* value = valueOrNull();
    if(!value) return 0;
    if(value->IsArray()) return value->Size();
    if(value->IsObject()) return value->MemberCount();
    return 0;
}

bool JsonObject::isNull() const {
    const rapidjson::Value* value = valueOrNull();
    return !value || value->IsNull();
}

// The text is copied by `stringValue()` before the assignment replaces the old value.
bool JsonObject::setString(std::string_view value) {
    rapidjson::Document::AllocatorType& alloc = allocator();
    rapidjson::Value* own = writeValue();
    if(!own) return false;
    *own = stringValue(value, alloc);
    return true;
}

bool JsonObject::setBool(bool value) { return write(writeValue(), rapidjson::Value{value}); }
// A NaN or an infinity is stored unchanged, and `RapidJsonUtils::jsonToString()` then returns no
// text for a document that holds it.
bool JsonObject::setFloat(float value) { return write(writeValue(), rapidjson::Value{RapidJsonUtils::shortestDouble(value)}); }
bool JsonObject::setInt(int value) { return write(writeValue(), rapidjson::Value{value}); }
// Stores an explicit JSON null; it does not remove the place.
bool JsonObject::setNull() { return write(writeValue(), rapidjson::Value{}); }

bool JsonObject::setQuaternion(const glm::quat& value) {
    // The order has to match `asQuaternion()`, with w last, although GLM's constructor takes w
    // first.
    const float components[]{value.x, value.y, value.z, value.w};
    return setArray(std::span<const float>{components});
}

// The own value is requested before anything is allocated, so a failure costs no memory in the
// document's pool. The array is built aside and moved in when complete, so the old value stays
// intact until then. The other two overloads work the same way.
bool JsonObject::setArray(std::span<const float> values) {
    rapidjson::Value* own = writeValue();
    if(!own) return false;
    rapidjson::Document::AllocatorType& alloc = allocator();
    rapidjson::Value array{rapidjson::kArrayType};
    array.Reserve(rapidjson::SizeType(values.size()), alloc);
    for(float v: values) array.PushBack(RapidJsonUtils::shortestDouble(v), alloc);
    *own = std::move(array);
    return true;
}

bool JsonObject::setArray(std::span<const int> values) {
    rapidjson::Value* own = writeValue();
    if(!own) return false;
    rapidjson::Document::AllocatorType& alloc = allocator();
    rapidjson::Value array{rapidjson::kArrayType};
    array.Reserve(rapidjson::SizeType(values.size()), alloc);
    for(int v: values) array.PushBack(v, alloc);
    *own = std::move(array);
    return true;
}

bool JsonObject::setArray(StringIterable values) {
    rapidjson::Value* own = writeValue();
    if(!own) return false;
    rapidjson::Document::AllocatorType& alloc = allocator();
    rapidjson::Value array{rapidjson::kArrayType};
    array.Reserve(rapidjson::SizeType(values.size()), alloc);
    for(std::string_view v: values) array.PushBack(stringValue(v, alloc), alloc);
    *own = std::move(array);
    return true;
}

rapidjson::Value* JsonObject::ownArray() {
    /* An own value that does not exist yet starts as a copy of the effective array (the original
       or the default), so that appending or erasing keeps the elements the user saw. The copy is
       taken before `writeValue()` creates anything, into scratch memory freed on return. */
    rapidjson::MemoryPoolAllocator<> scratch;
    // Declared after `scratch`, so it is destroyed before the memory it uses.
    rapidjson::Value copy;
    const rapidjson::Value* effective = valueOrNull();
    const bool effectiveIsArray = effective && effective->IsArray();
    if(effectiveIsArray) copy.CopyFrom(*effective, scratch);
    rapidjson::Value* own = writeValue();
    if(!own) return nullptr;
    // When both pointers are equal the own value already is the effective one and keeps its
    // contents. Otherwise it was just created as an empty object and is filled from the copy. That
    // second copy goes into the document's allocator, because `scratch` ends with this call.
    if(own != effective) {
        if(effectiveIsArray) own->CopyFrom(copy, allocator());
        else own->SetArray();
    }
    // Reached with another type when an existing own value is, say, a string or an object; its old
    // content is dropped here.
    if(!own->IsArray()) own->SetArray();
    return own;
}

bool JsonObject::pushBackString(std::string_view value) {
    rapidjson::Value* own = ownArray();
    if(!own) return false;
    own->PushBack(stringValue(value, allocator()), allocator());
    return true;
}

// The search covers the effective array, so a string present only in the original or default
// counts as a duplicate, and then no own value is created. Elements that are not strings are
// skipped.
bool JsonObject::pushBackStringUnique(std::string_view value) {
    if(const rapidjson::Value* effective = valueOrNull(); effective && effective->IsArray())
        for(const rapidjson::Value& element: effective->GetArray())
            if(element.IsString() && std::string_view{element.GetString(), element.GetStringLength()} == value)
                return false;
    return pushBackString(value);
}

// The index is checked against the effective array before `ownArray()` creates anything. It stays
// valid afterwards because the own array then holds the same elements in the same order. `Erase()`
// moves later elements down, so callers removing several should go from the highest index to the
// lowest.
bool JsonObject::eraseElement(std::size_t index) {
    const rapidjson::Value* effective = valueOrNull();
    if(!effective || !effective->IsArray() || index >= effective->Size()) return false;
    rapidjson::Value* own = ownArray();
    if(!own) return false;
    own->Erase(own->Begin() + index);
    return true;
}

}
