#pragma once

#include "client/team/client_config.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace kivo {

class UserFeedback;

// A number field whose text is not a number; the application's error handler reports it and the dialog
// stays open.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a number field the way the settings dialogs do: blanks around it are allowed, anything else that
// is not a decimal integer raises ConversionError.
int readIntegerField(const std::string& text);

// The server settings dialog (TfrmClientConfig) without its toolkit: a copy of the settings, the texts of
// its fields and the rules of its buttons. The caller writes config() when accept() closed it.
class ServerSettingsForm {
public:
    static constexpr const char* protocols[] = {"HTTP", "TCP", "UDP"};
    static constexpr const char* messages[] = {"BIN", "SOAP", "POST"};
    static constexpr const char* encryptions[] = {"DES", "Blowfish", "TwoFish", "Rijndael", "None"};
    static constexpr const char* defaultPort = "8099";

    explicit ServerSettingsForm(const ClientConfig& config);

    // The field texts, as the controls hold them; taken into the copy by accept().
    std::string serverName;
    std::string profileName;
    std::string encryption;
    std::string portText;
    bool compression = false;

    // The transport and message buttons that are selected: the one named like the stored value, none
    // when the value names no button.
    std::optional<std::string> selectedProtocol() const;
    std::optional<std::string> selectedMessage() const;
    static bool protocolEnabled(const std::string& name) { return name != "UDP"; }
    static bool messageEnabled(const std::string& name) { return name == "BIN"; }
    void chooseProtocol(const std::string& name);
    void chooseMessage(const std::string& name);

    bool useProxy() const { return config_.useProxy == 1; }
    // The proxy button is shown and enabled exactly when the proxy is used.
    bool proxyButtonShown() const { return useProxy(); }
    void setUseProxy(bool on);
    // The proxy dialog works on a copy; when it ends with OK its values replace the proxy fields here.
    ClientConfig proxyCopy() const { return config_; }
    void takeProxy(const ClientConfig& fromProxyDialog);

    // "default": HTTP and BIN, no encryption, port 8099, compression; name and proxy stay.
    void defaults();
    // "accept": a port of 0 shows the port warning and keeps the dialog open (false); a port text that is
    // not a number raises ConversionError. Otherwise the fields go into the copy and the dialog closes with
    // OK (true).
    bool accept(UserFeedback& feedback);

    const ClientConfig& config() const { return config_; }

private:
    ClientConfig config_;
};

// The proxy dialog (TfrmProxyConfig) without its toolkit.
class ProxySettingsForm {
public:
    explicit ProxySettingsForm(const ClientConfig& config);

    std::string server;
    std::string portText;
    std::string user;
    std::string password; // shown only when saving it is allowed
    bool allowSaving = true;

    // "load standard proxy settings" with the system's fixed proxy ("host:port"), or nothing when the
    // system has none: split at the first ":", a port that is not a number is 0; no proxy or no ":" gives
    // an empty server and port 0.
    void loadSystemProxy(const std::optional<std::string>& systemProxy);
    // "accept": the copy with the dialog's values; a port text that is not a number raises ConversionError.
    ClientConfig accept() const;

private:
    ClientConfig config_;
};

} // namespace kivo
