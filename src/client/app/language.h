#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// The four languages of the program, numbered as the language dispatcher counts them.
enum class Language : int { Developer = 1, German = 2, English = 3, Greek = 4 };

// The language stored in the settings: 1031 German (also when nothing is stored), 1033 English, 8 Greek.
Language languageFromStored(int stored);
int storedFromLanguage(Language language);
const char* languageName(Language language); // "Developer", "Deutsch", "English", "Ελληνικά"

// The shared messages, one per key of the message catalogue.
enum class Msg : int {
#define KIVO_MESSAGE(key, developer, german, english, greek) key,
#include "client/app/messages.def"
#undef KIVO_MESSAGE
};

// The language module: the active language and the texts of the shared messages in it. Everything that
// shows translated texts listens to it and re-labels itself when the language changes.
class LanguageModule {
public:
    LanguageModule(); // made with "Developer" active
    ~LanguageModule();
    LanguageModule(const LanguageModule&) = delete;
    LanguageModule& operator=(const LanguageModule&) = delete;

    static LanguageModule* current();

    Language language() const { return language_; }
    // kind 1..4 picks the language; other values are ignored.
    void setLanguage(int kind);
    void setLanguage(Language language) { setLanguage(static_cast<int>(language)); }

    const std::string& text(Msg message) const;
    static std::string_view key(Msg message);
    static std::optional<Msg> find(std::string_view key);
    static std::size_t messageCount();

    int addListener(std::function<void(Language)> listener);
    void removeListener(int id);

private:
    Language language_ = Language::Developer;
    std::vector<std::pair<int, std::function<void(Language)>>> listeners_;
    int nextListener_ = 1;
};

// The message's text in the active language ("Developer" when no language module exists).
const std::string& tr(Msg message);

} // namespace kivo
