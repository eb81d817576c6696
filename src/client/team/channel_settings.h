#pragma once

#include <cstddef>
#include <string>

namespace kivo {

// What every channel takes besides its address: time-outs, the answer's size and the TLS trust.
struct ChannelSettings {
    long connectTimeoutMs = 10000;
    long readTimeoutMs = 0;        // a whole call; 0: no limit
    long stallTimeoutSeconds = 60; // a call that sends or receives nothing this long fails
    std::size_t maxResponseSize = std::size_t{1} << 30; // the answer, also once inflated
    std::string caFile;                                 // empty: the system's certificates
    bool verifyPeer = true; // the server's certificate must be trusted and name the host
};

} // namespace kivo
