/*
 * Tests pingHost against a loopback listener: the lines it hands to its log callback, its return
 * value, and the EKTCHostPing it throws. English is selected first because the compared texts are
 * English. The second test gets a port by opening a listener and letting it close, so nothing
 * listens there.
 */
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/team/ping_host.h"
#include "loopback_listener.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo {
namespace {

using Listener = test::LoopbackListener;

TEST(PingHost, AServerThatListensAnswers) {
    LanguageModule language;
    language.setLanguage(Language::English);
    Listener server;
    std::vector<std::string> log;
    const int ms = pingHost("127.0.0.1", server.port, 2000, [&](const std::string& t) { log.push_back(t); });
    // On success the result is a non-negative time, and the log holds exactly three lines: the
    // announcement, the answer and the summary.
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
    // The message thrown is also written to the log, prefixed with "Error: ", as the last line.
    EXPECT_EQ(log.back(), "Error: >>> 127.0.0.1 PING: host unreachable <<<");
}

} // namespace
} // namespace kivo
