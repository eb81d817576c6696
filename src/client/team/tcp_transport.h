#pragma once

#include "client/team/channel_settings.h"
#include "client/team/service_proxy.h"

#include <cstddef>
#include <memory>
#include <openssl/types.h>
#include <string>

namespace kivo {

class ClientSocket;
struct ExchangeLimits;

// The connect time-out counts for each address, and again for the TLS handshake.
struct TcpSettings : ChannelSettings {
    std::string host; // a name or an address; an IPv6 address with or without brackets
    int port = 0;
    bool tls = false;
};

// The TCP channel: request frames go back to back over one persistent connection, each answered by one
// response frame. A connection the server closed while it was idle is replaced once before a request is
// sent; a failure once the request is on its way is an error and the request is not sent again. For one
// thread at a time.
class TcpTransport : public Transport {
public:
    // Throws EKTCError when the TLS trust cannot be set up.
    explicit TcpTransport(TcpSettings settings);
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    std::string roundTrip(const std::string& requestFrame) override;
    // Closes the connection; the next call opens a new one.
    void disconnect();
    bool connected() const { return socket_ != nullptr; }
    // How many connections were opened so far.
    std::size_t connectionsOpened() const { return opened_; }
    const TcpSettings& settings() const { return settings_; }

private:
    std::string readFrame(const ExchangeLimits& limits);

    TcpSettings settings_;
    std::string host_; // without brackets
    SSL_CTX* tls_ = nullptr;
    std::unique_ptr<ClientSocket> socket_;
    std::size_t opened_ = 0;
};

} // namespace kivo
