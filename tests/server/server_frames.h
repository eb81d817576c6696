#pragma once

#include "common/wire_message.h"

#include <cstdint>
#include <string>

namespace kivo::test {

// A "Version" request of the service, as a client sends it.
inline std::string versionRequest(std::uint64_t id, bool compress = false) {
    WireRequest r{id, std::string(32, 'c'), "roKVTApplServerLibrary", "rodmKVTApplServer", "Version", {}};
    WireOptions o;
    o.compress = compress;
    return encodeRequest(r, o);
}

// A frame header: magic, version, kind, flags, body length, inflated length.
inline std::string frameHeader(std::uint8_t kind, std::uint8_t flags, std::uint32_t length,
                               std::uint32_t inflated) {
    std::string h = "KVWM";
    h += static_cast<char>(1);
    h += static_cast<char>(kind);
    h += static_cast<char>(flags);
    for (std::uint32_t v : {length, inflated})
        for (int i = 0; i < 4; ++i)
            h += static_cast<char>((v >> (8 * i)) & 0xFF);
    return h;
}

inline bool compressedFrame(const std::string& frame) {
    return frame.size() > 6 && (static_cast<unsigned char>(frame[6]) & 1);
}

} // namespace kivo::test
