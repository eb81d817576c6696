/*
 * Builds the Maildir plugin's settings from the host's settings section, falling back key by key
 * to defaults taken from the environment and the user database. The home folder and user name come
 * from HOME and USER first, then from the passwd entry of the current uid.
 */
#include "maildir_settings.h"

#include "client/plugins/plugin_api.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kivo::maildir {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (home.empty())
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home = entry->pw_dir;
    // An empty HOME with no passwd home gives "/", so the result is never empty.
    return home.empty() ? "/" : home;
}

std::string userName() {
    std::string user = environment("USER");
    if (user.empty())
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) user = entry->pw_name;
    // With neither USER nor a passwd name the user becomes "user", which makes the default From
    // address "user@localhost".
    return user.empty() ? "user" : user;
}

} // namespace

std::string expandHome(const std::string& path) {
    if (path == "~") return homeFolder();
    // Only "~" and "~/..." are expanded: "~/mail" becomes the home folder plus "/mail", while
    // "~other/mail" is returned unchanged.
    if (path.starts_with("~/")) return homeFolder() + path.substr(1);
    return path;
}

MaildirSettings defaultMaildirSettings() {
    MaildirSettings s;
    s.maildirPath = homeFolder() + "/Maildir";
    s.smtpUrl = "smtp://localhost:25";
    s.fromAddress = userName() + "@localhost";
    std::string data = environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, the same as an unset one.
    if (data.empty() || data[0] != '/') data = homeFolder() + "/.local/share";
    s.addressBookFolder = data + "/contacts";
    return s;
}

MaildirSettings readMaildirSettings(plugin::ISettingsServices& services) {
    // The defaults are computed once and serve as the fallback for every key; mboxFile and
    // smtpUser default to empty.
    const MaildirSettings defaults = defaultMaildirSettings();
    const std::string section(settingsSection);
    auto read = [&](const char* name, const std::string& fallback) {
        return services.readSetting(section, name, fallback);
    };
    MaildirSettings s;
    s.maildirPath = read("MaildirPath", defaults.maildirPath);
    s.mboxFile = read("MboxFile", defaults.mboxFile);
    s.smtpUrl = read("SmtpUrl", defaults.smtpUrl);
    s.smtpUser = read("SmtpUser", defaults.smtpUser);
    s.fromAddress = read("FromAddress", defaults.fromAddress);
    s.addressBookFolder = read("AddressBookFolder", defaults.addressBookFolder);
    return s;
}

} // namespace kivo::maildir
