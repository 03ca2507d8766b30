/*
 * Runs the preview server on up to two threads, one plain and one TLS, which serve the deploy
 * folders over HTTP and hold the WebSocket connections of the runtimes. start() copies what the
 * threads need from the editor, then each thread runs serverBody(), which listens, announces its
 * port through onListen() and runs its event loop. File and project changes reach the runtimes
 * from the main thread through update() and onRuntimeChange(). clientsMutex guards the client
 * table, listenMutex the listeners and logMutex the log; where the first two are both needed,
 * listenMutex is locked first.
 */
#include "LumaraEditor/WebServerImpl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <pthread.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/LineCallbackBuffer.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEngine/Logging/Logging.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

// settingsMessage() writes each field at a fixed offset (4 flag bytes, 4 bytes of pose, 32 of
// floats), so a field added to Settings has to be added there too.
static_assert(sizeof(WebServer::Settings) == 40, "the settings block is sent as 40 bytes");

namespace {

// Least significant byte first, whatever the byte order of the host: 0x01020304 is written as 04
// 03 02 01.
void putU32(std::uint8_t* out, std::uint32_t value) {
    for(int i = 0; i != 4; ++i) out[i] = std::uint8_t(value >> (8*i));
}

// Goes through memcpy because reading a float through an integer pointer is undefined. 1.0f has
// the bits 0x3F800000 and goes out as 00 00 80 3F.
void putFloat(std::uint8_t* out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putU32(out, bits);
}

// Each byte is widened before the shift, as an int shifted by 24 could run into the sign bit. The
// caller makes sure that four bytes are there.
std::uint32_t getU32(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

// A header value from project text: line breaks would end the header early.
std::string headerValue(std::string_view text) {
    std::string out;
    for(const char c: text)
        if(c != '\r' && c != '\n' && c != '\0') out += c;
    return out;
}

}

std::unique_ptr<WebServer> WebServer::create(LumaraEditor& editor) {
    return std::make_unique<WebServerImpl>(editor);
}

WebServerImpl::WebServerImpl(LumaraEditor& editor): editor{editor} {}

// shutdown() returns without joining when an earlier call already set `stopping`, so the threads
// are joined here as well; destroying a joinable std::thread ends the program. The change handler
// stays registered, hence the cleared token.
WebServerImpl::~WebServerImpl() {
    shutdown(true);
    if(serverThread.joinable()) serverThread.join();
    if(serverThreadSSL.joinable()) serverThreadSSL.join();
    if(handlerToken) handlerToken->server = nullptr;
    removeDeployWatches();
}

// Byte 0 is the type, bytes 4 to 43 hold the block, and the rest stays zero. Within the block the
// flags take bytes 0 to 3, the pose 4 to 7 and the transform 8 to 39, so dual.x lands at 8 + 4*4 =
// 24.
std::vector<std::uint8_t> WebServerImpl::settingsMessage(const Settings& settings) {
    std::vector<std::uint8_t> message(48, 0);
    message[0] = std::uint8_t(MessageType::SettingsUpdate);
    std::uint8_t* block = message.data() + 4;
    block[0] = settings.visualizeColliders;
    block[1] = settings.visualizePhysX;
    block[2] = settings.visualizeOverdraw;
    block[3] = settings.vrEnabled;
    putU32(block + 4, std::uint32_t(settings.benchmarkPose));
    const Quaternion& real = settings.viewTransform.real;
    const Quaternion& dual = settings.viewTransform.dual;
    const float values[8]{real.x, real.y, real.z, real.w, dual.x, dual.y, dual.z, dual.w};
    for(int i = 0; i != 8; ++i) putFloat(block + 8 + 4*i, values[i]);
    return message;
}

// Runs on whichever thread printed the line, also while that thread holds clientsMutex or
// listenMutex. Code holding logMutex must therefore not go on to lock either of them.
void WebServerImpl::appendLogLine(std::string_view line, void* server) {
    auto& self = *static_cast<WebServerImpl*>(server);
    std::lock_guard<std::mutex> lock{self.logMutex};
    self.logLines.add(line);
}

// True means that the threads were launched, not that a port is open: a failed listen shows up
// only in the log and in running().
bool WebServerImpl::start() {
    if(!stopping && (starting || serverRunning)) {
        Debug{} << "Web server already running.";
        return true;
    }
    /* Threads of an unfinished shutdown end while `stopping` is still set: clearing it first
       could let one of them listen on, and the join below would never return */
    if(stopping) {
        if(serverThread.joinable()) serverThread.join();
        if(serverThreadSSL.joinable()) serverThreadSSL.join();
    }
    // Keeps started() true until onListen() or the end of the plain thread clears it, so that a
    // second start() in between is turned away.
    starting = true;
    stopping = false;
    Debug{} << "Starting web server...";

    /* The project, the file watch and the change manager belong to the main thread: everything
       the threads need of them is set up or copied here */
    refreshProjectRoot();
    updateSettings();
    {
        // A TLS thread left from an earlier start may be reading clientSettings in onOpen() right
        // now.
        std::lock_guard<std::mutex> lock{clientsMutex};
        clientSettings = settingsBlock;
    }
    watchDeployFolders();

    /* One current handler: the ones of earlier starts stay registered but do nothing */
    if(handlerToken) handlerToken->server = nullptr;
    handlerToken = std::make_shared<HandlerToken>(HandlerToken{this});
    // The lambda shares ownership of the token, so it can test `server` even after this object is
    // gone.
    editor._changeManager->addChangeHandler("runtime",
        [token = handlerToken](const Change&, std::span<const std::string_view>, void*) {
            if(token->server) token->server->onRuntimeChange();
        }, nullptr);

    // Each thread gets its own copy, so a changed port, certificate or policy takes effect with
    // the next start().
    ThreadConfig config;
    config.basePort = editor._editorData.projectFile["settings/editor/serverPort"].asInt(0);
    config.embedderPolicy = headerValue(editor._editorData.projectFile["settings/editor/serverCOEP"].asString());
    config.editorRoot = editor._editorRoot;
    config.allInterfaces = editor._preferences.allowRemoteDevices;
    const Preferences& preferences = editor._preferences;
    config.tls = {preferences.certFile, preferences.keyFile, preferences.keyPassphrase, preferences.dhParamsFile};

    // The previous thread may have ended by itself after finding no port. It still has to be
    // joined, as assigning to a joinable std::thread ends the program.
    if(serverThread.joinable()) serverThread.join();
    serverThread = std::thread{[this, config] { serverBody<false>(config); }};

    if(preferences.enabled) {
        std::this_thread::sleep_for(std::chrono::nanoseconds{2000000});
        /* A TLS thread that still serves (its plain twin found no port) is not waited for: it
           would never end */
        if(!sslThreadActive) {
            if(serverThreadSSL.joinable()) serverThreadSSL.join();
            // Set before the thread exists, so that a start() following at once already sees it as
            // active; serverBody() clears it as its last step.
            sslThreadActive = true;
            serverThreadSSL = std::thread{[this, config = std::move(config)] { serverBody<true>(config); }};
        }
    }
    return true;
}

bool WebServerImpl::started() const { return starting || running(); }

bool WebServerImpl::running() const { return serverRunning || serverRunningSSL; }

// Called by start() and by each update(), so the served folder follows the open project without a
// restart. The lock keeps a server thread from copying a half-written string.
void WebServerImpl::refreshProjectRoot() {
    const std::string& root = editor._editorData.projectData->root();
    std::lock_guard<std::mutex> lock{projectRootMutex};
    if(projectRoot != root) projectRoot = root;
}

std::string WebServerImpl::projectRootCopy() const {
    std::lock_guard<std::mutex> lock{projectRootMutex};
    return projectRoot;
}

void WebServerImpl::watchDeployFolders() {
    // Without this, a repeated start would lose the old identifiers, and their watches could no
    // longer be removed.
    removeDeployWatches();
    /* These lines belong to the server log, as if a server thread printed them */
    LineCallbackBuffer buffer{appendLogLine, this};
    std::ostream stream{&buffer};
    Debug debugRedirect{&stream};
    Warning warningRedirect{&stream};
    Error errorRedirect{&stream};

    const std::string editorDeploy = editor._editorRoot + "/deploy";
    // Each event sets the countdown back to its full length, so a burst of written files leads to
    // one reload, ReloadFrames calls of update() after the last event.
    editorDeployWatch = editor._fileWatch->watch(editorDeploy, [this](std::string_view, FileWatch::Event) {
        reloadCountdown = ReloadFrames;
    });
    if(editorDeployWatch) Debug{} << "WebServer is watching deploy directory:" << editorDeploy;
    else Error{} << "Watching deploy directory failed:" << editorDeploy;

    const std::string projectDeploy = Path::join(editor._editorData.projectData->root(), "deploy");
    projectDeployWatch = editor._fileWatch->watch(projectDeploy, [this](std::string_view, FileWatch::Event) {
        reloadCountdown = ReloadFrames;
    });
    if(projectDeployWatch) Debug{} << "WebServer is watching deploy directory:" << projectDeploy << projectDeployWatch;
    else Error{} << "Watching deploy directory failed:" << projectDeploy;
}

// An identifier of 0 stands for no watch, so repeated calls do no harm, as when the destructor
// follows shutdown().
void WebServerImpl::removeDeployWatches() {
    if(editorDeployWatch) editor._fileWatch->remove(editorDeployWatch);
    if(projectDeployWatch) editor._fileWatch->remove(projectDeployWatch);
    editorDeployWatch = projectDeployWatch = 0;
}

// The two servers differ only in `open`, where SSL picks the socket slot of the record. The
// lambdas capture `this`, which the destructor keeps valid by joining the threads first.
template<bool SSL> ServerApp::Handlers WebServerImpl::handlers(const ThreadConfig& config) {
    ServerApp::Handlers out;
    out.open = [this](const std::shared_ptr<WebSocketConnection>& socket) { return onOpen<SSL>(socket); };
    out.message = [this](WebSocketConnection& socket, std::span<const std::uint8_t> data) { onMessage(socket, data); };
    out.close = [this](WebSocketConnection& socket) { onClose(socket); };
    // The project root is fetched for each request, while the editor root stays as it was at
    // start().
    out.get = [this, editorRoot = config.editorRoot](std::string_view target, std::string_view acceptEncoding) {
        return serveFile(target, acceptEncoding, editorRoot, projectRootCopy());
    };
    // Read at the time of the call, since a port is known only after listening; a server that is
    // not listening contributes -1.
    out.ownPorts = [this] { return std::vector<int>{listenPort, listenPortSSL}; };
    out.embedderPolicy = config.embedderPolicy;
    out.allowRemoteHosts = config.allInterfaces;
    return out;
}

template<bool SSL> void WebServerImpl::serverBody(const ThreadConfig& config) {
    pthread_setname_np(pthread_self(), SSL ? "WebServer SSL" : "WebServer");

    // The order of these declarations matters: on leaving, the redirects end first, then the
    // stream, then the buffer it writes to.
    LineCallbackBuffer buffer{appendLogLine, this};
    std::ostream stream{&buffer};
    Debug debugRedirect{&stream};
    Warning warningRedirect{&stream};
    Error errorRedirect{&stream};

    // shutdown() may come before this thread gets going. Its flag has to be cleared on this path
    // too, or a later start() would take the thread for an active one.
    if(stopping) {
        if constexpr(SSL) sslThreadActive = false;
        else starting = false;
        return;
    }

    /* The TLS context outlives the loop and the connections its work still holds */
    std::optional<ServerTls> tls;
    if constexpr(SSL) tls.emplace(config.tls);
    ServerEventLoop loop;
    std::unique_ptr<ServerApp> app;
    for(int attempt = 0; attempt != PortAttempts && !stopping; ++attempt) {
        /* Port 0 lets the system choose, for both servers */
        const int port = config.basePort == 0 ? 0 : config.basePort + (SSL ? 1 : 0) + attempt;
        if(port > 65535) break;
        /* No other port mends unusable TLS files or a missing pass phrase: one error says which */
        if(tls && !tls->valid()) {
            Logging::log(LogLevel::Error, "[server] Unable to start server with SSL: " + tls->error());
            Error{} << "[server] Unable to start server with SSL:" << tls->error();
            break;
        }
        /* The previous attempt's application goes once the next one exists */
        auto next = std::make_unique<ServerApp>(loop, tls ? &*tls : nullptr, handlers<SSL>(config));
        app = std::move(next);
        /* A port below 1 from a non-zero setting is no port */
        const int listened = port > 0 || config.basePort == 0 ? app->listen(port, config.allInterfaces) : -1;
        onListen<SSL>(*app, listened, port);
        // Blocks while the server serves. `stopping` then ends the attempts, so a server that was
        // shut down does not move on to the next port.
        loop.run();
    }

    {
        // The pointer is cleared under the lock before `app` is destroyed below, so shutdown()
        // finds either a live application or null.
        std::lock_guard<std::mutex> lock{listenMutex};
        if constexpr(SSL) {
            listenSocketSSL = nullptr;
            hasListenSocketSSL = false;
            listenPortSSL = -1;
        } else {
            listenSocket = nullptr;
            listenPort = -1;
        }
        Logging::log(LogLevel::Info, format("[server] Shutdown {}web server", SSL ? "secure " : ""));
        if constexpr(SSL) {
            serverRunningSSL = false;
        } else {
            serverRunning = false;
            starting = false;
        }
    }
    app.reset();
    if constexpr(SSL) sslThreadActive = false;
}

template<bool SSL> void WebServerImpl::onListen(ServerApp& app, int port, int attemptedPort) {
    if(port >= 0) {
        std::lock_guard<std::mutex> lock{listenMutex};
        // shutdown() sets `stopping` before it takes listenMutex. So either this check sees the
        // flag and closes the listener here, or the pointer stored below is there for shutdown()
        // to close.
        if(stopping) {
            app.close();
            return;
        }
        if constexpr(SSL) {
            listenPortSSL = port;
            serverRunningSSL = true;
            listenSocketSSL = &app;
            hasListenSocketSSL = true;
        } else {
            listenPort = port;
            serverRunning = true;
            listenSocket = &app;
        }
        starting = false;
        Logging::log(LogLevel::Info, format("[server] Listening on port {} {}", port, SSL ? "with SSL" : ""));
        if constexpr(SSL) Debug{} << "[server] Listening on port" << port << "with SSL";
        else Debug{} << "[server] Listening on port" << port;
        Debug{} << "Web server started, check server output.";
        return;
    }

    /* Nothing of the TLS options is printed: the failure names only the port */
    Logging::log(LogLevel::Error, format("[server] Unable to start server{} on port {} (potentially unavailable)",
        SSL ? " with SSL (potentially invalid settings)" : "", attemptedPort));
    if constexpr(SSL)
        Error{} << "[server] Unable to start server" << "with SSL (potentially invalid settings)" << "on port" << attemptedPort << "(potentially unavailable)";
    else
        Error{} << "[server] Unable to start server" << "on port" << attemptedPort << "(potentially unavailable)";
}

template<bool SSL> bool WebServerImpl::onOpen(const std::shared_ptr<WebSocketConnection>& socket) {
    if(stopping) return true;
    std::lock_guard<std::mutex> lock{clientsMutex};
    /* A shutdown may have emptied the table meanwhile */
    if(stopping) return true;
    if(clients.size() >= MaxClients) {
        Error{} << format("Runtime refused: {} runtimes are connected already.", MaxClients);
        return false;
    }
    Debug{} << "Runtime connected.";
    // The socket carries the position of its record, by which onMessage() and onClose() find it.
    // The size equals the new position only before emplace_back().
    socket->clientIndex = std::int32_t(clients.size());
    ClientData& record = clients.emplace_back();
    record.webSocket<SSL>() = socket;
    /* Every client gets the block again, not only the new one */
    sendToClients(settingsMessage(clientSettings));
    return true;
}

void WebServerImpl::onMessage(WebSocketConnection& socket, std::span<const std::uint8_t> data) {
    std::lock_guard<std::mutex> lock{clientsMutex};
    if(stopping) return;
    const std::int32_t index = socket.clientIndex;
    // A connection that reload() took out of the table has index -1 and may still deliver packets.
    if(index < 0 || std::size_t(index) >= clients.size()) {
        Debug{} << "Stale packet for client" << index;
        return;
    }
    if(data.empty()) return;
    ClientData& record = clients[std::size_t(index)];
    switch(MessageType(data[0])) {
        case MessageType::HeadsetActivated:
            Debug{} << "Headset activated, packaging, if necessary.";
            headsetActivated = true;
            break;
        case MessageType::FrameTimings: {
            // The loop below reads a fixed number of samples, so a shorter message is ignored as a
            // whole.
            if(data.size() < FrameTimingsMessageSize) break;
            const std::int32_t batchId = std::int32_t(getU32(data.data() + 4));
            /* The ring is the bulk of a client's memory: only runtimes that report timings get one */
            if(!record.frames) record.frames.reset(new FrameSample[FrameRingSize]());
            // A new batch empties the ring through its indices alone. Old samples stay in memory
            // until overwritten, so readers have to go by `start` and `end`.
            if(batchId != record.batchId) {
                record.start = record.end = 0;
                record.batchId = batchId;
            }
            const std::uint8_t* frame = data.data() + 8;
            for(std::size_t j = 0; j != FramesPerTimingMessage; ++j, frame += SectionCount*2) {
                FrameSample& sample = record.frames[record.end];
                // Values arrive low byte first, in thousandths: the bytes 10 27 (hexadecimal) are
                // 0x2710 = 10000 and become 10.0.
                for(std::size_t s = 0; s != SectionCount; ++s)
                    sample[s] = float(std::uint16_t(frame[2*s] | frame[2*s + 1] << 8))/1000.0f;
                record.end = (record.end + 1) % FrameRingSize;
                // Equal indices stand for an empty ring, so a full one gives up its oldest sample.
                // With 4 slots and `start` at 0, the fourth sample brings `end` to 0 and `start`
                // to 1, which leaves 3 samples to read.
                if(record.end == record.start) record.start = (record.end + 1) % FrameRingSize;
            }
            break;
        }
        case MessageType::SceneLoaded: {
            Debug{} << "Scene loaded.";
            record.ready = true;
            const auto* name = reinterpret_cast<const char*>(data.data() + 1);
            const std::size_t size = data.size() - 1;
            // The name ends at the first NUL or, without one, at the end of the message. A message
            // of just the type byte gives an empty name.
            record.scene.assign(name, std::find(name, name + size, '\0'));
            break;
        }
        default:
            break;
    }
}

void WebServerImpl::onClose(WebSocketConnection& socket) {
    std::lock_guard<std::mutex> lock{clientsMutex};
    if(stopping) return;
    const std::int32_t index = socket.clientIndex;
    socket.clientIndex = -1;
    if(index < 0 || std::size_t(index) >= clients.size()) return;
    // The last record fills the gap, and its socket has to learn the new index: of clients 0, 1
    // and 2, closing 0 moves 2 to position 0. An index passed to clientReady() or clientScene()
    // may thus mean another client after a close.
    if(std::size_t(index) != clients.size() - 1) {
        clients[std::size_t(index)] = std::move(clients.back());
        ClientData& moved = clients[std::size_t(index)];
        (moved.socket ? moved.socket : moved.socketSSL)->clientIndex = index;
    }
    clients.pop_back();
}

// The caller holds clientsMutex. The connections share one immutable copy of the message, which
// lives until the last of them lets go of it.
void WebServerImpl::sendToClients(const std::vector<std::uint8_t>& message) {
    const auto shared = std::make_shared<const std::vector<std::uint8_t>>(message);
    for(ClientData& record: clients) {
        if(record.socket) record.socket->send(shared);
        if(record.socketSSL) record.socketSSL->send(shared);
    }
}

void WebServerImpl::update() {
    refreshProjectRoot();
    if(reloadCountdown <= 0) return;
    // The countdown runs out even with autoReload off, so switching it on later does not trigger a
    // reload for an old change.
    if(--reloadCountdown == 0 && autoReload) reload();
    headsetActivated = false;
}

void WebServerImpl::reload() {
    std::lock_guard<std::mutex> lock{clientsMutex};
    Debug{} << "Reloading clients";
    const MessageType type = editor._preferences.forceFullPageReloads ? MessageType::FullReload : MessageType::Reload;
    sendToClients({std::uint8_t(type), 0});
    // Detaches the sockets before the table is emptied. Otherwise a late message or close from an
    // old connection could hit the record of a newly connected runtime at the same position.
    for(ClientData& record: clients) {
        if(record.socket) record.socket->clientIndex = -1;
        if(record.socketSSL) record.socketSSL->clientIndex = -1;
    }
    clients.clear();
}

void WebServerImpl::sendSettings(const Settings& settings) {
    std::lock_guard<std::mutex> lock{clientsMutex};
    clientSettings = settingsBlock;
    sendToClients(settingsMessage(settings));
}

void WebServerImpl::onRuntimeChange() {
    std::lock_guard<std::mutex> lock{clientsMutex};
    updateSettings();
    // Stored along with the broadcast, so that a runtime connecting later gets from onOpen() what
    // the present ones receive here.
    clientSettings = settingsBlock;
    sendToClients(settingsMessage(settingsBlock));
}

// Just these three flags come from the project; the other fields of settingsBlock keep their
// values. It reads the project file, so it belongs on the main thread.
void WebServerImpl::updateSettings() {
    const ProjectFile& project = editor._editorData.projectFile;
    settingsBlock.visualizeColliders = project["/settings/runtime/visualizeColliders"].asBool();
    settingsBlock.visualizePhysX = project["/settings/runtime/visualizePhysX"].asBool();
    settingsBlock.visualizeOverdraw = project["/settings/runtime/visualizeOverdraw"].asBool();
}

// The caller holds clientsMutex. Records are visited from last to first.
void WebServerImpl::runOnClients(const Function<void(ClientData&)>& function) {
    for(std::size_t i = clients.size(); i != 0; --i) function(clients[i - 1]);
}

// `stopping` stays set until the next start(), so a second call does nothing, not even the joining
// that `wait` asks for. It is raised before the locks are taken, so handlers waiting for
// clientsMutex find it set and leave the table alone.
void WebServerImpl::shutdown(bool wait) {
    if(stopping) return;
    stopping = true;
    {
        std::lock_guard<std::mutex> listenLock{listenMutex};
        std::lock_guard<std::mutex> clientsLock{clientsMutex};
        if(listenSocket) {
            listenSocket->close();
            Debug{} << "Shutting down webserver";
            runOnClients([](ClientData& record) {
                if(record.socket && record.socket->clientIndex != -1) {
                    record.socket->close();
                    record.socket->clientIndex = -1;
                }
                record.socket = nullptr;
            });
        }
        if(listenSocketSSL) {
            listenSocketSSL->close();
            Debug{} << "Shutting down secure webserver";
            runOnClients([](ClientData& record) {
                if(record.socketSSL && record.socketSSL->clientIndex != -1) {
                    record.socketSSL->close();
                    record.socketSSL->clientIndex = -1;
                }
                record.socketSSL = nullptr;
            });
        }
        /* Whatever is left (a listener that was not announced yet) is detached too, so that a
           close arriving after a later start finds no record */
        runOnClients([](ClientData& record) {
            for(std::shared_ptr<WebSocketConnection>* slot: {&record.socket, &record.socketSSL}) {
                if(!*slot) continue;
                (*slot)->close();
                (*slot)->clientIndex = -1;
            }
        });
        clients.clear();
    }
    /* The watches belong to the main thread's file watch */
    removeDeployWatches();

    // Without waiting, the threads wind down on their own, and the next start() or the destructor
    // joins them.
    if(!wait) return;
    // Joined only after the locks above are released: serverBody() needs listenMutex to finish, so
    // a join under it would never return.
    if(serverThread.joinable()) {
        Debug{} << "Waiting for webserver shutdown to complete";
        serverThread.join();
    }
    if(serverThreadSSL.joinable()) {
        Debug{} << "Waiting for secure webserver shutdown to complete";
        serverThreadSSL.join();
    }
}

// The lock travels with the result, so the log stands still while the caller keeps it, and server
// threads that print meanwhile have to wait.
WebServer::Locked<CappedLog> WebServerImpl::log() {
    return {std::unique_lock<std::mutex>{logMutex}, logLines};
}

WebServer::Locked<const CappedLog> WebServerImpl::log() const {
    return {std::unique_lock<std::mutex>{logMutex}, logLines};
}

int WebServerImpl::clientCount() const {
    std::lock_guard<std::mutex> lock{clientsMutex};
    return int(clients.size());
}

// The client may have left since the caller asked clientCount(), so an index out of range is a
// normal case and counts as not ready.
bool WebServerImpl::clientReady(int i) const {
    std::lock_guard<std::mutex> lock{clientsMutex};
    return i >= 0 && std::size_t(i) < clients.size() && clients[std::size_t(i)].ready;
}

// No value means that there is no such client; a client that has not reported a scene yet still
// gives a string.
std::optional<std::string> WebServerImpl::clientScene(int i) const {
    std::lock_guard<std::mutex> lock{clientsMutex};
    if(i < 0 || std::size_t(i) >= clients.size()) return std::nullopt;
    return clients[std::size_t(i)].scene;
}

std::optional<WebServer::ClientFrameData> WebServerImpl::clientFrameData(int i) const {
    std::lock_guard<std::mutex> lock{clientsMutex};
    if(i < 0 || std::size_t(i) >= clients.size()) return std::nullopt;
    const ClientData& record = clients[std::size_t(i)];
    ClientFrameData out;
    // The whole ring is copied, so `start` and `end` index the copy as they do the original,
    // wrapping at FrameRingSize. A client that never sent timings leaves `frames` empty.
    if(record.frames) out.frames.assign(record.frames.get(), record.frames.get() + FrameRingSize);
    out.start = record.start;
    out.end = record.end;
    out.batchId = record.batchId;
    return out;
}

}
