#include "server/net/server_tls.h"

#include "common/openssl_error.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>

namespace kivo {

ServerTls::ServerTls(std::string certFile, std::string keyFile)
    : certFile_(std::move(certFile)), keyFile_(std::move(keyFile)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) throw std::runtime_error("TLS cannot be set up: " + openSslError());
    ERR_clear_error();
    if (!configure(*ctx_)) {
        const std::string why = openSslError();
        SSL_CTX_free(ctx_);
        throw std::runtime_error("The certificate '" + certFile_ + "' or key '" + keyFile_ +
                                 "' cannot be used: " + why);
    }
}

ServerTls::~ServerTls() {
    SSL_CTX_free(ctx_);
}

bool ServerTls::configure(SSL_CTX& ctx) const noexcept {
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // No session resumption: a ticket arriving after the handshake would only be noise on the channel.
    SSL_CTX_set_num_tickets(&ctx, 0);
    SSL_CTX_set_session_cache_mode(&ctx, SSL_SESS_CACHE_OFF);
    // An encrypted key is refused rather than asked for on the terminal.
    SSL_CTX_set_default_passwd_cb(&ctx, [](char*, int, int, void*) { return 0; });
    return SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1 &&
           SSL_CTX_use_certificate_chain_file(&ctx, certFile_.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&ctx, keyFile_.c_str(), SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(&ctx) == 1;
}

} // namespace kivo
