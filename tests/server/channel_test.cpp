// Real kivo-server processes on loopback reached through the client's channels: HTTP and TCP, compressed
// or not, over TLS, and the TCP channel faced with bytes that are not good requests.
#include "client/app/kivo_exceptions.h"
#include "client/team/client_config.h"
#include "client/team/connection_factory.h"
#include "client/team/tcp_transport.h"
#include "common/zlib_codec.h"
#include "raw_connection.h"
#include "server/service/kvt_service.h"
#include "server/storage/user_store.h"
#include "server_frames.h"
#include "test_certificate.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::CertificateFiles;
using test::RawConnection;

// A request the service refuses with a long, repetitive message: worth compressing.
std::string unknownServiceRequest(bool compress) {
    WireRequest r{1, std::string(32, 'c'), std::string(1000, 'x'), "rodmKVTApplServer", "Version", {}};
    WireOptions o;
    o.compress = compress;
    return encodeRequest(r, o);
}

class Channels : public ::testing::Test {
protected:
    struct Ports {
        int http = 0;
        int tcp = 0;
    };

    static QTemporaryDir* dir;
    static std::string database;
    static CertificateFiles serverCert, otherCert;

    // One database for the suite, with the users anna and bruno.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        database = (dir->path() + "/server.db").toStdString();
        SqliteStore store(database);
        store.createSchema();
        UserStore users(store);
        const auto anna = users.addUser("anna", "Anna Berger", "geheim");
        users.setRights(anna.id, 0, 4);
        users.setRights(anna.id, 3, 2);
        users.addUser("bruno", "Bruno Keller", "passwort");
        serverCert = test::makeSelfSignedCertificate(dir->path().toStdString(), "server");
        otherCert = test::makeSelfSignedCertificate(dir->path().toStdString(), "other");
    }
    static void TearDownTestSuite() { delete dir; }

    QProcess server;

    // Starts kivo-server with HTTP on any free port and TCP on the given one (0: any free port).
    Ports start(const CertificateFiles* tls = nullptr, int tcpPort = 0) {
        QStringList args = {"--db",       QString::fromStdString(database), "--port", "0",
                            "--tcp-port", QString::number(tcpPort)};
        if (tls)
            args << "--tls-cert" << QString::fromStdString(tls->cert) << "--tls-key"
                 << QString::fromStdString(tls->key);
        server.start(KIVO_SERVER_BIN, args);
        Ports ports;
        ports.http = portFrom(nextLine(), "kivo-server listening on 127.0.0.1:");
        ports.tcp = portFrom(nextLine(), "kivo-server tcp on 127.0.0.1:");
        return ports;
    }
    QString nextLine() {
        while (!server.canReadLine())
            if (!server.waitForReadyRead(10000)) break;
        return QString::fromUtf8(server.readLine()).trimmed();
    }
    static int portFrom(const QString& line, const char* prefix) {
        EXPECT_TRUE(line.startsWith(prefix)) << line.toStdString();
        return line.section(':', -1).toInt();
    }
    // A stop signal ends the server cleanly, with both channels.
    void stop() {
        server.terminate();
        EXPECT_TRUE(server.waitForFinished(10000));
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.exitCode(), 0) << server.readAllStandardError().toStdString();
    }
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) stop();
    }

    static ClientConfig config(const char* protocol, int port) {
        ClientConfig c;
        c.serverName = "127.0.0.1";
        c.serverProtocol = protocol;
        c.port = port;
        return c;
    }
};

QTemporaryDir* Channels::dir = nullptr;
std::string Channels::database;
CertificateFiles Channels::serverCert;
CertificateFiles Channels::otherCert;

TEST_F(Channels, EachChannelCarriesTheCallsCompressedOrNot) {
    const Ports ports = start();
    struct Case {
        const char* protocol;
        int compression;
    };
    for (const auto& c : {Case{"HTTP", 0}, Case{"HTTP", 1}, Case{"TCP", 0}, Case{"TCP", 1}}) {
        SCOPED_TRACE(std::string(c.protocol) + (c.compression ? " compressed" : " plain"));
        ClientConfig settings = config(c.protocol, c.protocol == std::string("TCP") ? ports.tcp : ports.http);
        settings.useCompression = c.compression;
        const ConnectionPlan plan = planConnection(settings);
        const auto transport = makeTransport(plan, channelSettingsFor(settings));
        ASSERT_NE(transport, nullptr);
        ServiceProxy proxy(*transport, wireOptionsFor(plan));

        EXPECT_GT(proxy.version(), 0); // the identity of the server's data
        proxy.logIn("anna", "geheim", "KIVOUSER");
        EXPECT_GE(proxy.dbConnected(), 0);
        EXPECT_EQ(proxy.getAllPrivilegs(), (RightsList{{0, 4}, {3, 2}}));
        EXPECT_EQ(proxy.getPrivilegs(3), 2);
        // The answer comes compressed when the request came so.
        const std::string answer = transport->roundTrip(unknownServiceRequest(c.compression == 1));
        EXPECT_EQ(test::compressedFrame(answer), c.compression == 1);
        EXPECT_FALSE(decodeResponse(answer).ok);
        proxy.destroyDataModule();
    }
}

TEST_F(Channels, OneTcpConnectionCarriesTheCallsOfSeveralClients) {
    const Ports ports = start();
    TcpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = ports.tcp;
    TcpTransport tcp(settings);
    ServiceProxy first(tcp), second(tcp);
    first.logIn("anna", "geheim", "KIVOUSER");
    second.logIn("bruno", "passwort", "KIVOUSER");
    const auto firstSession = first.sessionId(), secondSession = second.sessionId();
    EXPECT_NE(firstSession, secondSession);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(first.sessionId(), firstSession);
        EXPECT_EQ(second.sessionId(), secondSession);
        EXPECT_GE(first.keepAlive(), 0);
    }
    second.destroyDataModule();
    EXPECT_THROW(second.getAllPrivilegs(), EKTCError); // the server's error; the connection goes on
    EXPECT_EQ(first.sessionId(), firstSession);
    EXPECT_EQ(tcp.connectionsOpened(), 1u);
    EXPECT_TRUE(tcp.connected());
}

TEST_F(Channels, ATcpConnectionTheServerClosedIsReplacedBeforeTheNextCall) {
    const Ports ports = start();
    TcpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = ports.tcp;
    TcpTransport tcp(settings);
    ServiceProxy proxy(tcp);
    EXPECT_GT(proxy.version(), 0);
    stop();
    EXPECT_THROW(proxy.dbConnected(), EKTCError); // nobody listens any more
    EXPECT_FALSE(tcp.connected());

    start(nullptr, ports.tcp);
    EXPECT_GT(proxy.version(), 0);
    stop();
    start(nullptr, ports.tcp);
    EXPECT_GT(proxy.version(), 0); // the connection the old server closed was replaced
    EXPECT_EQ(tcp.connectionsOpened(), 3u);
}

TEST_F(Channels, TlsOnBothChannelsTrustsOnlyTheGivenCertificate) {
    const Ports ports = start(&serverCert);
    struct Case {
        const char* name;
        const char* protocol;
        std::string host;
        const CertificateFiles* trusted;
        bool verify;
        bool works;
    };
    const Case cases[] = {
        {"HTTPS, trusted", "HTTP", "127.0.0.1", &serverCert, true, true},
        {"TCP TLS, trusted", "TCP", "127.0.0.1", &serverCert, true, true},
        {"HTTPS, another certificate trusted", "HTTP", "127.0.0.1", &otherCert, true, false},
        {"TCP TLS, another certificate trusted", "TCP", "127.0.0.1", &otherCert, true, false},
        {"HTTPS, a name the certificate does not give", "HTTP", "localhost", &serverCert, true, false},
        {"TCP TLS, a name the certificate does not give", "TCP", "localhost", &serverCert, true, false},
        {"TCP TLS, not verified", "TCP", "localhost", &otherCert, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientConfig settings = config(c.protocol, c.protocol == std::string("TCP") ? ports.tcp : ports.http);
        settings.serverName = c.host;
        settings.encryptionMethod = "RIJNDAEL";
        settings.tlsCaFile = c.trusted->cert;
        const ConnectionPlan plan = planConnection(settings);
        ChannelSettings channel = channelSettingsFor(settings);
        channel.verifyPeer = c.verify;
        const auto transport = makeTransport(plan, channel);
        ServiceProxy proxy(*transport, wireOptionsFor(plan));
        if (c.works) {
            proxy.logIn("anna", "geheim", "KIVOUSER");
            EXPECT_GE(proxy.dbConnected(), 0);
            EXPECT_EQ(proxy.getPrivilegs(3), 2);
            proxy.destroyDataModule();
        } else {
            try {
                proxy.dbConnected();
                ADD_FAILURE() << "the server was trusted";
            } catch (const EKTCError& e) {
                EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
            }
        }
    }
    // A client without TLS gets no answer from a server that speaks only TLS.
    for (const char* protocol : {"HTTP", "TCP"}) {
        SCOPED_TRACE(protocol);
        const ClientConfig plain = config(protocol, protocol == std::string("TCP") ? ports.tcp : ports.http);
        const auto transport = makeTransport(planConnection(plain), channelSettingsFor(plain));
        ServiceProxy proxy(*transport);
        EXPECT_THROW(proxy.dbConnected(), EKTCError);
    }
}

TEST_F(Channels, BadBytesOnTheTcpChannelAreRefusedAndTheServerGoesOnServing) {
    const Ports ports = start();
    // 16 MiB of zeros in a few kilobytes, announced as 1 MiB.
    const std::string bomb = zlib::compress(std::string(std::size_t{16} << 20, '\0'));
    struct Case {
        const char* name;
        std::string bytes;
        bool answered;  // with a failure
        bool staysOpen; // the next request on the connection is answered
    };
    const Case cases[] = {
        {"another protocol", "GET /bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true, false},
        {"an inflated size of 4 GiB", test::frameHeader(1, 1, 10, 0xFFFFFFFF) + std::string(10, 'z'), true,
         false},
        {"a body of 2 GiB", test::frameHeader(1, 0, 0x7FFFFFFF, 0x7FFFFFFF), true, false},
        {"a stream inflating beyond its announced size",
         test::frameHeader(1, 1, static_cast<std::uint32_t>(bomb.size()), 1 << 20) + bomb, true, true},
        {"a damaged body", test::frameHeader(1, 0, 6, 6) + "\xff\xff\xff\xff\xff\xff", true, true},
        {"a response instead of a request", encodeResponse(WireResponse{}), true, true},
        {"half a frame, then the end", test::versionRequest(1).substr(0, 20), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(ports.tcp);
        raw.send(c.bytes);
        if (!c.answered) raw.endSending();
        if (c.answered) {
            const auto refused = raw.readResponse();
            EXPECT_FALSE(refused.ok);
            EXPECT_EQ(refused.errorClass, "EKTCError");
        }
        if (c.staysOpen) {
            raw.send(test::versionRequest(2));
            EXPECT_TRUE(raw.readResponse().ok);
        } else {
            EXPECT_TRUE(raw.closedByServer());
        }
    }
    TcpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = ports.tcp;
    TcpTransport tcp(settings);
    ServiceProxy proxy(tcp);
    EXPECT_GT(proxy.version(), 0); // the identity of the server's data
}

TEST(KivoServerCommandLine, RefusesIncompleteOrUnknownOptions) {
    QTemporaryDir dir;
    const QString db = dir.path() + "/server.db";
    struct Case {
        QStringList args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"--help"}, 0, "--tcp-port"},
        {{"--db", db, "--colour", "red"}, 1, "unknown option"},
        {{"--db", db, "--port"}, 1, "a value is needed"},
        {{"--db", db, "--tcp-port", "70000"}, 1, "not a port number"},
        {{"--db", db, "--tls-cert", db}, 1, "go together"},
        {{"--db", db, "--port", "0", "--tls-cert", db, "--tls-key", db}, 1, "cannot be used"},
        {{"--port", "0"}, 1, "--db FILE is needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess server;
        server.start(KIVO_SERVER_BIN, c.args);
        ASSERT_TRUE(server.waitForFinished(10000));
        EXPECT_EQ(server.exitCode(), c.exitCode);
        const std::string output =
            (server.readAllStandardOutput() + server.readAllStandardError()).toStdString();
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

} // namespace
} // namespace kivo
