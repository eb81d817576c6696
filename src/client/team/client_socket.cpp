/*
 * Opens one client connection to the server and moves bytes over it, plain or through OpenSSL, on
 * a non-blocking socket. open resolves the host, tries its addresses in turn with a bounded
 * connect, then, when given a TLS context, runs handshake, which sets the certificate name check
 * and drives SSL_connect. writeAll and readSome repeat their calls and, whenever the socket or
 * OpenSSL would block, park in wait, which polls within the stall limit and the overall end of
 * ExchangeLimits. Errors go through fail, so they carry the "host:port" text built in open.
 */
#include "client/team/client_socket.h"

#include "client/app/kivo_exceptions.h"
#include "client/team/client_tls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo {
namespace {

// OpenSSL writes with write(), which raises SIGPIPE on a closed connection: the signal is held back in
// this thread for the call and a SIGPIPE it caused is taken away before it is let through again.
class SigpipeGuard {
public:
    // Notes whether a SIGPIPE was already pending before blocking, so the destructor only takes
    // away one that the guarded call raised.
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeGuard() {
        if (!pendingBefore_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec now{};
                // A zero timeout makes sigtimedwait take the pending SIGPIPE without waiting, so
                // it is not delivered once the old mask is restored next.
                sigtimedwait(&pipe_, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool pendingBefore_ = false;
};

int pollTimeout(long ms) {
    // Not positive means poll waits without limit; larger values are cut to INT_MAX because poll
    // takes an int, e.g. 10000 stays 10000 and 0 becomes -1.
    return ms <= 0 ? -1 : static_cast<int>(std::min<long>(ms, INT_MAX));
}

bool isAddress(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The name the server is asked for (SNI); SSL_set_tlsext_host_name is a macro with a C cast.
bool serverName(SSL* ssl, const std::string& host) {
    return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    const_cast<char*>(host.c_str())) == 1;
}

// Waits for a non-blocking connect; the cause of the failure, or nothing when connected.
std::optional<std::string> finishConnect(int fd, long timeoutMs) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    while ((n = poll(&p, 1, pollTimeout(timeoutMs))) < 0 && errno == EINTR) {
    }
    if (n == 0) return "no connection within " + std::to_string(timeoutMs) + " ms";
    if (n < 0) return std::string(std::strerror(errno));
    int error = 0;
    socklen_t length = sizeof error;
    // After POLLOUT the connect's own outcome is in SO_ERROR; 0 means connected.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return std::string(std::strerror(error));
    return std::nullopt;
}

} // namespace

std::unique_ptr<ClientSocket> ClientSocket::open(const std::string& host, int port, long connectTimeoutMs,
                                                 SSL_CTX* tls) {
    // A host with a colon is an IPv6 literal and gets brackets, e.g. "::1" and 6000 give
    // "[::1]:6000".
    const std::string where =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0)
        throw EKTCError("Server-Socket Error (" + where + "): the host cannot be found: " + gai_strerror(rc));
    int fd = -1;
    std::string cause = "the host has no address";
    // Stops at the first address that connects; cause keeps the last failure, which is what the
    // error names when none does.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            cause = std::strerror(errno);
            continue;
        }
        std::optional<std::string> failed;
        // A non-blocking connect usually answers EINPROGRESS and only then is finishConnect
        // needed; any other errno fails this address at once.
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0)
            failed = errno == EINPROGRESS ? finishConnect(fd, connectTimeoutMs)
                                          : std::optional<std::string>(std::strerror(errno));
        if (failed) {
            cause = *failed;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) throw EKTCError("Server-Socket Error (" + where + "): cannot connect: " + cause);
    const int on = 1;
    // Turns off the delaying of small writes, so a short request goes out without waiting for more
    // data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The socket is owned before the handshake, so a handshake that throws still closes the
    // descriptor and frees the SSL object through the destructor.
    std::unique_ptr<ClientSocket> s(new ClientSocket(fd, where));
    if (tls) s->handshake(host, tls, connectTimeoutMs);
    return s;
}

ClientSocket::~ClientSocket() {
    if (ssl_) {
        SigpipeGuard guard;
        // One try at a close notification, without waiting for the server's.
        if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ERR_clear_error();
    }
    close(fd_);
}

void ClientSocket::fail(const std::string& cause) const {
    throw EKTCError("Server-Socket Error (" + where_ + "): " + cause);
}

void ClientSocket::handshake(const std::string& host, SSL_CTX* tls, long timeoutMs) {
    ERR_clear_error();
    ssl_ = SSL_new(tls);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) fail("TLS cannot be set up: " + openSslError());
    // The certificate must name the host: its address, or its name (which also goes to the server).
    const bool named = isAddress(host)
                           ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1
                           : serverName(ssl_, host) && SSL_set1_host(ssl_, host.c_str()) == 1;
    if (!named) fail("TLS cannot be set up for this host: " + openSslError());
    ExchangeLimits limits;
    // Each wait is bound only by this end, as stallMs stays 0; a non-positive timeout sets no end,
    // and then the handshake may wait without limit.
    if (timeoutMs > 0) limits.end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    limits.totalMs = timeoutMs;
    while (true) {
        SigpipeGuard guard;
        ERR_clear_error();
        const int r = SSL_connect(ssl_);
        if (r == 1) return;
        const int error = SSL_get_error(ssl_, r);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // OpenSSL needs the socket readable or writable first; after the wait SSL_connect is
            // called again and resumes where it stopped.
            wait(error == SSL_ERROR_WANT_READ ? Wait::Read : Wait::Write, limits);
            continue;
        }
        // A failed certificate check is reported by its own reason before the general handshake
        // error.
        const long verified = SSL_get_verify_result(ssl_);
        if (verified != X509_V_OK)
            fail(std::string("the server's certificate is refused: ") +
                 X509_verify_cert_error_string(verified));
        fail("the TLS handshake failed: " +
             (error == SSL_ERROR_SSL ? openSslError() : std::string("the server closed the connection")));
    }
}

bool ClientSocket::idleAndOpen() {
    pollfd p{fd_, POLLIN, 0};
    // Nothing to read means nothing happened while idle; any readable event, the peer's close
    // included, is examined below.
    if (poll(&p, 1, 0) <= 0) return true;
    char c;
    if (ssl_) {
        SigpipeGuard guard;
        ERR_clear_error();
        const int r = SSL_peek(ssl_, &c, 1);
        // Nothing but TLS housekeeping arrived when OpenSSL still waits for data.
        const bool open = r <= 0 && SSL_get_error(ssl_, r) == SSL_ERROR_WANT_READ;
        ERR_clear_error();
        return open;
    }
    const auto r = recv(fd_, &c, 1, MSG_PEEK);
    // A peek of 0 (closed) or of a byte nobody asked for makes the connection unusable; only
    // "would block" counts as open.
    return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void ClientSocket::wait(Wait what, const ExchangeLimits& limits) {
    while (true) {
        long timeout = limits.stallMs > 0 ? limits.stallMs : -1;
        bool overall = false;
        if (limits.end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *limits.end - std::chrono::steady_clock::now())
                                  .count();
            // The nearer of the stall limit and the overall end decides, and overall records which
            // one for the message; e.g. stall 30000 with 5000 left waits 5000 and reports the
            // total, stall 30000 with 60000 left waits 30000 and reports 30 s.
            if (timeout < 0 || left < timeout) {
                timeout = std::max<long>(left, 0);
                overall = true;
            }
        }
        pollfd p{fd_, static_cast<short>(what == Wait::Read ? POLLIN : POLLOUT), 0};
        const int n = poll(&p, 1, timeout < 0 ? -1 : static_cast<int>(std::min<long>(timeout, INT_MAX)));
        if (n > 0) return;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(std::strerror(errno));
        fail(overall ? "no answer within " + std::to_string(limits.totalMs) + " ms"
                     : "the connection stalled for " + std::to_string(limits.stallMs / 1000) + " s");
    }
}

// Turns the result of a failed SSL_connect-style call, SSL_read or SSL_write into either a wait,
// after which the caller repeats the call, or a thrown error.
void ClientSocket::waitForTls(int result, const ExchangeLimits& limits, const char* doing) {
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ) return wait(Wait::Read, limits);
    if (error == SSL_ERROR_WANT_WRITE) return wait(Wait::Write, limits);
    const unsigned long reason = ERR_GET_REASON(ERR_peek_error());
    // Three forms of a peer close count as one: a close notification, an EOF with an empty error
    // queue, and OpenSSL's unexpected-EOF reason.
    if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) ||
        (error == SSL_ERROR_SSL && reason == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
        ERR_clear_error();
        fail(std::string("the server closed the connection while ") + doing);
    }
    fail(std::string("the connection broke while ") + doing + ": " + openSslError());
}

void ClientSocket::writeAll(std::string_view bytes, const ExchangeLimits& limits) {
    while (!bytes.empty()) {
        // The length passed on is an int, so a larger buffer goes in INT_MAX pieces; partial
        // writes just shorten the view and the loop goes on.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        if (ssl_) {
            SigpipeGuard guard;
            ERR_clear_error();
            const int r = SSL_write(ssl_, bytes.data(), chunk);
            if (r > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(r));
            } else {
                waitForTls(r, limits, "sending");
            }
            continue;
        }
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, so the plain path needs no guard.
        const auto r = send(fd_, bytes.data(), static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
        if (r > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(r));
        } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait(Wait::Write, limits);
        } else if (r < 0 && errno != EINTR) {
            fail(std::string("the connection broke while sending: ") + std::strerror(errno));
        }
    }
}

std::size_t ClientSocket::readSome(char* buffer, std::size_t size, const ExchangeLimits& limits) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    while (true) {
        if (ssl_) {
            SigpipeGuard guard;
            ERR_clear_error();
            const int r = SSL_read(ssl_, buffer, chunk);
            if (r > 0) return static_cast<std::size_t>(r);
            waitForTls(r, limits, "receiving");
            continue;
        }
        const auto r = recv(fd_, buffer, static_cast<std::size_t>(chunk), 0);
        if (r > 0) return static_cast<std::size_t>(r);
        // recv answers 0 only at the peer's orderly close, which fails here since this call must
        // return at least one byte.
        if (r == 0) fail("the server closed the connection while receiving");
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait(Wait::Read, limits);
        } else if (errno != EINTR) {
            fail(std::string("the connection broke while receiving: ") + std::strerror(errno));
        }
    }
}

} // namespace kivo
