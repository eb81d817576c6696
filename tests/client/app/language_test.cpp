/*
 * Checks the mapping between stored language numbers and Language values, how LanguageModule
 * switches languages and tells its listeners, and that the message table is complete and agrees
 * with itself across languages.
 */
#include "client/app/language.h"
#include "common/text.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace kivo {
namespace {

TEST(Language, StoredValuesMapOntoLanguages) {
    struct Case {
        int stored;
        Language language;
    };
    // Any stored number it does not know, such as 0 or 1049, falls back to German.
    for (const auto& c : {Case{1031, Language::German}, Case{1033, Language::English},
                          Case{8, Language::Greek}, Case{0, Language::German}, Case{1049, Language::German}})
        EXPECT_EQ(languageFromStored(c.stored), c.language) << c.stored;
    // Each language survives the trip to its stored number and back.
    for (auto l : {Language::German, Language::English, Language::Greek})
        EXPECT_EQ(languageFromStored(storedFromLanguage(l)), l);
}

TEST(Language, StartsInDeveloperAndIgnoresUnknownKinds) {
    LanguageModule module;
    EXPECT_EQ(module.language(), Language::Developer);
    std::vector<Language> seen;
    const int id = module.addListener([&](Language l) { seen.push_back(l); });
    // Kinds 0 and 5 lie outside the accepted range, so the language stays Developer and no
    // listener hears anything.
    module.setLanguage(0);
    module.setLanguage(5);
    EXPECT_EQ(module.language(), Language::Developer);
    module.setLanguage(3);
    EXPECT_EQ(module.language(), Language::English);
    module.removeListener(id);
    // The listener was removed before this switch to German, so it heard only the switch to
    // English.
    module.setLanguage(2);
    EXPECT_EQ(seen, std::vector<Language>{Language::English});
    // tr hands back the very string the module holds, not a copy.
    EXPECT_EQ(&tr(Msg::strrstrError), &module.text(Msg::strrstrError));
}

// Every message has a text in every language, and the texts agree on their placeholders.
TEST(Language, EveryMessageHasItsPlaceholdersInEveryLanguage) {
    LanguageModule module;
    const std::regex placeholder("%[0-9]*[dDsSfFxXuU]");
    std::set<std::string_view> keys;
    // Message ids run from 0 to messageCount()-1, and each one must have a unique key starting
    // with "strrstr".
    for (std::size_t i = 0; i < LanguageModule::messageCount(); ++i) {
        const auto m = static_cast<Msg>(i);
        ASSERT_TRUE(keys.insert(LanguageModule::key(m)).second);
        ASSERT_EQ(LanguageModule::key(m).substr(0, 7), "strrstr");
        // A multiset, so a placeholder used twice must also appear twice in every other language.
        std::multiset<std::string> first;
        // Kinds 1 to 4 cover every language, and the first kind's placeholders are the ones the
        // others must match.
        for (int kind = 1; kind <= 4; ++kind) {
            module.setLanguage(kind);
            const std::string& text = module.text(m);
            EXPECT_FALSE(text.empty()) << LanguageModule::key(m) << " in language " << kind;
            std::multiset<std::string> found;
            for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it)
                found.insert(text::fold(it->str()));
            if (kind == 1) first = found;
            EXPECT_EQ(found, first) << LanguageModule::key(m) << " in language " << kind;
        }
    }
    EXPECT_EQ(LanguageModule::find("strrstrWarning"), Msg::strrstrWarning);
    // An unknown key gives an empty result, not a message.
    EXPECT_FALSE(LanguageModule::find("strrstrNoSuchMessage"));
}

} // namespace
} // namespace kivo
