/*
 * Checks which host texts, with or without a port, count as naming this machine. Loopback names
 * pass by themselves and other addresses only through a list given as second argument;
 * machineAddresses() yields such a list, so both functions must agree on how an address is
 * written.
 */
#include <string>
#include <vector>

#include "LumaraEditor/WebServerHost.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(WebServerHost, NamesThisMachine) {
    const std::vector<std::string> own{"192.168.1.5", "[fe80::1]"};
    struct Case { const char* host; bool local, withOwn; };
    const Case cases[]{
        {"localhost", true, true},
        {"LocalHost:8080", true, true},
        {"127.0.0.1", true, true},
        {"127.0.0.1:1", true, true},
        {"[::1]", true, true},
        {"[::1]:65535", true, true},
        {"[0:0:0:0:0:0:0:1]:80", true, true},
        {"localhost:", true, true},
        /* The machine's own addresses only when they are given */
        {"192.168.1.5:8080", false, true},
        {"[FE80::1]:8080", false, true},
        {"192.168.1.6:8080", false, false},
        /* Other names, also ones that start like this machine's */
        {"attacker.example:8080", false, false},
        {"localhost.attacker.example", false, false},
        {"127.0.0.1.attacker.example", false, false},
        {"127.0.0.2", false, false},
        {"127.1", false, false},
        {"0x7f.0.0.1", false, false},
        {"[::ffff:127.0.0.1]", false, false},
        /* Malformed */
        {"", false, false},
        {":8080", false, false},
        {"localhost:80:80", false, false},
        {"localhost:123456", false, false},
        {"localhost:8o", false, false},
        {"[::1", false, false},
        {"[::1]x", false, false},
        {"local host", false, false},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(namesThisMachine(c.host, {}), c.local);
        EXPECT_EQ(namesThisMachine(c.host, own), c.withOwn);
    }
}

TEST(WebServerHost, MachineAddressesIncludeLoopback) {
    const std::vector<std::string> addresses = machineAddresses();
    EXPECT_THAT(addresses, testing::Contains("127.0.0.1"));
    for(const std::string& address: addresses) {
        SCOPED_TRACE(address);
        // The port is appended as plain text, so an IPv6 address must already come in brackets, or
        // its colons would run into the port's.
        EXPECT_TRUE(namesThisMachine(address + ":8080", addresses));
    }
}
