// The server settings and proxy dialogs' rules without widgets, and what they leave in the settings.
#include "../../support/fake_platform.h"
#include "../../support/shown_boxes.h"
#include "client/app/settings_store.h"
#include "client/team/server_settings_form.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace kivo::testing {
namespace {

// Unlike storedConfig, this one also has a message protocol and a proxy user.
// allowSavingProxyPassword stays at ClientConfig's default, and the proxy form reads that default
// as allowed.
ClientConfig stored() {
    ClientConfig c;
    c.serverName = "kivo.example";
    c.serverProtocol = "TCP";
    c.messageProtocol = "BIN";
    c.encryptionMethod = "BLOWFISH";
    c.port = 6001;
    c.useCompression = 0;
    c.useProxy = 1;
    c.proxyServer = "proxy.example";
    c.proxyPort = 3128;
    c.proxyUser = "pat";
    c.proxyPassword = "proxy-secret";
    return c;
}

// A protocol or message button counts as selected only when the stored text names it. "FTP" and
// "XML" give nullopt until a button is chosen.
TEST(ServerSettingsForm, ShowsTheStoredValuesAndSelectsOnlyButtonsNamedLikeThem) {
    ServerSettingsForm form(stored());
    EXPECT_EQ(form.serverName, "kivo.example");
    EXPECT_EQ(form.encryption, "BLOWFISH"); // as stored
    EXPECT_EQ(form.portText, "6001");
    EXPECT_FALSE(form.compression);
    EXPECT_TRUE(form.proxyButtonShown());
    EXPECT_EQ(form.selectedProtocol(), "TCP");
    EXPECT_EQ(form.selectedMessage(), "BIN");
    EXPECT_FALSE(ServerSettingsForm::protocolEnabled("UDP"));
    EXPECT_FALSE(ServerSettingsForm::messageEnabled("SOAP"));
    EXPECT_FALSE(ServerSettingsForm::messageEnabled("POST"));

    ClientConfig odd = stored();
    odd.serverProtocol = "FTP";
    odd.messageProtocol = "XML";
    ServerSettingsForm none(odd);
    EXPECT_EQ(none.selectedProtocol(), std::nullopt);
    EXPECT_EQ(none.selectedMessage(), std::nullopt);
    none.chooseProtocol("HTTP");
    none.chooseMessage("BIN");
    EXPECT_EQ(none.selectedProtocol(), "HTTP");
    EXPECT_EQ(none.config().messageProtocol, "BIN");

    // Turning the proxy off hides the proxy button and stores useProxy as 0.
    none.setUseProxy(false);
    EXPECT_FALSE(none.proxyButtonShown());
    EXPECT_EQ(none.config().useProxy, 0);
}

TEST(ServerSettingsForm, DefaultSetsPort8099AndKeepsNameAndProxy) {
    ServerSettingsForm form(stored());
    form.defaults();
    EXPECT_EQ(form.selectedProtocol(), "HTTP");
    EXPECT_EQ(form.selectedMessage(), "BIN");
    EXPECT_EQ(form.encryption, "None");
    EXPECT_EQ(form.portText, "8099"); // not the 6000 used when nothing is stored
    EXPECT_TRUE(form.compression);
    EXPECT_EQ(form.serverName, "kivo.example");
    EXPECT_EQ(form.config().proxyServer, "proxy.example");
    EXPECT_TRUE(form.useProxy());
}

TEST(ServerSettingsForm, AcceptTakesTheFieldsUnlessThePortIsZeroOrNotANumber) {
    // Spaces around the port are ignored: "0" and " 00 " are zero and refused with a box. "abc",
    // "80x" and "" throw ConversionError without a box. " 7000 " is accepted as 7000.
    struct Case {
        const char* port;
        bool closes;
        bool conversionError;
        int stored;
    };
    for (const Case& c :
         {Case{"0", false, false, 6001}, Case{" 00 ", false, false, 6001}, Case{"abc", false, true, 6001},
          Case{"80x", false, true, 6001}, Case{"", false, true, 6001}, Case{" 7000 ", true, false, 7000}}) {
        SCOPED_TRACE(c.port);
        ShownBoxes feedback;
        ServerSettingsForm form(stored());
        form.serverName = "other.example";
        form.profileName = "office";
        form.encryption = "Rijndael";
        form.compression = true;
        form.portText = c.port;
        if (c.conversionError) {
            try {
                form.accept(feedback);
                ADD_FAILURE() << "no conversion error";
            } catch (const ConversionError& e) {
                EXPECT_EQ(std::string(e.what()),
                          "'" + std::string(c.port) + "' is not a valid integer value");
            }
            EXPECT_TRUE(feedback.boxes.empty());
        } else {
            EXPECT_EQ(form.accept(feedback), c.closes);
        }
        // A refused or failing accept leaves the whole config as stored: port 6001 and the old
        // server name. Only a successful accept copies the edited fields in.
        EXPECT_EQ(form.config().port, c.stored);
        // The port box appears only for the zero ports; a conversion error adds no box.
        if (!c.closes && !c.conversionError) {
            EXPECT_EQ(feedback.boxes,
                      std::vector<std::string>{"The port must be changed after the first start on this "
                                               "computer.\r\nPlease choose a port-number > 0."});
        }
        if (c.closes) {
            EXPECT_EQ(form.config().serverName, "other.example");
            EXPECT_EQ(form.config().profileName, "office");
            EXPECT_EQ(form.config().encryptionMethod, "Rijndael");
            EXPECT_EQ(form.config().useCompression, 1);
        } else {
            EXPECT_EQ(form.config().serverName, "kivo.example");
        }
    }
}

TEST(ProxySettingsForm, TheSystemProxyIsSplitAtTheFirstColon) {
    struct Case {
        std::optional<std::string> system;
        const char* server;
        const char* port;
    };
    // Text before the first colon becomes the server, and the rest becomes the port, or "0" when
    // it is not a number, as with "http". Without a colon, or with no system proxy, the server is
    // emptied and the port is "0".
    for (const Case& c :
         {Case{"proxy.lan:8080", "proxy.lan", "8080"}, Case{"proxy.lan:http", "proxy.lan", "0"},
          Case{"proxy.lan", "", "0"}, Case{std::nullopt, "", "0"}}) {
        SCOPED_TRACE(c.system.value_or("(none)"));
        ProxySettingsForm form(stored());
        form.loadSystemProxy(c.system);
        EXPECT_EQ(form.server, c.server);
        EXPECT_EQ(form.portText, c.port);
        EXPECT_EQ(form.user, "pat"); // untouched
    }
}

TEST(ProxySettingsForm, AcceptTakesAllFieldsAndRefusesAPortThatIsNoNumber) {
    ProxySettingsForm form(stored());
    // The stored password is shown because saving it counts as allowed here.
    EXPECT_EQ(form.password, "proxy-secret");
    EXPECT_TRUE(form.allowSaving);
    form.server = "cache.lan";
    form.portText = "8000";
    form.user = "sam";
    form.password = "other";
    form.allowSaving = false;
    // accept returns the stored config with only the proxy fields replaced; the server name stays
    // "kivo.example".
    const ClientConfig c = form.accept();
    EXPECT_EQ(c.proxyServer, "cache.lan");
    EXPECT_EQ(c.proxyPort, 8000);
    EXPECT_EQ(c.proxyUser, "sam");
    EXPECT_EQ(c.proxyPassword, "other");
    EXPECT_EQ(c.allowSavingProxyPassword, 0);
    EXPECT_EQ(c.serverName, "kivo.example");
    // A port that is not a number makes accept throw ConversionError instead of returning a
    // config.
    form.portText = "eighty";
    EXPECT_THROW(form.accept(), ConversionError);
}

// The proxy dialog's values reach the stored settings through the server dialog; the password is kept only
// in the secret store, and only when that is allowed.
TEST(ProxySettingsForm, APasswordNotToBeSavedIsStoredEmptyAndShownEmpty) {
    QTemporaryDir dir;
    SettingsStore settings((dir.path() + "/kivo.ini").toStdString());
    MemorySecrets secrets;
    // Both passes write into the same ini and secret store. The false pass runs second, so it also
    // expects the secret stored by the true pass to be gone.
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        ServerSettingsForm server(stored());
        // The proxy form starts from proxyCopy and hands its result back through takeProxy. The
        // server form's accept must pass, with port 6001, before the config is written.
        ProxySettingsForm proxy(server.proxyCopy());
        proxy.password = "typed-secret";
        proxy.allowSaving = allow;
        server.takeProxy(proxy.accept());
        ShownBoxes feedback;
        ASSERT_TRUE(server.accept(feedback));
        writeClientConfig(settings, server.config(), clientConfigKey, &secrets);

        // The ini file's ProxyPassword is empty in both passes; only the secret store can hold the
        // password.
        EXPECT_EQ(settings.readText(clientConfigKey, "ProxyPassword", "?"), "");
        EXPECT_EQ(settings.readNumber(clientConfigKey, "AllowSavingProxyPassword", -1), allow ? 1 : 0);
        EXPECT_EQ(secrets.load(std::string(proxyPasswordSecret)),
                  allow ? std::optional<std::string>("typed-secret") : std::nullopt);
        // Reading the settings back, the proxy form shows the password only when saving was
        // allowed, and empty otherwise.
        const ProxySettingsForm shown(readClientConfig(settings, clientConfigKey, &secrets));
        EXPECT_EQ(shown.password, allow ? "typed-secret" : "");
        EXPECT_EQ(shown.allowSaving, allow);
        EXPECT_EQ(shown.server, "proxy.example");
    }
}

} // namespace
} // namespace kivo::testing
