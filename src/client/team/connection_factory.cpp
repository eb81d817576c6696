/*
 * Turns a ClientConfig and its ConnectionPlan into what a connection needs: the shared channel
 * settings, one transport for the planned channel, and the message options.
 */
#include "client/team/connection_factory.h"

#include "client/app/kivo_exceptions.h"
#include "client/team/http_transport.h"
#include "client/team/tcp_transport.h"

namespace kivo {

ChannelSettings channelSettingsFor(const ClientConfig& config) {
    ChannelSettings s;
    // Only positive time-outs replace the ChannelSettings defaults, so e.g. a readTimeoutMs of 0
    // keeps whatever ChannelSettings starts with.
    if (config.connectTimeoutMs > 0) s.connectTimeoutMs = config.connectTimeoutMs;
    if (config.readTimeoutMs > 0) s.readTimeoutMs = config.readTimeoutMs;
    s.caFile = config.tlsCaFile;
    return s;
}

std::unique_ptr<Transport> makeTransport(const ConnectionPlan& plan, const ChannelSettings& settings) {
    switch (plan.channel) {
    case ConnectionPlan::Channel::Http: {
        HttpSettings h;
        // Assigning through the base reference copies just the shared ChannelSettings part into
        // the HTTP settings before the plan's own fields are set.
        static_cast<ChannelSettings&>(h) = settings;
        h.url = plan.targetUrl;
        h.proxy = plan.proxy;
        h.proxyServer = plan.proxyServer;
        h.proxyPort = plan.proxyPort;
        h.proxyUser = plan.proxyUser;
        h.proxyPassword = plan.proxyPassword;
        return std::make_unique<HttpTransport>(std::move(h));
    }
    case ConnectionPlan::Channel::Tcp: {
        TcpSettings t;
        static_cast<ChannelSettings&>(t) = settings;
        t.host = plan.host;
        t.port = plan.port;
        // Any non-zero encryption code turns on TLS for TCP.
        t.tls = plan.encryption != 0;
        return std::make_unique<TcpTransport>(std::move(t));
    }
    case ConnectionPlan::Channel::Udp:
        throw EKTCError("The UDP channel is not available in this client; choose HTTP or TCP");
    case ConnectionPlan::Channel::Unchanged:
        break;
    }
    // Unchanged ends here with no transport.
    return nullptr;
}

WireOptions wireOptionsFor(const ConnectionPlan& plan, const ChannelSettings& settings) {
    WireOptions o;
    o.compress = plan.compression;
    o.maxBodySize = settings.maxResponseSize;
    return o;
}

} // namespace kivo
