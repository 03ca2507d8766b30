/*
 * Expands "{}" placeholders in one left-to-right pass over the format string. Literal text is
 * copied straight to the output, while each placeholder is parsed into a Spec and an argument
 * index. appendArgument() then picks a conversion by the argument's stored kind, handing numbers
 * to the integer or the floating-point helper. Every helper appends to the caller's string, so
 * existing content is kept and no state outlives the call.
 */
#include "Base/Format.h"

#include <cinttypes>
#include <cstdio>

namespace LumaraEngine {

namespace {

struct Spec {
    int precision = -1; // -1: none given
    char type = 0;      // 0: default for the argument
};

// Formats into a stack buffer first and goes to the heap only for long results. snprintf returns
// the length without the NUL, so 511 characters still fit while 512 take the second pass. An
// encoding error, reported as a negative size, appends nothing.
void appendPrintf(std::string& out, const char* format, auto... values) {
    char buffer[512];
    const int size = std::snprintf(buffer, sizeof(buffer), format, values...);
    if(size < 0) return;
    if(std::size_t(size) < sizeof(buffer)) {
        out.append(buffer, std::size_t(size));
        return;
    }
    std::string large(std::size_t(size) + 1, '\0');
    std::snprintf(large.data(), large.size(), format, values...);
    out.append(large.data(), std::size_t(size));
}

// Takes magnitude and sign apart, so every base shares one path. Digits are produced lowest first
// and inserted at the front; the do-while loops make 0 print as "0". An unknown type letter falls
// through to decimal.
void appendUnsigned(std::string& out, unsigned long long value, bool negative, const Spec& spec) {
    std::string digits;
    switch(spec.type) {
        case 'x': case 'X': {
            const char* alphabet = spec.type == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            do { digits.insert(digits.begin(), alphabet[value & 15]); value >>= 4; } while(value);
            break;
        }
        case 'o':
            do { digits.insert(digits.begin(), char('0' + (value & 7))); value >>= 3; } while(value);
            break;
        case 'b':
            do { digits.insert(digits.begin(), char('0' + (value & 1))); value >>= 1; } while(value);
            break;
        default:
            do { digits.insert(digits.begin(), char('0' + value % 10)); value /= 10; } while(value);
    }
    // Zeros go in before the sign is written, so the precision counts digits only: -7 with ".3"
    // becomes "-007".
    if(spec.precision > 0 && digits.size() < std::size_t(spec.precision))
        digits.insert(0, std::size_t(spec.precision) - digits.size(), '0');
    if(negative) out += '-';
    out += digits;
}

void appendFloating(std::string& out, long double value, int defaultPrecision, const Spec& spec) {
    char type = spec.type;
    if(type != 'f' && type != 'F' && type != 'e' && type != 'E' && type != 'g' && type != 'G') type = 'g';
    const int precision = spec.precision >= 0 ? spec.precision : defaultPrecision;
    // The 'L' must match the long double argument, and '*' takes the precision from the int passed
    // before it.
    const char format[] = {'%', '.', '*', 'L', type, '\0'};
    appendPrintf(out, format, precision, value);
}

void appendArgument(std::string& out, const FormatArgument& argument, const Spec& spec) {
    using Kind = FormatArgument::Kind;
    const bool floatType = spec.type == 'f' || spec.type == 'F' || spec.type == 'e' ||
        spec.type == 'E' || spec.type == 'g' || spec.type == 'G';
    switch(argument.kind) {
        case Kind::Signed:
            if(spec.type == 'c') { out += char(argument.signedValue); return; }
            if(floatType) { appendFloating(out, (long double)argument.signedValue, 6, spec); return; }
            // Negating in unsigned arithmetic keeps the smallest long long defined: its magnitude,
            // 2^63, has no signed counterpart but fits here.
            appendUnsigned(out, argument.signedValue < 0 ? 0ull - (unsigned long long)argument.signedValue
                                                         : (unsigned long long)argument.signedValue,
                           argument.signedValue < 0, spec);
            return;
        case Kind::Unsigned:
            if(spec.type == 'c') { out += char(argument.unsignedValue); return; }
            if(floatType) { appendFloating(out, (long double)argument.unsignedValue, 6, spec); return; }
            appendUnsigned(out, argument.unsignedValue, false, spec);
            return;
        // The default precision follows the source type, because the value is widened to long
        // double first. With 6 digits 0.1f prints as "0.1"; more digits would expose its rounding
        // error.
        case Kind::Float: appendFloating(out, argument.floatValue, 6, spec); return;
        case Kind::Double: appendFloating(out, argument.doubleValue, 15, spec); return;
        case Kind::LongDouble: appendFloating(out, argument.longDoubleValue, 18, spec); return;
        case Kind::Char:
            // A type letter other than c or s prints the character's code, so 'A' with "x" gives
            // "41". Going through unsigned char keeps codes above 127 from turning into huge
            // values.
            if(spec.type && spec.type != 'c' && spec.type != 's') {
                appendUnsigned(out, (unsigned char)argument.charValue, false, spec);
                return;
            }
            out += argument.charValue;
            return;
        case Kind::Bool: out += argument.boolValue ? "true" : "false"; return;
        case Kind::String:
            if(spec.precision >= 0 && std::size_t(spec.precision) < argument.stringValue.size())
                out.append(argument.stringValue.substr(0, std::size_t(spec.precision)));
            else
                out.append(argument.stringValue);
            return;
        case Kind::Pointer:
            appendPrintf(out, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(argument.pointerValue));
            return;
    }
}

}

void formatArgumentsInto(std::string& out, std::string_view format, std::span<const FormatArgument> arguments) {
    std::size_t nextArgument = 0;
    std::size_t i = 0;
    while(i < format.size()) {
        const char c = format[i];
        if(c == '}') {
            out += '}';
            // A doubled brace consumes two characters and prints one; a lone '}' is accepted as
            // literal text.
            i += (i + 1 < format.size() && format[i + 1] == '}') ? 2 : 1;
            continue;
        }
        if(c != '{') { out += c; ++i; continue; }
        if(i + 1 < format.size() && format[i + 1] == '{') { out += '{'; i += 2; continue; }

        /* Parse {[index][:[.precision][type]]}; anything malformed is printed verbatim */
        const std::size_t close = format.find('}', i + 1);
        // Without a closing brace nothing further can be parsed, so the rest is copied as it
        // stands and the scan ends.
        if(close == std::string_view::npos) { out.append(format.substr(i)); break; }
        const std::string_view body = format.substr(i + 1, close - i - 1);
        std::size_t p = 0;
        bool hasIndex = false;
        std::size_t index = 0;
        while(p < body.size() && body[p] >= '0' && body[p] <= '9') {
            hasIndex = true;
            index = index*10 + std::size_t(body[p] - '0');
            ++p;
        }
        Spec spec;
        bool valid = true;
        if(p < body.size()) {
            if(body[p] != ':') valid = false;
            else {
                ++p;
                if(p < body.size() && body[p] == '.') {
                    ++p;
                    // Leaves the "none given" state of -1 before digits accumulate; a '.' with no
                    // digit after it makes the placeholder invalid.
                    spec.precision = 0;
                    if(p == body.size() || body[p] < '0' || body[p] > '9') valid = false;
                    while(p < body.size() && body[p] >= '0' && body[p] <= '9')
                        spec.precision = spec.precision*10 + (body[p++] - '0');
                }
                if(p < body.size()) spec.type = body[p++];
                if(p != body.size()) valid = false;
            }
        }
        // An explicit index also moves the automatic counter: "{2}{}" uses arguments 2 and 3.
        // Malformed placeholders advance it too, so in "{x}{}" the second one takes argument 1.
        if(!hasIndex) index = nextArgument;
        nextArgument = index + 1;
        if(!valid || index >= arguments.size()) {
            out.append(format.substr(i, close - i + 1));
        } else {
            appendArgument(out, arguments[index], spec);
        }
        i = close + 1;
    }
}

}
