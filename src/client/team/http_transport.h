#pragma once

#include "client/team/channel_settings.h"
#include "client/team/service_proxy.h"

#include <cstddef>
#include <string>

namespace kivo {

// https uses TLS 1.2 at least.
struct HttpSettings : ChannelSettings {
    std::string url; // "http://host:port/bin", or https when the connection is encrypted
    bool proxy = false;
    std::string proxyServer;
    int proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
};

// The HTTP channel: each call is one POST of the request frame to the server's "/bin" address; the
// response body is the response frame. libcurl does the transfer (proxy with user and password, TLS).
class HttpTransport : public Transport {
public:
    explicit HttpTransport(HttpSettings settings);
    ~HttpTransport() override;
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    std::string roundTrip(const std::string& requestFrame) override;

private:
    HttpSettings settings_;
    void* curl_; // one handle, so that the connection is reused between calls
};

} // namespace kivo
