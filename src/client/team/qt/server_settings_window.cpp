/*
 * Two dialogs, for the server settings and the proxy settings, each a thin view over a form object
 * that holds the values and checks them. Controls are filled from the form, and typed text is
 * copied back into it before any form operation; radio buttons update the form as soon as they are
 * clicked. The server dialog opens the proxy dialog through the replaceable editProxy hook and
 * takes its result only when that dialog is accepted. A ConversionError during accept goes to
 * reportDialogError and leaves the dialog open.
 */
#include "client/team/qt/server_settings_window.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/qt/qt_platform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kivo {
namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}
QString q(Msg message) {
    return QString::fromStdString(tr(message));
}
std::string s(const QString& text) {
    return text.toStdString();
}

QPushButton* button(const char* name, Msg text, QWidget* parent) {
    auto* b = new QPushButton(q(text), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

} // namespace

// Passes the error to the current ExceptionMonitor when one exists; otherwise shows a critical box
// titled with the parent's window title.
void reportDialogError(const std::exception& error, QWidget* parent) {
    if (auto* monitor = ExceptionMonitor::current()) {
        monitor->handleException(error);
        return;
    }
    QMessageBox::critical(parent, parent ? parent->windowTitle() : QString(), q(error.what()));
}

// Asks Qt for the system proxy of an http URL. The first HTTP or caching proxy found gives
// "host:port", for example host proxy on port 3128 gives "proxy:3128"; any other kind, or none,
// gives nullopt.
std::optional<std::string> desktopProxy() {
    const auto proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl("http://kivo.invalid/")));
    for (const QNetworkProxy& p : proxies)
        if (p.type() == QNetworkProxy::HttpProxy || p.type() == QNetworkProxy::HttpCachingProxy)
            return s(p.hostName()) + ":" + std::to_string(p.port());
    return std::nullopt;
}

ServerSettingsWindow::ServerSettingsWindow(const ClientConfig& config, UserFeedback* feedback,
                                           QWidget* parent)
    : QDialog(parent), feedback_(feedback), form_(config) {
    // With no feedback given, the dialog owns a QtFeedback parented to itself.
    if (!feedback_) {
        ownFeedback_ = std::make_unique<QtFeedback>(this);
        feedback_ = ownFeedback_.get();
    }
    setObjectName("frmClientConfig");
    setWindowTitle(q(Msg::strrstrConfigDialogCaption));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    // Default proxy editor: a modal proxy dialog on a copy, whose config is returned only when it
    // is accepted. The hook is a public member, so it can be replaced.
    editProxy = [this](const ClientConfig& copy) -> std::optional<ClientConfig> {
        ProxySettingsWindow proxy(copy, this);
        if (proxy.exec() != QDialog::Accepted) return std::nullopt;
        return proxy.config();
    };

    auto* fields = new QFormLayout;
    serverName_ = edit("edServerName", this);
    fields->addRow(q(Msg::strrstrServerNameLabel), serverName_);

    profilePanel_ = new QWidget(this);
    profilePanel_->setObjectName("pnlProfile");
    auto* profileRow = new QHBoxLayout(profilePanel_);
    profileRow->setContentsMargins(0, 0, 0, 0);
    profileName_ = edit("edProfileName", profilePanel_);
    profileRow->addWidget(new QLabel(q(Msg::strrstrProfileNameLabel), profilePanel_));
    profileRow->addWidget(profileName_);
    profilePanel_->hide();

    auto* protocolRow = new QHBoxLayout;
    auto* protocolGroup = new QButtonGroup(this);
    // The object names are matched by index to ServerSettingsForm::protocols, and the loop reads
    // exactly three entries.
    static const char* const protocolNames[] = {"rbHTTP", "rbTCP", "rbUDP"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = ServerSettingsForm::protocols[i];
        auto* b = new QRadioButton(q(name), this);
        b->setObjectName(protocolNames[i]);
        b->setEnabled(ServerSettingsForm::protocolEnabled(name));
        protocolGroup->addButton(b);
        protocolRow->addWidget(b);
        // The protocol name is captured by value, and a click updates the form at once without
        // waiting for accept.
        connect(b, &QRadioButton::clicked, this, [this, name] { form_.chooseProtocol(name); });
        protocolButtons_[i] = b;
    }
    fields->addRow(q(Msg::strrstrProtocolLabel), protocolRow);

    auto* portRow = new QHBoxLayout;
    port_ = edit("edPort", this);
    useProxy_ = new QCheckBox(q(Msg::strrstrUseProxyCheck), this);
    useProxy_->setObjectName("cbUseProxy");
    proxyButton_ = new QPushButton("...", this);
    proxyButton_->setObjectName("btnProxyConfig");
    proxyButton_->setAutoDefault(false);
    proxyButton_->setToolTip(q(Msg::strrstrProxyConfigHint));
    portRow->addWidget(port_);
    portRow->addWidget(useProxy_);
    portRow->addWidget(proxyButton_);
    fields->addRow(q(Msg::strrstrPortLabel), portRow);

    auto* messageRow = new QHBoxLayout;
    auto* messageGroup = new QButtonGroup(this);
    static const char* const messageNames[] = {"rbBin", "rbSoap", "rbPost"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = ServerSettingsForm::messages[i];
        auto* b = new QRadioButton(q(name), this);
        b->setObjectName(messageNames[i]);
        b->setEnabled(ServerSettingsForm::messageEnabled(name));
        messageGroup->addButton(b);
        messageRow->addWidget(b);
        connect(b, &QRadioButton::clicked, this, [this, name] { form_.chooseMessage(name); });
        messageButtons_[i] = b;
    }
    fields->addRow(q(Msg::strrstrMessageFormatLabel), messageRow);

    auto* encryptionRow = new QHBoxLayout;
    encryption_ = new QComboBox(this);
    encryption_->setObjectName("cbEncryption");
    // Editable with NoInsert, so typed text reaches currentText for readFields but is never added
    // to the list.
    encryption_->setEditable(true);
    encryption_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : ServerSettingsForm::encryptions)
        encryption_->addItem(item);
    compression_ = new QCheckBox(q(Msg::strrstrUseCompressionCheck), this);
    compression_->setObjectName("cbCompression");
    encryptionRow->addWidget(encryption_);
    encryptionRow->addWidget(compression_);
    fields->addRow(q(Msg::strrstrEncryptionLabel), encryptionRow);

    auto* accept = button("btnAccept", Msg::strrstrSettingsAcceptButton, this);
    auto* cancel = button("btnCancel", Msg::strrstrSettingsCancelButton, this);
    auto* defaults = button("btnDefault", Msg::strrstrSettingsDefaultButton, this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaults);
    buttons->addStretch();
    buttons->addWidget(accept);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(profilePanel_);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(useProxy_, &QCheckBox::toggled, this, &ServerSettingsWindow::proxyToggled);
    connect(proxyButton_, &QPushButton::clicked, this, &ServerSettingsWindow::proxyClicked);
    connect(accept, &QPushButton::clicked, this, &ServerSettingsWindow::acceptClicked);
    connect(cancel, &QPushButton::clicked, this, &ServerSettingsWindow::reject);
    connect(defaults, &QPushButton::clicked, this, &ServerSettingsWindow::defaultClicked);

    fillControls();
    // The height is fixed after fillControls, so later changes such as hiding the proxy button
    // never resize the dialog.
    setFixedHeight(fixedHeight);
}

ServerSettingsWindow::~ServerSettingsWindow() = default;

void ServerSettingsWindow::fillControls() {
    serverName_->setText(q(form_.serverName));
    profileName_->setText(q(form_.profileName));
    encryption_->setEditText(q(form_.encryption));
    port_->setText(q(form_.portText));
    compression_->setChecked(form_.compression);
    // Radio buttons are matched by their displayed text, which was built from the same form names.
    // If no name matches, no button is checked.
    if (const auto p = form_.selectedProtocol())
        for (QRadioButton* b : protocolButtons_)
            if (s(b->text()) == *p) b->setChecked(true);
    if (const auto m = form_.selectedMessage())
        for (QRadioButton* b : messageButtons_)
            if (s(b->text()) == *m) b->setChecked(true);
    useProxy_->setChecked(form_.useProxy());
    // Called directly because setChecked emits toggled only when the state actually changes.
    proxyToggled(form_.useProxy());
}

void ServerSettingsWindow::readFields() {
    form_.serverName = s(serverName_->text());
    form_.profileName = s(profileName_->text());
    form_.encryption = s(encryption_->currentText());
    form_.portText = s(port_->text());
    form_.compression = compression_->isChecked();
}

void ServerSettingsWindow::proxyToggled(bool on) {
    // The form decides whether the proxy button is shown; it is enabled exactly when it is
    // visible.
    form_.setUseProxy(on);
    proxyButton_->setVisible(form_.proxyButtonShown());
    proxyButton_->setEnabled(form_.proxyButtonShown());
}

void ServerSettingsWindow::proxyClicked() {
    // The proxy is edited on a copy, and the form takes it only when the editor returns a config.
    if (const auto proxy = editProxy(form_.proxyCopy())) form_.takeProxy(*proxy);
}

void ServerSettingsWindow::defaultClicked() {
    // The typed values go into the form before defaults(), and the controls are reloaded
    // afterwards, so they show exactly what the form holds.
    readFields();
    form_.defaults();
    fillControls();
}

void ServerSettingsWindow::acceptClicked() {
    readFields();
    try {
        // The dialog closes only when form_.accept returns true. false keeps it open, a
        // ConversionError is reported, and any other exception propagates to the caller.
        if (form_.accept(*feedback_)) accept();
    } catch (const ConversionError& e) {
        reportDialogError(e, this);
    }
}

ProxySettingsWindow::ProxySettingsWindow(const ClientConfig& config, QWidget* parent)
    : QDialog(parent), systemProxy(desktopProxy), form_(config), accepted_(config) {
    setObjectName("frmProxyConfig");
    setWindowTitle(q(Msg::strrstrProxyDialogCaption));
    setModal(true);

    server_ = edit("edProxyServer", this);
    port_ = edit("edProxyPort", this);
    user_ = edit("edProxyUser", this);
    password_ = edit("edProxyPassword", this);
    password_->setEchoMode(QLineEdit::Password);
    allowSaving_ = new QCheckBox(q(Msg::strrstrAllowSavingPassword), this);
    allowSaving_->setObjectName("cbAllowSavingPassword");
    auto* fields = new QFormLayout;
    fields->addRow(q(Msg::strrstrProxyServerLabel), server_);
    fields->addRow(q(Msg::strrstrPortLabel), port_);
    fields->addRow(q(Msg::strrstrUserNameLabel), user_);
    fields->addRow(q(Msg::strrstrPasswordLabel), password_);
    fields->addRow(allowSaving_);

    auto* loadStandard = button("btnLoadStandardProxy", Msg::strrstrLoadStandardProxy, this);
    auto* accept = button("btnAccept", Msg::strrstrSettingsAcceptButton, this);
    auto* cancel = button("btnCancel", Msg::strrstrSettingsCancelButton, this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(loadStandard);
    layout->addLayout(buttons);

    connect(loadStandard, &QPushButton::clicked, this, &ProxySettingsWindow::loadStandardClicked);
    connect(accept, &QPushButton::clicked, this, &ProxySettingsWindow::acceptClicked);
    connect(cancel, &QPushButton::clicked, this, &ProxySettingsWindow::reject);

    fillControls();
    setFixedSize(fixedWidth, fixedHeight);
}

// The proxy password field is emptied before the dialog is destroyed.
ProxySettingsWindow::~ProxySettingsWindow() {
    password_->clear();
}

void ProxySettingsWindow::fillControls() {
    server_->setText(q(form_.server));
    port_->setText(q(form_.portText));
    user_->setText(q(form_.user));
    password_->setText(q(form_.password));
    allowSaving_->setChecked(form_.allowSaving);
}

void ProxySettingsWindow::loadStandardClicked() {
    // An empty systemProxy function counts as no system proxy. Only the server and port are
    // refreshed; the user, password and saving fields stay as typed.
    form_.loadSystemProxy(systemProxy ? systemProxy() : std::nullopt);
    server_->setText(q(form_.server));
    port_->setText(q(form_.portText));
}

void ProxySettingsWindow::acceptClicked() {
    form_.server = s(server_->text());
    form_.portText = s(port_->text());
    form_.user = s(user_->text());
    form_.password = s(password_->text());
    form_.allowSaving = allowSaving_->isChecked();
    try {
        // If form_.accept throws, accepted_ keeps its earlier value and the dialog stays open.
        accepted_ = form_.accept();
        accept();
    } catch (const ConversionError& e) {
        reportDialogError(e, this);
    }
}

} // namespace kivo
