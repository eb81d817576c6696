#pragma once

#include "client/team/channel_settings.h"
#include "client/team/client_config.h"
#include "client/team/service_proxy.h"
#include "common/wire_message.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kivo {

// The settings' time-outs and certificate file (a time-out that is not positive means its default, a read
// time-out below 0 none).
ChannelSettings channelSettingsFor(const ClientConfig& config);

// The transport the plan asks for: HTTP (https when encrypted) or TCP (TLS when encrypted); nothing when
// the plan changes nothing. Throws EKTCError for UDP, which this client does not have.
std::unique_ptr<Transport> makeTransport(const ConnectionPlan& plan, const ChannelSettings& settings = {});

// The message options for the plan's ServiceProxy: compression, and the answer's size limit.
WireOptions wireOptionsFor(const ConnectionPlan& plan, const ChannelSettings& settings = {});

} // namespace kivo
