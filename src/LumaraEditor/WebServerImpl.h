#pragma once
// `WebServerImpl`: the preview server of the editor. One thread serves plain HTTP and WebSocket,
// a second one HTTPS and secure WebSocket when the preferences enable TLS; each searches 50
// ports upwards from the project's "settings/editor/serverPort" (the TLS one from the port after
// it) and listens on 127.0.0.1, or on every interface with the preference
// "server"/"allowRemoteDevices". It serves the deploy folders (WebServerFiles.h), keeps the table
// of connected runtimes with their frame timings, reloads them 30 frames after a deploy folder
// changed and sends them the runtime settings whenever "runtime" settings change. What the
// server threads print becomes the server log.
//
// Threads: the public calls, the file watches and the change handler run on the main thread; the
// WebSocket and HTTP handlers on the server threads. Socket work of the main thread is handed to
// the owning loop. Locks in this order: `listenMutex`, `clientsMutex`, `logMutex`.

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Base/Function.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEditor/WebServerTransport.h"

namespace LumaraEngine {

class WebServerImpl: public WebServer {
public:
    // One connected runtime.
    struct ClientData {
        // The runtime reported a loaded scene, and its name.
        bool ready = false;
        std::string scene;
        // FrameRingSize samples, allocated zero-filled with the first FrameTimings (none before)
        // and freed with the record; the held ones run from `start` to `end` (exclusive),
        // wrapping.
        std::unique_ptr<FrameSample[]> frames;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        // Batch id of the samples held; -1 before the first FrameTimings.
        std::int32_t batchId = -1;
        // The connection, on the plain or the TLS server; exactly one is set.
        std::shared_ptr<WebSocketConnection> socket;
        std::shared_ptr<WebSocketConnection> socketSSL;

        template<bool SSL> std::shared_ptr<WebSocketConnection>& webSocket() {
            if constexpr(SSL) return socketSSL;
            else return socket;
        }
    };

    // Frames of one FrameTimings message, and its size in bytes.
    static constexpr std::size_t FramesPerTimingMessage = 30;
    static constexpr std::size_t FrameTimingsMessageSize = 8 + FramesPerTimingMessage*SectionCount*2;
    // Port attempts of each server thread.
    static constexpr int PortAttempts = 50;
    // Frames from the last deploy folder change to the reload.
    static constexpr int ReloadFrames = 30;

    // A server bound to `editor`; nothing starts.
    explicit WebServerImpl(LumaraEditor& editor);
    // shutdown(true), then joins what is left.
    ~WebServerImpl() override;

    bool start() override;
    bool started() const override;
    bool running() const override;
    void update() override;
    void shutdown(bool wait) override;
    void reload() override;
    void sendSettings(const Settings& settings) override;
    Locked<CappedLog> log() override;
    Locked<const CappedLog> log() const override;
    Settings& settings() override { return settingsBlock; }
    const Settings& settings() const override { return settingsBlock; }
    int clientCount() const override;
    bool clientReady(int i) const override;
    std::optional<std::string> clientScene(int i) const override;
    std::optional<ClientFrameData> clientFrameData(int i) const override;
    int port() const override { return listenPort; }
    int portSSL() const override { return listenPortSSL; }
    bool hasSSL() const override { return hasListenSocketSSL; }

    // Copies the project's three runtime visualization flags into the settings block. Main
    // thread.
    void updateSettings();
    // Calls `function` on every client record, last to first. The caller holds `clientsMutex`.
    void runOnClients(const Function<void(ClientData&)>& function);

    // The 48-byte SettingsUpdate message carrying `settings`.
    static std::vector<std::uint8_t> settingsMessage(const Settings& settings);

private:
    // What a server thread takes along, read on the main thread when it starts.
    struct ThreadConfig {
        int basePort = 0;
        std::string embedderPolicy;
        std::string editorRoot;
        TlsOptions tls;
        bool allInterfaces = false;
    };

    template<bool SSL> void serverBody(const ThreadConfig& config);
    template<bool SSL> ServerApp::Handlers handlers(const ThreadConfig& config);
    template<bool SSL> void onListen(ServerApp& app, int port, int attemptedPort);
    // Records a new runtime; false (and one log line) when MaxClients are connected already.
    template<bool SSL> bool onOpen(const std::shared_ptr<WebSocketConnection>& socket);
    void onMessage(WebSocketConnection& socket, std::span<const std::uint8_t> data);
    void onClose(WebSocketConnection& socket);

    // Sends to every record's socket; the caller holds `clientsMutex`.
    void sendToClients(const std::vector<std::uint8_t>& message);
    // The runtime change handler's work.
    void onRuntimeChange();
    // Watches both deploy folders (the lines go to the server log); removes the watches.
    void watchDeployFolders();
    void removeDeployWatches();
    // Copies the editor's project root for the GET handlers when it changed.
    void refreshProjectRoot();
    std::string projectRootCopy() const;
    static void appendLogLine(std::string_view line, void* server);

    std::vector<ClientData> clients;
    CappedLog logLines;
    std::thread serverThread, serverThreadSSL;
    std::atomic<bool> serverRunning{false}, serverRunningSSL{false}, starting{false}, stopping{false};
    // Whether the TLS thread's body runs (so a start does not wait for a live thread).
    std::atomic<bool> sslThreadActive{false};
    int reloadCountdown = 0;
    std::atomic<int> listenPort{-1}, listenPortSSL{-1};
    LumaraEditor& editor;
    // The application objects that listen; guarded by `listenMutex`.
    ServerApp* listenSocket = nullptr;
    ServerApp* listenSocketSSL = nullptr;
    std::atomic<bool> hasListenSocketSSL{false};
    mutable std::mutex listenMutex, clientsMutex, logMutex;
    // Main thread only; the handlers send `clientSettings`, a copy under `clientsMutex`.
    Settings settingsBlock;
    Settings clientSettings;
    // The project root the GET handlers serve from, under `projectRootMutex`.
    std::string projectRoot;
    mutable std::mutex projectRootMutex;
    // Deploy folder watches (0: none); main thread.
    int editorDeployWatch = 0;
    int projectDeployWatch = 0;
    // Lets the change handlers of earlier starts (kept by the change manager) know whether they
    // are the current one and whether the server still exists.
    struct HandlerToken { WebServerImpl* server; };
    std::shared_ptr<HandlerToken> handlerToken;
};

}
