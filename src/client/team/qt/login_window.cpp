/*
 * Qt dialog that serves as the LoginView of a LoginController. The widgets collect the user name
 * and password, each user action is forwarded to the controller, and the controller calls back
 * through the private view methods to show steps, log lines, the busy cursor and prompts. While
 * the dialog is shown, a timer runs idleUpdate every 250 ms. Each run lets the controller advance,
 * mirrors its Login state into the action and the button, and ends the dialog once the outcome is
 * no longer Open. The controller is activated on the first show. The password field is cleared on
 * close, on destruction and after a rejected password.
 */
#include "client/team/qt/login_window.h"

#include "client/app/language.h"
#include "client/app/qt/desktop_look.h"
#include "client/app/qt/qt_platform.h"
#include "client/team/client_config.h"
#include "client/team/qt/server_settings_window.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kivo {
namespace {

// Period of the idle timer that drives idleUpdate while the dialog is shown.
constexpr int idleIntervalMs = 250;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}
QString q(Msg message) {
    return QString::fromStdString(tr(message));
}

// Buttons made here are never default buttons, so pressing Enter in the password field reaches
// passwordEntered alone.
QPushButton* button(const char* name, Msg text, QWidget* parent) {
    auto* b = new QPushButton(q(text), parent);
    b->setObjectName(name);
    // Enter belongs to the password field: no button may take it as well.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// Normal maps to an empty style sheet, which removes the colour a previous step set.
const char* colourStyle(StepColour colour) {
    switch (colour) {
    case StepColour::Yellow:
        return "QLabel { background-color: yellow; }";
    case StepColour::Green:
        return "QLabel { background-color: lime; }";
    case StepColour::Red:
        return "QLabel { background-color: red; }";
    case StepColour::Normal:
        break;
    }
    return "";
}

// Boxes asked while the login waits show the normal cursor.
class NormalCursor {
public:
    // When busy, the wait cursor is lifted for the lifetime of the object and put back on
    // destruction; when not busy, nothing is changed, so the override-cursor stack stays balanced
    // either way.
    explicit NormalCursor(bool busy) : busy_(busy) {
        if (busy_) QApplication::restoreOverrideCursor();
    }
    ~NormalCursor() {
        if (busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

private:
    bool busy_;
};

} // namespace

LoginWindow::LoginWindow(DmTeam& dm, SettingsStore& settings, SecretStore* secrets, UserFeedback* feedback,
                         QWidget* parent, LoginController::PingFunction ping)
    : QDialog(parent) {
    // With no feedback given, the dialog owns a QtFeedback parented to itself.
    if (!feedback) {
        ownFeedback_ = std::make_unique<QtFeedback>(this);
        feedback = ownFeedback_.get();
    }
    setObjectName("frmKivoClientLogin");
    setWindowTitle(q(Msg::strrstrLoginDialogCaption));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    // Default prompt: OK answers true; Cancel or closing the box answers false.
    confirmPrompt = [this](const std::string& text) {
        return QMessageBox::warning(this, windowTitle(), q(text), QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    };
    settingsEditor = [this](ClientConfig& config) {
        // The settings window is held in a member so done() can destroy it; config is overwritten
        // only when that window is accepted.
        settingsWindow_ = std::make_unique<ServerSettingsWindow>(config, nullptr, this);
        if (settingsWindow_->exec() != QDialog::Accepted) return false;
        config = settingsWindow_->config();
        return true;
    };

    userName_ = new QLineEdit(this);
    userName_->setObjectName("edUserName");
    password_ = new QLineEdit(this);
    password_->setObjectName("edPassWord");
    password_->setEchoMode(QLineEdit::Password);
    for (QLineEdit* e : {userName_, password_}) {
        e->setContextMenuPolicy(Qt::CustomContextMenu);
        // Right-clicking either field opens the server settings instead of the usual edit menu.
        connect(e, &QLineEdit::customContextMenuRequested, this, [this] { configAction_->trigger(); });
    }
    auto* fields = new QFormLayout;
    fields->addRow(q(Msg::strrstrUserNameLabel), userName_);
    fields->addRow(q(Msg::strrstrPasswordLabel), password_);

    step_ = new QLabel(this);
    step_->setObjectName("lblLoginStep");
    step_->setAlignment(Qt::AlignCenter);
    step_->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    loginAction_ = new QAction(q(Msg::strrstrLoginButton), this);
    loginAction_->setObjectName("actLogIn");
    // Checkable, so syncControls can mirror the controller's loginChecked state into it.
    loginAction_->setCheckable(true);
    configAction_ = new QAction(q(Msg::strrstrLoginConfigButton), this);
    configAction_->setObjectName("actDoConfig");
    configAction_->setToolTip(q(Msg::strrstrLoginConfigHint));
    addAction(loginAction_);
    addAction(configAction_);

    loginButton_ = button("buLogIn", Msg::strrstrLoginButton, this);
    auto* cancel = button("buCancel", Msg::strrstrLoginCancelButton, this);
    auto* config = button("buConfig", Msg::strrstrLoginConfigButton, this);
    config->setToolTip(q(Msg::strrstrLoginConfigHint));
    auto* details = button("buShowDetails", Msg::strrstrLoginDetailsButton, this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loginButton_);
    buttons->addWidget(cancel);
    buttons->addWidget(config);
    buttons->addWidget(details);

    log_ = new QPlainTextEdit(this);
    log_->setObjectName("mmoLogin");
    log_->setReadOnly(true);
    log_->setMinimumHeight(0);
    log_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(step_);
    layout->addLayout(buttons);
    layout->addWidget(log_, 1);

    // The button only triggers the action, so both paths reach loginTriggered once.
    connect(loginButton_, &QPushButton::clicked, loginAction_, &QAction::trigger);
    connect(loginAction_, &QAction::triggered, this, &LoginWindow::loginTriggered);
    connect(config, &QPushButton::clicked, configAction_, &QAction::trigger);
    connect(configAction_, &QAction::triggered, this, &LoginWindow::configTriggered);
    // Cancel goes through the overridden reject, which leaves the decision to close to the
    // controller.
    connect(cancel, &QPushButton::clicked, this, &LoginWindow::reject);
    connect(details, &QPushButton::clicked, this, &LoginWindow::detailsClicked);
    connect(password_, &QLineEdit::returnPressed, this, &LoginWindow::passwordEntered);

    idle_ = new QTimer(this);
    idle_->setInterval(idleIntervalMs);
    connect(idle_, &QTimer::timeout, this, &LoginWindow::idleUpdate);

    // The private LoginView base can be converted to only inside the class; the controller talks
    // to the dialog through this view.
    LoginView& view = *this;
    controller_ = std::make_unique<LoginController>(dm, settings, *feedback, view, secrets, std::move(ping));
    // The log lines the controller already holds are copied into the details box.
    for (const std::string& line : controller_->loginLog())
        log_->appendPlainText(q(line));
    step_->setText(q(controller_->stepText()));
    // The height without the log box is fixed as the base, and detailsClicked asks the controller
    // for the height to use relative to it.
    normalHeight_ = sizeHint().height();
    setFixedHeight(normalHeight_);
}

LoginWindow::~LoginWindow() {
    password_->clear();
}

void LoginWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The controller is activated only on the first show; later shows just restart the timer.
    if (!activated_) {
        activated_ = true;
        controller_->activate();
        userName_->setText(q(controller_->userName()));
        password_->clear();
        if (controller_->passwordFocus()) password_->setFocus(Qt::OtherFocusReason);
        syncControls();
        // Closing at once (already online, failed offline start) must wait until the dialog is shown.
        QMetaObject::invokeMethod(this, &LoginWindow::idleUpdate, Qt::QueuedConnection);
    }
    // Restarted on every show, and stopped again in done().
    idle_->start();
}

void LoginWindow::syncControls() {
    loginAction_->setEnabled(controller_->loginEnabled());
    loginButton_->setEnabled(controller_->loginEnabled());
    loginAction_->setChecked(controller_->loginChecked());
}

void LoginWindow::idleUpdate() {
    controller_->idleUpdate();
    syncControls();
    // finished_ stops a second done() from a later timer tick or a nested call. An outcome of Ok
    // gives Accepted; any other non-Open outcome gives Rejected.
    if (controller_->outcome() != LoginOutcome::Open && !finished_)
        done(controller_->outcome() == LoginOutcome::Ok ? QDialog::Accepted : QDialog::Rejected);
}

void LoginWindow::readFields() {
    controller_->setUserName(userName_->text().toStdString());
    controller_->setPassword(password_->text().toStdString());
}

// The fields are read just before the call, so the controller sees what is typed now. idleUpdate
// then runs at once instead of waiting up to 250 ms for the timer.
void LoginWindow::loginTriggered() {
    readFields();
    controller_->logIn();
    clearRejectedPassword();
    idleUpdate();
}

// Acts only when the controller reports a refused password: the field is emptied and focused for
// typing again.
void LoginWindow::clearRejectedPassword() {
    if (!controller_->takePasswordRejected()) return;
    password_->clear();
    password_->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::passwordEntered() {
    readFields();
    controller_->passwordEntered();
    clearRejectedPassword();
    idleUpdate();
}

void LoginWindow::configTriggered() {
    controller_->configure();
}

// Any right-click on the dialog opens the server settings, and no menu is shown.
void LoginWindow::contextMenuEvent(QContextMenuEvent* event) {
    configAction_->trigger();
    event->accept();
}

void LoginWindow::detailsClicked() {
    controller_->toggleDetails();
    log_->setVisible(controller_->detailsShown());
    // The controller derives the new fixed height from the base height measured in the
    // constructor.
    setFixedHeight(controller_->height(normalHeight_));
}

// Escape, the close box and Cancel all end up here; the dialog closes only if the controller's
// outcome changes in the idleUpdate that follows.
void LoginWindow::reject() {
    controller_->cancel();
    idleUpdate();
}

// The timer is stopped first, so no tick runs while the dialog closes. The settings window is
// destroyed and the password cleared before Qt ends the dialog.
void LoginWindow::done(int result) {
    finished_ = true;
    idle_->stop();
    controller_->closing();
    settingsWindow_.reset();
    password_->clear();
    QDialog::done(result);
}

void LoginWindow::showStep(const std::string& text, StepColour colour) {
    step_->setText(q(text));
    step_->setStyleSheet(colourStyle(colour));
    // The login blocks the event loop: the step shows before the next remote call.
    step_->repaint();
}

void LoginWindow::addLogLine(const std::string& line) {
    log_->appendPlainText(q(line));
}

// busy_ is remembered so that confirm and editServerSettings can lift the wait cursor while a box
// is open.
void LoginWindow::setBusy(bool busy) {
    busy_ = busy;
    showWaitCursor(busy);
}

void LoginWindow::hideDialog() {
    hide();
}

bool LoginWindow::confirm(const std::string& text) {
    NormalCursor normal(busy_);
    return confirmPrompt(text);
}

bool LoginWindow::editServerSettings(ClientConfig& config) {
    NormalCursor normal(busy_);
    return settingsEditor(config);
}

} // namespace kivo
