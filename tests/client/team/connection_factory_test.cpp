/*
 * Tests how a ConnectionPlan becomes a transport object and wire options. A table checks which
 * transport class each protocol and encryption pair builds, and one check shows that UDP is
 * refused. Other checks show how timeouts, the CA file and the response size limit pass from
 * ClientConfig through ChannelSettings, and that these fields survive a round trip through
 * SettingsStore.
 */
#include "client/app/kivo_exceptions.h"
#include "client/app/settings_store.h"
#include "client/team/connection_factory.h"
#include "client/team/http_transport.h"
#include "client/team/tcp_transport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// The host is the IPv6 loopback and the port is 6100, not the default, so a port passed through to
// TcpTransport settings is not mistaken for a default value.
ClientConfig settingsFor(const char* protocol, const char* encryption, int compression) {
    ClientConfig c;
    c.serverName = "::1";
    c.serverProtocol = protocol;
    c.encryptionMethod = encryption;
    c.useCompression = compression;
    c.port = 6100;
    return c;
}

TEST(ConnectionFactory, BuildsTheChannelThePlanNames) {
    struct Case {
        const char* protocol;
        const char* encryption;
        int compression;
        bool http, tcp, tls;
    };
    // In these rows tls is true exactly when encryption is not NONE, and the empty protocol builds
    // no transport at all.
    const Case cases[] = {
        {"HTTP", "NONE", 1, true, false, false}, {"HTTP", "BLOWFISH", 0, true, false, true},
        {"TCP", "NONE", 0, false, true, false},  {"TCP", "RIJNDAEL", 1, false, true, true},
        {"", "NONE", 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.encryption);
        const ConnectionPlan plan = planConnection(settingsFor(c.protocol, c.encryption, c.compression));
        const auto transport = makeTransport(plan);
        EXPECT_EQ(dynamic_cast<HttpTransport*>(transport.get()) != nullptr, c.http);
        const auto* tcp = dynamic_cast<TcpTransport*>(transport.get());
        ASSERT_EQ(tcp != nullptr, c.tcp);
        if (tcp) {
            EXPECT_EQ(tcp->settings().host, "::1");
            EXPECT_EQ(tcp->settings().port, 6100);
            EXPECT_EQ(tcp->settings().tls, c.tls);
            // The transport is built but does not connect until it is first used.
            EXPECT_FALSE(tcp->connected()); // nothing is reached before the first call
        }
        if (!c.http && !c.tcp) {
            EXPECT_EQ(transport, nullptr);
        }
        // The compress option follows useCompression == 1 on its own, whatever channel was chosen.
        EXPECT_EQ(wireOptionsFor(plan).compress, c.compression == 1);
    }
}

TEST(ConnectionFactory, UdpIsRefused) {
    const ConnectionPlan plan = planConnection(settingsFor("UDP", "NONE", 1));
    try {
        makeTransport(plan);
        // This line is reached only when makeTransport returns without throwing.
        FAIL() << "no error";
    } catch (const EKTCError& e) {
        EXPECT_NE(std::string(e.what()).find("UDP channel is not available"), std::string::npos) << e.what();
    }
}

TEST(ConnectionFactory, TimeOutsAndTheCertificateFileComeFromTheSettings) {
    ClientConfig c = settingsFor("TCP", "DES", 0);
    c.tlsCaFile = "/etc/ssl/certs/ca-certificates.crt";
    c.connectTimeoutMs = 2500;
    c.readTimeoutMs = 30000;
    ChannelSettings s = channelSettingsFor(c);
    EXPECT_EQ(s.connectTimeoutMs, 2500);
    EXPECT_EQ(s.readTimeoutMs, 30000);
    EXPECT_EQ(s.caFile, c.tlsCaFile);
    EXPECT_TRUE(s.verifyPeer);
    // maxResponseSize set on the ChannelSettings becomes maxBodySize in the wire options.
    s.maxResponseSize = 4096;
    EXPECT_EQ(wireOptionsFor(planConnection(c), s).maxBodySize, 4096u);

    // A connect timeout of 0 falls back to the ChannelSettings default, while a read timeout of -5
    // becomes 0.
    c.connectTimeoutMs = 0;
    c.readTimeoutMs = -5;
    c.tlsCaFile = "/nonexistent/kivo-ca.pem";
    s = channelSettingsFor(c);
    EXPECT_EQ(s.connectTimeoutMs, ChannelSettings{}.connectTimeoutMs);
    EXPECT_EQ(s.readTimeoutMs, 0);
    // A CA file that does not exist makes the build of a TCP transport with DES throw, rather than
    // fail later when it connects.
    EXPECT_THROW(makeTransport(planConnection(c), s), EKTCError); // the file to trust is missing
}

TEST(ConnectionFactory, TheCertificateFileAndTimeOutsAreStoredWithTheSettings) {
    QTemporaryDir dir;
    SettingsStore store((dir.path() + "/KIVO.ini").toStdString());
    // An empty store gives an empty CA file, a 10000 ms connect timeout and a read timeout of 0.
    EXPECT_EQ(readClientConfig(store).tlsCaFile, "");
    EXPECT_EQ(readClientConfig(store).connectTimeoutMs, 10000);
    EXPECT_EQ(readClientConfig(store).readTimeoutMs, 0);
    ClientConfig c;
    c.tlsCaFile = "/home/anna/kivo-ca.pem";
    c.connectTimeoutMs = 3000;
    c.readTimeoutMs = 60000;
    writeClientConfig(store, c);
    EXPECT_EQ(readClientConfig(store), c);
}

} // namespace
} // namespace kivo
