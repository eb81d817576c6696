#pragma once

#include "client/team/password_change.h"

#include <QDialog>
#include <memory>

class QLineEdit;

namespace kivo {

class DmTeam;
class UserFeedback;

// The change-password dialog (TPasswordDlg) in Qt Widgets: the masked fields edOldPwd, edNewPWD1 and
// edNewPWD2 and the buttons buCheckPWD and buSetNewPWD.
class PasswordChangeWindow : public QDialog {
    Q_OBJECT

public:
    // feedback shows the boxes; message boxes over the dialog when none is given.
    explicit PasswordChangeWindow(DmTeam& dm, UserFeedback* feedback = nullptr, QWidget* parent = nullptr);
    ~PasswordChangeWindow() override;

    const PasswordChange& change() const { return *change_; }

private:
    void readFields();
    void checkClicked();
    void setClicked();

    std::unique_ptr<UserFeedback> ownFeedback_;
    std::unique_ptr<PasswordChange> change_;
    QLineEdit* old_;
    QLineEdit* new1_;
    QLineEdit* new2_;
};

} // namespace kivo
