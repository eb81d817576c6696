#pragma once

#include "common/openssl_error.h"

#include <openssl/types.h>
#include <string>

namespace kivo {

// The server's certificate (PEM, with its chain) and private key for TLS 1.2 and later on both channels.
class ServerTls {
public:
    // Throws std::runtime_error when the files cannot be read or the key does not belong to the certificate.
    ServerTls(std::string certFile, std::string keyFile);
    ~ServerTls();
    ServerTls(const ServerTls&) = delete;
    ServerTls& operator=(const ServerTls&) = delete;

    // The server context (TLS 1.2 at least, the certificate and its key), shared by the connections of
    // both channels.
    SSL_CTX* context() const { return ctx_; }

private:
    // Sets up a server context; false when that fails.
    bool configure(SSL_CTX& ctx) const noexcept;
    std::string certFile_;
    std::string keyFile_;
    SSL_CTX* ctx_ = nullptr;
};

} // namespace kivo
