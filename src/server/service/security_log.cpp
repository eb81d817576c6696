/*
 * Writes rate-limited, one-line security events. write refills a token bucket from the injected
 * clock, drops and counts lines when fewer than one token is left, and otherwise builds the line
 * from a UTC timestamp, the event and quoted fields before passing it to the sink under lock_, so
 * lines never interleave.
 */
#include "server/service/security_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kivo {

namespace {
std::string utcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds come from the same time point as the seconds, so the fraction matches the
    // printed second.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}

bool plain(unsigned char c) {
    // Space, quote, backslash and '=' are not plain, so a value holding them is quoted and cannot
    // pose as an extra key=value.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._-:/,@+").find(static_cast<char>(c)) != std::string_view::npos;
}
} // namespace

SecurityLog::SecurityLog(Sink sink, std::function<Clock::time_point()> now, double perSecond, double burst)
    : sink_(std::move(sink)), now_(std::move(now)), perSecond_(perSecond), burst_(burst), tokens_(burst),
      refilled_(now_()) {}

SecurityLog& SecurityLog::server() {
    // Built on first call; each line gets its newline and is flushed at once so nothing sits in a
    // buffer.
    static SecurityLog log([](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    });
    return log;
}

std::string SecurityLog::quoted(std::string_view value) {
    // Truncation comes before quoting, so a quoted value can run past 128 bytes by its escapes.
    const std::size_t shown = std::min<std::size_t>(value.size(), 128); // a name cannot fill the disk
    value = value.substr(0, shown);
    // An empty value fails this test and comes out as "".
    if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return plain(c); }))
        return std::string(value);
    std::string q = "\"";
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            // Example: a newline becomes \x0a.
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            q += hex;
        } else {
            q += static_cast<char>(c); // UTF-8 as it is
        }
    }
    return q + "\"";
}

void SecurityLog::write(std::string_view event, std::initializer_list<Field> fields) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto now = now_();
    const double elapsed = std::chrono::duration<double>(now - refilled_).count();
    // Example: with the bucket empty and 20 per second, 0.1 s later there are 2 tokens, so two
    // lines pass.
    tokens_ = std::min(burst_, tokens_ + elapsed * perSecond_);
    refilled_ = now;
    if (tokens_ < 1) {
        ++suppressed_;
        return;
    }
    tokens_ -= 1;
    std::string line = "kivo-security " + utcNow() + " " + std::string(event);
    for (const auto& [key, value] : fields)
        line += " " + std::string(key) + "=" + quoted(value);
    // The count of dropped lines rides on the next line that gets through, then restarts from 0.
    if (suppressed_ > 0) line += " suppressed-before=" + std::to_string(suppressed_);
    suppressed_ = 0;
    sink_(line);
}

} // namespace kivo
