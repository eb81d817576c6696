#pragma once

#include <string>
#include <string_view>

namespace kivo::maildir {

enum class SmtpTls {
    Implicit, // smtps://: TLS from the first byte
    Required, // smtp://: STARTTLS, and the mail is not sent without it
    None,     // smtp:// to this machine: a local relay usually offers no TLS
};

struct SmtpEndpoint {
    std::string host; // without the brackets of an IPv6 address
    SmtpTls tls = SmtpTls::Required;
};

// The server of an smtp:// or smtps:// address and the TLS it demands. Throws MailError for other
// addresses and for addresses that hold a password.
SmtpEndpoint smtpEndpoint(const std::string& url);

// "localhost", 127.0.0.0/8 and ::1 (also IPv4-mapped).
bool isLoopbackHost(std::string_view host);

} // namespace kivo::maildir
