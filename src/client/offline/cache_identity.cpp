/*
 * Encodes a cache's identity as a fixed-size byte record and decodes it back. The record holds a
 * client and a server version number, each as a little-endian 64-bit value at offsets 0 and 8, and
 * two names, each as a length byte plus up to 255 bytes at offsets 16 and 272. Date-time values
 * are also converted to and from a DDMMYYhhmmss stamp.
 */
#include "client/offline/cache_identity.h"

#include "common/value.h"

#include <cstdio>

namespace kivo {

namespace {
// Writes the value least significant byte first.
void put64(std::string& out, std::size_t at, std::int64_t v) {
    for (int i = 0; i < 8; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
}
std::int64_t get64(std::string_view in, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]))
             << (8 * i);
    return static_cast<std::int64_t>(v);
}
void putName(std::string& out, std::size_t at, std::string_view name) {
    // The length is stored in one byte, so names are cut to 255 bytes. replace() swaps n bytes for
    // n bytes, so the record size stays the same.
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    out[at] = static_cast<char>(n);
    out.replace(at + 1, n, name.substr(0, n));
}
std::string getName(std::string_view in, std::size_t at) {
    const auto n = static_cast<unsigned char>(in[at]);
    return std::string(in.substr(at + 1, n));
}
// Returns 0–99 from two ASCII digits, or -1 if either character is not a digit. The caller must
// ensure both positions exist.
int digits(std::string_view s, std::size_t at) {
    const char a = s[at], b = s[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}
} // namespace

std::string CacheIdentity::encode() const {
    std::string out(size, '\0');
    put64(out, 0, clientVersion);
    put64(out, 8, serverVersion);
    putName(out, 16, hostName);
    putName(out, 272, catalogueName);
    return out;
}

CacheIdentity CacheIdentity::decode(std::string_view bytes) {
    CacheIdentity id;
    // Input shorter than the record gives a default identity; any bytes past the record are
    // ignored.
    if (bytes.size() < size) return id;
    id.clientVersion = get64(bytes, 0);
    id.serverVersion = get64(bytes, 8);
    id.hostName = getName(bytes, 16);
    id.catalogueName = getName(bytes, 272);
    return id;
}

std::string cacheStamp(std::int64_t dateTime) {
    // Uses floor division, so a negative value still gives a time of day from 0 up to msPerDay -
    // 1. For example, -1 falls on day -1 at the day's last millisecond.
    const std::int64_t days = dateTime >= 0 ? dateTime / datetime::msPerDay
                                            : (dateTime - datetime::msPerDay + 1) / datetime::msPerDay;
    const std::int64_t ms = dateTime - days * datetime::msPerDay;
    int year = 0, month = 0, day = 0;
    datetime::civilFromDays(days, year, month, day);
    const auto seconds = ms / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", day, month, year % 100,
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}

std::int64_t parseCacheStamp(std::string_view stamp) {
    if (stamp.size() < 6) return 0;
    const int day = digits(stamp, 0), month = digits(stamp, 2), yy = digits(stamp, 4);
    // An invalid date part gives 0. Years 80–99 are read as 19xx and 00–79 as 20xx, so "010180" is
    // 1 January 1980.
    if (day < 1 || day > 31 || month < 1 || month > 12 || yy < 0) return 0;
    const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
    std::int64_t value = datetime::make(year, month, day);
    // The time is added only if the stamp has at least 12 characters and all three fields are
    // digits. Otherwise the value is midnight of the date.
    if (stamp.size() >= 12) {
        const int h = digits(stamp, 6), m = digits(stamp, 8), s = digits(stamp, 10);
        if (h >= 0 && m >= 0 && s >= 0) value += ((h * 60 + m) * 60 + s) * std::int64_t{1000};
    }
    return value;
}

} // namespace kivo
