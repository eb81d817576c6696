/*
 * Wraps one accepted non-blocking socket, optionally in TLS, and owns it: the destructor closes
 * it. handshake, readSome and writeAll each run until a deadline. Each wait polls the socket
 * together with the listener's wake pipe, so stop() ends any wait. A closed peer, an error, a
 * time-out and a stop all give the same result, 0 or false, so callers cannot tell them apart.
 */
#include "server/net/server_connection.h"

#include "server/net/transfer_deadline.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo {

ServerConnection::ServerConnection(int fd, SSL_CTX* tls, int wakeFd)
    : fd_(fd), wakeFd_(wakeFd), tls_(tls != nullptr) {
    if (tls) {
        ssl_ = SSL_new(tls);
        if (ssl_ && SSL_set_fd(ssl_, fd_) != 1) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
    }
}

ServerConnection::~ServerConnection() {
    if (ssl_) {
        // One try at a close notification; the socket closes either way.
        if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
        SSL_free(ssl_);
        // Empties this thread's OpenSSL error queue, so later calls on the thread do not see
        // errors left from this connection.
        ERR_clear_error();
    }
    close(fd_);
}

namespace {
using Clock = std::chrono::steady_clock;
Clock::time_point deadlineIn(long long ms) {
    return Clock::now() + std::chrono::milliseconds(ms);
}
} // namespace

// True only when the socket is ready and the wake pipe is quiet. POLLERR or POLLHUP also count as
// ready, and the next read or write then reports them.
bool ServerConnection::wait(Wait what, Clock::time_point deadline) {
    pollfd fds[2] = {{fd_, static_cast<short>(what == Wait::Read ? POLLIN : POLLOUT), 0},
                     {wakeFd_, POLLIN, 0}};
    while (true) {
        const int left = TransferDeadline::millisecondsUntil(deadline);
        // A result of 0 means the deadline has passed. After EINTR the time left is worked out
        // again, so retries never stretch the deadline.
        if (left == 0) return false;
        const int n = poll(fds, 2, left);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && fds[1].revents == 0;
    }
}

// A non-blocking TLS call may need the socket readable or writable whichever way the data flows.
// Any other error clears the queue and ends the transfer.
bool ServerConnection::retryTls(int result, Clock::time_point deadline) {
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
        return wait(Wait::Read, deadline);
    case SSL_ERROR_WANT_WRITE:
        return wait(Wait::Write, deadline);
    default:
        ERR_clear_error();
        return false;
    }
}

bool ServerConnection::handshake(int timeoutMs) {
    if (!tls_) return true;
    const auto deadline = deadlineIn(timeoutMs);
    if (!ssl_) return false; // never plain when TLS was asked for
    while (true) {
        // Cleared before each call, because SSL_get_error reads the error queue.
        ERR_clear_error();
        const int r = SSL_accept(ssl_);
        if (r == 1) return true;
        if (!retryTls(r, deadline)) return false;
    }
}

std::size_t ServerConnection::readSome(char* buffer, std::size_t size, int timeoutMs) {
    const auto deadline = deadlineIn(timeoutMs);
    // Clamped because SSL_read takes an int; a shorter read is fine for a caller of readSome.
    const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    while (true) {
        if (ssl_) {
            ERR_clear_error();
            const int r = SSL_read(ssl_, buffer, chunk);
            if (r > 0) return static_cast<std::size_t>(r);
            if (!retryTls(r, deadline)) return 0;
        } else {
            const auto r = recv(fd_, buffer, static_cast<std::size_t>(chunk), 0);
            if (r > 0) return static_cast<std::size_t>(r);
            // 0 means the peer closed its side.
            if (r == 0) return 0;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(Wait::Read, deadline)) return 0;
        }
    }
}

bool ServerConnection::writeAll(std::string_view bytes, int timeoutMs) {
    // A reader taking a byte now and then would hold the thread for ever: the whole answer must go out at
    // the minimum rate after the time-out's grace.
    TransferDeadline answer(std::chrono::milliseconds(timeoutMs), minimumBytesPerSecond);
    answer.start();
    answer.moved(bytes.size());
    const auto deadline = answer.deadline();
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        if (ssl_) {
            ERR_clear_error();
            const int r = SSL_write(ssl_, bytes.data(), chunk);
            if (r > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(r));
            } else if (!retryTls(r, deadline)) {
                return false;
            }
        } else {
            // MSG_NOSIGNAL makes a peer that has gone give EPIPE instead of a SIGPIPE that would
            // end the process.
            const auto r = send(fd_, bytes.data(), static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
            if (r > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(r));
            } else if (r < 0 && errno == EINTR) {
                continue;
            } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !wait(Wait::Write, deadline)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace kivo
