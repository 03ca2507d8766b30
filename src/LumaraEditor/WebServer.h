#pragma once
// `WebServer`: the preview server that serves the packaged project to browsers and devices and
// tells them to reload. The editor creates one at start (not yet serving), starts it on request,
// steps it once per frame and opens its address in a browser. This is the part of the server the
// editor object calls; the server library implements it.

#include <cstdint>

namespace LumaraEngine {

class WebServer {
public:
    virtual ~WebServer() = default;

    // Begins serving and returns at once; running() tells when the server is up.
    virtual void start() = 0;
    // Whether the server runs.
    virtual bool running() const = 0;
    // The per-frame step: counts a pending reload down and, with `autoReload` on, tells the
    // clients to reload when it reaches 0. Main thread only.
    virtual void update() = 0;

    // The plain-HTTP port, and the HTTPS port when hasSSL() is true.
    virtual std::uint16_t port() const = 0;
    virtual std::uint16_t portSSL() const = 0;
    virtual bool hasSSL() const = 0;

    // Whether connected clients reload on their own after the project was packaged; set from the
    // "startup"/"autoReloadBrowser" preference.
    bool autoReload = true;
};

}
