/*
 * Holds the toolkit-free logic of the server and proxy settings dialogs. Each form copies the
 * ClientConfig at construction and keeps its field texts as public strings. Protocol, message and
 * proxy choices write into the copy at once, while the text fields go into it only in accept().
 * readIntegerField parses the port fields of both forms. The server form takes the proxy dialog's
 * result through takeProxy, which copies only the five proxy fields.
 */
#include "client/team/server_settings_form.h"

#include "client/app/format.h"
#include "client/app/language.h"
#include "client/app/platform.h"
#include "common/text.h"

#include <charconv>

namespace kivo {
namespace {

// Returns the matching name from the fixed list, so a stored value that names no button gives
// nothing. The comparison is exact, so "http" matches nothing.
template <std::size_t N>
std::optional<std::string> buttonNamed(const char* const (&names)[N], const std::string& value) {
    for (const char* name : names)
        if (value == name) return std::string(name);
    return std::nullopt;
}

} // namespace

int readIntegerField(const std::string& text) {
    const std::string_view trimmed = text::trim(text);
    int value = 0;
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    // A leading '+' is skipped by hand before from_chars; blanks around the number are trimmed,
    // but "12 3" fails because end != last. " +80 " gives 80.
    if (!trimmed.empty() && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (trimmed.empty() || error != std::errc() || end != last)
        throw ConversionError(formatMessage(tr(Msg::strrstrNotAValidInteger), text));
    return value;
}

// compression is true only when useCompression is exactly 1.
ServerSettingsForm::ServerSettingsForm(const ClientConfig& config)
    : serverName(config.serverName), profileName(config.profileName), encryption(config.encryptionMethod),
      portText(std::to_string(config.port)), compression(config.useCompression == 1), config_(config) {}

std::optional<std::string> ServerSettingsForm::selectedProtocol() const {
    return buttonNamed(protocols, config_.serverProtocol);
}

std::optional<std::string> ServerSettingsForm::selectedMessage() const {
    return buttonNamed(messages, config_.messageProtocol);
}

void ServerSettingsForm::chooseProtocol(const std::string& name) {
    config_.serverProtocol = name;
}

void ServerSettingsForm::chooseMessage(const std::string& name) {
    config_.messageProtocol = name;
}

void ServerSettingsForm::setUseProxy(bool on) {
    config_.useProxy = on ? 1 : 0;
}

void ServerSettingsForm::takeProxy(const ClientConfig& p) {
    config_.proxyServer = p.proxyServer;
    config_.proxyPort = p.proxyPort;
    config_.proxyUser = p.proxyUser;
    config_.proxyPassword = p.proxyPassword;
    config_.allowSavingProxyPassword = p.allowSavingProxyPassword;
}

// Protocol and message go into the copy straight away; encryption, port and compression are field
// texts that reach the copy only through accept().
void ServerSettingsForm::defaults() {
    chooseProtocol("HTTP");
    chooseMessage("BIN");
    encryption = "None";
    portText = defaultPort;
    compression = true;
}

// readIntegerField may throw before anything is written, so a non-numeric port leaves the copy
// untouched. Only 0 is refused; any other integer is stored.
bool ServerSettingsForm::accept(UserFeedback& feedback) {
    const int port = readIntegerField(portText);
    if (port == 0) {
        feedback.messageBox(tr(Msg::strrstrPortMustBeChanged));
        return false;
    }
    config_.port = port;
    config_.serverName = serverName;
    config_.profileName = profileName;
    config_.encryptionMethod = encryption;
    config_.useCompression = compression ? 1 : 0;
    return true;
}

ProxySettingsForm::ProxySettingsForm(const ClientConfig& config)
    : server(config.proxyServer), portText(std::to_string(config.proxyPort)), user(config.proxyUser),
      allowSaving(config.allowSavingProxyPassword == 1), config_(config) {
    // When saving was not allowed the password field starts empty, and accept() writes whatever it
    // then holds into proxyPassword.
    if (allowSaving) password = config.proxyPassword;
}

void ProxySettingsForm::loadSystemProxy(const std::optional<std::string>& systemProxy) {
    // Only the first colon splits: "host:8080" gives "host" and "8080", while for "a:b:1" the rest
    // "b:1" is not a number and the port becomes "0". The port is rewritten through
    // std::to_string, so " 0080" becomes "80".
    const auto colon = systemProxy ? systemProxy->find(':') : std::string::npos;
    if (colon == std::string::npos) {
        server.clear();
        portText = "0";
        return;
    }
    server = systemProxy->substr(0, colon);
    try {
        portText = std::to_string(readIntegerField(systemProxy->substr(colon + 1)));
    } catch (const ConversionError&) {
        portText = "0";
    }
}

// Starts from the whole stored copy, so non-proxy fields come back as they were. ConversionError
// on the port leaves the form unchanged.
ClientConfig ProxySettingsForm::accept() const {
    ClientConfig c = config_;
    c.proxyServer = server;
    c.proxyPort = readIntegerField(portText);
    c.proxyUser = user;
    c.proxyPassword = password;
    c.allowSavingProxyPassword = allowSaving ? 1 : 0;
    return c;
}

} // namespace kivo
