// The preview server as a stand-alone host for load tests: serves `<project>/deploy` through
// `WebServerImpl` (plain HTTP on 127.0.0.1) until standard input closes or SIGINT/SIGTERM
// arrives. web-server-benchmark.sh loads it and nginx with wrk and prints the ratios.
//
//     WebServerBenchmark <project folder> [port]
//
// Prints "port <N>" once the server listens. The editor root is a temporary folder of its own.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/WebServer.h"

using namespace LumaraEngine;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

// Whether standard input has closed (the script ends the host by closing it).
bool inputClosed() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if(::poll(&input, 1, 100) <= 0) return false;
    char byte;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

}

int main(int argc, char** argv) {
    if(argc < 2) {
        std::fprintf(stderr, "usage: %s <project folder> [port]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path project = std::filesystem::absolute(argv[1]);
    const int port = argc > 2 ? std::atoi(argv[2]) : 0;

    /* An editor root with the folders the editor checks for, removed at the end */
    char rootTemplate[] = "/tmp/lumara-web-benchmark-XXXXXX";
    if(!::mkdtemp(rootTemplate)) return 1;
    const std::filesystem::path root = rootTemplate;
    for(const char* name: {"shaders", "deploy", "js", "fonts", "app"})
        std::filesystem::create_directories(root/name);
    ::setenv("LUMARA_EDITOR_ROOT", root.c_str(), 1);
    ::setenv("LUMARA_APP_DIR", (root/"app").c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);

    int exitCode = 0;
    {
        /* The editor's own lines are not part of the measurement */
        Debug silenceDebug{nullptr};
        Error silenceError{nullptr};

        EditorServices services;
        services.createWebServer = [](LumaraEditor& editor) { return WebServer::create(editor); };
        LumaraEditor editor{{}, std::move(services)};
        editor._editorData.projectFile.parse(format(R"({{"settings": {{"editor": {{"serverPort": {}}}}}}})", port));
        editor._editorData.projectData->setRoot(project.string());
        WebServer& server = *editor._webServer;
        server.start();
        for(int i = 0; i != 5000 && server.port() == -1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        if(server.port() == -1) {
            std::fprintf(stderr, "the server did not start\n");
            exitCode = 1;
        } else {
            std::printf("port %d\n", server.port());
            std::fflush(stdout);
            std::signal(SIGINT, onSignal);
            std::signal(SIGTERM, onSignal);
            /* The server log grows by a line per request; it is emptied as the log view would */
            while(!stopRequested && !inputClosed()) server.log()->clear();
        }
        server.shutdown(true);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return exitCode;
}
