/*
 * Shows the private-file password dialog as a modal Qt dialog, while PasswordDialog decides
 * whether the entered text is accepted. When the caller gives no UserFeedback, the window makes
 * its own, which shows message boxes titled like the window. Each show resets the dialog state and
 * the edit field. OK hands the text to the dialog and closes only on success; Cancel, Escape and
 * closing the window go through reject. QtPasswordPrompt runs a fresh window per question and
 * reports whether it was accepted.
 */
#include "client/offline/qt/password_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivo {
namespace {

// focusNextControl does nothing in this window.
class DialogFeedback : public UserFeedback {
public:
    explicit DialogFeedback(QWidget* window) : window_(window) {}
    void beep() override { QApplication::beep(); }
    void messageBox(const std::string& text) override {
        QMessageBox::information(window_, window_->windowTitle(), QString::fromStdString(text));
    }
    void errorBox(const std::string& text) override {
        QMessageBox::critical(window_, window_->windowTitle(), QString::fromStdString(text));
    }
    void focusNextControl() override {}

private:
    QWidget* window_;
};

} // namespace

PasswordWindow::PasswordWindow(const KivoLock& lock, UserFeedback* feedback, QWidget* parent)
    : QDialog(parent) {
    // ownFeedback_ is declared before dialog_, so dialog_ is destroyed first and never outlives
    // the feedback it holds.
    if (!feedback) {
        ownFeedback_ = std::make_unique<DialogFeedback>(this);
        feedback = ownFeedback_.get();
    }
    dialog_ = std::make_unique<PasswordDialog>(lock, *feedback);
    setObjectName("frmGetPWD");
    setWindowTitle(QString::fromStdString(PasswordDialog::caption()));
    setModal(true);

    // Each widget has this window as its parent, so Qt deletes them together with the dialog.
    label_ = new QLabel(QString::fromStdString(PasswordDialog::label()), this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("edPassword");
    edit_->setEchoMode(QLineEdit::Password);
    label_->setBuddy(edit_);
    ok_ = new QPushButton(QString::fromStdString(PasswordDialog::okText()), this);
    ok_->setObjectName("btnOK");
    ok_->setDefault(true);
    cancel_ = new QPushButton(QString::fromStdString(PasswordDialog::cancelText()), this);
    cancel_->setObjectName("btnCancel");
    // With autoDefault off, Enter still triggers OK even while Cancel has the focus.
    cancel_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(edit_);
    layout->addLayout(buttons);

    connect(ok_, &QPushButton::clicked, this, &PasswordWindow::okClicked);
    connect(cancel_, &QPushButton::clicked, this, &PasswordWindow::reject);
}

PasswordWindow::~PasswordWindow() = default;

// The edit is cleared on every show, so text typed before a reopening is never shown again.
void PasswordWindow::showEvent(QShowEvent* event) {
    dialog_->activate();
    edit_->clear();
    edit_->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

// On a refused password the window stays open with the text selected, so typing replaces it.
void PasswordWindow::okClicked() {
    dialog_->setText(edit_->text().toStdString());
    if (dialog_->ok()) {
        edit_->clear();
        accept();
        return;
    }
    edit_->selectAll();
    edit_->setFocus(Qt::OtherFocusReason);
}

// QDialog also calls reject for Escape and for closing the window, so every way out except OK
// tells the dialog to cancel.
void PasswordWindow::reject() {
    dialog_->cancel();
    edit_->clear();
    QDialog::reject();
}

// The window lives only for this call, so each question starts from a new dialog state.
bool QtPasswordPrompt::askPassword(const KivoLock& lock) {
    PasswordWindow window(lock, nullptr, parent_);
    return window.exec() == QDialog::Accepted;
}

} // namespace kivo
