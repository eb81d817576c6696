/*
 * Holds the message catalogue and the active language. messages.def is read twice, once for the
 * Msg enumerators and once for rawCatalogue, both in the same order, so a Msg's value is its index
 * into the catalogue. LanguageModule instances register themselves, and the newest is current. tr
 * reads through the current module, and setLanguage notifies that module's listeners.
 */
#include "client/app/language.h"

#include <array>
#include <iterator>
#include <vector>

namespace kivo {
namespace {

// The texts as written, kept as plain character arrays: a table of thousands of std::string
// initialisers takes minutes to compile with the sanitizers.
struct RawTexts {
    const char* key;
    const char* texts[4]; // Developer, German, English, Greek
};

constexpr RawTexts rawCatalogue[] = {
#define KIVO_MESSAGE(key, developer, german, english, greek) {#key, {developer, german, english, greek}},
#include "client/app/messages.def"
#undef KIVO_MESSAGE
};

struct MessageTexts {
    std::string_view key;
    std::array<std::string, 4> texts; // Developer, German, English, Greek
};

const std::vector<MessageTexts>& catalogue() {
    // Converted to std::string once, on first use, and shared by all modules; the static local is
    // initialised only once even if threads reach it together.
    static const std::vector<MessageTexts> all = [] {
        std::vector<MessageTexts> made;
        made.reserve(std::size(rawCatalogue));
        for (const RawTexts& raw : rawCatalogue)
            made.push_back({raw.key, {raw.texts[0], raw.texts[1], raw.texts[2], raw.texts[3]}});
        return made;
    }();
    return all;
}

// Live modules in the order they were made: the last one is the program's.
std::vector<LanguageModule*> liveModules;
LanguageModule* currentModule = nullptr;

} // namespace

// Any value other than 1033 or 8, including 0 when nothing is stored, reads as German.
Language languageFromStored(int stored) {
    switch (stored) {
    case 1033:
        return Language::English;
    case 8:
        return Language::Greek;
    default:
        return Language::German;
    }
}

int storedFromLanguage(Language language) {
    switch (language) {
    case Language::English:
        return 1033;
    case Language::Greek:
        return 8;
    default:
        // Developer has no stored number of its own and is stored as German, 1031.
        return 1031;
    }
}

const char* languageName(Language language) {
    switch (language) {
    case Language::Developer:
        return "Developer";
    case Language::German:
        return "Deutsch";
    case Language::English:
        return "English";
    case Language::Greek:
        return "Ελληνικά";
    }
    return "";
}

LanguageModule::LanguageModule() {
    liveModules.push_back(this);
    currentModule = this;
}

LanguageModule::~LanguageModule() {
    std::erase(liveModules, this);
    currentModule = liveModules.empty() ? nullptr : liveModules.back();
}

LanguageModule* LanguageModule::current() {
    return currentModule;
}

void LanguageModule::setLanguage(int kind) {
    // Values outside 1..4 are dropped before the cast, so language_ only ever holds one of the
    // four enumerators.
    if (kind < 1 || kind > 4) return;
    language_ = static_cast<Language>(kind);
    // Listeners are called on a copy, so a listener may add or remove listeners during the call
    // without breaking the loop.
    const auto listeners = listeners_;
    for (const auto& [id, fn] : listeners)
        fn(language_);
}

const std::string& LanguageModule::text(Msg message) const {
    // Language values start at 1, so 1 is subtracted to index the texts: English, 3, reads
    // texts[2].
    return catalogue()[static_cast<std::size_t>(message)].texts[static_cast<std::size_t>(language_) - 1];
}

std::string_view LanguageModule::key(Msg message) {
    return catalogue()[static_cast<std::size_t>(message)].key;
}

std::optional<Msg> LanguageModule::find(std::string_view key) {
    const auto& all = catalogue();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].key == key) return static_cast<Msg>(i);
    return std::nullopt;
}

std::size_t LanguageModule::messageCount() {
    return catalogue().size();
}

int LanguageModule::addListener(std::function<void(Language)> listener) {
    // Ids start at 1 and are not reused, so removing one listener never hands its id to another.
    const int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void LanguageModule::removeListener(int id) {
    std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

const std::string& tr(Msg message) {
    if (auto* m = LanguageModule::current()) return m->text(message);
    // With no module, index 0, the developer text, is used.
    return catalogue()[static_cast<std::size_t>(message)].texts[0];
}

} // namespace kivo
