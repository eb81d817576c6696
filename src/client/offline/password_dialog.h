#pragma once

#include <string>

namespace kivo {

class KivoLock;
class UserFeedback;

// The password dialog of private files (frmGetPWD) without its toolkit: caption, label and buttons, the
// masked text typed, and what OK and Cancel do. A view shows it and passes the typed text and the clicks.
class PasswordDialog {
public:
    enum class Result { Open, Ok, Cancelled };

    PasswordDialog(const KivoLock& lock, UserFeedback& feedback);
    ~PasswordDialog(); // wipes the typed text
    PasswordDialog(const PasswordDialog&) = delete;
    PasswordDialog& operator=(const PasswordDialog&) = delete;

    static std::string caption();    // "KIVO! Password"
    static std::string label();      // "Passwortabfrage für KIVO!-DB:"
    static std::string okText();     // "OK"
    static std::string cancelText(); // "Cancel"

    // The dialog is shown: the edit is emptied and the dialog is open again.
    void activate();
    void setText(std::string typed);
    const std::string& text() const { return typed_; }

    // OK (also Enter): closes with Ok when the lock takes the text; otherwise shows "Ungültiges Password!"
    // and stays open. Returns whether the dialog closed.
    bool ok();
    // Cancel: closes without OK.
    void cancel();
    Result result() const { return result_; }

private:
    void wipe();

    const KivoLock& lock_;
    UserFeedback& feedback_;
    std::string typed_;
    Result result_ = Result::Open;
};

} // namespace kivo
