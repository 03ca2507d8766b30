#pragma once
// `Preferences`: the editor's per-user settings that belong to no project (notifications, paths,
// the preview server's TLS files, start-up actions, automatic packaging, viewport sensitivities),
// kept in "preferences.json" in the application folder. One plain structure owned by the editor
// object and read directly by its services; the settings view edits it in place.
//
// The TLS key pass phrase is never written to the file: see PreferencesFile.h for how it is kept
// in the system's secret store.

#include <string>
#include <string_view>

namespace LumaraEngine {

class Preferences {
public:
    static constexpr float DefaultMouseLookSensitivity = 1.0f;
    static constexpr float DefaultMousePanSensitivity = 0.02f;

    // Every member at its default.
    Preferences();

    // Set the viewport sensitivities; a NaN or infinite value is refused (false) and the member
    // keeps its value. serialize() writes a non-finite member as its default.
    bool setMouseLookSensitivity(float value);
    bool setMousePanSensitivity(float value);

    // The text of "preferences.json": a pretty-printed JSON object (four-space indentation, no
    // newline after the closing brace) with the groups "notifications", "paths", "server" ->
    // "ssl", "startup", "package" and "editor". "keyPassphrase" is never written.
    std::string serialize() const;

    // Overwrites the members that the text determines; understands the keys of older versions of
    // the file (a leading UTF-8 byte-order mark is skipped). Missing keys of most members reset
    // them to false or empty; the guarded ones (useSystemNode, esbuildPath, adbPath, startAdb,
    // forceFullPageReloads, onTemplateChange and the "editor" group) keep their value. Text that
    // is not valid JSON is reported to the error output as "Could not parse preferences.json:
    // <code> at <offset>" and changes nothing; returns false then. A sensitivity too large for a
    // float counts as missing.
    bool deserialize(std::string_view text);

    // "startup"
    bool startServer;
    bool startAdb;
    bool autoReloadBrowser;
    bool watchJavaScript;
    bool forceFullPageReloads;
    // "package"
    bool onSave;
    bool onWindowSwitch;
    bool onXRHeadsetActivated;
    bool onTemplateChange;
    // "notifications"
    bool projectSaveFailure;
    bool packageSuccess;
    bool packageFailure;
    bool javaScriptError;
    // "paths"
    std::string projectDefault;
    std::string esbuildPath;
    std::string adbPath;
    bool useSystemNode;
    // "server" / "ssl"; `enabled` switches the HTTPS server on.
    bool enabled;
    std::string certFile;
    std::string keyFile;
    // Kept in memory and in the secret store only, never in the file.
    std::string keyPassphrase;
    std::string dhParamsFile;
    // "server"; the preview server listens on every interface (phones and headsets on the
    // network can connect) instead of 127.0.0.1 only. Written to the file only when true.
    bool allowRemoteDevices;
    // "editor"; the sensitivities are finite (set them through the setters above).
    float mouseLookSensitivity;
    float mousePanSensitivity;
    bool autoNpmInstall;
};

}
