// The program's look on the desktop: the language of a first start, Qt's own texts in that language and
// the icon theme.
#include "client/app/qt/desktop_look.h"
#include "client/app/settings_store.h"
#include "qt_application.h"

#include <QCoreApplication>
#include <QIcon>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

TEST(DesktopLook, AFirstStartTakesTheLanguageOfTheDesktopAndKeepsIt) {
    const std::pair<const char*, int> cases[] = {
        {"de_DE", 1031}, {"de_AT.UTF-8", 1031}, {"el_GR", 8}, {"en_GB", 1033},
        {"fr_FR", 1033}, {"C", 1033},           {"", 1033},
    };
    QTemporaryDir dir;
    for (const auto& [locale, stored] : cases) {
        // Each locale writes its own file, so every case is a first start; the empty locale gives
        // a file named ".ini".
        const std::string file = (dir.path() + "/" + locale + ".ini").toStdString();
        SettingsStore settings(file);
        // Regions and encodings are ignored, so de_AT.UTF-8 stores 1031 like de_DE. Any locale the
        // cases do not map, including "C" and the empty one, stores 1033.
        storeFirstStartLanguage(settings, locale);
        EXPECT_EQ(config_settings::storedLanguage(settings), stored) << locale;
        // A language once chosen stays, whatever the desktop says later.
        storeFirstStartLanguage(settings, "el_GR");
        EXPECT_EQ(config_settings::storedLanguage(settings), stored) << locale;
    }
}

TEST(DesktopLook, QtsOwnTextsFollowTheLanguage) {
    test::qtApplication();
    LanguageModule language;
    language.setLanguage(Language::English);
    QtTranslations texts(language);
    const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
    // With English chosen no Qt catalogue is loaded, and Qt's own button texts stay untranslated.
    EXPECT_FALSE(texts.loaded());
    EXPECT_EQ(yes(), "&Yes");
    language.setLanguage(Language::German);
    ASSERT_TRUE(texts.loaded()) << "Qt's German catalogue (qt6-translations-l10n) is missing";
    EXPECT_EQ(yes(), "&Ja");
    // Going back to English drops the German catalogue again, so the untranslated text returns.
    language.setLanguage(Language::English);
    EXPECT_EQ(yes(), "&Yes");
}

TEST(DesktopLook, CommandIconsComeFromTheThemeWithTheShippedFallback) {
    test::qtApplication();
    // The theme has to be set up first; the test then expects every listed name to give an icon,
    // from the desktop theme or from the shipped fallback.
    useDesktopIconTheme();
    for (const char* name : {"document-save", "go-first", "help-contents", "view-refresh", "mail-send"})
        EXPECT_FALSE(themeIcon(name).isNull()) << name;
}

} // namespace
} // namespace kivo::testing
