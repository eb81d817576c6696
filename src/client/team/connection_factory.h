#pragma once

#include "client/team/client_config.h"
#include "client/team/service_proxy.h"
#include "common/wire_message.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kivo {

// What a connection takes besides its plan: time-outs, the answer's size and the TLS trust.
struct ChannelSettings {
    long connectTimeoutMs = 10000;
    long readTimeoutMs = 0; // a whole call; 0: no limit
    long stallTimeoutSeconds = 60;
    std::size_t maxResponseSize = std::size_t{1} << 30;
    std::string caFile;     // empty: the system's certificates
    bool verifyPeer = true; // the server's certificate must be trusted and name the host
};

// The settings' time-outs and certificate file (a time-out that is not positive means its default, a read
// time-out below 0 none).
ChannelSettings channelSettingsFor(const ClientConfig& config);

// The transport the plan asks for: HTTP (https when encrypted) or TCP (TLS when encrypted); nothing when
// the plan changes nothing. Throws EKTCError for UDP, which this client does not have.
std::unique_ptr<Transport> makeTransport(const ConnectionPlan& plan, const ChannelSettings& settings = {});

// The message options for the plan's ServiceProxy: compression, and the answer's size limit.
WireOptions wireOptionsFor(const ConnectionPlan& plan, const ChannelSettings& settings = {});

} // namespace kivo
