#pragma once

#include "common/openssl_error.h"

#include <openssl/types.h>
#include <string>

namespace kivo {

// The client's TLS context: TLS 1.2 at least; the server's certificate checked against the certificates in
// caFile (empty: the system's) unless verifyPeer is off. Throws EKTCError when the file cannot be used.
SSL_CTX* makeClientTlsContext(const std::string& caFile, bool verifyPeer);

} // namespace kivo
