/*
 * Reads and writes the client's connection settings under one settings key, keeping the proxy
 * password only in an optional secret store. planConnection turns such a configuration into a
 * ConnectionPlan. It chooses the channel from the protocol name, forms the HTTP target URL and
 * carries the proxy, compression, encryption and message settings.
 */
#include "client/team/client_config.h"

#include "client/app/settings_store.h"
#include "common/text.h"

namespace kivo {

ClientConfig readClientConfig(const SettingsStore& store, std::string_view key, const SecretStore* secrets) {
    ClientConfig c;
    // A default-made config supplies every fallback except the encryption method, which falls back
    // to "None".
    const ClientConfig d;
    c.serverName = store.readText(key, "ServerName", d.serverName);
    // Names are upper-cased here, so a stored "http" matches the "HTTP" test in planConnection.
    c.serverProtocol = text::upper(store.readText(key, "ServerProtocol", d.serverProtocol));
    c.messageProtocol = text::upper(store.readText(key, "MessageProtocol", d.messageProtocol));
    c.useCompression = store.readNumber(key, "UseCompression", d.useCompression);
    c.encryptionMethod = text::upper(store.readText(key, "EncryptionMethod", "None"));
    c.port = store.readNumber(key, "Port", d.port);
    c.useProxy = store.readNumber(key, "UseProxy", d.useProxy);
    c.proxyServer = store.readText(key, "ProxyServer", d.proxyServer);
    c.proxyPort = store.readNumber(key, "ProxyPort", d.proxyPort);
    c.proxyUser = store.readText(key, "ProxyUser", d.proxyUser);
    c.allowSavingProxyPassword =
        store.readNumber(key, "AllowSavingProxyPassword", d.allowSavingProxyPassword);
    c.tlsCaFile = store.readText(key, "TlsCaFile", d.tlsCaFile);
    c.connectTimeoutMs = store.readNumber(key, "ConnectTimeoutMs", d.connectTimeoutMs);
    c.readTimeoutMs = store.readNumber(key, "ReadTimeoutMs", d.readTimeoutMs);
    // The password is looked up only when saving is allowed; an absent secret leaves it empty.
    if (secrets && c.allowSavingProxyPassword == 1) {
        // A keyring that cannot be read leaves the password empty: the proxy asks for it then.
        try {
            c.proxyPassword = secrets->load(std::string(proxyPasswordSecret)).value_or("");
        } catch (const SecretStoreError&) {
            c.proxyPassword.clear();
        }
    }
    return c;
}

// Values are written as given, without the upper-casing done on reading.
void writeClientConfig(SettingsStore& store, const ClientConfig& c, std::string_view key,
                       SecretStore* secrets) {
    store.writeText(key, "ServerName", c.serverName);
    store.writeText(key, "ServerProtocol", c.serverProtocol);
    store.writeText(key, "MessageProtocol", c.messageProtocol);
    store.writeNumber(key, "UseCompression", c.useCompression);
    store.writeText(key, "EncryptionMethod", c.encryptionMethod);
    store.writeNumber(key, "Port", c.port);
    store.writeNumber(key, "UseProxy", c.useProxy);
    store.writeText(key, "ProxyServer", c.proxyServer);
    store.writeNumber(key, "ProxyPort", c.proxyPort);
    store.writeText(key, "ProxyUser", c.proxyUser);
    // The settings file only ever holds an empty password: a stored one lives in the secret store.
    store.writeText(key, "ProxyPassword", "");
    store.writeNumber(key, "AllowSavingProxyPassword", c.allowSavingProxyPassword);
    store.writeText(key, "TlsCaFile", c.tlsCaFile);
    store.writeNumber(key, "ConnectTimeoutMs", c.connectTimeoutMs);
    store.writeNumber(key, "ReadTimeoutMs", c.readTimeoutMs);
    if (secrets) {
        // Turning saving off, or saving an empty password, erases any stored secret; with no
        // secret store the secret is left untouched.
        if (c.allowSavingProxyPassword == 1 && !c.proxyPassword.empty()) {
            secrets->store(std::string(proxyPasswordSecret), c.proxyPassword);
        } else {
            secrets->erase(std::string(proxyPasswordSecret));
        }
    }
    // The settings are flushed before returning.
    store.sync();
}

// Matching ignores case, so "rijndael" gives 4; an unknown name such as "AES" gives 0, the same as
// "None".
int encryptionCode(std::string_view name) {
    static const char* const names[] = {"None", "DES", "Blowfish", "TwoFish", "Rijndael"};
    for (int i = 0; i < 5; ++i)
        if (text::equalsNoCase(name, names[i])) return i;
    return 0;
}

// Only the exact "BIN" selects binary; stored text is upper-cased on reading, so "bin" also
// matches.
MessageFormat messageFor(std::string_view name) {
    return name == "BIN" ? MessageFormat::Binary : MessageFormat::None;
}

ConnectionPlan planConnection(const ClientConfig& c) {
    ConnectionPlan p;
    if (c.serverProtocol == "HTTP") {
        p.channel = ConnectionPlan::Channel::Http;
        // Any encryption but "None" is TLS: the server is reached over https then.
        const bool tls = encryptionCode(c.encryptionMethod) != 0;
        // An IPv6 address stands in brackets in an address.
        const std::string host =
            c.serverName.find(':') != std::string::npos ? "[" + c.serverName + "]" : c.serverName;
        p.targetUrl = (tls ? "https://" : "http://") + host + ":" + std::to_string(c.port) + "/bin";
        // Only HTTP takes the proxy; its fields stay at their defaults otherwise.
        p.proxy = c.useProxy == 1;
        if (p.proxy) {
            p.proxyServer = c.proxyServer;
            p.proxyPort = c.proxyPort;
            p.proxyUser = c.proxyUser;
            p.proxyPassword = c.proxyPassword;
        }
    } else if (c.serverProtocol == "TCP") {
        p.channel = ConnectionPlan::Channel::Tcp;
    } else if (c.serverProtocol == "UDP") {
        p.channel = ConnectionPlan::Channel::Udp;
    } else {
        // An unknown protocol leaves every field, host and port included, at the ConnectionPlan
        // defaults.
        return p; // nothing changes
    }
    p.host = c.serverName;
    p.port = c.port;
    p.compression = c.useCompression == 1;
    // The encryption code is carried for every channel; for HTTP it has already chosen https too.
    p.encryption = encryptionCode(c.encryptionMethod);
    p.message = messageFor(c.messageProtocol);
    return p;
}

} // namespace kivo
