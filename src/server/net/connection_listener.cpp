/*
 * Accepts TCP connections on one listening socket and gives each to a thread of its own, which
 * runs the optional TLS handshake and then the serve callback with the peer's numeric address. A
 * pipe, wake_, is written once by stop(). Its read end is watched by run's poll and by every
 * connection's waits, and nothing here reads the byte, so that one byte wakes them all.
 * workersLock_ guards workers_ and perSource_: accept() checks both against the bounds before it
 * starts a thread, and each thread updates both as it ends. Finished threads are joined by the
 * next accept(), or all together by joinWorkers() once run() or the destructor is done.
 */
#include "server/net/connection_listener.h"

#include "server/net/server_connection.h"
#include "server/net/server_tls.h"
#include "server/service/security_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace kivo {

namespace {
// getnameinfo with NI_NUMERICHOST yields the numeric address only. Peers it cannot format all
// share the one key "unknown", and so they share one per-source count.
std::string numericAddress(const sockaddr_storage& peer, socklen_t length) {
    char host[NI_MAXHOST] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return "unknown";
    std::string address = host;
    if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos)
        address.erase(0, 7); // an IPv4 peer on an IPv6 socket counts as that IPv4 address
    return address;
}
} // namespace

ConnectionListener::ConnectionListener(std::string channel, const ServerTls* tls, ConnectionBounds bounds,
                                       Serve serve)
    : channel_(std::move(channel)), tls_(tls), bounds_(bounds), serve_(std::move(serve)) {
    // Non-blocking, so stop()'s single write can never block. When this throws, no destructor runs
    // and no descriptor is left open.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("The " + channel_ + " channel cannot be made: " + std::strerror(errno));
}

// stop() puts the byte in the pipe, so each connection's waits return false and its thread ends
// before the join. listenFd_ is still open only when run() never ran to its end.
ConnectionListener::~ConnectionListener() {
    stop();
    joinWorkers();
    if (listenFd_ >= 0) close(listenFd_);
    close(wake_[0]);
    close(wake_[1]);
}

// Resolves the address and tries each result in order; the first one that both binds and listens
// is kept, and the loop ends there.
int ConnectionListener::bind(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // An empty address passes nullptr, which together with AI_PASSIVE means the wildcard address
    // of each family.
    const int rc = getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) throw std::runtime_error("The address '" + address + "' is unknown: " + gai_strerror(rc));
    // Holds the last bind or listen error. It stays "no address" when socket() failed for every
    // result, because those failures are skipped without a reason.
    std::string why = "no address";
    for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        // Lets a restarted server bind the port again while old connections on it are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) {
            listenFd_ = fd;
        } else {
            why = std::strerror(errno);
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (listenFd_ < 0)
        throw std::runtime_error("Cannot listen on " + address + ":" + std::to_string(port) + ": " + why);
    // With port 0 the kernel picks a free port, and getsockname reads back which one, so the
    // caller learns the real port.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void ConnectionListener::stop() {
    // exchange makes only the first call write the byte; every later call returns at once.
    if (stopping_.exchange(true)) return;
    const char wake = 1;
    if (write(wake_[1], &wake, 1) < 0) {
        // The pipe is empty and ours: this cannot fail, and stopping_ is set anyway.
    }
}

// Runs under workersLock_. A worker sets done while it holds that lock, so by the time this sees
// done, the thread has let the lock go and is only returning, and the join cannot deadlock.
void ConnectionListener::reapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

// Erases a count once it reaches zero, so perSource_ holds only sources that still have
// connections.
void ConnectionListener::releaseSource(const std::string& source) {
    if (--perSource_[source] == 0) perSource_.erase(source);
}

// The socket is non-blocking, so readiness for a peer that has already gone makes accept4 fail
// with EAGAIN, and the call simply returns.
void ConnectionListener::accept() {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd =
        accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // Out of descriptors: the connection stays queued and poll would wake at once again; wait a
        // little for connections to end (a peer that went away already needs nothing).
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            SecurityLog::server().write("limit", {{"channel", channel_}, {"what", "descriptors"}});
            pollfd wake{wake_[0], POLLIN, 0};
            // Waits on the wake pipe rather than sleeping, so stop() cuts the 100 ms pause short.
            poll(&wake, 1, 100);
        }
        return;
    }
    const std::string source = numericAddress(peer, length);
    // The lock is held from reaping through emplace_back, so the bound checks and the counts they
    // protect cannot change in between.
    std::lock_guard<std::mutex> guard(workersLock_);
    reapFinished();
    const char* refused = nullptr;
    // The total bound is checked first, then the per-source one. Example: with maxPerSource 256, a
    // source that already has 256 live connections has its 257th closed and logged.
    if (static_cast<int>(workers_.size()) >= bounds_.maxConnections) {
        refused = "connections";
    } else if (const auto it = perSource_.find(source);
               it != perSource_.end() && it->second >= bounds_.maxPerSource) {
        refused = "connections-per-source";
    }
    if (refused) {
        close(fd);
        SecurityLog::server().write("limit", {{"channel", channel_}, {"what", refused}, {"source", source}});
        return;
    }
    const int on = 1;
    // Turns off Nagle's delay, so small answer frames go out at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ++perSource_[source];
    // A std::list keeps w at the same address while other workers are added or erased, so the
    // thread may hold &w until it is joined.
    Worker& w = workers_.emplace_back();
    try {
        // The thread cannot set w.done before w.thread is assigned, because it must first take
        // workersLock_, and accept() holds that lock until it returns. source is captured by copy.
        w.thread = std::thread([this, fd, source, &w] {
            try {
                // The wake fd makes this connection's waits end on stop(). A null context keeps
                // the connection plain.
                ServerConnection connection(fd, tls_ ? tls_->context() : nullptr, wake_[0]);
                if (connection.handshake(bounds_.handshakeTimeoutMs)) serve_(connection, source);
            } catch (...) { // out of memory, mostly: this connection ends, the server goes on
            }
            // Under the lock, so the count and done change together, as accept() and
            // reapFinished() see them.
            std::lock_guard<std::mutex> done(workersLock_);
            releaseSource(source);
            w.done = true;
        });
    } catch (const std::system_error&) { // no thread to be had now: this connection is refused
        // std::thread throws when no thread can be started. The Worker's thread was never started
        // and so is not joinable, which means pop_back is enough, and the per-source count is
        // undone.
        workers_.pop_back();
        releaseSource(source);
        close(fd);
    }
}

void ConnectionListener::run() {
    while (listenFd_ >= 0 && !stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A timeout of -1 waits until a connection arrives or the wake byte does. EINTR goes round
        // again; any other poll error ends the loop.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        // Checked before accepting, so a connection that arrives together with stop() is not
        // taken.
        if (stopping_) break;
        if (fds[0].revents & POLLIN) accept();
    }
    if (listenFd_ >= 0) {
        close(listenFd_); // connections still waiting to be accepted are refused
        listenFd_ = -1;
    }
    joinWorkers();
}

// Called by run() and again by the destructor; the second call finds the list empty.
void ConnectionListener::joinWorkers() {
    // A worker takes the lock as it ends: join them without holding it.
    std::list<Worker> ending;
    {
        std::lock_guard<std::mutex> guard(workersLock_);
        // splice moves the list nodes themselves, so each running thread's &w stays valid, and it
        // sets done on the node now in ending.
        ending.splice(ending.begin(), workers_);
    }
    for (auto& w : ending)
        w.thread.join();
}

} // namespace kivo
