#pragma once
// A test accessor: one place of a document, addressed by a JSON pointer, with an optional
// fallback document read where the document has no value (as a record reads its default).

#include <memory>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "LumaraEditor/Utils/JsonObject.h"

namespace LumaraEngine::TestSupport {

class DocumentPlace: public JsonObject {
public:
    explicit DocumentPlace(rapidjson::Document& document, std::string pointer = {},
        const rapidjson::Value* fallback = nullptr):
        _document{&document}, _pointer{std::move(pointer)}, _fallback{fallback} {}

    bool exists() const override { return own() || fallbackValue(); }
    std::unique_ptr<JsonObject> subValue(std::string_view key) override {
        std::string escaped;
        for(char c: key) {
            if(c == '~') escaped += "~0";
            else if(c == '/') escaped += "~1";
            else escaped += c;
        }
        return std::make_unique<DocumentPlace>(*_document, _pointer + "/" + escaped, _fallback);
    }
    rapidjson::Document::AllocatorType& allocator() const override { return _document->GetAllocator(); }
    const rapidjson::Value* readValue() const override {
        if(const rapidjson::Value* value = own()) return value;
        return fallbackValue();
    }
    rapidjson::Value* writeValue() override {
        if(rapidjson::Value* value = own()) return value;
        rapidjson::Value& created = rapidjson::Pointer{_pointer.c_str()}.Create(*_document, _document->GetAllocator());
        created.SetObject();
        return &created;
    }

    rapidjson::Value* own() const { return rapidjson::Pointer{_pointer.c_str()}.Get(*_document); }

private:
    const rapidjson::Value* fallbackValue() const {
        return _fallback ? rapidjson::Pointer{_pointer.c_str()}.Get(*_fallback) : nullptr;
    }

    rapidjson::Document* _document;
    std::string _pointer;
    const rapidjson::Value* _fallback;
};

// Parses JSON text that a test knows to be valid.
inline rapidjson::Document json(const char* text) {
    rapidjson::Document document;
    document.Parse(text);
    return document;
}

}
