#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace kivo {

// What an administrator needs to see an attack: refused logins and rows, malformed requests, limits hit.
// One line per event, "kivo-security <UTC time> <event> key=value ...", values quoted when they hold
// anything but plain characters, so that a name an attacker chose cannot forge a line. Never given a
// password or a client identity. At most `burst` lines at once and `perSecond` after that; lines beyond
// are counted and the count is reported with the next line that is written.
class SecurityLog {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(std::string_view line)>;
    using Field = std::pair<std::string_view, std::string>;

    SecurityLog(Sink sink, std::function<Clock::time_point()> now = Clock::now, double perSecond = 20,
                double burst = 200);

    // The process's log, on standard error (the journal takes it from there under systemd).
    static SecurityLog& server();

    void write(std::string_view event, std::initializer_list<Field> fields);

    // A value as it stands in a line: plain text as it is, anything else quoted with escapes.
    static std::string quoted(std::string_view value);

private:
    Sink sink_;
    std::function<Clock::time_point()> now_;
    double perSecond_, burst_;
    double tokens_;
    Clock::time_point refilled_;
    long long suppressed_ = 0;
    std::mutex lock_;
};

} // namespace kivo
