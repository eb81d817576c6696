/*
 * Dialog over a PasswordChange object. The three masked fields are copied into it before each
 * button action. Check runs only the check; Set runs the change under a wait cursor and accepts
 * the dialog only when the change reports success. All three fields are cleared on destruction.
 */
#include "client/team/qt/password_change_window.h"

#include "client/app/language.h"
#include "client/app/qt/qt_platform.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivo {
namespace {

QString q(Msg message) {
    return QString::fromStdString(tr(message));
}

// A masked field that shows the given character for each one typed.
QLineEdit* maskedEdit(const char* name, char mask, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    // The mask character is passed to the style property as its integer code; the old password
    // shows X and the new ones show *.
    e->setStyleSheet(QString("QLineEdit { lineedit-password-character: %1; }").arg(int{mask}));
    return e;
}

} // namespace

PasswordChangeWindow::PasswordChangeWindow(DmTeam& dm, UserFeedback* feedback, QWidget* parent)
    : QDialog(parent) {
    // With no feedback given, the dialog owns a QtFeedback parented to itself and passes it to the
    // PasswordChange.
    if (!feedback) {
        ownFeedback_ = std::make_unique<QtFeedback>(this);
        feedback = ownFeedback_.get();
    }
    change_ = std::make_unique<PasswordChange>(dm, *feedback);
    setObjectName("PasswordDlg");
    setWindowTitle(q(Msg::strrstrPasswordDialogCaption));
    setModal(true);

    old_ = maskedEdit("edOldPwd", 'X', this);
    new1_ = maskedEdit("edNewPWD1", '*', this);
    new2_ = maskedEdit("edNewPWD2", '*', this);
    auto* fields = new QFormLayout;
    fields->addRow(q(Msg::strrstrOldPasswordLabel), old_);
    fields->addRow(q(Msg::strrstrNewPasswordLabel), new1_);
    fields->addRow(q(Msg::strrstrConfirmPasswordLabel), new2_);

    auto* check = new QPushButton(q(Msg::strrstrCheckPasswordButton), this);
    check->setObjectName("buCheckPWD");
    // No button is auto-default, so Enter in a field presses neither Check nor Set.
    check->setAutoDefault(false);
    auto* set = new QPushButton(q(Msg::strrstrSetPasswordButton), this);
    set->setObjectName("buSetNewPWD");
    set->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(check);
    buttons->addWidget(set);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(check, &QPushButton::clicked, this, &PasswordChangeWindow::checkClicked);
    connect(set, &QPushButton::clicked, this, &PasswordChangeWindow::setClicked);
}

PasswordChangeWindow::~PasswordChangeWindow() {
    for (QLineEdit* e : {old_, new1_, new2_})
        e->clear();
}

void PasswordChangeWindow::readFields() {
    change_->oldPassword = old_->text().toStdString();
    change_->newPassword1 = new1_->text().toStdString();
    change_->newPassword2 = new2_->text().toStdString();
}

void PasswordChangeWindow::checkClicked() {
    readFields();
    change_->check();
}

// The restore follows set() directly, so the cursor pair stays balanced only because set() does
// not throw.
void PasswordChangeWindow::setClicked() {
    readFields();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool changed = change_->set(); // shows its own boxes, throws nothing
    QApplication::restoreOverrideCursor();
    // On failure the dialog stays open, keeping the typed values for another try.
    if (changed) accept();
}

} // namespace kivo
