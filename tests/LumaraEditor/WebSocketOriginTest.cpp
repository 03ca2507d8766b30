/*
 * Runs isOwnOrigin over a table of Origin header values, each paired with the connection's local
 * address and loopback flag, and compares the answer with the expected one. A second, shorter port
 * list then covers origins that leave the port out.
 */
#include "LumaraEditor/WebSocketOrigin.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(WebSocketOrigin, OwnSiteOnly) {
    // Two ports, so that a match on the second entry is covered too: the https rows use 8081, and
    // 8082 lies just outside the list.
    const int ports[]{8080, 8081};
    struct Case { const char* origin; const char* local; bool loopback, own; };
    const Case cases[]{
        {"http://localhost:8080", "127.0.0.1", true, true},
        {"http://127.0.0.1:8080", "127.0.0.1", true, true},
        {"http://[::1]:8080", "127.0.0.1", true, true},
        {"https://localhost:8081", "127.0.0.1", true, true},
        {"HTTP://LocalHost:8080", "127.0.0.1", true, true},
        {"http://192.168.1.5:8080", "192.168.1.5", false, true},
        {"https://192.168.1.5:8081", "192.168.1.5", false, true},
        /* Another site, another port, another scheme */
        {"http://evil.example:8080", "127.0.0.1", true, false},
        {"http://localhost.evil.example:8080", "127.0.0.1", true, false},
        {"http://localhost:8082", "127.0.0.1", true, false},
        {"http://localhost", "127.0.0.1", true, false},
        {"ws://localhost:8080", "127.0.0.1", true, false},
        {"file://localhost:8080", "127.0.0.1", true, false},
        {"null", "127.0.0.1", true, false},
        {"", "127.0.0.1", true, false},
        /* Loopback names only reach a connection that came in over loopback */
        {"http://localhost:8080", "192.168.1.5", false, false},
        {"http://192.168.1.6:8080", "192.168.1.5", false, false},
        /* Nothing but scheme, host and port */
        {"http://localhost:8080/", "127.0.0.1", true, false},
        {"http://user@localhost:8080", "127.0.0.1", true, false},
        {"http://localhost:80x", "127.0.0.1", true, false},
        {"http://localhost:", "127.0.0.1", true, false},
        {"http://:8080", "127.0.0.1", true, false},
        {"http://[::1:8080", "127.0.0.1", true, false},
        {"http://localhost:0000008080", "127.0.0.1", true, false},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(std::string{c.origin} + " at " + c.local);
        EXPECT_EQ(isOwnOrigin(c.origin, c.local, c.loopback, ports), c.own);
    }
    /* The default ports count when the origin names none */
    const int webPorts[]{80};
    // Without a port, http means 80, which is in this list; the same origin is refused above,
    // where only 8080 and 8081 count.
    EXPECT_TRUE(isOwnOrigin("http://localhost", "127.0.0.1", true, webPorts));
    // https means 443, which is not in the list, so the same host is refused.
    EXPECT_FALSE(isOwnOrigin("https://localhost", "127.0.0.1", true, webPorts));
}
