#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class QSettings;

namespace kivo {

// A typed value that is missing or of another kind; the layout operations catch it.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user settings under the root "Software\KIVO\2.0\", kept in an INI file of the user's
// configuration folder. A key such as "Software\KIVO\2.0\TEAMClient" is the group "TEAMClient";
// "Software\KIVO\2.0\Default\MainWin" is "Default/MainWin".
class SettingsStore {
public:
    static constexpr std::string_view root = "Software\\KIVO\\2.0\\";

    // The user's own store (~/.config/KIVO/KIVO.ini).
    static std::unique_ptr<SettingsStore> openUserStore();
    // A store in the given INI file (tests, tools).
    explicit SettingsStore(const std::string& iniFile);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Section access: numbers and texts both stored as text; a number read from a missing value, or from
    // one that is not a number, gives the default.
    std::string readText(std::string_view section, std::string_view name, std::string_view fallback) const;
    int readNumber(std::string_view section, std::string_view name, int fallback) const;
    void writeText(std::string_view section, std::string_view name, std::string_view value);
    void writeNumber(std::string_view section, std::string_view name, int value);

    // Key access with typed values: reading a missing value (or one of another kind) throws RegistryError.
    std::string readString(std::string_view key, std::string_view name) const;
    std::int32_t readInteger(std::string_view key, std::string_view name) const;
    std::string readBinary(std::string_view key, std::string_view name) const;
    void writeString(std::string_view key, std::string_view name, std::string_view value);
    void writeInteger(std::string_view key, std::string_view name, std::int32_t value);
    void writeBinary(std::string_view key, std::string_view name, std::string_view bytes);
    bool hasValue(std::string_view key, std::string_view name) const;
    bool hasKey(std::string_view key) const;
    void removeKey(std::string_view key);
    // Copies every value of one key to another.
    void copyKey(std::string_view from, std::string_view to);

    void sync();
    std::string fileName() const;

    // The group path of a key: the root and backslashes taken away.
    static std::string groupOf(std::string_view key);

private:
    std::unique_ptr<QSettings> settings_;
};

// The start-up and session values of the "TEAMClient" section, with their defaults.
namespace team_settings {
inline constexpr std::string_view section = "TEAMClient";
// The keys of the section that more than one part of the program reads or writes.
inline constexpr std::string_view lastUserNameKey = "LastUserName";
inline constexpr std::string_view offlineDateKey = "OfflineDate";
inline constexpr std::string_view cacheFolderKey = "PathToCacheFolder";
inline constexpr std::string_view serverRefreshTimeKey = "ServerRefreshTime";
inline constexpr std::string_view treeChangedTimeKey = "TreeChangedTime";
// The user name a refused login leaves in the session (in any case); it is never stored as the last user.
inline constexpr std::string_view placeholderUserName = "unkown";
int onlineState(const SettingsStore& s);   // 1 = start online (default), 0 = start offline
int lastSessionId(const SettingsStore& s); // -1 when none
int maxPingTime(const SettingsStore& s);   // 0 = no ping
std::string lastUserName(const SettingsStore& s, std::string_view fallback);
// OfflineDate is written as ISO 8601 and read in that or the older local form ("dd.mm.yyyy hh:mm:ss").
void writeOfflineDate(SettingsStore& s, std::int64_t dateTime);
std::optional<std::int64_t> offlineDate(const SettingsStore& s);
} // namespace team_settings

// The "Config" section: the language chosen, as 1031 (German), 1033 (English) or 8 (Greek).
namespace config_settings {
inline constexpr std::string_view configKey = "Software\\KIVO\\2.0\\Config";
int storedLanguage(const SettingsStore& s); // 1031 when nothing is stored
void storeLanguage(SettingsStore& s, int stored);
int searchUnc(const SettingsStore& s);
} // namespace config_settings

} // namespace kivo
