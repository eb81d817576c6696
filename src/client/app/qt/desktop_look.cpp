/*
 * Sets up the Qt side of the desktop look: the icon theme's search paths and fallback, action
 * tooltips that carry the shortcut, a first-start language from the locale, and Qt's own
 * translation catalogue. QtTranslations registers a listener on the language module and applies
 * the current language right away. Each change removes the old translator before a new one is
 * loaded.
 */
#include "client/app/qt/desktop_look.h"

#include "client/app/settings_store.h"

#include <QAction>
#include <QApplication>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

namespace kivo {

void useDesktopIconTheme() {
    constexpr const char* shipped = "breeze";
    // Some platforms (offscreen, minimal) search only the program's resources.
    QStringList paths = QIcon::themeSearchPaths();
    // Appends every icons folder from the generic data locations that is not listed yet, keeping
    // Qt's own paths first.
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons",
                                                           QStandardPaths::LocateDirectory))
        if (!paths.contains(folder)) paths << folder;
    QIcon::setThemeSearchPaths(paths);
    const QString desktop = QIcon::themeName();
    // An empty or "hicolor" theme is replaced by the shipped one. The fallback is set in every
    // case, so icons missing from the desktop theme are taken from it.
    if (desktop.isEmpty() || desktop == "hicolor") QIcon::setThemeName(shipped);
    QIcon::setFallbackThemeName(shipped);
}

QIcon themeIcon(const char* freedesktopName) {
    return QIcon::fromTheme(QString::fromLatin1(freedesktopName));
}

void setActionText(QAction& action, const QString& text) {
    action.setText(text);
    QString tip = text;
    // Drops mnemonic ampersands: "&Save" with Ctrl+S gives the tooltip "Save (Ctrl+S)" in the
    // platform's native key text.
    tip.remove('&');
    if (!action.shortcut().isEmpty())
        tip += QString(" (%1)").arg(action.shortcut().toString(QKeySequence::NativeText));
    action.setToolTip(tip);
}

Language languageOfLocale(const QString& localeName) {
    // Only the first two letters count, lowercased: "de_AT" gives "de", while "C" gives "c" and so
    // English.
    const QString code = localeName.left(2).toLower();
    if (code == "de") return Language::German;
    if (code == "el") return Language::Greek;
    return Language::English;
}

void storeFirstStartLanguage(SettingsStore& settings, const QString& localeName) {
    // Returns as soon as any Language value is stored, so a stored choice is never replaced.
    if (settings.hasValue(config_settings::configKey, "Language")) return;
    config_settings::storeLanguage(settings, storedFromLanguage(languageOfLocale(localeName)));
}

QtTranslations::QtTranslations(LanguageModule& language) : language_(language) {
    // The lambda captures this. The destructor removes the listener, and the module is held by
    // reference, so it must outlive this object.
    listener_ = language_.addListener([this](Language now) { follow(now); });
    follow(language_.language());
}

QtTranslations::~QtTranslations() {
    language_.removeListener(listener_);
    if (installed_) QCoreApplication::removeTranslator(translator_.get());
}

bool QtTranslations::loaded() const {
    return installed_;
}

void QtTranslations::follow(Language language) {
    // The old translator is removed before the unique_ptr replaces it, so Qt is never left holding
    // a deleted translator. English yields no code, leaving nothing installed.
    if (installed_) QCoreApplication::removeTranslator(translator_.get());
    installed_ = false;
    const char* code = language == Language::German ? "de" : language == Language::Greek ? "el" : nullptr;
    if (!code) return;
    translator_ = std::make_unique<QTranslator>();
    // installed_ becomes true only when both the load and the install succeed.
    if (translator_->load(QString("qtbase_%1").arg(code), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installed_ = QCoreApplication::installTranslator(translator_.get());
}

void showWaitCursor(bool on) {
    // Qt stacks override cursors, so each call with true needs one with false.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

QString uiText(Msg message) {
    return QString::fromStdString(tr(message));
}

} // namespace kivo
