#pragma once

#include <string>

namespace kivo {

class DmTeam;
class UserFeedback;

// The change-password dialog (TPasswordDlg) without its toolkit: it keeps the session's password when it
// is made, checks the three fields against it and has the server change the password.
class PasswordChange {
public:
    enum class Result { Open, Ok };

    PasswordChange(DmTeam& dm, UserFeedback& feedback);
    ~PasswordChange(); // wipes the kept and the typed passwords
    PasswordChange(const PasswordChange&) = delete;
    PasswordChange& operator=(const PasswordChange&) = delete;

    std::string oldPassword;
    std::string newPassword1;
    std::string newPassword2;

    // The old field is the kept password and both new fields agree.
    bool validate();
    bool valid() const { return valid_; }
    // "Check": the success box, or the failure box with its reason on a second line.
    void check();
    // "Set": when valid, the server changes the password; the dialog closes with OK (true) when the
    // session's password is the new one afterwards. Any failure shows its box and keeps the dialog open.
    bool set();
    Result result() const { return result_; }

private:
    DmTeam& dm_;
    UserFeedback& feedback_;
    std::string kept_;
    bool valid_ = false;
    Result result_ = Result::Open;
};

} // namespace kivo
