#include "client/team/password_change.h"

#include "client/app/language.h"
#include "client/app/platform.h"
#include "client/team/dm_team.h"

namespace kivo {
namespace {

void wipe(std::string& secret) {
    // Written through a volatile pointer so that the compiler keeps the stores.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = '\0';
    secret.clear();
}

} // namespace

PasswordChange::PasswordChange(DmTeam& dm, UserFeedback& feedback)
    : dm_(dm), feedback_(feedback), kept_(dm.session().password) {}

PasswordChange::~PasswordChange() {
    for (std::string* s : {&kept_, &oldPassword, &newPassword1, &newPassword2})
        wipe(*s);
}

bool PasswordChange::validate() {
    valid_ = oldPassword == kept_ && newPassword1 == newPassword2;
    return valid_;
}

void PasswordChange::check() {
    if (validate()) {
        feedback_.messageBox(tr(Msg::strrstrPWDCheckSuccess));
        return;
    }
    const Msg reason = oldPassword != kept_ ? Msg::strrstrOldPWDnOK : Msg::strrstrPWDMissmatch;
    feedback_.errorBox(tr(Msg::strrstrPWDCheckFailed) + "\r\n" + tr(reason));
}

bool PasswordChange::set() {
    if (!validate()) {
        feedback_.errorBox(tr(Msg::strrstrPWDCheckFailed));
        return false;
    }
    try {
        dm_.changePassword(newPassword1);
    } catch (const std::exception&) {
        // Offline or the server gone: the password stays as it was, which the box below says.
    }
    if (dm_.session().password != newPassword1) {
        feedback_.errorBox(tr(Msg::strrstrPWDChangeFailed));
        return false;
    }
    feedback_.messageBox(tr(Msg::strrstrPWDChangeSuccess));
    result_ = Result::Ok;
    return true;
}

} // namespace kivo
