#pragma once

#include "client/team/client_config.h"
#include "client/team/connection_factory.h"
#include "client/team/service_proxy.h"

#include <functional>
#include <memory>
#include <string>

namespace kivo {

class SettingsStore;

// The remote-call connection of the team data module: its channel, message and service proxy, set up from
// the connection settings before every login. One client identity is kept for the connection's whole
// life, so that a new login after a lost connection replaces the server's old session of this client.
class TeamConnection {
public:
    using TransportFactory =
        std::function<std::unique_ptr<Transport>(const ConnectionPlan&, const ChannelSettings&)>;

    TeamConnection();
    explicit TeamConnection(TransportFactory factory);
    ~TeamConnection();
    TeamConnection(const TeamConnection&) = delete;
    TeamConnection& operator=(const TeamConnection&) = delete;

    // Reads the settings and prepares the connection. An error shows the error box "Connection condig
    // failed: %s" and leaves the connection as it was.
    void applySettings(const SettingsStore& store, const SecretStore* secrets = nullptr);
    void apply(const ClientConfig& config);

    ConnectionPlan::Channel channel() const { return channel_; }  // the current channel reference
    const ConnectionPlan& plan() const { return plan_; }          // the last plan applied (also UDP)
    const std::string& serverHost() const { return serverHost_; } // the host the ping probes
    MessageFormat message() const { return message_; }
    const std::string& clientId() const { return clientId_; }

    // Makes a service proxy over the current channel and message. Throws EKTCConnect when there is no
    // channel, or no message the client can speak.
    ServiceProxy& open();
    void close();
    bool isOpen() const { return proxy_ != nullptr; }
    ServiceProxy* proxy() const { return proxy_.get(); }

private:
    TransportFactory factory_;
    std::string clientId_;
    ServiceProxy::RequestCounter requests_ = ServiceProxy::newRequestCounter(); // of clientId_
    ConnectionPlan plan_;
    ConnectionPlan::Channel channel_ = ConnectionPlan::Channel::Unchanged;
    std::unique_ptr<Transport> transport_;
    WireOptions wire_;
    MessageFormat message_ = MessageFormat::None;
    std::string serverHost_;
    std::unique_ptr<ServiceProxy> proxy_;
};

} // namespace kivo
