#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <openssl/types.h>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// How long one exchange may wait: for each wait at most the stall limit, and all together until the end.
struct ExchangeLimits {
    std::optional<std::chrono::steady_clock::time_point> end; // nothing: no overall limit
    long stallMs = 0;                                         // 0: no stall limit
    long totalMs = 0;                                         // for the message only
};

// One connection to the server, plain or TLS, on a non-blocking socket. Every failure throws EKTCError
// naming the host and port and the cause.
class ClientSocket {
public:
    // Connects to the first of the host's addresses that answers, each within the time-out, then shakes
    // hands when tls is given (the host name or address checked against the certificate when the context
    // verifies the peer).
    static std::unique_ptr<ClientSocket> open(const std::string& host, int port, long connectTimeoutMs,
                                              SSL_CTX* tls);
    ~ClientSocket();
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // False when the peer closed the connection (or sent something nobody asked for) while it was idle.
    bool idleAndOpen();
    void writeAll(std::string_view bytes, const ExchangeLimits& limits);
    // At least one byte; throws when the peer closed the connection.
    std::size_t readSome(char* buffer, std::size_t size, const ExchangeLimits& limits);
    [[noreturn]] void fail(const std::string& cause) const;

private:
    ClientSocket(int fd, std::string where) : fd_(fd), where_(std::move(where)) {}
    enum class Wait { Read, Write };
    void wait(Wait what, const ExchangeLimits& limits);
    void waitForTls(int result, const ExchangeLimits& limits, const char* doing);
    void handshake(const std::string& host, SSL_CTX* tls, long timeoutMs);

    int fd_;
    std::string where_; // "host:port" for the messages
    SSL* ssl_ = nullptr;
};

} // namespace kivo
