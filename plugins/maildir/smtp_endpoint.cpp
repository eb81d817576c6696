/*
 * Checks an SMTP address with libcurl's URL parser and derives the TLS rule for it. smtps always
 * uses implicit TLS. smtp demands STARTTLS unless the host is a loopback name or address.
 * Addresses with a password, with no host or with another scheme are refused with MailError.
 */
#include "smtp_endpoint.h"

#include "client/plugins/plugin_api.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>
#include <netinet/in.h>

namespace kivo::maildir {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    // A part the URL lacks, or any parse error, gives an empty string.
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return {};
    std::string result = value;
    curl_free(value);
    return result;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

} // namespace

bool isLoopbackHost(std::string_view host) {
    if (equalsNoCase(host, "localhost") || equalsNoCase(host, "localhost.")) return true;
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

SmtpEndpoint smtpEndpoint(const std::string& url) {
    // The address is not repeated in the message: it might hold a password.
    const plugin::MailError wrong("The SMTP server address (SmtpUrl) is not an smtp:// or smtps:// address "
                                  "of a server.");
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) throw wrong;
    const std::string scheme = part(parsed.get(), CURLUPART_SCHEME);
    if (!part(parsed.get(), CURLUPART_PASSWORD).empty())
        throw plugin::MailError("The SMTP server address must not hold a password; the password is kept in "
                                "the keyring.");
    SmtpEndpoint endpoint;
    endpoint.host = part(parsed.get(), CURLUPART_HOST);
    // curl returns an IPv6 host in brackets; they are removed so "[::1]" reaches isLoopbackHost as
    // "::1".
    if (endpoint.host.size() > 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']')
        endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
    if (endpoint.host.empty()) throw wrong;
    if (scheme == "smtps")
        endpoint.tls = SmtpTls::Implicit;
    else if (scheme == "smtp")
        endpoint.tls = isLoopbackHost(endpoint.host) ? SmtpTls::None : SmtpTls::Required;
    else
        throw wrong;
    return endpoint;
}

} // namespace kivo::maildir
