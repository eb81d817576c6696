#pragma once

#include "client/app/platform.h"
#include "client/offline/password_dialog.h"
#include "client/offline/password_prompt.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kivo {

// The password dialog of private files (frmGetPWD) in Qt Widgets: a label, the masked edit "edPassword"
// and the buttons "btnOK" (also Enter) and "btnCancel".
class PasswordWindow : public QDialog {
    Q_OBJECT

public:
    // feedback shows "Ungültiges Password!"; a message box over the dialog when none is given.
    PasswordWindow(const KivoLock& lock, UserFeedback* feedback = nullptr, QWidget* parent = nullptr);
    ~PasswordWindow() override;

    const PasswordDialog& dialog() const { return *dialog_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void okClicked();

    std::unique_ptr<UserFeedback> ownFeedback_;
    std::unique_ptr<PasswordDialog> dialog_;
    QLabel* label_;
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// Asks with the password window, modal over parent.
class QtPasswordPrompt : public PasswordPrompt {
public:
    explicit QtPasswordPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    bool askPassword(const KivoLock& lock) override;

private:
    QWidget* parent_;
};

} // namespace kivo
