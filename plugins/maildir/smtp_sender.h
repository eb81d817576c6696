#pragma once

#include <string>
#include <vector>

namespace kivo::maildir {

struct SmtpAccount {
    std::string url;  // smtp://host:port or smtps://host:port
    std::string user; // empty: no authentication
    std::string password;
};

// Hands the mail (MIME text with CRLF line ends) to the SMTP server for the recipients (bare addresses).
// TLS is demanded as smtpEndpoint() says. Throws MailError with the transfer's error text.
void sendMail(const SmtpAccount& account, const std::string& from, const std::vector<std::string>& recipients,
              const std::string& message);

} // namespace kivo::maildir
