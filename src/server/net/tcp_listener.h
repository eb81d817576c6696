#pragma once

#include "server/net/frame_handler.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace kivo {

class KvtService;
class ServerTls;

struct TcpLimits {
    std::size_t maxBodySize =
        maxRequestBodySize;       // a frame announcing more is refused and its connection closed
    int idleTimeoutSeconds = 600; // between requests
    int readTimeoutSeconds = 60;  // within a request, for the TLS handshake and for writing an answer
    int maxConnections = 64;      // further connections are closed at once
};

// The TCP channel: a client sends request frames back to back on one connection and gets one response
// frame for each, in order. One thread per connection; TLS when given.
class TcpListener {
public:
    TcpListener(KvtService& service, const ServerTls* tls, TcpLimits limits = {});
    ~TcpListener(); // stops and waits for the connections
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on the address (a name or a numeric IPv4 or IPv6 address) and port (0: any free one);
    // returns the port. Throws std::runtime_error when that is not possible.
    int bind(const std::string& address, int port);
    // Accepts connections until stop(), then closes them all and returns.
    void run();
    // Safe from any thread, also before run().
    void stop();

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void serve(int fd);
    void reapFinished();

    KvtService& service_;
    const ServerTls* tls_;
    TcpLimits limits_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1}; // a byte in the pipe wakes every wait when stopping
    std::atomic<bool> stopping_{false};
    std::mutex workersLock_;
    std::list<Worker> workers_;
};

} // namespace kivo
