/*
 * Implements SettingsStore on a QSettings INI file, turning registry-style keys into INI groups
 * through groupOf and path. There are two families of access. Section reads give the fallback for
 * a missing or unparsable value, while typed key reads throw RegistryError, which the
 * team_settings and config_settings helpers catch or avoid in order to supply their defaults.
 * Writes go to QSettings, and sync flushes them to the file.
 */
#include "client/app/settings_store.h"

#include "common/value.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

namespace kivo {
namespace {

// The length is passed explicitly, so the view need not be null-terminated.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string s(const QString& q) {
    return q.toStdString();
}

// A hand-written INI value with an unquoted comma reads back as a list: it is joined again with ", ".
QString asText(const QVariant& v) {
    return v.typeId() == QMetaType::QStringList ? v.toStringList().join(", ") : v.toString();
}

// "TEAMClient" and "OnlineState" give "TEAMClient/OnlineState", and the Config key gives
// "Config/Language"; an empty group leaves the bare name, which QSettings keeps in its General
// section.
QString path(std::string_view key, std::string_view name) {
    const auto group = SettingsStore::groupOf(key);
    return group.empty() ? q(name) : q(group) + "/" + q(name);
}

} // namespace

std::unique_ptr<SettingsStore> SettingsStore::openUserStore() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // GenericConfigLocation is the user's configuration folder, so the file lands in a KIVO
    // subfolder there.
    return std::make_unique<SettingsStore>(s(folder + "/KIVO/KIVO.ini"));
}

SettingsStore::SettingsStore(const std::string& iniFile)
    : settings_(std::make_unique<QSettings>(q(iniFile), QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

std::string SettingsStore::groupOf(std::string_view key) {
    std::string k(key);
    // The root is matched case-sensitively: "Software\KIVO\2.0\Default\MainWin" loses the root and
    // becomes "Default/MainWin", while a key in another case keeps its full text.
    if (k.size() >= root.size() && k.compare(0, root.size(), root) == 0) {
        k.erase(0, root.size());
    } else if (k + "\\" == root) {
        k.clear();
    }
    for (auto& c : k)
        if (c == '\\') c = '/';
    // Trailing separators are dropped: "Default\" becomes "Default".
    while (!k.empty() && k.back() == '/')
        k.pop_back();
    return k;
}

std::string SettingsStore::readText(std::string_view section, std::string_view name,
                                    std::string_view fallback) const {
    const QVariant v = settings_->value(path(section, name));
    return v.isValid() ? s(asText(v)) : std::string(fallback);
}

int SettingsStore::readNumber(std::string_view section, std::string_view name, int fallback) const {
    const QVariant v = settings_->value(path(section, name));
    if (!v.isValid()) return fallback;
    bool ok = false;
    // Surrounding blanks are allowed: " 12 " reads as 12, while "12a" gives the fallback.
    const int n = asText(v).trimmed().toInt(&ok);
    return ok ? n : fallback;
}

void SettingsStore::writeText(std::string_view section, std::string_view name, std::string_view value) {
    settings_->setValue(path(section, name), q(value));
}

void SettingsStore::writeNumber(std::string_view section, std::string_view name, int value) {
    settings_->setValue(path(section, name), QString::number(value));
}

std::string SettingsStore::readString(std::string_view key, std::string_view name) const {
    const QVariant v = settings_->value(path(key, name));
    // A binary value is refused here, so readString and readBinary never accept the same value.
    if (!v.isValid() || v.typeId() == QMetaType::QByteArray)
        throw RegistryError("Invalid registry data type or missing value '" + std::string(name) + "'");
    return s(asText(v));
}

std::int32_t SettingsStore::readInteger(std::string_view key, std::string_view name) const {
    const QVariant v = settings_->value(path(key, name));
    bool ok = false;
    // A missing or binary value leaves ok false and throws: " 7" gives 7, and "seven" throws.
    const int n = v.isValid() && v.typeId() != QMetaType::QByteArray ? v.toString().trimmed().toInt(&ok) : 0;
    if (!ok) throw RegistryError("Invalid registry data type or missing value '" + std::string(name) + "'");
    return n;
}

std::string SettingsStore::readBinary(std::string_view key, std::string_view name) const {
    const QVariant v = settings_->value(path(key, name));
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray)
        throw RegistryError("Invalid registry data type or missing value '" + std::string(name) + "'");
    const QByteArray b = v.toByteArray();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

void SettingsStore::writeString(std::string_view key, std::string_view name, std::string_view value) {
    settings_->setValue(path(key, name), q(value));
}

void SettingsStore::writeInteger(std::string_view key, std::string_view name, std::int32_t value) {
    // The INI file holds the number as text, so readNumber can read it back as well.
    settings_->setValue(path(key, name), value);
}

void SettingsStore::writeBinary(std::string_view key, std::string_view name, std::string_view bytes) {
    // QSettings keeps the byte-array type in the file, so readBinary accepts the value on reading
    // it back and readString refuses it.
    settings_->setValue(path(key, name), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool SettingsStore::hasValue(std::string_view key, std::string_view name) const {
    return settings_->contains(path(key, name));
}

bool SettingsStore::hasKey(std::string_view key) const {
    // allKeys covers subgroups too, so a key whose values all lie in deeper groups still counts;
    // endGroup must follow so later paths are not nested.
    settings_->beginGroup(q(groupOf(key)));
    const bool any = !settings_->allKeys().isEmpty();
    settings_->endGroup();
    return any;
}

void SettingsStore::removeKey(std::string_view key) {
    // The group and all its subgroups go; a key that maps to the empty group removes every value
    // in the file.
    settings_->remove(q(groupOf(key)));
}

void SettingsStore::copyKey(std::string_view from, std::string_view to) {
    const QString source = q(groupOf(from)), target = q(groupOf(to));
    settings_->beginGroup(source);
    const QStringList names = settings_->allKeys();
    settings_->endGroup();
    // Subgroup values are copied with their relative paths; target values of the same name are
    // overwritten, and other target values stay.
    for (const QString& n : names)
        settings_->setValue(target + "/" + n, settings_->value(source + "/" + n));
}

void SettingsStore::sync() {
    settings_->sync();
}

std::string SettingsStore::fileName() const {
    return s(settings_->fileName());
}

namespace team_settings {
int onlineState(const SettingsStore& st) {
    return st.readNumber(section, "OnlineState", 1);
}
int lastSessionId(const SettingsStore& st) {
    return st.readNumber(section, "LastSessionID", -1);
}
int maxPingTime(const SettingsStore& st) {
    return st.readNumber(section, "MaxPingTime", 0);
}
std::string lastUserName(const SettingsStore& st, std::string_view fallback) {
    return st.readText(section, lastUserNameKey, fallback);
}

void writeOfflineDate(SettingsStore& st, std::int64_t dateTime) {
    std::string text = datetime::formatDateTime(dateTime);
    // A ten-character text with only a date gets a midnight time, so index 10 always exists before
    // it becomes the ISO 'T' separator.
    if (text.size() == 10) text += " 00:00:00";
    text[10] = 'T';
    st.writeText(section, offlineDateKey, text);
}

std::optional<std::int64_t> offlineDate(const SettingsStore& st) {
    const std::string text = st.readText(section, offlineDateKey, "");
    // A missing or empty value means no offline date; otherwise parseDateTime decides.
    if (text.empty()) return std::nullopt;
    return datetime::parseDateTime(text);
}
} // namespace team_settings

namespace config_settings {
int storedLanguage(const SettingsStore& st) {
    try {
        return st.readInteger(configKey, "Language");
    } catch (const RegistryError&) {
        // 1031 is the default for a missing or non-numeric value.
        return 1031;
    }
}
void storeLanguage(SettingsStore& st, int stored) {
    st.writeInteger(configKey, "Language", stored);
}
int searchUnc(const SettingsStore& st) {
    try {
        return st.readInteger(configKey, "SearchUNC");
    } catch (const RegistryError&) {
        // A missing or non-numeric value reads as 0.
        return 0;
    }
}
} // namespace config_settings

} // namespace kivo
