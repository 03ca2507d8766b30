/*
 * Covers the session-only store directly, and the fallback to such a store when no system one can
 * be reached. The fallback test controls the environment, so it does not depend on the desktop it
 * runs on.
 */
#include <optional>
#include <string>

#include "LumaraEditor/Core/MemorySecretStore.h"
#include "LumaraEditor/Core/SystemSecretStore.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::ScopedEnvironment;

TEST(SecretStore, MemoryStoreKeepsSecretsForTheSession) {
    MemorySecretStore store;
    EXPECT_FALSE(store.persistent());
    EXPECT_FALSE(store.lookup("a"));
    EXPECT_TRUE(store.store("a", "one"));
    EXPECT_TRUE(store.store("a", "two"));
    EXPECT_TRUE(store.store("b", "three"));
    EXPECT_EQ(store.lookup("a"), "two");
    EXPECT_TRUE(store.remove("a"));
    // The entry is already gone; removing it again still counts as success.
    EXPECT_TRUE(store.remove("a"));
    EXPECT_FALSE(store.lookup("a"));
    EXPECT_EQ(store.lookup("b"), "three");
}

TEST(SecretStore, WithoutASessionBusTheSessionStoreIsUsed) {
    // With no bus address set, D-Bus clients may look for a socket in this folder, so a real
    // session bus could be found if it stayed set.
    const ScopedEnvironment runtime{"XDG_RUNTIME_DIR", std::nullopt};
    for(const std::optional<std::string>& address: {std::optional<std::string>{}, std::optional<std::string>{"unix:path=/nonexistent/lumara-test-bus"}}) {
        SCOPED_TRACE(address.value_or("no address"));
        const ScopedEnvironment bus{"DBUS_SESSION_BUS_ADDRESS", address};
        EXPECT_FALSE(SystemSecretStore::connect());
        TestSupport::CapturedOutput output;
        const std::unique_ptr<SecretStore> store = openSecretStore();
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->persistent());
        EXPECT_EQ(output.warnings(), "No system secret store is running: secrets such as the TLS key pass phrase are kept for this session only\n");
        EXPECT_TRUE(store->store("x", "y"));
        EXPECT_EQ(store->lookup("x"), "y");
    }
}
