/*
 * Holds the password dialog's state without a toolkit: the typed text, which OK checks against the
 * lock, and the result. A failed OK shows a message and leaves the dialog open.
 */
#include "client/offline/password_dialog.h"

#include "client/app/language.h"
#include "client/app/platform.h"
#include "client/offline/kivo_lock.h"

#include <sodium.h>

namespace kivo {

PasswordDialog::PasswordDialog(const KivoLock& lock, UserFeedback& feedback)
    : lock_(lock), feedback_(feedback) {}

PasswordDialog::~PasswordDialog() {
    wipe();
}

std::string PasswordDialog::caption() {
    return tr(Msg::strrstrPasswordDlgCaption);
}
std::string PasswordDialog::label() {
    return tr(Msg::strrstrPasswordDlgLabel);
}
std::string PasswordDialog::okText() {
    return tr(Msg::strrstrPasswordDlgOk);
}
std::string PasswordDialog::cancelText() {
    return tr(Msg::strrstrPasswordDlgCancel);
}

void PasswordDialog::activate() {
    wipe();
    result_ = Result::Open;
}

void PasswordDialog::setText(std::string typed) {
    // The old text is zeroed before the new one takes its place.
    wipe();
    typed_ = std::move(typed);
}

bool PasswordDialog::ok() {
    if (!lock_.checkPassword(typed_)) {
        feedback_.messageBox(tr(Msg::strrstrInvalidPassword));
        return false;
    }
    result_ = Result::Ok;
    return true;
}

void PasswordDialog::cancel() {
    result_ = Result::Cancelled;
}

void PasswordDialog::wipe() {
    // sodium_memzero overwrites the bytes in place, because clear() alone would leave them in the
    // buffer.
    if (!typed_.empty()) sodium_memzero(typed_.data(), typed_.size());
    typed_.clear();
}

} // namespace kivo
