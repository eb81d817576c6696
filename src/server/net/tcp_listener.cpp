#include "server/net/tcp_listener.h"

#include "common/wire_message.h"
#include "server/net/frame_splitter.h"
#include "server/net/server_connection.h"
#include "server/net/server_tls.h"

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

TcpListener::TcpListener(KvtService& service, const ServerTls* tls, TcpLimits limits)
    : service_(service), tls_(tls), limits_(limits) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("The TCP channel cannot be made: ") + std::strerror(errno));
}

TcpListener::~TcpListener() {
    stop();
    std::lock_guard<std::mutex> guard(workersLock_);
    for (auto& w : workers_)
        w.thread.join();
    if (listenFd_ >= 0) close(listenFd_);
    close(wake_[0]);
    close(wake_[1]);
}

int TcpListener::bind(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) throw std::runtime_error("The address '" + address + "' is unknown: " + gai_strerror(rc));
    std::string why = "no address";
    for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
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
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void TcpListener::stop() {
    if (stopping_.exchange(true)) return;
    const char wake = 1;
    if (write(wake_[1], &wake, 1) < 0) {
        // The pipe is empty and ours: this cannot fail, and stopping_ is set anyway.
    }
}

void TcpListener::reapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void TcpListener::run() {
    while (listenFd_ >= 0 && !stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (stopping_) break;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue; // the peer went away already, or out of descriptors for now
        std::lock_guard<std::mutex> guard(workersLock_);
        reapFinished();
        if (static_cast<int>(workers_.size()) >= limits_.maxConnections) {
            close(fd);
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Worker& w = workers_.emplace_back();
        try {
            w.thread = std::thread([this, fd, &w] {
                serve(fd);
                w.done = true;
            });
        } catch (const std::system_error&) { // no thread to be had now: this connection is refused
            workers_.pop_back();
            close(fd);
        }
    }
    if (listenFd_ >= 0) {
        close(listenFd_); // connections still waiting to be accepted are refused
        listenFd_ = -1;
    }
    std::lock_guard<std::mutex> guard(workersLock_);
    for (auto& w : workers_)
        w.thread.join();
    workers_.clear();
}

void TcpListener::serve(int fd) {
    ServerConnection connection(fd, tls_ ? tls_->context() : nullptr, wake_[0]);
    const int readTimeoutMs = limits_.readTimeoutSeconds * 1000;
    if (!connection.handshake(readTimeoutMs)) return;
    FrameSplitter splitter(limits_.maxBodySize);
    std::string buffer(std::size_t{64} << 10, '\0');
    while (!stopping_) {
        try {
            while (auto frame = splitter.next())
                if (!connection.writeAll(answerFrame(service_, *frame, limits_.maxBodySize), readTimeoutMs))
                    return;
        } catch (const WireError& e) {
            // Where the next frame would start is unknown: answer once and close.
            connection.writeAll(failureFrame(e.what()), readTimeoutMs);
            return;
        }
        const int timeoutMs = splitter.partial() ? readTimeoutMs : limits_.idleTimeoutSeconds * 1000;
        const std::size_t n = connection.readSome(buffer.data(), buffer.size(), timeoutMs);
        if (n == 0) return;
        splitter.append(std::string_view(buffer.data(), n));
    }
}

} // namespace kivo
