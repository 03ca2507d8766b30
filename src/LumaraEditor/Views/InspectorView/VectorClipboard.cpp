/*
 * Turns float vectors into clipboard text and back. Copying writes a JSON array, and pasting
 * checks the text as a whole before it looks at each element, so one bad element does not stop the
 * others.
 */
#include "VectorClipboard.h"

#include <cmath>

#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "Base/Format.h"

namespace LumaraEngine {

std::string vectorToText(const float* values, std::size_t count) {
    std::string text = "[";
    for(std::size_t i = 0; i != count; ++i) {
        if(i) text += ", ";
        text += format("{}", values[i]);
    }
    text += "]";
    return text;
}

void pasteVector(std::string_view text, float* values, std::size_t count) {
    /* The clipboard is outside text: parsed without recursion, however deep it nests */
    if(text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    rapidjson::Document document;
    // The length is passed because a string_view need not end in a NUL.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    const rapidjson::Document* pasted = &document;
    if(document.HasParseError()) {
        Warning{} << "Cannot parse pasted value.";
        return;
    }
    if(!pasted->IsArray()) {
        Warning{} << "Pasted value was not an array.";
        return;
    }
    const std::size_t size = pasted->Size();
    // The shorter side ends the loop: "[1, 2]" pasted into three components sets the first two and
    // keeps the third, while a fourth element would be ignored.
    for(std::size_t i = 0; i != size && i != count; ++i) {
        const rapidjson::Value& element = (*pasted)[rapidjson::SizeType(i)];
        if(!element.IsNumber()) Warning{} << "Element" << i << "was not a number";
        /* 1e39 is a double, but no float */
        else if(!std::isfinite(float(element.GetDouble()))) Warning{} << "Element" << i << "was not a finite number";
        else values[i] = float(element.GetDouble());
    }
}

}
