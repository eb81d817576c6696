#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// The identity record that starts the cache's "Identifier" stream (528 bytes, little-endian): the client
// and server versions and, as length-prefixed texts in 256-byte fields, the server host and the catalogue
// name at the time of writing. A fresh record has versions 0 and both names "unkown".
struct CacheIdentity {
    static constexpr std::size_t size = 528;

    std::int64_t clientVersion = 0;
    std::int64_t serverVersion = 0;
    std::string hostName = "unkown";
    std::string catalogueName = "unkown";

    std::string encode() const; // names longer than 255 bytes are cut
    // A record from the start of the bytes; fewer than 528 bytes give the fresh record.
    static CacheIdentity decode(std::string_view bytes);
    bool operator==(const CacheIdentity&) const = default;
};

// The stamp in a cached catalogue's storage name: "ddmmyyhhnnss" of a date-time (milliseconds since 1970).
std::string cacheStamp(std::int64_t dateTime);
// Reads a stamp back: a two-digit year pivots on 1980 (80-99: 1980-1999, 00-79: 2000-2079); a stamp
// shorter than 6 characters, or not a date, gives 0.
std::int64_t parseCacheStamp(std::string_view stamp);

} // namespace kivo
