/*
 * Checks how JsonObject's getters and setters convert between JSON and C++ values, with
 * DocumentPlace supplying the value to read or write. Reads take the document's own value first,
 * then the one at the same pointer in the fallback, and create nothing. Writes go to the document
 * alone: missing parents are created on the way, and a fallback list is copied over before it is
 * changed. Results are compared as values or as the serialized document, which also shows member
 * order and unwanted additions.
 */
#include <climits>
#include <string>
#include <vector>

#include "DocumentPlace.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::DocumentPlace;
using TestSupport::json;

namespace {

// Uses the default compact layout, so one string comparison covers nesting, order and number
// formatting at once.
std::string text(const rapidjson::Value& value) { return RapidJsonUtils::jsonToString(value).value(); }

}

TEST(JsonObject, GettersOnAnAbsentPlaceReturnNeutralValues) {
    rapidjson::Document document = json(R"({"a": {}})");
    // The parent is missing too, so reading has to cope with a pointer that breaks off before its
    // last step.
    DocumentPlace place{document, "/a/missing/deeper"};
    EXPECT_FALSE(place.exists());
    EXPECT_EQ(place.asString(), "");
    EXPECT_FALSE(place.asBool());
    // The argument is the result for a place without a usable value; without it the neutral value
    // is false, or 0 for numbers.
    EXPECT_TRUE(place.asBool(true));
    EXPECT_EQ(place.asFloat(), 0.0f);
    EXPECT_EQ(place.asInt(), 0);
    EXPECT_EQ(place.asInt(7), 7);
    EXPECT_EQ(place.asUnsignedInt(), 0u);
    EXPECT_EQ(place.asVector2(), glm::vec2{0.0f});
    EXPECT_EQ(place.asVector2i(), glm::ivec2{0});
    EXPECT_EQ(place.asVector3(), glm::vec3{0.0f});
    EXPECT_EQ(place.asVector4(), glm::vec4{0.0f});
    // The glm constructor takes w first, so this is the identity rotation. For rotations and
    // matrices neutral means "changes nothing", not all zeros.
    EXPECT_EQ(place.asQuaternion(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(place.asMatrix4(), glm::mat4{1.0f});
    EXPECT_TRUE(place.asIntArray().empty());
    EXPECT_TRUE(place.asUnsignedIntArray().empty());
    EXPECT_TRUE(place.asFloatArray().empty());
    EXPECT_TRUE(place.asStringViewArray().empty());
    EXPECT_EQ(place.asStringArray().size(), 0u);
    EXPECT_EQ(place.elementAsString(0), "");
    EXPECT_EQ(place.size(), 0u);
    // An absent place counts as null as well; exists() is what tells it from a stored JSON null.
    EXPECT_TRUE(place.isNull());
    /* Reading created nothing */
    EXPECT_EQ(text(document), R"({"a":{}})");
}

TEST(JsonObject, GettersOnAnotherTypeReturnNeutralValues) {
    rapidjson::Document document = json(R"({"s": "text", "n": 3, "o": {"x": 1}, "q": [1, 2, 3]})");
    DocumentPlace string{document, "/s"}, number{document, "/n"}, object{document, "/o"}, shortArray{document, "/q"};
    EXPECT_EQ(number.asString(), "");
    // Numbers are not turned into truth values: 3 reads as false, because it is not a JSON
    // boolean.
    EXPECT_FALSE(number.asBool());
    // The caller's default also applies when a value is there but has the wrong type.
    EXPECT_EQ(string.asInt(4), 4);
    EXPECT_EQ(string.asFloat(2.5f), 2.5f);
    EXPECT_EQ(string.asVector3(), glm::vec3{0.0f});
    EXPECT_EQ(object.asIntArray(), std::vector<int>{});
    EXPECT_EQ(object.elementAsString(0), "");
    EXPECT_EQ(string.size(), 0u);
    // An object's size is its number of members, while a string has size 0 whatever its length.
    EXPECT_EQ(object.size(), 1u);
    /* A quaternion or matrix needs exactly its numbers */
    EXPECT_EQ(shortArray.asQuaternion(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(shortArray.asMatrix4(), glm::mat4{1.0f});
    EXPECT_FALSE(string.isNull());
}

TEST(JsonObject, GettersConvertValues) {
    rapidjson::Document document = json(R"({
        "name": "Cube", "visible": true, "scale": 2.5, "count": 12, "negative": -3.9,
        "huge": 1e20, "big": 18446744073709551615,
        "v2": [1, 2], "v2i": [3.7, -4], "v3": [1, "x", 3], "v4": [1, 2, 3, 4, 5], "rotation": [0.1, 0.2, 0.3, 0.9],
        "matrix": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16],
        "ints": [1, -2, 3.5, "no"], "strings": ["a", 5, "c"], "null": null
    })");
    // Makes a place for a top-level key. It refers to the document without copying it.
    auto at = [&](const char* name) { return DocumentPlace{document, std::string{"/"} + name}; };
    EXPECT_EQ(at("name").asString(), "Cube");
    EXPECT_TRUE(at("visible").asBool());
    EXPECT_EQ(at("scale").asFloat(), 2.5f);
    EXPECT_EQ(at("count").asInt(), 12);
    EXPECT_EQ(at("count").asFloat(), 12.0f);
    // The fraction is cut toward zero, so -3.9 gives -3 and not -4. Read as unsigned, a negative
    // number is clamped to 0 instead of wrapping around.
    EXPECT_EQ(at("negative").asInt(), -3);
    EXPECT_EQ(at("negative").asUnsignedInt(), 0u);
    // Converting an out-of-range double to int is undefined in C++, so the value has to be clamped
    // first: 1e20 becomes INT_MAX.
    EXPECT_EQ(at("huge").asInt(), INT_MAX);
    EXPECT_EQ(at("big").asInt(), INT_MAX);
    // 18446744073709551615 is the largest 64-bit unsigned value, so it also exceeds the 32-bit
    // range and ends at the limit.
    EXPECT_EQ(at("big").asUnsignedInt(), UINT_MAX);
    EXPECT_EQ(at("v2").asVector2(), glm::vec2(1.0f, 2.0f));
    EXPECT_EQ(at("v2i").asVector2i(), glm::ivec2(3, -4));
    // An element of the wrong type becomes 0 and keeps its position, so the 3 stays in z. In the
    // four-component case below, the fifth number is ignored.
    EXPECT_EQ(at("v3").asVector3(), glm::vec3(1.0f, 0.0f, 3.0f));
    EXPECT_EQ(at("v4").asVector4(), glm::vec4(1.0f, 2.0f, 3.0f, 4.0f));
    const glm::quat rotation = at("rotation").asQuaternion();
    // JSON holds x, y, z, w, while the glm constructor takes w first; the components are checked
    // one by one to catch a mix-up.
    EXPECT_EQ(rotation.x, 0.1f);
    EXPECT_EQ(rotation.y, 0.2f);
    EXPECT_EQ(rotation.z, 0.3f);
    EXPECT_EQ(rotation.w, 0.9f);
    const glm::mat4 matrix = at("matrix").asMatrix4();
    // Indexing a glm matrix gives a column, so the 16 numbers are read column by column: 1 to 4
    // form the first column.
    EXPECT_EQ(matrix[0], glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(matrix[3], glm::vec4(13, 14, 15, 16));
    // Every element yields an entry, so indices match the JSON array: 3.5 is cut to 3 and "no"
    // becomes 0. The unsigned version also turns -2 into 0.
    EXPECT_EQ(at("ints").asIntArray(), (std::vector<int>{1, -2, 3, 0}));
    EXPECT_EQ(at("ints").asUnsignedIntArray(), (std::vector<unsigned>{1, 0, 3, 0}));
    EXPECT_EQ(at("ints").asFloatArray(), (std::vector<float>{1.0f, -2.0f, 3.5f, 0.0f}));
    EXPECT_EQ(at("strings").asStringViewArray(), (std::vector<std::string_view>{"a", "", "c"}));
    const StringArray strings = at("strings").asStringArray();
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[2], "c");
    EXPECT_EQ(at("strings").elementAsString(0), "a");
    // An element that is not a string and an index past the end both give an empty string, so
    // size() is needed to tell them apart.
    EXPECT_EQ(at("strings").elementAsString(1), "");
    EXPECT_EQ(at("strings").elementAsString(3), "");
    EXPECT_EQ(at("strings").size(), 3u);
    EXPECT_TRUE(at("null").isNull());
    EXPECT_TRUE(at("null").exists());
}

TEST(JsonObject, GettersReadTheFallbackWhereTheDocumentHasNoValue) {
    rapidjson::Document document = json(R"({"object": {"name": "Own"}})");
    const rapidjson::Document defaults = json(R"({"object": {"name": "object", "scaling": [1, 1, 1]}})");
    DocumentPlace name{document, "/object/name", &defaults}, scaling{document, "/object/scaling", &defaults};
    EXPECT_EQ(name.asString(), "Own");
    // The fallback works per place, not per object: the document has its own "object", but its
    // missing scaling still comes from the defaults.
    EXPECT_EQ(scaling.asVector3(), glm::vec3{1.0f});
}

TEST(JsonObject, SettersCreateThePlaceAndReplaceItsValue) {
    rapidjson::Document document = json(R"({"object": {"name": 5}})");
    // The number 5 gives way to a string under the same key, so a setter may change the type, and
    // "name" keeps its position as first member.
    DocumentPlace{document, "/object/name"}.setString("Cube");
    DocumentPlace{document, "/object/visible"}.setBool(false);
    // Expected as 0.1 in the text. Plain widening to double would write the float's longer
    // expansion, 0.10000000149011612.
    DocumentPlace{document, "/object/alpha"}.setFloat(0.1f);
    DocumentPlace{document, "/object/count"}.setInt(-4);
    // Stores an explicit null; the member is not removed.
    DocumentPlace{document, "/object/parent"}.setNull();
    // w is 1 and comes first here, but last in the JSON: [0.25,0.5,0.75,1.0].
    DocumentPlace{document, "/object/rotation"}.setQuaternion(glm::quat(1.0f, 0.25f, 0.5f, 0.75f));
    const float scaling[]{1.5f, 0.3f, 2.0f};
    DocumentPlace{document, "/object/scaling"}.setArray(std::span<const float>{scaling});
    const int layers[]{1, 2};
    DocumentPlace{document, "/object/layers"}.setArray(std::span<const int>{layers});
    DocumentPlace{document, "/object/tags"}.setArray(StringIterable{"a", "b"});
    const std::vector<std::string> files{"x.png"};
    // "files" does not exist yet, so it is created as an object to hold "list".
    DocumentPlace{document, "/object/files/list"}.setArray(files);
    EXPECT_EQ(text(document["object"]),
        R"({"name":"Cube","visible":false,"alpha":0.1,"count":-4,"parent":null,)"
        R"("rotation":[0.25,0.5,0.75,1.0],"scaling":[1.5,0.3,2.0],"layers":[1,2],"tags":["a","b"],)"
        R"("files":{"list":["x.png"]}})");
}

TEST(JsonObject, PushBackAppendsAndKeepsTheElementsAlreadySeen) {
    rapidjson::Document document = json(R"({"own": ["a"], "text": "x"})");
    const rapidjson::Document defaults = json(R"({"fromDefault": ["d1", "d2"]})");
    // Four starting points: an own list, a list in the defaults alone, no value anywhere, and an
    // own value that is not a list.
    DocumentPlace own{document, "/own", &defaults}, fromDefault{document, "/fromDefault", &defaults},
        created{document, "/created", &defaults}, text{document, "/text"};
    own.pushBackString("b");
    EXPECT_FALSE(own.pushBackStringUnique("a"));
    EXPECT_TRUE(own.pushBackStringUnique("c"));
    /* The default list is copied into the own value before appending */
    fromDefault.pushBackString("d3");
    // "d1" came from the defaults, so it is found as a duplicate because it was copied together
    // with the rest of the list.
    EXPECT_FALSE(fromDefault.pushBackStringUnique("d1"));
    created.pushBackString("first");
    // A value that is not an array is replaced by a new one: "x" is lost and ["y"] remains.
    text.pushBackString("y");
    EXPECT_EQ(::text(document), R"({"own":["a","b","c"],"text":["y"],"fromDefault":["d1","d2","d3"],"created":["first"]})");
    // Appending must leave the defaults as they were, since other places may read the same
    // document.
    EXPECT_EQ(::text(defaults), R"({"fromDefault":["d1","d2"]})");
}

TEST(JsonObject, EraseElementRemovesOnlyExistingElements) {
    rapidjson::Document document = json(R"({"own": ["a", "b", "c"]})");
    const rapidjson::Document defaults = json(R"({"fromDefault": [1, 2, 3], "scalar": 4})");
    DocumentPlace own{document, "/own", &defaults}, fromDefault{document, "/fromDefault", &defaults},
        scalar{document, "/scalar", &defaults}, missing{document, "/missing", &defaults};
    EXPECT_TRUE(own.eraseElement(1));
    // After the first erase the list is ["a","c"], so index 2, valid before, is now past the end.
    EXPECT_FALSE(own.eraseElement(2));
    // The default [1,2,3] is copied into the document and loses its first element there, leaving
    // [2,3] as an own value.
    EXPECT_TRUE(fromDefault.eraseElement(0));
    /* Nothing is created for a failed erase */
    EXPECT_FALSE(scalar.eraseElement(0));
    EXPECT_FALSE(missing.eraseElement(0));
    EXPECT_EQ(text(document), R"({"own":["a","c"],"fromDefault":[2,3]})");
}
