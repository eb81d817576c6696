/*
 * Builds the OpenSSL client context for TLS connections; the caller owns the returned context and
 * frees it with SSL_CTX_free.
 */
#include "client/team/client_tls.h"

#include "client/app/kivo_exceptions.h"
#include "common/openssl_error.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace kivo {

SSL_CTX* makeClientTlsContext(const std::string& caFile, bool verifyPeer) {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) throw EKTCError("TLS cannot be set up: " + openSslError());
    // Refuses anything older than TLS 1.2 and turns off compression and renegotiation.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    const bool trusted = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                        : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) == 1;
    // Failing to load trust only matters when certificates are checked or a file was named; with
    // verification off and no file the context is used as it is.
    if (!trusted && (verifyPeer || !caFile.empty())) {
        const std::string why = openSslError();
        SSL_CTX_free(ctx);
        throw EKTCError(caFile.empty() ? "The system's certificates cannot be read: " + why
                                       : "The certificate file '" + caFile + "' cannot be read: " + why);
    }
    SSL_CTX_set_verify(ctx, verifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    return ctx;
}

} // namespace kivo
