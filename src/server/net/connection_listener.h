#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kivo {

class ServerConnection;
class ServerTls;

// How many connections a channel serves at once, and how long a TLS handshake may take.
struct ConnectionBounds {
    int maxConnections = 64; // further connections are closed at once
    int maxPerSource = 256;  // connections of one peer address; further ones are closed at once
    int handshakeTimeoutMs = 60000;
};

// Accepts connections on one listening socket (backlog as large as the system allows) and serves each on
// a thread of its own, within the bounds; the channels differ only in what they do with a connection.
// Connections refused for a bound are written to the security log.
class ConnectionListener {
public:
    // Serves one connection until it is done; `source` is the peer's numeric address.
    using Serve = std::function<void(ServerConnection& connection, const std::string& source)>;

    ConnectionListener(std::string channel, const ServerTls* tls, ConnectionBounds bounds, Serve serve);
    ~ConnectionListener(); // stops and waits for the connections
    ConnectionListener(const ConnectionListener&) = delete;
    ConnectionListener& operator=(const ConnectionListener&) = delete;

    // Listens on the address (a name or a numeric IPv4 or IPv6 address) and port (0: any free one);
    // returns the port. Throws std::runtime_error when that is not possible.
    int bind(const std::string& address, int port);
    // Accepts connections until stop(), then closes them all and returns.
    void run();
    // Safe from any thread, also before run().
    void stop();
    bool stopping() const { return stopping_; }

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void accept();
    void reapFinished();
    void joinWorkers();
    void releaseSource(const std::string& source); // under workersLock_

    std::string channel_;
    const ServerTls* tls_;
    ConnectionBounds bounds_;
    Serve serve_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1}; // a byte in the pipe wakes every wait when stopping
    std::atomic<bool> stopping_{false};
    std::mutex workersLock_;
    std::list<Worker> workers_;
    std::map<std::string, int> perSource_;
};

} // namespace kivo
