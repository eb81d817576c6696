#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/team/ping_host.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo {
namespace {

// A listening socket on a free loopback port.
struct Listener {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 4);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
};

TEST(PingHost, AServerThatListensAnswers) {
    LanguageModule language;
    language.setLanguage(Language::English);
    Listener server;
    std::vector<std::string> log;
    const int ms = pingHost("127.0.0.1", server.port, 2000, [&](const std::string& t) { log.push_back(t); });
    EXPECT_GE(ms, 0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Ping to: 127.0.0.1 timeout: 2000 ms");
    EXPECT_EQ(log[1].find(" 0 bytes received from 127.0.0.1. Time: "), 0u);
    EXPECT_EQ(log[2].find("Ping succesfull: "), 0u);
}

TEST(PingHost, APortWithoutServerIsAnUnreachableHost) {
    LanguageModule language;
    language.setLanguage(Language::English);
    int port;
    {
        Listener gone;
        port = gone.port;
    }
    std::vector<std::string> log;
    try {
        pingHost("127.0.0.1", port, 2000, [&](const std::string& t) { log.push_back(t); });
        FAIL() << "no error";
    } catch (const EKTCHostPing& e) {
        EXPECT_STREQ(e.what(), ">>> 127.0.0.1 PING: host unreachable <<<");
    }
    EXPECT_EQ(log.back(), "Error: >>> 127.0.0.1 PING: host unreachable <<<");
}

} // namespace
} // namespace kivo
