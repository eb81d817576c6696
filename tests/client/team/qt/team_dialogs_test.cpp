// The Qt login, change-password, server settings and proxy dialogs: their controls and texts, and that
// they pass what the user does on to their controllers.
#include "../../../server/server_fixture.h"
#include "../../../support/fake_platform.h"
#include "../../../support/qt_client.h"
#include "../../../support/shown_boxes.h"
#include "../../app/qt_application.h"
#include "client/app/exception_monitor.h"
#include "client/app/settings_store.h"
#include "client/app/timer.h"
#include "client/team/dm_team.h"
#include "client/team/qt/login_window.h"
#include "client/team/qt/password_change_window.h"
#include "client/team/qt/server_settings_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

namespace kivo::testing {
namespace {

// Finds the child of type T with that object name. When there is none, a non-fatal failure naming
// the object is recorded and null is returned.
template <typename T> T* child(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class LoginWindowTest : public ::testing::Test {
protected:
    // qtApplication is called before any widget is built. kdbStates() is replaced with a default
    // KdbStates, so every test starts from the same state.
    LoginWindowTest() {
        test::qtApplication();
        kdbStates() = KdbStates{};
    }
    QTemporaryDir dir;
    ShownBoxes feedback;
    ExceptionMonitor monitor{&feedback};
    // Members are built in declaration order, so dir and feedback exist before the QtClient, which
    // uses dir's path and port 1.
    QtClient client{dir.path(), 1};
};

// These three fixtures add nothing; they only group the tests under their own names while sharing
// the login fixture's setup.
class PasswordChangeWindowTest : public LoginWindowTest {};
class ServerSettingsWindowTest : public LoginWindowTest {};
class ProxySettingsWindowTest : public LoginWindowTest {};

TEST_F(LoginWindowTest, ShowsItsControlsAndDetailsTwiceGivesTheNormalHeight) {
    // The last user name is written before the window is built; after show the user field holds
    // it.
    client.settings->writeText("TEAMClient", "LastUserName", "anna");
    LoginWindow window(*client.dm, *client.settings, nullptr, &feedback);
    EXPECT_EQ(window.objectName(), "frmKivoClientLogin");
    EXPECT_EQ(window.windowTitle(), "KIVO! Team Login");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Masking the flags with WindowType_Mask compares only the window type, without hints such as
    // stays-on-top.
    EXPECT_EQ(window.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(child<QLineEdit>(window, "edPassWord")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLabel>(window, "lblLoginStep")->text(), "Login step");
    EXPECT_EQ(child<QPushButton>(window, "buLogIn")->text(), "Login");
    EXPECT_EQ(child<QPushButton>(window, "buCancel")->text(), "Cancel");
    EXPECT_EQ(child<QPushButton>(window, "buConfig")->text(), "Config");
    EXPECT_EQ(child<QPushButton>(window, "buConfig")->toolTip(), "Cinfigure Server-Connection");
    EXPECT_EQ(child<QPushButton>(window, "buShowDetails")->text(), "Details");
    EXPECT_TRUE(child<QAction>(window, "actLogIn")->isCheckable());
    EXPECT_NE(child<QAction>(window, "actDoConfig"), nullptr);
    EXPECT_EQ(child<QPlainTextEdit>(window, "mmoLogin")->toPlainText(), "Login log:");

    window.show();
    EXPECT_EQ(child<QLineEdit>(window, "edUserName")->text(), "anna");
    EXPECT_TRUE(child<QPushButton>(window, "buLogIn")->isEnabled());
    // idleUpdate refreshes the step label; with no connection it shows the padded "disconnected"
    // text.
    window.idleUpdate();
    EXPECT_EQ(child<QLabel>(window, "lblLoginStep")->text(), "   disconnected   ");

    // The first click on Details adds 250 to the height and shows the log. The second click
    // returns to normalHeight and hides the log.
    const int normal = window.height();
    EXPECT_EQ(normal, window.normalHeight());
    auto* log = child<QPlainTextEdit>(window, "mmoLogin");
    EXPECT_FALSE(log->isVisible());
    child<QPushButton>(window, "buShowDetails")->click();
    EXPECT_EQ(window.height(), normal + 250);
    EXPECT_TRUE(log->isVisible());
    child<QPushButton>(window, "buShowDetails")->click();
    EXPECT_EQ(window.height(), normal);
    EXPECT_FALSE(log->isVisible());
    window.close();
}

TEST_F(LoginWindowTest, TheRightMouseButtonOpensTheServerSettingsAndCancelEndsTheDialog) {
    LoginWindow window(*client.dm, *client.settings, nullptr, &feedback);
    int asked = 0;
    // settingsEditor is replaced by a callback that counts its calls, sets port 7100 and returns
    // true. The accepted change is then found in the stored settings under clientConfigKey.
    window.settingsEditor = [&](ClientConfig& config) {
        ++asked;
        config.port = 7100;
        return true;
    };
    window.show();
    QContextMenuEvent onEdit(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(child<QLineEdit>(window, "edUserName"), &onEdit);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(client.settings->readNumber(clientConfigKey, "Port", 0), 7100);
    // A context menu on the user field, on the dialog itself, and a click on Config each open the
    // editor once, so asked reaches 1, 2 and 3.
    QContextMenuEvent onDialog(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(&window, &onDialog);
    EXPECT_EQ(asked, 2);
    child<QPushButton>(window, "buConfig")->click();
    EXPECT_EQ(asked, 3);

    // Cancel hides the dialog with Rejected and the outcome Cancel.
    child<QPushButton>(window, "buCancel")->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_EQ(window.outcome(), LoginOutcome::Cancel);
}

class LoginWindowAgainstServer : public ServerFixture {
protected:
    LoginWindowAgainstServer() {
        test::qtApplication();
        kdbStates() = KdbStates{};
    }
    QTemporaryDir clientDir;
    ShownBoxes feedback;
    ExceptionMonitor monitor{&feedback};
};

// Uses the server's port. The first window lives only inside this block, so it is gone before the
// offline window below is built.
TEST_F(LoginWindowAgainstServer, EnterLogsInAndTheOfflineStartClosesOnTheCachedPassword) {
    QtClient client(clientDir.path(), port());
    {
        LoginWindow window(*client.dm, *client.settings, nullptr, &feedback);
        window.show();
        auto* user = child<QLineEdit>(window, "edUserName");
        auto* pwd = child<QLineEdit>(window, "edPassWord");
        user->setText("anna");
        pwd->setText("falsch");
        // With a wrong password, Return keeps the dialog open, shows one box, empties the password
        // field and logs the EKTCConnect text.
        QTest::keyClick(pwd, Qt::Key_Return);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(feedback.boxes.size(), 1u); // what to do, with the code
        EXPECT_TRUE(pwd->text().isEmpty());   // typed again
        EXPECT_TRUE(child<QPlainTextEdit>(window, "mmoLogin")
                        ->toPlainText()
                        .contains("exception:EKTCConnect \"login denied:-4\" in start online mode"));
        // With the right password, the Login button closes the dialog with Accepted and Ok, and
        // the session is online.
        pwd->setText(password);
        child<QPushButton>(window, "buLogIn")->click();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.result(), QDialog::Accepted);
        EXPECT_EQ(window.outcome(), LoginOutcome::Ok);
        EXPECT_TRUE(client.dm->session().online);
    }
    // The session goes offline and makeModule rebuilds the module. The new window then shows
    // offline mode with the Login button disabled.
    client.dm->goOffline("0;4;3;4");
    client.makeModule();

    feedback.boxes.clear();
    LoginWindow window(*client.dm, *client.settings, nullptr, &feedback);
    window.show();
    window.idleUpdate();
    EXPECT_FALSE(child<QPushButton>(window, "buLogIn")->isEnabled());
    EXPECT_EQ(child<QLabel>(window, "lblLoginStep")->text(), "   OFFLINEMODE    ");
    auto* pwd = child<QLineEdit>(window, "edPassWord");
    pwd->setText("falsch");
    // Offline, Return checks the cached password. A wrong one keeps the dialog open without
    // showing any box. The right one closes it with Accepted while the session stays offline.
    QTest::keyClick(pwd, Qt::Key_Return);
    window.idleUpdate();
    EXPECT_TRUE(window.isVisible());
    pwd->setText(password);
    QTest::keyClick(pwd, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(client.dm->session().online);
    EXPECT_TRUE(feedback.boxes.empty());
}

// The Check and Set buttons pass the three fields to the same rules as PasswordChange. Every
// outcome adds one box in the order of the clicks, and no outcome closes the window.
TEST_F(PasswordChangeWindowTest, ChecksItsFieldsAndKeepsOpenOnFailure) {
    client.dm->setPassword("geheim");
    PasswordChangeWindow window(*client.dm, &feedback);
    EXPECT_EQ(window.objectName(), "PasswordDlg");
    EXPECT_EQ(window.windowTitle(), "Paßwort-Dialog");
    for (const char* name : {"edOldPwd", "edNewPWD1", "edNewPWD2"})
        EXPECT_EQ(child<QLineEdit>(window, name)->echoMode(), QLineEdit::Password) << name;
    EXPECT_EQ(child<QPushButton>(window, "buCheckPWD")->text(), "Check");
    EXPECT_EQ(child<QPushButton>(window, "buSetNewPWD")->text(), "Set");
    window.show();

    child<QLineEdit>(window, "edOldPwd")->setText("falsch");
    child<QLineEdit>(window, "edNewPWD1")->setText("neu");
    child<QLineEdit>(window, "edNewPWD2")->setText("neu");
    child<QPushButton>(window, "buCheckPWD")->click();
    // Only the changed fields are set again; edNewPWD1 keeps "neu" from before.
    child<QLineEdit>(window, "edOldPwd")->setText("geheim");
    child<QLineEdit>(window, "edNewPWD2")->setText("anders");
    child<QPushButton>(window, "buCheckPWD")->click();
    child<QLineEdit>(window, "edNewPWD2")->setText("neu");
    child<QPushButton>(window, "buSetNewPWD")->click(); // no server
    EXPECT_EQ(feedback.boxes,
              (std::vector<std::string>{"Password check failed!\r\nOld password missmatch.",
                                        "Password check failed!\r\nNew password not confirmed.",
                                        "Change password failed!"}));
    EXPECT_TRUE(window.isVisible());
    window.close();
}

// A config with a proxy in use and proxy password saving not allowed; both the server and the
// proxy window tests start from it.
ClientConfig storedConfig() {
    ClientConfig c;
    c.serverName = "kivo.example";
    c.serverProtocol = "TCP";
    c.encryptionMethod = "BLOWFISH";
    c.port = 6001;
    c.useCompression = 0;
    c.useProxy = 1;
    c.proxyServer = "proxy.example";
    c.proxyPort = 3128;
    c.proxyPassword = "proxy-secret";
    c.allowSavingProxyPassword = 0;
    return c;
}

TEST_F(ServerSettingsWindowTest, FillsItsControlsAndRefusesPortZero) {
    ServerSettingsWindow window(storedConfig(), &feedback);
    EXPECT_EQ(window.objectName(), "frmClientConfig");
    EXPECT_EQ(window.windowTitle(), "KIVO! ® Configuration");
    EXPECT_EQ(window.minimumHeight(), 220);
    EXPECT_EQ(window.maximumHeight(), 220);
    EXPECT_EQ(child<QLineEdit>(window, "edServerName")->text(), "kivo.example");
    EXPECT_EQ(child<QLineEdit>(window, "edPort")->text(), "6001");
    EXPECT_EQ(child<QComboBox>(window, "cbEncryption")->currentText(), "BLOWFISH");
    EXPECT_TRUE(child<QComboBox>(window, "cbEncryption")->isEditable());
    EXPECT_TRUE(child<QRadioButton>(window, "rbTCP")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(window, "rbUDP")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>(window, "rbSoap")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>(window, "rbPost")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(window, "cbCompression")->isChecked());
    EXPECT_EQ(child<QCheckBox>(window, "cbUseProxy")->text(), "use  proxy:");
    EXPECT_TRUE(child<QWidget>(window, "pnlProfile")->isHidden());
    auto* proxyButton = child<QPushButton>(window, "btnProxyConfig");
    EXPECT_FALSE(proxyButton->isHidden());
    EXPECT_EQ(proxyButton->toolTip(), "set proxy configuration");

    window.show();
    // Unchecking "use proxy" hides and disables the proxy button. The second click checks it again
    // before the button is used.
    child<QCheckBox>(window, "cbUseProxy")->click();
    EXPECT_TRUE(proxyButton->isHidden());
    EXPECT_FALSE(proxyButton->isEnabled());
    child<QCheckBox>(window, "cbUseProxy")->click();
    // editProxy returns a changed copy of the config. The window keeps that copy's proxyServer, as
    // the check on config() at the end shows.
    window.editProxy = [](const ClientConfig& copy) {
        ClientConfig c = copy;
        c.proxyServer = "cache.lan";
        return std::optional<ClientConfig>(c);
    };
    proxyButton->click();

    // Default sets port 8099, encryption None, HTTP, binary messages and compression, and leaves
    // the server name and the proxy settings alone.
    child<QPushButton>(window, "btnDefault")->click();
    EXPECT_EQ(child<QLineEdit>(window, "edPort")->text(), "8099");
    EXPECT_EQ(child<QComboBox>(window, "cbEncryption")->currentText(), "None");
    EXPECT_TRUE(child<QRadioButton>(window, "rbHTTP")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(window, "rbBin")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(window, "cbCompression")->isChecked());
    EXPECT_EQ(child<QLineEdit>(window, "edServerName")->text(), "kivo.example");

    // Port "0" shows the port-number box. "x" shows the conversion error's text as a box. The
    // window stays open in both cases.
    for (const char* port : {"0", "x"}) {
        child<QLineEdit>(window, "edPort")->setText(port);
        child<QPushButton>(window, "btnAccept")->click();
        EXPECT_TRUE(window.isVisible()) << port;
    }
    EXPECT_EQ(feedback.boxes,
              (std::vector<std::string>{"The port must be changed after the first start on this "
                                        "computer.\r\nPlease choose a port-number > 0.",
                                        "'x' is not a valid integer value"}));
    // A positive port closes the dialog, and config() holds the new port together with the
    // defaults and the proxy chosen above.
    child<QLineEdit>(window, "edPort")->setText("7000");
    child<QPushButton>(window, "btnAccept")->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.config().port, 7000);
    EXPECT_EQ(window.config().serverProtocol, "HTTP");
    EXPECT_EQ(window.config().proxyServer, "cache.lan");
    EXPECT_EQ(window.config().useProxy, 1);
}

TEST_F(ProxySettingsWindowTest, HidesAPasswordNotToBeSavedAndLoadsTheSystemProxy) {
    // Saving the proxy password is not allowed in this config, so the password field starts empty
    // although the config holds a password.
    ProxySettingsWindow window(storedConfig());
    EXPECT_EQ(window.objectName(), "frmProxyConfig");
    EXPECT_EQ(window.windowTitle(), "proxy configuration");
    EXPECT_EQ(window.size(), QSize(246, 230));
    EXPECT_EQ(child<QLineEdit>(window, "edProxyServer")->text(), "proxy.example");
    EXPECT_EQ(child<QLineEdit>(window, "edProxyPort")->text(), "3128");
    EXPECT_EQ(child<QLineEdit>(window, "edProxyPassword")->text(), "");
    EXPECT_EQ(child<QLineEdit>(window, "edProxyPassword")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(child<QCheckBox>(window, "cbAllowSavingPassword")->isChecked());

    window.show();
    // The stubbed system proxy "proxy.lan:8080" fills the server field with "proxy.lan" and the
    // port field with "8080".
    window.systemProxy = [] { return std::optional<std::string>("proxy.lan:8080"); };
    child<QPushButton>(window, "btnLoadStandardProxy")->click();
    EXPECT_EQ(child<QLineEdit>(window, "edProxyServer")->text(), "proxy.lan");
    EXPECT_EQ(child<QLineEdit>(window, "edProxyPort")->text(), "8080");
    child<QLineEdit>(window, "edProxyUser")->setText("sam");
    child<QLineEdit>(window, "edProxyPassword")->setText("typed");
    child<QCheckBox>(window, "cbAllowSavingPassword")->setChecked(true);
    // Accept takes every field, including the typed password and the now allowed saving.
    child<QPushButton>(window, "btnAccept")->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.config().proxyServer, "proxy.lan");
    EXPECT_EQ(window.config().proxyPort, 8080);
    EXPECT_EQ(window.config().proxyUser, "sam");
    EXPECT_EQ(window.config().proxyPassword, "typed");
    EXPECT_EQ(window.config().allowSavingProxyPassword, 1);
}

} // namespace
} // namespace kivo::testing
