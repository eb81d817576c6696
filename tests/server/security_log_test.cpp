// The security log: lines an attacker cannot forge, and a rate an attacker cannot raise.
#include "server/service/security_log.h"

#include <gtest/gtest.h>
#include <vector>

namespace kivo {
namespace {

struct Captured {
    std::vector<std::string> lines;
    SecurityLog::Clock::time_point now{};
    SecurityLog log{[this](std::string_view line) { lines.emplace_back(line); }, [this] { return now; }, 2,
                    3};
};

TEST(SecurityLog, ChosenNamesCannotForgeALine) {
    Captured c;
    c.log.write("login-refused", {{"user", "anna\nkivo-security x login ok"}, {"source", "127.0.0.1"}});
    c.log.write("login-refused", {{"user", "bert \"the\" \\admin"}, {"source", ""}});
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0].find('\n'), std::string::npos);
    EXPECT_NE(c.lines[0].find(R"(user="anna\x0akivo-security x login ok" source=127.0.0.1)"),
              std::string::npos)
        << c.lines[0];
    EXPECT_NE(c.lines[1].find(R"(user="bert \"the\" \\admin" source="")"), std::string::npos) << c.lines[1];
    EXPECT_EQ(c.lines[0].rfind("kivo-security ", 0), 0u);
    EXPECT_EQ(SecurityLog::quoted(std::string(1000, 'a')).size(), 128u); // a long name is cut
}

TEST(SecurityLog, AFloodIsCountedNotWritten) {
    Captured c; // a burst of 3, then 2 lines a second
    for (int i = 0; i < 50; ++i)
        c.log.write("limit", {{"what", "connections"}});
    EXPECT_EQ(c.lines.size(), 3u);
    c.now += std::chrono::milliseconds(500); // one line's worth
    c.log.write("limit", {{"what", "connections"}});
    c.log.write("limit", {{"what", "connections"}});
    ASSERT_EQ(c.lines.size(), 4u);
    EXPECT_NE(c.lines[3].find("suppressed-before=47"), std::string::npos) << c.lines[3];
    c.now += std::chrono::hours(1); // the bucket fills up to the burst again, not beyond
    for (int i = 0; i < 10; ++i)
        c.log.write("limit", {{"what", "connections"}});
    EXPECT_EQ(c.lines.size(), 7u);
    EXPECT_NE(c.lines[4].find("suppressed-before=1"), std::string::npos) << c.lines[4];
}

} // namespace
} // namespace kivo
