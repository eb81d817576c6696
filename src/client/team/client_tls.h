#pragma once

#include <openssl/types.h>
#include <string>

namespace kivo {

// The client's TLS context: TLS 1.2 at least; the server's certificate checked against the certificates in
// caFile (empty: the system's) unless verifyPeer is off. Throws EKTCError when the file cannot be used.
SSL_CTX* makeClientTlsContext(const std::string& caFile, bool verifyPeer);

// The newest OpenSSL error of this thread as text, the error queue emptied.
std::string tlsErrorText();

} // namespace kivo
