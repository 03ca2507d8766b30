#include "LumaraEditor/Core/Preferences.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Base/Debug.h"
#include "LumaraEditor/Data/UserFolders.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

// The default parent folder of new projects: "LumaraEngine" in the home folder, or in the
// current working folder when the home folder is not known.
std::string defaultProjectFolder() {
    if(const std::optional<std::string> home = homeDirectory(); home && !home->empty())
        return Path::join(*home, "LumaraEngine");
    return Path::absolute("LumaraEngine");
}

// Stores `value` when it is finite; NaN and infinities leave `out` as it is.
bool setFinite(float& out, float value) {
    if(!std::isfinite(value)) return false;
    out = value;
    return true;
}

const rapidjson::Value* member(const rapidjson::Value* group, const char* name) {
    return group ? RapidJsonUtils::getMember(*group, name) : nullptr;
}

// A group of the file: a member object of `parent`; null when missing or of another type (which
// counts as missing).
const rapidjson::Value* group(const rapidjson::Value* parent, const char* name) {
    const rapidjson::Value* found = member(parent, name);
    return found && found->IsObject() ? found : nullptr;
}

// Whether the key is there as a string (a string key of another type counts as missing).
bool hasString(const rapidjson::Value* group, const char* name) {
    const rapidjson::Value* value = member(group, name);
    return value && value->IsString();
}

// Plain keys: a missing key gives false or an empty string; only the literal true is true.
bool plainBool(const rapidjson::Value* group, const char* name) {
    const rapidjson::Value* value = member(group, name);
    return value && value->IsTrue();
}
std::string plainString(const rapidjson::Value* group, const char* name) {
    const rapidjson::Value* value = member(group, name);
    return value && value->IsString() ? std::string{value->GetString(), value->GetStringLength()} : std::string{};
}

// Guarded keys: the member changes only when the key is there (with the right type for strings
// and numbers).
void guardedBool(const rapidjson::Value* group, const char* name, bool& out) {
    if(const rapidjson::Value* value = member(group, name)) out = value->IsTrue();
}
void guardedString(const rapidjson::Value* group, const char* name, std::string& out) {
    const rapidjson::Value* value = member(group, name);
    if(value && value->IsString()) out.assign(value->GetString(), value->GetStringLength());
}
// A number outside the float range (1e39) has no float to become: it counts as missing.
void guardedFloat(const rapidjson::Value* group, const char* name, float& out) {
    const rapidjson::Value* value = member(group, name);
    if(!value || !value->IsNumber()) return;
    const double number = value->GetDouble();
    if(std::fabs(number) <= double(std::numeric_limits<float>::max())) out = float(number);
}

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void writeBool(Writer& writer, const char* key, bool value) {
    writer.Key(key);
    writer.Bool(value);
}
void writeString(Writer& writer, const char* key, const std::string& value) {
    writer.Key(key);
    writer.String(value.data(), rapidjson::SizeType(value.size()));
}
// A finite double as JSON text in RapidJSON's layout (1.0, 0.25, 1e30, 1.5e-7), with the
// shortest digits that read back to the same double and, among those, the nearest to it: the
// default pan sensitivity 0.02f is 0.019999999552965164.
std::string jsonNumber(double value) {
    if(value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    std::string out;
    if(value < 0.0) {
        out += '-';
        value = -value;
    }
    char scientific[64];
    char* const end = std::to_chars(scientific, scientific + sizeof(scientific) - 1, value, std::chars_format::scientific).ptr;
    *end = '\0';
    /* d.ddde±x: the digits without the point, and the exponent of the last digit */
    const char* const e = std::find(scientific, end, 'e');
    std::string digits{scientific[0]};
    if(e - scientific > 1) digits.append(static_cast<const char*>(scientific + 2), e);
    const int length = int(digits.size());
    const int kk = std::atoi(e + 1) + 1; /* 10^(kk-1) <= value < 10^kk */
    const int k = kk - length;
    if(k >= 0 && kk <= 21) {
        out += digits;
        out.append(std::size_t(k), '0');
        out += ".0";
    } else if(kk > 0 && kk <= 21) {
        out.append(digits, 0, std::size_t(kk));
        out += '.';
        out.append(digits, std::size_t(kk));
    } else if(kk > -6 && kk <= 0) {
        out += "0.";
        out.append(std::size_t(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if(length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// JSON has no NaN or infinity (RapidJSON's writer gives nothing for them, which leaves the file
// unreadable), so a non-finite member is written as `fallback`, its default.
void writeFloat(Writer& writer, const char* key, float value, float fallback) {
    writer.Key(key);
    /* Written as the double of the single-precision number, which reads back exactly */
    const std::string text = jsonNumber(double(std::isfinite(value) ? value : fallback));
    writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

}

Preferences::Preferences():
    startServer{false}, startAdb{false}, autoReloadBrowser{true}, watchJavaScript{true},
    forceFullPageReloads{true}, onSave{false}, onWindowSwitch{false}, onXRHeadsetActivated{false},
    onTemplateChange{true}, projectSaveFailure{true}, packageSuccess{true}, packageFailure{true},
    javaScriptError{true}, projectDefault{defaultProjectFolder()}, useSystemNode{false},
    enabled{false}, allowRemoteDevices{false}, mouseLookSensitivity{DefaultMouseLookSensitivity},
    mousePanSensitivity{DefaultMousePanSensitivity}, autoNpmInstall{true} {}

bool Preferences::setMouseLookSensitivity(float value) { return setFinite(mouseLookSensitivity, value); }

bool Preferences::setMousePanSensitivity(float value) { return setFinite(mousePanSensitivity, value); }

std::string Preferences::serialize() const {
    rapidjson::StringBuffer buffer;
    Writer writer{buffer};
    writer.StartObject();

    writer.Key("notifications");
    writer.StartObject();
    writeBool(writer, "projectSaveFailure", projectSaveFailure);
    writeBool(writer, "packageSuccess", packageSuccess);
    writeBool(writer, "packageFailure", packageFailure);
    writeBool(writer, "javaScriptError", javaScriptError);
    writer.EndObject();

    writer.Key("paths");
    writer.StartObject();
    writeString(writer, "projectDefault", projectDefault);
    writeBool(writer, "useSystemNode", useSystemNode);
    writeString(writer, "esbuildPath", esbuildPath);
    writeString(writer, "adbPath", adbPath);
    writer.EndObject();

    /* The key pass phrase goes to the secret store, never into this text */
    writer.Key("server");
    writer.StartObject();
    writer.Key("ssl");
    writer.StartObject();
    writeBool(writer, "enabled", enabled);
    writeString(writer, "certFile", certFile);
    writeString(writer, "keyFile", keyFile);
    writeString(writer, "dhParamsFile", dhParamsFile);
    writer.EndObject();
    /* Only when on, so that the default file keeps its layout */
    if(allowRemoteDevices) writeBool(writer, "allowRemoteDevices", true);
    writer.EndObject();

    writer.Key("startup");
    writer.StartObject();
    writeBool(writer, "startServer", startServer);
    writeBool(writer, "startAdb", startAdb);
    writeBool(writer, "autoReloadBrowser", autoReloadBrowser);
    writeBool(writer, "forceFullPageReloads", forceFullPageReloads);
    writeBool(writer, "watchJavaScript", watchJavaScript);
    writer.EndObject();

    writer.Key("package");
    writer.StartObject();
    writeBool(writer, "onSave", onSave);
    writeBool(writer, "onWindowSwitch", onWindowSwitch);
    writeBool(writer, "onXRHeadsetActivated", onXRHeadsetActivated);
    writeBool(writer, "onTemplateChange", onTemplateChange);
    writer.EndObject();

    writer.Key("editor");
    writer.StartObject();
    writeFloat(writer, "mouseLookSensitivity", mouseLookSensitivity, DefaultMouseLookSensitivity);
    writeFloat(writer, "mousePanSensitivity", mousePanSensitivity, DefaultMousePanSensitivity);
    writeBool(writer, "autoNpmInstall", autoNpmInstall);
    writer.EndObject();

    writer.EndObject();
    return std::string{buffer.GetString(), buffer.GetSize()};
}

bool Preferences::deserialize(std::string_view text) {
    /* Each byte of a UTF-8 byte-order mark is skipped when it is there in turn */
    for(const char mark: {'\xEF', '\xBB', '\xBF'})
        if(!text.empty() && text.front() == mark) text.remove_prefix(1);

    if(const std::optional<std::string> tooDeep = RapidJsonUtils::jsonDepthError(text)) {
        Error{} << "Could not parse preferences.json:" << *tooDeep;
        return false;
    }
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if(document.HasParseError()) {
        Error{} << "Could not parse preferences.json:" << int(document.GetParseError())
            << "at" << document.GetErrorOffset();
        return false;
    }
    const rapidjson::Value* root = document.IsObject() ? &document : nullptr;

    const rapidjson::Value* notifications = group(root, "notifications");
    projectSaveFailure = plainBool(notifications, "projectSaveFailure");
    packageSuccess = plainBool(notifications, "packageSuccess");
    packageFailure = plainBool(notifications, "packageFailure");
    javaScriptError = plainBool(notifications, "javaScriptError");

    const rapidjson::Value* paths = group(root, "paths");
    projectDefault = plainString(paths, "projectDefault");
    if(member(paths, "useSystemNode")) {
        guardedBool(paths, "useSystemNode", useSystemNode);
    } else if(hasString(paths, "nodePath") || hasString(paths, "npmEntryPath")) {
        /* Older files named the programs; naming any meant using the system's */
        useSystemNode = !plainString(paths, "nodePath").empty() || !plainString(paths, "npmEntryPath").empty();
    }
    guardedString(paths, "esbuildPath", esbuildPath);
    guardedString(paths, "adbPath", adbPath);

    const rapidjson::Value* startup = group(root, "startup");
    startServer = plainBool(startup, "startServer");
    autoReloadBrowser = plainBool(startup, "autoReloadBrowser");
    watchJavaScript = plainBool(startup, "watchJavaScript");
    guardedBool(startup, "startAdb", startAdb);
    if(const rapidjson::Value* autoPackage = member(startup, "autoPackage"))
        onWindowSwitch = onXRHeadsetActivated = autoPackage->IsTrue();
    guardedBool(startup, "forceFullPageReloads", forceFullPageReloads);

    /* Read after "startup", so its values win over an older "autoPackage" */
    if(const rapidjson::Value* package = group(root, "package")) {
        onSave = plainBool(package, "onSave");
        onWindowSwitch = plainBool(package, "onWindowSwitch");
        onXRHeadsetActivated = plainBool(package, "onXRHeadsetActivated");
        guardedBool(package, "onTemplateChange", onTemplateChange);
    }

    if(const rapidjson::Value* server = group(root, "server")) {
        const rapidjson::Value* ssl = group(server, "ssl");
        enabled = plainBool(ssl, "enabled");
        certFile = plainString(ssl, "certFile");
        keyFile = plainString(ssl, "keyFile");
        /* Older files held the pass phrase in clear text; it is still taken from there (and
           moved to the secret store by whoever loads the file) */
        keyPassphrase = plainString(ssl, "keyPassphrase");
        dhParamsFile = plainString(ssl, "dhParamsFile");
        allowRemoteDevices = plainBool(server, "allowRemoteDevices");
    }

    if(const rapidjson::Value* editor = group(root, "editor")) {
        guardedFloat(editor, "mouseLookSensitivity", mouseLookSensitivity);
        guardedFloat(editor, "mousePanSensitivity", mousePanSensitivity);
        guardedBool(editor, "autoNpmInstall", autoNpmInstall);
    }
    return true;
}

}
