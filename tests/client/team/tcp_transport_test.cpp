// The client's TCP channel against a scripted peer on loopback (IPv4 and IPv6).
#include "client/app/kivo_exceptions.h"
#include "client/team/tcp_transport.h"
#include "common/wire_message.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo {
namespace {

// Listens on a free port of a loopback address and serves one connection: each request frame it reads is
// answered with the next of the given answers; when there are none left, it closes the connection.
class ScriptedPeer {
public:
    ScriptedPeer(const std::string& address, std::vector<std::string> answers)
        : answers_(std::move(answers)) {
        const bool v6 = address.find(':') != std::string::npos;
        fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage a{};
        socklen_t length;
        if (v6) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
            a6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr);
            length = sizeof(sockaddr_in6);
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
            a4->sin_family = AF_INET;
            inet_pton(AF_INET, address.c_str(), &a4->sin_addr);
            length = sizeof(sockaddr_in);
        }
        bind(fd_, reinterpret_cast<sockaddr*>(&a), length);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        shutdown(fd_, SHUT_RDWR); // ends a wait in accept()
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    // Requests read, once the connection is over.
    int requests() {
        if (thread_.joinable()) thread_.join();
        return requests_;
    }
    // Whether a further connection waits to be accepted.
    bool anotherConnectionWaits() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

private:
    void serve() {
        const int peer = accept(fd_, nullptr, nullptr);
        if (peer < 0) return;
        std::string in;
        std::size_t next = 0;
        while (true) {
            char buffer[4096];
            const auto n = read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            in.append(buffer, static_cast<std::size_t>(n));
            const auto size = frameSize(in);
            if (!size || in.size() < *size) continue;
            in.erase(0, *size);
            ++requests_;
            if (next == answers_.size()) break;
            const std::string& answer = answers_[next++];
            if (send(peer, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
        }
        close(peer);
    }

    int fd_ = -1;
    int port_ = 0;
    std::vector<std::string> answers_;
    int requests_ = 0;
    std::thread thread_;
};

std::string request(std::uint64_t id) {
    return encodeRequest(WireRequest{id, std::string(32, 'c'), "L", "S", "Op", {}});
}

std::string answer(std::uint64_t id) {
    WireResponse r;
    r.requestId = id;
    return encodeResponse(r);
}

TcpSettings at(const std::string& host, int port) {
    TcpSettings s;
    s.host = host;
    s.port = port;
    return s;
}

// A port of the address that nothing listens on.
int closedPort(int family) {
    const int fd = socket(family, SOCK_STREAM, 0);
    sockaddr_storage a{};
    a.ss_family = static_cast<sa_family_t>(family);
    if (family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr = in6addr_loopback;
    } else {
        reinterpret_cast<sockaddr_in*>(&a)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    bind(fd, reinterpret_cast<sockaddr*>(&a), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

TEST(TcpTransport, CarriesCallsOverOneConnectionToIPv4AndIPv6Addresses) {
    struct Case {
        const char* listenOn;
        const char* host;
    };
    for (const auto& c : {Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "::1"}, Case{"::1", "[::1]"}}) {
        SCOPED_TRACE(c.host);
        ScriptedPeer peer(c.listenOn, {answer(1), answer(2), answer(3)});
        TcpTransport tcp(at(c.host, peer.port()));
        for (std::uint64_t id : {1u, 2u, 3u})
            EXPECT_EQ(tcp.roundTrip(request(id)), answer(id));
        EXPECT_EQ(tcp.connectionsOpened(), 1u);
        tcp.disconnect();
        EXPECT_EQ(peer.requests(), 3);
    }
}

TEST(TcpTransport, ARequestIsNotSentAgainWhenItsAnswerFails) {
    ScriptedPeer peer("127.0.0.1", {answer(1)}); // the second request is read, then the connection closed
    TcpTransport tcp(at("127.0.0.1", peer.port()));
    EXPECT_EQ(tcp.roundTrip(request(1)), answer(1));
    try {
        tcp.roundTrip(request(2));
        FAIL() << "no error";
    } catch (const EKTCError& e) {
        EXPECT_NE(std::string(e.what()).find("closed the connection"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(tcp.connected());
    EXPECT_EQ(peer.requests(), 2);
    EXPECT_FALSE(peer.anotherConnectionWaits());
    EXPECT_EQ(tcp.connectionsOpened(), 1u);
}

TEST(TcpTransport, ConnectionFailuresNameTheHostAndPort) {
    struct Case {
        const char* host;
        int family;
        const char* shown;
    };
    for (const auto& c : {Case{"127.0.0.1", AF_INET, "127.0.0.1"}, Case{"::1", AF_INET6, "[::1]"}}) {
        SCOPED_TRACE(c.host);
        const int port = closedPort(c.family);
        TcpTransport tcp(at(c.host, port));
        try {
            tcp.roundTrip(request(1));
            FAIL() << "no error";
        } catch (const EKTCError& e) {
            const std::string expected = std::string("Server-Socket Error (") + c.shown + ":" +
                                         std::to_string(port) + "): cannot connect: ";
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
        EXPECT_EQ(tcp.connectionsOpened(), 0u);
    }
}

TEST(TcpTransport, RefusesAnswersThatAreNotFramesOrTooLarge) {
    std::string tooLarge = answer(1).substr(0, 15);
    tooLarge[7] = '\0';
    tooLarge[8] = '\0';
    tooLarge[9] = '\x20'; // a body of 2 MiB
    tooLarge[10] = '\0';
    tooLarge.replace(11, 4, tooLarge.substr(7, 4));
    struct Case {
        const char* name;
        std::string answer;
        const char* says;
    };
    const Case cases[] = {
        {"another protocol", "HTTP/1.1 400 Bad Request\r\n\r\n", "not a message of this protocol"},
        {"above the limit", tooLarge, "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer("127.0.0.1", {c.answer});
        TcpSettings settings = at("127.0.0.1", peer.port());
        settings.maxResponseSize = std::size_t{1} << 20;
        TcpTransport tcp(settings);
        try {
            tcp.roundTrip(request(1));
            FAIL() << "no error";
        } catch (const EKTCError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_FALSE(tcp.connected());
    }
}

TEST(TcpTransport, AMissingCertificateFileIsAnError) {
    TcpSettings settings = at("127.0.0.1", 1);
    settings.tls = true;
    settings.caFile = "/nonexistent/kivo-ca.pem";
    EXPECT_THROW(TcpTransport{settings}, EKTCError);
}

} // namespace
} // namespace kivo
