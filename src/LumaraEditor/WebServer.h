#pragma once
// `WebServer`: the preview server that serves the packaged project to browsers and devices over
// HTTP (and HTTPS when the preferences enable it) and keeps a WebSocket channel to every running
// copy of the packaged application (the runtime): it tells them to reload, sends them the
// runtime settings block and records their scene loads, frame timings and XR session starts. The
// editor creates one at start (not yet serving), starts it on request and steps it once per
// frame; the benchmark runner and the timing views read the client queries. The server library
// (LumaraEditorWebServer) implements it; `create()` lives there.
//
// Threads: every call is made on the main thread. The queries return copies taken under the
// server's locks, so they stay valid while the server threads go on.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Base/DualQuaternion.h"
#include "LumaraEngine/ProfileSections.h"
#include "LumaraEditor/Utils/CappedLog.h"

namespace LumaraEngine {

class LumaraEditor;

class WebServer {
public:
    // The first byte of every WebSocket message: what it is.
    enum class MessageType: std::uint8_t {
        FullReload = 1,       // server to runtime, 2 bytes: reload the whole page
        SettingsUpdate = 2,   // server to runtime, 48 bytes: the `Settings` block
        Reload = 3,           // server to runtime, 2 bytes: reload as the runtime sees fit
        SceneLoaded = 4,      // runtime to server: the scene name, NUL-terminated or to the end
        FrameTimings = 5,     // runtime to server, 1268 bytes: batch id and 30 frame records
        HeadsetActivated = 6, // runtime to server: an XR session started
    };

    // The runtime settings sent to every client (40 bytes, the payload of SettingsUpdate).
    struct Settings {
        std::uint8_t visualizeColliders = 0;
        std::uint8_t visualizePhysX = 0;
        std::uint8_t visualizeOverdraw = 0;
        std::uint8_t vrEnabled = 1;
        // The benchmark pose being measured; -1 for none.
        std::int32_t benchmarkPose = -1;
        // The benchmark pose's view: real part x, y, z, w, then dual part x, y, z, w.
        Math::DualQuaternion viewTransform;
    };

    // One frame's durations in milliseconds, one per profiling section (SectionNames order).
    using FrameSample = std::array<float, SectionCount>;
    // Frame samples kept per client.
    static constexpr std::size_t FrameRingSize = 18000;
    // WebSocket clients (runtimes) connected at once; a further one is closed with status 1013
    // (try again later) and one server-log line.
    static constexpr std::size_t MaxClients = 64;
    // The server log keeps at most this many lines and bytes (NULs included); past either, the
    // oldest lines go, down to three quarters of both (a `CappedLog` with its default limits).
    static constexpr std::size_t MaxLogLines = CappedLog::MaxLines;
    static constexpr std::size_t MaxLogBytes = CappedLog::MaxBytes;

    // A copy of one client's frame-timing ring: the samples held run from `start` (inclusive) to
    // `end` (exclusive), wrapping at FrameRingSize, oldest first; `frames` has FrameRingSize
    // entries once the client sent frame timings, none before (`batchId` is then -1).
    struct ClientFrameData {
        std::vector<FrameSample> frames;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::int32_t batchId = -1;
    };

    // A value of the server held under its lock while this object lives (see log()). Hold it
    // briefly and call nothing else of the server meanwhile.
    template<class T> class Locked {
    public:
        Locked(std::unique_lock<std::mutex> lock, T& value): _lock{std::move(lock)}, _value{&value} {}
        T& operator*() const { return *_value; }
        T* operator->() const { return _value; }
    private:
        std::unique_lock<std::mutex> _lock;
        T* _value;
    };

    // A new server bound to `editor` (which must outlive it); nothing starts yet.
    static std::unique_ptr<WebServer> create(LumaraEditor& editor);

    // Shuts the server down and waits for its threads.
    virtual ~WebServer() = default;

    // Begins serving and returns at once (running() tells when a port is open); a start while
    // starting or running only prints "Web server already running.". Always true.
    virtual bool start() = 0;
    // Whether the server is starting or running.
    virtual bool started() const = 0;
    // Whether the plain or the TLS server listens.
    virtual bool running() const = 0;
    // The per-frame step: counts a pending reload down and, with `autoReload` on, tells the
    // clients to reload when it reaches 0; clears `headsetActivated` while a countdown runs.
    virtual void update() = 0;
    // Closes the listeners and the client connections and empties the client table; with `wait`
    // also waits for the server threads to end. Does nothing while a shutdown is in progress.
    virtual void shutdown(bool wait) = 0;
    // Sends every client a FullReload (preference "startup"/"forceFullPageReloads" on) or a
    // Reload, then empties the client table; the runtimes reconnect after reloading.
    virtual void reload() = 0;
    // Sends `settings` to every client as one SettingsUpdate; clients that connect later get
    // `settings()` as it was at this call.
    virtual void sendSettings(const Settings& settings) = 0;
    // The server log (one entry per line printed on a server thread, the oldest dropped past
    // MaxLogLines or MaxLogBytes), locked while the returned object lives; the log view reads
    // and clears it through it.
    virtual Locked<CappedLog> log() = 0;
    virtual Locked<const CappedLog> log() const = 0;
    // The settings block the server sends; change it and hand it to sendSettings().
    virtual Settings& settings() = 0;
    virtual const Settings& settings() const = 0;
    // The number of connected clients.
    virtual int clientCount() const = 0;
    // Whether client `i` reported a loaded scene; false for an index that is not (or no longer)
    // in the table.
    virtual bool clientReady(int i) const = 0;
    // The scene name client `i` reported; nothing for an index not in the table.
    virtual std::optional<std::string> clientScene(int i) const = 0;
    // A copy of client `i`'s frame timings; nothing for an index not in the table.
    virtual std::optional<ClientFrameData> clientFrameData(int i) const = 0;
    // The plain and the TLS port listened on; -1 while not listening.
    virtual int port() const = 0;
    virtual int portSSL() const = 0;
    // Whether the TLS server listens.
    virtual bool hasSSL() const = 0;

    // Whether the clients reload when the deploy folders changed; set from the
    // "startup"/"autoReloadBrowser" preference. Main thread only.
    bool autoReload = true;
    // Set when a runtime reports that an XR session started; cleared by update().
    std::atomic<bool> headsetActivated{false};
};

}
