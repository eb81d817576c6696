// The TCP channel's listener in this process: frames back to back, its limits, and stopping.
#include "raw_connection.h"
#include "server/net/tcp_listener.h"
#include "server/service/kvt_service.h"
#include "server_frames.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace kivo {
namespace {

using test::RawConnection;
using test::versionRequest;

// Each test starts a listener over a new SQLite store in a temporary folder and runs it on a
// thread of its own.
class TcpChannel : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The store is built after dir because members are built in the order they are declared, and
    // its path comes from dir.
    SqliteStore store{(dir.path() + "/server.db").toStdString()};
    std::unique_ptr<KvtService> service;
    std::unique_ptr<TcpListener> listener;
    std::thread running;
    int port = 0;

    // The schema must exist before the service uses the store. Binding port 0 lets the system pick
    // a free port, which bind returns, and run() blocks, so it goes on its own thread.
    void start(TcpLimits limits) {
        store.createSchema();
        service = std::make_unique<KvtService>(store);
        listener = std::make_unique<TcpListener>(*service, nullptr, limits);
        port = listener->bind("127.0.0.1", 0);
        running = std::thread([this] { listener->run(); });
    }
    void TearDown() override {
        // stop() comes before join() because run() returns only once it is stopped; the check
        // skips tests that never called start.
        if (listener) listener->stop();
        if (running.joinable()) running.join();
    }
};

TEST_F(TcpChannel, AnswersFramesSentBackToBackInOrder) {
    start({});
    RawConnection c(port);
    // Three frames go out in one write, and the answers must come back one per frame with ids 1,
    // 2, 3 in that order.
    c.send(versionRequest(1) + versionRequest(2, true) + versionRequest(3));
    for (std::uint64_t id : {1u, 2u, 3u}) {
        const auto answer = c.readResponse();
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.requestId, id);
    }
    // A frame that arrives in pieces is answered once it is complete.
    const std::string frame = versionRequest(4);
    // The first 9 bytes alone are not a whole frame, so the listener has to wait for the rest
    // before it answers.
    c.send(frame.substr(0, 9));
    c.send(frame.substr(9));
    EXPECT_EQ(c.readResponse().requestId, 4u);
}

TEST_F(TcpChannel, AFrameAboveTheLimitIsRefusedAndItsConnectionClosed) {
    TcpLimits limits;
    // The 2000-byte padding alone exceeds the 1024-byte limit, whatever the rest of the body
    // holds.
    limits.maxBodySize = 1024;
    start(limits);
    RawConnection big(port);
    WireRequest r{5,
                  std::string(32, 'c'),
                  "roKVTApplServerLibrary",
                  "rodmKVTApplServer",
                  "Version",
                  {{"Padding", WireValue::string(std::string(2000, 'p'))}}};
    big.send(encodeRequest(r));
    const auto refused = big.readResponse();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorClass, "EKTCError");
    EXPECT_NE(refused.errorMessage.find("too large"), std::string::npos) << refused.errorMessage;
    EXPECT_TRUE(big.closedByServer());

    // A new connection is still served, so the refusal closes only the connection that sent the
    // large frame.
    RawConnection next(port);
    next.send(versionRequest(6));
    EXPECT_TRUE(next.readResponse().ok);
}

TEST_F(TcpChannel, ConnectionsAboveTheLimitAreClosedAtOnce) {
    TcpLimits limits;
    limits.maxConnections = 1;
    start(limits);
    RawConnection first(port);
    first.send(versionRequest(1));
    // Reading the answer ensures the first connection has been accepted before the second one
    // arrives.
    EXPECT_TRUE(first.readResponse().ok); // the first connection is served now
    RawConnection second(port);
    EXPECT_TRUE(second.closedByServer());
    // The first connection stays open and served after the second one is refused.
    first.send(versionRequest(2));
    EXPECT_EQ(first.readResponse().requestId, 2u);
}

TEST_F(TcpChannel, StoppingClosesOpenConnections) {
    start({});
    RawConnection idle(port);
    idle.send(versionRequest(1));
    EXPECT_TRUE(idle.readResponse().ok);
    RawConnection halfway(port);
    // Only 20 bytes of the frame are sent, so this connection is stuck partway through a frame
    // when stop is called.
    halfway.send(versionRequest(2).substr(0, 20));
    listener->stop();
    running.join(); // run() ends with every connection closed
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_TRUE(halfway.closedByServer());
}

} // namespace
} // namespace kivo
