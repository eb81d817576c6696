#pragma once

#include "client/app/secret_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

class SettingsStore;

// The connection settings of the team client, stored as texts under "Software\KIVO\2.0\TEAMClient".
struct ClientConfig {
    std::string serverName = "Unknown Server";
    std::string serverProtocol = "HTTP"; // HTTP, TCP or UDP; upper case
    std::string messageProtocol = "BIN"; // BIN, SOAP or POST; upper case
    int useCompression = 1;
    std::string encryptionMethod = "NONE"; // upper case when read
    int port = 6000;
    std::string profileName; // shown in the dialog, never stored
    int useProxy = 0;
    std::string proxyServer = "unknown";
    int proxyPort = 80;
    std::string proxyUser;
    std::string proxyPassword;
    int allowSavingProxyPassword = 1;
    std::string tlsCaFile; // the certificates (PEM) that TLS connections trust; empty: the system's
    int connectTimeoutMs = 10000;
    int readTimeoutMs = 0; // a whole call; 0: no limit

    bool operator==(const ClientConfig&) const = default;
};

inline constexpr std::string_view clientConfigKey = "Software\\KIVO\\2.0\\TEAMClient";
inline constexpr std::string_view proxyPasswordSecret = "KIVO/TEAMClient/ProxyPassword";

// Reads the settings; missing values take their defaults, the upper-case fields are upper-cased whatever
// case they were stored in. The proxy password comes from the secret store (when given and allowed).
ClientConfig readClientConfig(const SettingsStore& store, std::string_view key = clientConfigKey,
                              const SecretStore* secrets = nullptr);
// Writes every field but the profile name. The proxy password is never written to the settings file: it
// goes to the secret store when saving it is allowed, and is removed from there when not.
void writeClientConfig(SettingsStore& store, const ClientConfig& config,
                       std::string_view key = clientConfigKey, SecretStore* secrets = nullptr);

// Encryption method names and their codes: None 0, DES 1, Blowfish 2, TwoFish 3, Rijndael 4 (any case);
// any other name is 0.
int encryptionCode(std::string_view name);

enum class MessageFormat { None, Binary };
// "BIN" is the binary message; SOAP, POST and anything else have none in this client.
MessageFormat messageFor(std::string_view name);

// How a connection is set up from the settings before a login.
struct ConnectionPlan {
    enum class Channel { Unchanged, Http, Tcp, Udp } channel = Channel::Unchanged;
    std::string targetUrl; // HTTP: "http://<server>:<port>/bin"
    std::string host;      // the server host name, also used for the ping
    int port = 0;
    bool proxy = false; // HTTP through a proxy (the proxy fields below are set), else cleared
    std::string proxyServer, proxyUser, proxyPassword;
    int proxyPort = 0;
    bool compression = false;
    int encryption = 0;
    MessageFormat message = MessageFormat::None;
};
ConnectionPlan planConnection(const ClientConfig& config);

} // namespace kivo
