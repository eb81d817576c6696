/*
 * Tests how client connection settings are read from and written to an INI-backed SettingsStore,
 * and how planConnection turns a ClientConfig into a ConnectionPlan of channel, URL, encryption
 * code, message format and proxy fields. The fixture gives each test its own temporary file and an
 * in-memory secret store. The tests cover defaults, case handling, proxy clearing, IPv6 bracketing
 * and keeping the proxy password out of the file.
 */
#include "../../support/fake_platform.h"
#include "client/app/settings_store.h"
#include "client/team/client_config.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace kivo {
namespace {

using testing::MemorySecrets;

class ClientSettings : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // This uses dir.path(), so dir must stay declared above file, because members are built in
    // declaration order.
    std::string file = (dir.path() + "/KIVO.ini").toStdString();
    SettingsStore store{file};
    MemorySecrets secrets;

    std::string fileText() {
        // The file is read right after sync, so a value that is still only in memory cannot make
        // the not-found check pass.
        store.sync();
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

// An empty store reads back as a default ClientConfig, and that plans to HTTP on port 6000 with
// compression on and no encryption.
TEST_F(ClientSettings, NothingStoredMeansHttpToUnknownServerOnPort6000) {
    const auto c = readClientConfig(store);
    EXPECT_EQ(c, ClientConfig{});
    const auto plan = planConnection(c);
    EXPECT_EQ(plan.channel, ConnectionPlan::Channel::Http);
    EXPECT_EQ(plan.targetUrl, "http://Unknown Server:6000/bin");
    EXPECT_EQ(plan.host, "Unknown Server");
    EXPECT_TRUE(plan.compression);
    EXPECT_EQ(plan.encryption, 0);
    EXPECT_EQ(plan.message, MessageFormat::Binary);
    EXPECT_FALSE(plan.proxy);
}

TEST_F(ClientSettings, UpperCaseFieldsAreUpperCasedWhenRead) {
    // Lowercase text is written, so the checks below show that reading uppercases it and that
    // "blowfish" still gives encryption code 2.
    store.writeText("TEAMClient", "ServerProtocol", "tcp");
    store.writeText("TEAMClient", "MessageProtocol", "bin");
    store.writeText("TEAMClient", "EncryptionMethod", "blowfish");
    const auto c = readClientConfig(store);
    EXPECT_EQ(c.serverProtocol, "TCP");
    EXPECT_EQ(c.messageProtocol, "BIN");
    const auto plan = planConnection(c);
    EXPECT_EQ(plan.channel, ConnectionPlan::Channel::Tcp);
    EXPECT_EQ(plan.encryption, 2);
}

TEST(EncryptionCodes, FollowTheNamesInAnyCase) {
    struct Case {
        const char* name;
        int code;
    };
    // "AES" and the empty name are both expected to give 0, the same code as "None".
    for (const auto& c : {Case{"None", 0}, Case{"DES", 1}, Case{"blowfish", 2}, Case{"Twofish", 3},
                          Case{"RIJNDAEL", 4}, Case{"AES", 0}, Case{"", 0}})
        EXPECT_EQ(encryptionCode(c.name), c.code) << c.name;
    // Only "BIN" is expected to map to Binary; the other names tried here give None.
    EXPECT_EQ(messageFor("BIN"), MessageFormat::Binary);
    EXPECT_EQ(messageFor("SOAP"), MessageFormat::None);
    EXPECT_EQ(messageFor("POST"), MessageFormat::None);
}

TEST_F(ClientSettings, AProxyIsSetWholeOrClearedWhole) {
    ClientConfig c;
    c.useProxy = 1;
    c.proxyServer = "proxy.local";
    c.proxyPort = 3128;
    c.proxyUser = "anna";
    c.proxyPassword = "pw";
    auto plan = planConnection(c);
    EXPECT_TRUE(plan.proxy);
    EXPECT_EQ(plan.proxyServer, "proxy.local");
    EXPECT_EQ(plan.proxyPort, 3128);
    EXPECT_EQ(plan.proxyUser, "anna");
    EXPECT_EQ(plan.proxyPassword, "pw");
    // The config keeps its proxy fields, but the plan must drop all of them once useProxy is 0.
    c.useProxy = 0;
    plan = planConnection(c);
    EXPECT_FALSE(plan.proxy);
    EXPECT_TRUE(plan.proxyServer.empty() && plan.proxyUser.empty() && plan.proxyPassword.empty());
    EXPECT_EQ(plan.proxyPort, 0);
}

TEST_F(ClientSettings, AddressesBracketIPv6AndUseHttpsWhenEncrypted) {
    ClientConfig c;
    c.serverName = "::1";
    // A bare IPv6 literal is bracketed, so that "::1" followed by ":6000" still parses as a host
    // and port.
    EXPECT_EQ(planConnection(c).targetUrl, "http://[::1]:6000/bin");
    c.serverName = "kivo.example";
    // RIJNDAEL gives a non-zero encryption code, and with that the scheme changes from http to
    // https.
    c.encryptionMethod = "RIJNDAEL";
    EXPECT_EQ(planConnection(c).targetUrl, "https://kivo.example:6000/bin");
}

TEST_F(ClientSettings, AnUnknownProtocolChangesNothing) {
    ClientConfig c;
    // An empty protocol plans Channel::Unchanged, not a default channel.
    c.serverProtocol = "";
    EXPECT_EQ(planConnection(c).channel, ConnectionPlan::Channel::Unchanged);
}

TEST_F(ClientSettings, TheProxyPasswordNeverReachesTheSettingsFile) {
    ClientConfig c;
    c.serverName = "kivo.example";
    c.proxyPassword = "geheim-123";
    // The password goes to secrets, not the INI text, yet reading with the same key and secrets
    // brings it back.
    writeClientConfig(store, c, clientConfigKey, &secrets);
    EXPECT_EQ(fileText().find("geheim-123"), std::string::npos);
    EXPECT_EQ(readClientConfig(store, clientConfigKey, &secrets).proxyPassword, "geheim-123");

    // With saving disallowed, the stored secret is removed and the password reads back empty,
    // while the other fields and the flag itself survive.
    c.allowSavingProxyPassword = 0;
    writeClientConfig(store, c, clientConfigKey, &secrets);
    EXPECT_TRUE(secrets.items.empty());
    const auto back = readClientConfig(store, clientConfigKey, &secrets);
    EXPECT_EQ(back.proxyPassword, "");
    EXPECT_EQ(back.serverName, "kivo.example");
    EXPECT_EQ(back.allowSavingProxyPassword, 0);
}

} // namespace
} // namespace kivo
