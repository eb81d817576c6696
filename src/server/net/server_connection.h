#pragma once

#include <chrono>
#include <cstddef>
#include <openssl/types.h>
#include <string_view>

namespace kivo {

// One accepted connection of the TCP channel, plain or TLS, on a non-blocking socket. Every wait also
// ends when the wake descriptor becomes readable (the server stopping). Owns and closes the socket.
class ServerConnection {
public:
    ServerConnection(int fd, SSL_CTX* tls, int wakeFd);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // The slowest a peer may take an answer, after the time-out's grace.
    static constexpr std::size_t minimumBytesPerSecond = 64 << 10;

    // The TLS handshake (nothing to do for plain connections); false when it fails or takes longer than
    // timeoutMs in all.
    bool handshake(int timeoutMs);
    // Some bytes, within timeoutMs in all (also while a TLS record trickles in); 0 when the peer closed,
    // on errors, time-out or stop.
    std::size_t readSome(char* buffer, std::size_t size, int timeoutMs);
    // False when not everything could be written within timeoutMs plus the time the bytes take at the
    // minimum rate.
    bool writeAll(std::string_view bytes, int timeoutMs);

private:
    enum class Wait { Read, Write };
    bool wait(Wait what, std::chrono::steady_clock::time_point deadline);
    // Whether to go on after an unfinished TLS operation: waits as OpenSSL asks.
    bool retryTls(int result, std::chrono::steady_clock::time_point deadline);

    int fd_;
    int wakeFd_;
    bool tls_;
    SSL* ssl_ = nullptr;
};

} // namespace kivo
