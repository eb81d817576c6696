#pragma once

#include "client/team/login_controller.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kivo {

class DmTeam;
class SecretStore;
class SettingsStore;
class ServerSettingsWindow;
class UserFeedback;

// The login dialog (TfrmKivoClientLogin) in Qt Widgets: a tool window on top with the fields edUserName
// and edPassWord, the step label lblLoginStep, the buttons buLogIn (actLogIn), buCancel, buConfig
// (actDoConfig), buShowDetails and the login log mmoLogin. Shown modally before the main window; the
// caller ends the program unless outcome() is Ok.
class LoginWindow : public QDialog, private LoginView {
    Q_OBJECT

public:
    // feedback shows the boxes (message boxes over the dialog when none is given); ping replaces the
    // host check (tests).
    LoginWindow(DmTeam& dm, SettingsStore& settings, SecretStore* secrets = nullptr,
                UserFeedback* feedback = nullptr, QWidget* parent = nullptr,
                LoginController::PingFunction ping = {});
    ~LoginWindow() override;

    LoginController& controller() { return *controller_; }
    LoginOutcome outcome() const { return controller_->outcome(); }
    int normalHeight() const { return normalHeight_; }

    // The idle update (a timer runs it while the dialog is shown): the step text, the Login command and
    // closing when the controller says so.
    void idleUpdate();

    // The warning with OK and Cancel, and the server settings dialog; replaceable (tests).
    std::function<bool(const std::string&)> confirmPrompt;
    std::function<bool(ClientConfig&)> settingsEditor;

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override; // Escape and the close box are Cancel
    void done(int result) override;

private:
    void showStep(const std::string& text, StepColour colour) override;
    void addLogLine(const std::string& line) override;
    void setBusy(bool busy) override;
    void hideDialog() override;
    bool confirm(const std::string& text) override;
    bool editServerSettings(ClientConfig& config) override;

    void readFields();
    void syncControls();
    void loginTriggered();
    void passwordEntered();
    void clearRejectedPassword(); // a refused password is typed again
    void configTriggered();
    void detailsClicked();

    std::unique_ptr<UserFeedback> ownFeedback_;
    std::unique_ptr<ServerSettingsWindow> settingsWindow_;
    QLineEdit* userName_;
    QLineEdit* password_;
    QLabel* step_;
    QAction* loginAction_;
    QAction* configAction_;
    QPushButton* loginButton_;
    QPlainTextEdit* log_;
    QTimer* idle_;
    int normalHeight_ = 0;
    bool activated_ = false;
    bool busy_ = false;
    bool finished_ = false;
    std::unique_ptr<LoginController> controller_;
};

} // namespace kivo
