#pragma once

#include <string>
#include <string_view>

namespace kivo::plugin {
class ISettingsServices;
}

namespace kivo::maildir {

inline constexpr std::string_view settingsSection = "Maildir";
inline constexpr std::string_view smtpSecretName = "maildir/smtp"; // the SMTP password in the keyring

struct MaildirSettings {
    std::string maildirPath;       // MaildirPath: the Maildir++ store
    std::string mboxFile;          // MboxFile: an mbox file whose mails are shown with the inbox, read-only
    std::string smtpUrl;           // SmtpUrl: smtp://host:port or smtps://host:port
    std::string smtpUser;          // SmtpUser: empty for a server without authentication
    std::string fromAddress;       // FromAddress
    std::string addressBookFolder; // AddressBookFolder: a folder of vCard files
};

// The settings a new user has: ~/Maildir, smtp://localhost:25, $USER@localhost, and the vCards in
// $XDG_DATA_HOME/contacts (~/.local/share/contacts).
MaildirSettings defaultMaildirSettings();

// The settings of the section "Maildir", the defaults for those not set.
MaildirSettings readMaildirSettings(plugin::ISettingsServices& services);

// A path with "~/" at its start taken for the home folder.
std::string expandHome(const std::string& path);

} // namespace kivo::maildir
