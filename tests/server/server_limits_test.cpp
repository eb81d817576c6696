// A real server process against hostile clients: guessing in parallel, logins that cost memory, slow and
// many connections.
#include "common/apply_result.h"
#include "server/service/kvt_service.h"
#include "server_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kivo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain socket to the server from a loopback address of our choice (all of 127.0.0.0/8 is this machine),
// so that a test can play several sources.
class Socket {
public:
    Socket(const char* from, int port) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            throw std::runtime_error("no connection to the test server");
    }
    ~Socket() { close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What the server sent until it closed the connection; nothing when it is still open after the wait.
    std::optional<std::string> untilClosed(std::chrono::milliseconds wait) {
        const timeval limit{static_cast<time_t>(wait.count() / 1000),
                            static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string got;
        char buffer[4096];
        while (true) {
            const auto n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno == ECONNRESET) {
                return got;
            } else {
                return std::nullopt;
            }
        }
    }

private:
    int fd_ = socket(AF_INET, SOCK_STREAM, 0);
};

// Runs the login in a client of its own: the login result, or 0 when the server answered busy.
int tryLogIn(std::unique_ptr<Client> c, const std::string& user, const std::string& secret) {
    try {
        c->proxy.logIn(user, secret, "KIVOUSER");
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("too many logins"), std::string::npos) << e.what();
        return 0;
    }
    return c->proxy.dbConnected();
}

class ServerLimits : public ServerFixture {
protected:
    void restart(QStringList arguments = {}) {
        stop();
        extraArguments = std::move(arguments);
        start();
    }
    int logIn(const std::string& user, const std::string& secret) { return tryLogIn(client(), user, secret); }
};

TEST_F(ServerLimits, ParallelGuessesOnOneNameTakeAsLongAsGuessesOneAfterAnother) {
    setSetting("FailedLoginDelayMs", "40");
    restart();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(logIn("anna", "falsch"), KvtService::refusedLogin);

    // Eight guesses at once: four wait their turn (400 ms each after ten failures), the rest are busy.
    std::vector<std::pair<int, Clock::time_point>> verdicts(8);
    std::vector<std::thread> guesses;
    for (auto& v : verdicts)
        guesses.emplace_back([&] { v = {logIn("anna", "rate"), Clock::now()}; });
    for (auto& g : guesses)
        g.join();
    std::vector<Clock::time_point> judged;
    for (const auto& [result, at] : verdicts) {
        EXPECT_TRUE(result == 0 || result == KvtService::refusedLogin) << result;
        if (result != 0) judged.push_back(at);
    }
    std::sort(judged.begin(), judged.end());
    EXPECT_EQ(judged.size(), 4u);
    for (std::size_t i = 1; i < judged.size(); ++i)
        EXPECT_GE(judged[i] - judged[i - 1], 400ms) << i;

    // The right password waits as well while the failures are recent, and then it is let in.
    const auto asked = Clock::now();
    EXPECT_GT(logIn("anna", password), 0);
    EXPECT_GE(Clock::now() - asked, 400ms);
}

TEST_F(ServerLimits, SixtyFourFailingLoginsAtOnceStayWithinTheMemoryBound) {
    setSetting("ConcurrentPasswordChecks", "2");
    restart();
    std::atomic<int> answered{0};
    std::vector<std::thread> logins;
    for (int i = 0; i < 64; ++i)
        logins.emplace_back([&, i] {
            const int result = logIn("nobody" + std::to_string(i), "x");
            if (result == 0 || result == KvtService::refusedLogin) ++answered;
        });
    for (auto& l : logins)
        l.join();
    EXPECT_EQ(answered, 64);
    // Two Argon2id hashes of 64 MiB at a time on top of the server itself (documented in docs/server.md).
    const long peak = peakMemoryKiB();
    ASSERT_GT(peak, 0);
    RecordProperty("peak_kib", static_cast<int>(peak));
    EXPECT_LT(peak, 320 * 1024) << "KiB";
    EXPECT_GT(logIn("bert", password), 0); // and the server still lets people in
}

TEST_F(ServerLimits, TricklingConnectionsDoNotShutOutAGoodLogin) {
    // 300 connections from ten addresses, one header byte every two seconds: each is cut off after the header
    // time-out (5 s), and a good login meanwhile is answered.
    std::vector<std::unique_ptr<Socket>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<Socket>(("127.0.0." + std::to_string(2 + i % 10)).c_str(), port()));
        ASSERT_TRUE(slow.back()->send("P"));
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (auto& s : slow)
                s->send("O");
            for (int i = 0; i < 20 && trickling; ++i)
                std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(1s);
    const auto asked = Clock::now();
    EXPECT_GT(logIn("anna", password), 0);
    EXPECT_LT(Clock::now() - asked, 1s);

    std::this_thread::sleep_for(5s);
    int cut = 0;
    for (auto& s : slow)
        if (const auto got = s->untilClosed(2s); got && (got->empty() || got->rfind("HTTP/1.1 408", 0) == 0))
            ++cut;
    trickling = false;
    trickle.join();
    EXPECT_EQ(cut, 300);
}

TEST_F(ServerLimits, ARequestWhoseBodyDoesNotComeIsCutOff) {
    // The size announced buys no time: only the bytes that come do.
    restart({"--header-timeout", "1"});
    Socket announced("127.0.0.2", port());
    ASSERT_TRUE(announced.send("POST /bin HTTP/1.1\r\nContent-Length: 200000000\r\n\r\nKVWM"));
    // Blank lines are no request either: they start its clock and keep nothing open.
    Socket blank("127.0.0.3", port());
    std::atomic<bool> sending{true};
    std::thread lines([&] {
        while (sending && blank.send("\r\n"))
            std::this_thread::sleep_for(200ms);
    });
    const auto started = Clock::now();
    const auto got = announced.untilClosed(10s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->rfind("HTTP/1.1 408", 0), 0u) << *got;
    EXPECT_LT(Clock::now() - started, 5s);
    // (Closed with blank lines still unread, the answer may be lost to the reset: closing is what counts.)
    EXPECT_TRUE(blank.untilClosed(10s));
    EXPECT_LT(Clock::now() - started, 5s);
    sending = false;
    lines.join();
}

TEST_F(ServerLimits, ConnectionsOfOneSourceAreBounded) {
    restart({"--per-source", "5"});
    std::vector<std::unique_ptr<Socket>> many;
    for (int i = 0; i < 8; ++i)
        many.push_back(std::make_unique<Socket>("127.0.0.2", port()));
    int closed = 0;
    for (auto& s : many)
        if (s->untilClosed(300ms)) ++closed;
    EXPECT_EQ(closed, 3);
    // Another source is not held up by them.
    EXPECT_GT(logIn("anna", password), 0);
}

TEST_F(ServerLimits, TwoHundredConnectionsOpenedAtOnceAreAllAnswered) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) {
        auto s = settings();
        s.readTimeoutMs = 15000;
        clients.push_back(std::make_unique<Client>(s));
    }
    std::atomic<int> ready{0}, answered{0};
    std::vector<std::thread> callers;
    for (auto& c : clients)
        callers.emplace_back([&, client = c.get()] {
            ++ready;
            while (ready < 200)
                std::this_thread::yield();
            if (client->proxy.version() != 0) ++answered;
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(answered, 200);
}

TEST_F(ServerLimits, WhatIsNotARequestForTheServiceIsAnsweredAndClosed) {
    const struct {
        std::string bytes;
        const char* status;
    } cases[] = {
        {"GET /bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 405"},
        {"POST /other HTTP/1.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "HTTP/1.1 404"},
        {"POST /bin HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411"},
        {"POST /bin HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", "HTTP/1.1 413"},
        {"\x16\x03\x01\x02\x05\x01\x01\x01\xfc\x03\x03\r\n\r\n", "HTTP/1.1 400"}, // TLS to a plain server
    };
    for (const auto& c : cases) {
        Socket s("127.0.0.1", port());
        ASSERT_TRUE(s.send(c.bytes));
        const auto got = s.untilClosed(5s);
        ASSERT_TRUE(got) << c.status;
        EXPECT_EQ(got->rfind(c.status, 0), 0u) << *got;
    }
    EXPECT_GT(logIn("anna", password), 0);
}

TEST_F(ServerLimits, TheSecurityLogNamesRefusalsAndNeverASecret) {
    EXPECT_EQ(logIn("anna", "Geheimnis42"), KvtService::refusedLogin);
    {
        Socket garbage("127.0.0.3", port());
        ASSERT_TRUE(garbage.send("POST /bin HTTP/1.1\r\nContent-Length: 20\r\nConnection: close\r\n\r\n"
                                 "KVWMnot a frame at a"));
        ASSERT_TRUE(garbage.untilClosed(5s));
    }
    auto a = loggedIn("anna");
    auto statuses = fetch(a->proxy, "dspStatus");
    appendStatus(*statuses, bert, 77, "forged"); // anna forging bert's
    ASSERT_EQ(a->proxy.applyUpdates("dspStatus", changePacket(*statuses), -1).failed, 1);

    stop(); // everything it wrote is in
    const std::string log = server.readAllStandardError().toStdString();
    EXPECT_NE(log.find("login-refused user=anna source=127.0.0.1 failures=1"), std::string::npos) << log;
    EXPECT_NE(log.find("malformed source=127.0.0.3 why="), std::string::npos) << log;
    EXPECT_NE(log.find("rows-refused provider=dspStatus user=anna source=127.0.0.1 codes=6x1"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Geheimnis42"), std::string::npos);
    EXPECT_EQ(log.find(password), std::string::npos);
}

} // namespace
} // namespace kivo::testing
