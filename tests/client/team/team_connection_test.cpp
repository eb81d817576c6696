/*
 * Tests TeamConnection with a transport factory that records each ConnectionPlan and returns
 * transports whose every call fails with an error naming the plan's URL or host, so a test reads
 * the chosen channel from the error text. apply() hands the settings to the factory, and open()
 * gives a proxy whose calls go through the transport built then. The fixture's factory can be made
 * to throw, to check that a failed apply keeps the previous setup and shows one box through the
 * ExceptionMonitor. A recording transport checks that request numbers keep rising across close and
 * open of one identity.
 */
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/platform.h"
#include "client/team/team_connection.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Never answers: roundTrip always throws EKTCError with "unreachable " and the name, and that text
// is what transportName() returns.
struct NamedTransport : Transport {
    explicit NamedTransport(std::string n) : name(std::move(n)) {}
    std::string roundTrip(const std::string&) override { throw EKTCError("unreachable " + name); }
    std::string name;
};

class Connection : public ::testing::Test {
protected:
    testing::ShownBoxes shownBoxes;
    // A reference into shownBoxes, so tests read the boxes the monitor showed under a shorter
    // name.
    std::vector<std::string>& errors = shownBoxes.boxes;
    // Declared after shownBoxes because members are built in declaration order and the monitor
    // keeps the address of the boxes.
    ExceptionMonitor monitor{&shownBoxes};
    std::vector<ConnectionPlan> plans;
    bool failNext = false;
    // The factory throws while failNext is set and otherwise records the plan. The transport is
    // named by the plan's targetUrl when there is one and by its host otherwise, so below an HTTP
    // setup shows as a URL and a TCP setup as the bare host.
    TeamConnection connection{
        [this](const ConnectionPlan& plan, const ChannelSettings&) -> std::unique_ptr<Transport> {
            if (failNext) throw EKTCError("certificate file unreadable");
            plans.push_back(plan);
            return std::make_unique<NamedTransport>(plan.targetUrl.empty() ? plan.host : plan.targetUrl);
        }};
    // Opens a proxy and sends a keepAlive, which reaches the NamedTransport and throws. The error
    // text is returned, or an empty string if nothing failed.
    std::string transportName() {
        try {
            connection.open().keepAlive();
        } catch (const EKTCError& e) {
            return e.what();
        }
        return {};
    }
    // Every config points at the same server and port 8099; only the protocol, and optionally the
    // message format, changes.
    static ClientConfig config(const char* protocol, const char* message = "BIN") {
        ClientConfig c;
        c.serverName = "kivo.example";
        c.serverProtocol = protocol;
        c.messageProtocol = message;
        c.port = 8099;
        return c;
    }
};

TEST_F(Connection, EachProtocolSetsItsChannelAndUnknownOnesChangeNothing) {
    // Before any apply there is no channel, so open() is refused with EKTCConnect rather than
    // reaching a transport.
    EXPECT_THROW(connection.open(), EKTCConnect); // nothing set up yet
    connection.apply(config("HTTP"));
    EXPECT_EQ(connection.channel(), ConnectionPlan::Channel::Http);
    EXPECT_EQ(connection.serverHost(), "kivo.example");
    EXPECT_NE(transportName().find("http://kivo.example:8099/bin"), std::string::npos);

    connection.apply(config("TCP"));
    EXPECT_EQ(connection.channel(), ConnectionPlan::Channel::Tcp);
    EXPECT_FALSE(connection.isOpen()); // applying closes the connection
    EXPECT_NE(transportName().find("unreachable kivo.example"), std::string::npos);

    // UDP: the host and the message are taken, the calls stay on the channel there was.
    auto udp = config("UDP");
    udp.serverName = "other.example";
    connection.apply(udp);
    EXPECT_EQ(connection.channel(), ConnectionPlan::Channel::Udp);
    EXPECT_EQ(connection.serverHost(), "other.example");
    // Calls still reach the TCP transport named after kivo.example, and plans stays at 2 (HTTP and
    // TCP), so the UDP apply made no transport.
    EXPECT_NE(transportName().find("unreachable kivo.example"), std::string::npos);
    EXPECT_EQ(plans.size(), 2u);

    // An unknown protocol leaves the channel at Udp and shows no box.
    connection.apply(config("SMOKE SIGNALS"));
    EXPECT_EQ(connection.channel(), ConnectionPlan::Channel::Udp);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Connection, AFailureShowsTheBoxAndKeepsWhatWasSet) {
    connection.apply(config("HTTP"));
    // The factory now throws during the next apply; the monitor catches the error, so apply itself
    // does not throw here.
    failNext = true;
    connection.apply(config("TCP"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Connection condig failed: certificate file unreadable");
    EXPECT_EQ(connection.channel(), ConnectionPlan::Channel::Http);
    // The HTTP transport from the first apply still carries the calls.
    EXPECT_NE(transportName().find("http://"), std::string::npos);
}

TEST_F(Connection, OnlyTheBinaryMessageCanBeSpokenAndTheIdentityOutlivesTheProxy) {
    // Only BIN maps to a message format; SOAP gives MessageFormat::None, and open() then refuses.
    connection.apply(config("HTTP", "SOAP"));
    EXPECT_EQ(connection.message(), MessageFormat::None);
    EXPECT_THROW(connection.open(), EKTCConnect);
    connection.apply(config("HTTP"));
    const std::string id = connection.open().clientId();
    EXPECT_EQ(id, connection.clientId());
    connection.close();
    // A new proxy after close() carries the same clientId, so the identity belongs to the
    // connection and not to the proxy.
    EXPECT_EQ(connection.open().clientId(), id);
    connection.close();
    // The identity is a secret for as long as the connection lives, whatever proxies come and go.
    EXPECT_EQ(secrets::redact("id " + id).find(id), std::string::npos);
}

// The server answers a retried apply from its store by (identity, request number): a proxy made after a
// reconnect goes on counting, so that its first request is never taken for an old one.
TEST_F(Connection, RequestNumbersGoOnAcrossProxiesOfOneIdentity) {
    // Decodes each frame, keeps it, and answers with the same requestId and a Result of 1, so
    // every call made by the proxy succeeds.
    struct Recorder : Transport {
        std::vector<WireRequest> requests;
        std::string roundTrip(const std::string& frame) override {
            requests.push_back(decodeRequest(frame));
            WireResponse r;
            r.requestId = requests.back().requestId;
            r.results = {{"Result", WireValue::integer(1)}};
            return encodeResponse(r);
        }
    };
    Recorder* recorder = nullptr;
    // recorder points at the latest Recorder made. The earlier test shows the factory runs on
    // apply and not on open (two plans for three opens), so the one Recorder built here sees all
    // four requests despite the closes.
    TeamConnection recorded{[&](const ConnectionPlan&, const ChannelSettings&) -> std::unique_ptr<Transport> {
        auto t = std::make_unique<Recorder>();
        recorder = t.get();
        return t;
    }};
    recorded.apply(config("HTTP"));
    recorded.open().keepAlive();
    recorded.open().keepAlive();
    recorded.close();
    recorded.open().keepAlive();
    recorded.close();
    recorded.open().keepAlive();
    ASSERT_EQ(recorder->requests.size(), 4u);
    // The numbers run 1, 2, 3, 4 across the two closes; a fresh proxy does not restart at 1.
    for (std::size_t i = 0; i < recorder->requests.size(); ++i)
        EXPECT_EQ(recorder->requests[i].requestId, i + 1);
}

} // namespace
} // namespace kivo
