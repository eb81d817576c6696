#pragma once

#include "server/net/connection_listener.h"
#include "server/net/frame_handler.h"

#include <cstddef>
#include <string>

namespace kivo {

class KvtService;
class ServerConnection;
struct HttpRequest;
class ServerTls;

struct HttpLimits {
    std::size_t maxBodySize = maxRequestBodySize; // a request frame announcing more gets 413
    int headerTimeoutSeconds = 5; // the request line and headers, counted from their first byte
    // The body must then come at this average rate or faster, after the header time-out's grace.
    std::size_t minBodyBytesPerSecond = 64 << 10;
    int keepAliveSeconds = 5;     // a kept-alive connection waits this long for its next request
    int writeTimeoutSeconds = 60; // each wait while an answer is written
    int maxConnections = 1024;    // one thread each; further connections are closed at once
    int maxPerSource = 256;       // connections of one peer address
};

// The HTTP channel: each request frame is the body of a POST to "/bin", the response frame the answer's
// body. HTTPS when TLS is given. HTTP/1.1 with keep-alive; one thread per connection.
class HttpListener {
public:
    HttpListener(KvtService& service, const ServerTls* tls, HttpLimits limits = {});

    // As ConnectionListener's.
    int bind(const std::string& address, int port) { return listener_.bind(address, port); }
    void run() { listener_.run(); }
    void stop() { listener_.stop(); }

private:
    void serve(ServerConnection& connection, const std::string& source);
    std::string answer(const HttpRequest& request, const std::string& source);

    KvtService& service_;
    HttpLimits limits_;
    ConnectionListener listener_; // last: its threads use the members above
};

} // namespace kivo
