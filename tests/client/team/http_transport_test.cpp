/*
 * Tests HttpTransport against a loopback server that takes exactly one request on its own thread,
 * keeps the bytes it read and sends back a fixed answer. Each test builds the server first, points
 * an HttpTransport at its /bin address and then checks the answer the transport returns or the
 * EKTCError it throws. Server errors, an unreachable port and oversized answers all end in that
 * error type. The server object must outlive the round trip, because its destructor unblocks and
 * joins the serving thread.
 */
#include "client/app/kivo_exceptions.h"
#include "client/team/http_transport.h"
#include "loopback_listener.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo {
namespace {

// A one-request HTTP server on a free loopback port: keeps the request, sends the given answer.
class OneShotServer {
public:
    explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
        // Serving starts at construction, so the listener is already accepting before any
        // transport connects.
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotServer() {
        shutdown(listener_.fd, SHUT_RDWR); // ends a wait in accept()
        thread_.join();
    }
    int port() const { return listener_.port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/bin"; }
    const std::string& request() const { return request_; }

private:
    void serve() {
        // Only one connection is accepted; the thread ends after answering it.
        const int peer = accept(listener_.fd, nullptr, nullptr);
        if (peer < 0) return;
        char buf[65536];
        std::size_t expected = std::string::npos;
        // Reads until the peer closes, or until the headers and the Content-Length body have all
        // arrived, so the answer is not sent before the request is complete.
        while (true) {
            const auto n = read(peer, buf, sizeof buf);
            if (n <= 0) break;
            request_.append(buf, static_cast<std::size_t>(n));
            const auto headerEnd = request_.find("\r\n\r\n");
            if (headerEnd != std::string::npos && expected == std::string::npos) {
                const auto cl = request_.find("Content-Length: ");
                // The full request length is the header end plus its four-byte blank line plus the
                // body length, e.g. headers ending at 100 with Content-Length 22 give 126; without
                // the header the body is taken as empty.
                expected =
                    headerEnd + 4 + (cl == std::string::npos ? 0 : std::stoul(request_.substr(cl + 16)));
            }
            if (expected != std::string::npos && request_.size() >= expected) break;
        }
        if (write(peer, answer_.data(), answer_.size()) < 0) {
        }
        close(peer);
    }

    test::LoopbackListener listener_;
    std::string answer_;
    std::string request_;
    std::thread thread_;
};

HttpSettings at(const std::string& url) {
    HttpSettings s;
    s.url = url;
    return s;
}

// Builds a 200 answer whose Content-Length matches the body, so the transport knows where the
// answer ends.
std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/binary\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpTransport, PostsTheFrameToBinAndReturnsTheAnswer) {
    // The length is given explicitly because the frame holds a zero byte, which would otherwise
    // cut the string short.
    const std::string frame("KVWM\x01\x01\x00 binary \0 frame", 22);
    std::string requestSeen;
    {
        OneShotServer server(ok("answer frame"));
        HttpTransport http(at(server.url()));
        EXPECT_EQ(http.roundTrip(frame), "answer frame");
        requestSeen = server.request();
    }
    EXPECT_EQ(requestSeen.rfind("POST /bin HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(requestSeen.find("Content-Type: application/binary\r\n"), std::string::npos);
    // The frame must arrive byte for byte as the last part of the request body.
    EXPECT_EQ(requestSeen.substr(requestSeen.size() - frame.size()), frame);
}

TEST(HttpTransport, ServerErrorsAndUnreachableServersAreConnectionErrors) {
    {
        OneShotServer server(
            "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        HttpTransport http(at(server.url()));
        EXPECT_THROW(http.roundTrip("x"), EKTCError);
    }
    int port;
    {
        // Borrows a free port: after its single request the server closes, so the port below has
        // nothing listening.
        OneShotServer gone(ok(""));
        port = gone.port();
        HttpTransport http(at(gone.url()));
        // Without a request the server thread would stay in accept until the destructor.
        http.roundTrip("wake"); // lets the one-shot server end
    }
    HttpSettings closed = at("http://127.0.0.1:" + std::to_string(port) + "/bin");
    // The connect timeout bounds the wait on the closed port.
    closed.connectTimeoutMs = 2000;
    HttpTransport http(closed);
    try {
        http.roundTrip("x");
        FAIL() << "no error";
    } catch (const EKTCError& e) {
        // An unreachable server is reported with this message prefix rather than the raw socket
        // error.
        EXPECT_EQ(std::string(e.what()).rfind("Server unavailable: ", 0), 0u);
    }
}

TEST(HttpTransport, AnswersAboveTheLimitAreRefused) {
    OneShotServer server(ok(std::string(5000, 'x')));
    HttpSettings s = at(server.url());
    // The limit is below the 5000-byte body, so the transport must refuse the answer instead of
    // returning it.
    s.maxResponseSize = 1000;
    HttpTransport http(s);
    EXPECT_THROW(http.roundTrip("x"), EKTCError);
}

} // namespace
} // namespace kivo
