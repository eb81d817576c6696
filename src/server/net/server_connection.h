#pragma once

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

    // The TLS handshake (nothing to do for plain connections); false when it fails or takes too long.
    bool handshake(int timeoutMs);
    // Some bytes, waiting at most timeoutMs for them; 0 when the peer closed, on errors, time-out or stop.
    std::size_t readSome(char* buffer, std::size_t size, int timeoutMs);
    // False when not everything could be written, each wait at most timeoutMs.
    bool writeAll(std::string_view bytes, int timeoutMs);

private:
    enum class Wait { Read, Write };
    bool wait(Wait what, int timeoutMs);
    // Whether to go on after an unfinished TLS operation: waits as OpenSSL asks.
    bool retryTls(int result, int timeoutMs);

    int fd_;
    int wakeFd_;
    bool tls_;
    SSL* ssl_ = nullptr;
};

} // namespace kivo
