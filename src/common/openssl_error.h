#pragma once

// Only for code that links OpenSSL (the client's and the server's TLS).
#include <openssl/err.h>
#include <string>

namespace kivo {

// The newest OpenSSL error of this thread as text, the error queue emptied.
inline std::string openSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

} // namespace kivo
