#pragma once

#include "server/net/connection_listener.h"
#include "server/net/frame_handler.h"

#include <cstddef>
#include <string>

namespace kivo {

class KvtService;
class ServerConnection;
class ServerTls;

struct TcpLimits {
    std::size_t maxBodySize =
        maxRequestBodySize;       // a frame announcing more is refused and its connection closed
    int idleTimeoutSeconds = 600; // between requests
    int readTimeoutSeconds = 60;  // within a request, for the TLS handshake and for writing an answer
    int maxConnections = 64;      // further connections are closed at once
    int maxPerSource = 256;       // connections of one peer address
};

// The TCP channel: a client sends request frames back to back on one connection and gets one response
// frame for each, in order. One thread per connection; TLS when given.
class TcpListener {
public:
    TcpListener(KvtService& service, const ServerTls* tls, TcpLimits limits = {});

    // As ConnectionListener's.
    int bind(const std::string& address, int port) { return listener_.bind(address, port); }
    void run() { listener_.run(); }
    void stop() { listener_.stop(); }

private:
    void serve(ServerConnection& connection, const std::string& source);

    KvtService& service_;
    TcpLimits limits_;
    ConnectionListener listener_; // last: its threads use the members above
};

} // namespace kivo
