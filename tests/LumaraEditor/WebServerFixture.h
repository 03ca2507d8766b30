#pragma once
// The set-up of the preview server's tests: an editor (EditorFixture's temporary editor root and
// recording fakes) with the real server, a project whose deploy folder and settings a test
// fills, the main log as the logging library delivers it, and the real clients of WebClient.h.
// The server port defaults to 0, so that parallel tests never compete for ports.

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EditorFixture.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/Logging/Logging.h"
#include "WebClient.h"

namespace LumaraEngine {

using namespace std::chrono_literals;

// Polls `condition` every millisecond until it holds or `timeout` passes; whether it held.
template<class Condition> bool waitFor(Condition&& condition, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while(!condition()) {
        if(std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A socket listening on 127.0.0.1, standing for another program that holds a port.
class PortHolder {
public:
    explicit PortHolder(int port = 0) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port));
        if(::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(_fd, 1) != 0) {
            ::close(_fd);
            _fd = -1;
            return;
        }
        socklen_t size = sizeof(address);
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size);
        _port = ntohs(address.sin_port);
    }
    ~PortHolder() { if(_fd != -1) ::close(_fd); }
    int port() const { return _port; }
    bool holds() const { return _fd != -1; }

private:
    int _fd = -1;
    int _port = -1;
};

// A port held by another listener whose next port is free right now.
inline std::unique_ptr<PortHolder> holdPortBeforeAFreeOne() {
    for(int attempt = 0; attempt != 20; ++attempt) {
        auto holder = std::make_unique<PortHolder>();
        if(holder->port() < 65535 && PortHolder{holder->port() + 1}.holds()) return holder;
    }
    return nullptr;
}

// A port that is free right now, and so is the next one.
inline int freePortPair() {
    const std::unique_ptr<PortHolder> holder = holdPortBeforeAFreeOne();
    return holder ? holder->port() : -1;
}

struct WebServerFixture: EditorFixture {
    WebServerFixture() {
        std::filesystem::create_directories(projectRoot.path()/"deploy");
        Logging::setLogCallback(&WebServerFixture::onLogLine, this);
    }

    ~WebServerFixture() override {
        editor.reset();
        Logging::setLogCallback(nullptr, nullptr);
    }

    // Builds the editor with the real preview server and `projectText` as the open project
    // (rooted at `projectRoot`), without starting the server.
    WebServer& makeServer(const std::string& projectText = R"({"settings": {"editor": {"serverPort": 0}}})") {
        EditorServices editorServices = services();
        editorServices.createWebServer = [](LumaraEditor& editor) { return WebServer::create(editor); };
        editor = std::make_unique<LumaraEditor>(std::string_view{}, std::move(editorServices));
        EXPECT_TRUE(editor->_editorData.projectFile.parse(projectText));
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        editor->_changeManager->reset(editor->_editorData.projectFile);
        server = editor->_webServer.get();
        return *server;
    }

    // makeServer(), then starts it and waits until the plain server listens (and, with TLS
    // enabled in the preferences before, the TLS one has either listened or given up).
    WebServer& startServer(const std::string& projectText = R"({"settings": {"editor": {"serverPort": 0}}})") {
        makeServer(projectText);
        server->start();
        EXPECT_TRUE(waitFor([&] { return server->port() != -1; }));
        return *server;
    }

    // The main log so far, each line without its time prefix and level tag.
    std::vector<std::string> mainLog() {
        std::lock_guard<std::mutex> lock{logMutex};
        return mainLogLines;
    }
    bool mainLogHas(const std::string& line) {
        const std::vector<std::string> lines = mainLog();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The server log so far.
    std::vector<std::string> serverLog() const { return server->log()->toVector(); }
    bool serverLogHas(std::string_view text) const {
        for(const std::string& line: serverLog())
            if(line.find(text) != std::string::npos) return true;
        return false;
    }

    static void onLogLine(std::string_view line, void* userData) {
        auto& self = *static_cast<WebServerFixture*>(userData);
        line.remove_prefix(std::min(line.size(), Logging::PrefixLength));
        line.remove_prefix(std::min(line.size(), line.find(' ') + 1));
        std::lock_guard<std::mutex> lock{self.logMutex};
        self.mainLogLines.emplace_back(line);
    }

    WebServer* server = nullptr;
    std::mutex logMutex;
    std::vector<std::string> mainLogLines;
};

}
