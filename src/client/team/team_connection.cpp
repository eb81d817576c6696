/*
 * Builds the team client's channel from the connection settings and gives out one service proxy
 * over it. applySettings reads the configuration and passes it to apply. apply plans the channel,
 * builds a transport through the factory, drops the current proxy and takes over the new plan.
 * open then makes the proxy lazily over the current transport. Every proxy gets the connection's
 * single client identity and shared request counter, so request numbers keep rising across
 * reconnects.
 */
#include "client/team/team_connection.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"

namespace kivo {

TeamConnection::TeamConnection() : TeamConnection(makeTransport) {}

TeamConnection::TeamConnection(TransportFactory factory)
    : factory_(std::move(factory)), clientId_(ServiceProxy::newClientId()) {
    secrets::remember(clientId_);
}

TeamConnection::~TeamConnection() {
    // The proxy goes before the identity is forgotten, since the proxy refers to both the
    // transport and the identity.
    proxy_.reset();
    secrets::forget(clientId_);
}

void TeamConnection::applySettings(const SettingsStore& store, const SecretStore* secrets) {
    ClientConfig config;
    try {
        config = readClientConfig(store, clientConfigKey, secrets);
    } catch (const std::exception& e) {
        errorBox(formatMessage(tr(Msg::strrstrConnectionConfigFailed), std::string(e.what())));
        // apply is not reached, so the plan, the channel and any open proxy stay as they were.
        return;
    }
    apply(config);
}

void TeamConnection::apply(const ClientConfig& config) {
    try {
        const ConnectionPlan plan = planConnection(config);
        // An unchanged plan returns here and keeps the open proxy and its session.
        if (plan.channel == ConnectionPlan::Channel::Unchanged) return;
        const ChannelSettings channelSettings = channelSettingsFor(config);
        // The new channel is made before anything changes, so that a failure leaves the old one.
        std::unique_ptr<Transport> transport;
        // A UDP plan makes no transport; the plan, options and channel reference still change
        // below, while transport_ keeps the previous channel.
        if (plan.channel != ConnectionPlan::Channel::Udp) transport = factory_(plan, channelSettings);
        // Dropping the proxy makes the next open build one with the new wire options.
        close();
        plan_ = plan;
        wire_ = wireOptionsFor(plan, channelSettings);
        message_ = plan.message;
        serverHost_ = plan.host;
        channel_ = plan.channel;
        // There is no UDP channel in this client: the connection stays on the channel it had.
        if (transport) transport_ = std::move(transport);
    } catch (const std::exception& e) {
        errorBox(formatMessage(tr(Msg::strrstrConnectionConfigFailed), std::string(e.what())));
    }
}

ServiceProxy& TeamConnection::open() {
    if (proxy_) return *proxy_;
    if (!transport_) throw EKTCConnect("No server connection is set up");
    // Only the binary message format can be spoken; any other format leaves the connection
    // unusable until the settings change.
    if (message_ != MessageFormat::Binary)
        throw EKTCConnect("The message format of the connection settings is not available in this client");
    // Sharing requests_ means a proxy made after a reconnect never reuses a request number the
    // server already keeps answers for under clientId_.
    proxy_ = std::make_unique<ServiceProxy>(*transport_, wire_, clientId_, requests_);
    return *proxy_;
}

void TeamConnection::close() {
    proxy_.reset();
}

} // namespace kivo
