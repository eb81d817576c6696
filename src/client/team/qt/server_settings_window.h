#pragma once

#include "client/team/server_settings_form.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kivo {

class UserFeedback;

// The server settings dialog (TfrmClientConfig) in Qt Widgets; its controls carry the names of the form
// (edServerName, rbHTTP, cbUseProxy, btnProxyConfig, btnAccept, ...).
class ServerSettingsWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int fixedHeight = 220;

    // feedback shows the port warning; a message box over the dialog when none is given.
    explicit ServerSettingsWindow(const ClientConfig& config, UserFeedback* feedback = nullptr,
                                  QWidget* parent = nullptr);
    ~ServerSettingsWindow() override;

    // The settings as accepted (valid when the dialog ended with OK).
    const ClientConfig& config() const { return form_.config(); }
    const ServerSettingsForm& form() const { return form_; }
    // Edits the proxy settings; the proxy dialog by default. Nothing when it was cancelled.
    std::function<std::optional<ClientConfig>(const ClientConfig&)> editProxy;

private:
    void fillControls();
    void readFields();
    void acceptClicked();
    void defaultClicked();
    void proxyToggled(bool on);
    void proxyClicked();

    std::unique_ptr<UserFeedback> ownFeedback_;
    UserFeedback* feedback_;
    ServerSettingsForm form_;
    QLineEdit* serverName_;
    QWidget* profilePanel_;
    QLineEdit* profileName_;
    QRadioButton* protocolButtons_[3];
    QLineEdit* port_;
    QCheckBox* useProxy_;
    QPushButton* proxyButton_;
    QRadioButton* messageButtons_[3];
    QComboBox* encryption_;
    QCheckBox* compression_;
};

// The proxy dialog (TfrmProxyConfig) in Qt Widgets.
class ProxySettingsWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 246;
    static constexpr int fixedHeight = 230;

    explicit ProxySettingsWindow(const ClientConfig& config, QWidget* parent = nullptr);
    ~ProxySettingsWindow() override;

    // The copy with the dialog's values (valid when the dialog ended with OK).
    const ClientConfig& config() const { return accepted_; }
    // The system's fixed proxy as "host:port"; the desktop's proxy settings by default.
    std::function<std::optional<std::string>()> systemProxy;

private:
    void acceptClicked();
    void loadStandardClicked();
    void fillControls();

    ProxySettingsForm form_;
    ClientConfig accepted_;
    QLineEdit* server_;
    QLineEdit* port_;
    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* allowSaving_;
};

// The desktop's HTTP proxy as "host:port", or nothing when it uses none.
std::optional<std::string> desktopProxy();

// Reports an error of a dialog's event through the program's exception monitor (a plain box over parent
// when there is none).
void reportDialogError(const std::exception& error, QWidget* parent);

} // namespace kivo
