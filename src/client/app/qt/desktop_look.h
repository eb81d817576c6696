#pragma once

#include "client/app/language.h"

#include <QIcon>
#include <QString>
#include <memory>

class QAction;
class QTranslator;

namespace kivo {

class SettingsStore;

// Icons come from the desktop's icon theme. A session that names none (a bare X server, a minimal
// window manager) gets the Breeze theme the program's package depends on.
void useDesktopIconTheme();
QIcon themeIcon(const char* freedesktopName);

// A message of the active language as a Qt string.
QString uiText(Msg message);

// The hourglass over the whole program while busy; calls pair up (on, then off).
void showWaitCursor(bool on);

// The action's text, with its shortcut in the tooltip ("Save (Ctrl+S)").
void setActionText(QAction& action, const QString& text);

// The language of a first start from the desktop's locale name ("de_AT", "el_GR.UTF-8", "C"): German,
// Greek or else English.
Language languageOfLocale(const QString& localeName);
// On a first start (no language stored yet) the desktop's locale picks the language, and it is kept.
void storeFirstStartLanguage(SettingsStore& settings, const QString& localeName);

// Qt's own texts (the buttons of message boxes, the file dialogs) in the program's language: follows the
// language module for as long as it lives.
class QtTranslations {
public:
    explicit QtTranslations(LanguageModule& language);
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // The Qt catalogue loaded for the active language; false for English or one Qt has none for.
    bool loaded() const;

private:
    void follow(Language language);

    LanguageModule& language_;
    std::unique_ptr<QTranslator> translator_;
    bool installed_ = false;
    int listener_ = 0;
};

} // namespace kivo
