/*
 * Helpers over the toolkit-free memo Document. fromPlainText builds one paragraph per line and
 * reads the bytes as UTF-8 or as Windows-1252. normalize tidies each paragraph's runs with
 * mergeRuns. append copies one document's paragraphs into another: it first merges the font and
 * colour tables through indexIn, then renumbers every character format to the merged tables.
 */
#include "rich_text.h"

#include "code_pages.h"

namespace kivo::memo {
namespace {

bool validUtf8(std::string_view s) {
    // Copied because codepage::nextUtf8 takes a std::string and advances i past the sequence it
    // reads.
    const std::string text(s);
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t at = i;
        // A 0xFFFD result counts as invalid input unless the input itself holds the three bytes
        // compared here at that position.
        if (codepage::nextUtf8(text, i) == 0xFFFD && text.compare(at, 3, "\xEF\xBF\xBD") != 0) return false;
    }
    return true;
}

// Works on both kinds of run list: vector<TextRun> inside a hyperlink and vector<Run> in a
// paragraph. Empty text runs are dropped, and a text run with the same format as the previous kept
// run is appended to it. A picture, kept group or hyperlink in between makes last null, so only
// directly adjacent text runs are joined.
template <typename Runs> void mergeRuns(Runs& runs) {
    Runs merged;
    merged.reserve(runs.size());
    for (auto& run : runs) {
        auto* text = [&]() -> TextRun* {
            if constexpr (std::is_same_v<typename Runs::value_type, TextRun>) {
                return &run;
            } else {
                return std::get_if<TextRun>(&run);
            }
        }();
        if (text) {
            if (text->text.empty()) continue;
            if (!merged.empty()) {
                TextRun* last = nullptr;
                if constexpr (std::is_same_v<typename Runs::value_type, TextRun>) {
                    last = &merged.back();
                } else {
                    last = std::get_if<TextRun>(&merged.back());
                }
                if (last && last->format == text->format) {
                    last->text += text->text;
                    continue;
                }
            }
        } else if constexpr (!std::is_same_v<typename Runs::value_type, TextRun>) {
            // A hyperlink's own runs are merged in place before the hyperlink is moved into
            // merged.
            if (auto* link = std::get_if<Hyperlink>(&run)) mergeRuns(link->runs);
        }
        merged.push_back(std::move(run));
    }
    runs = std::move(merged);
}

} // namespace

Document fromPlainText(std::string_view text) {
    Document doc;
    // Empty input yields no paragraphs at all, while "\n" yields two empty ones.
    if (text.empty()) return doc;
    std::string utf8;
    if (validUtf8(text)) {
        utf8 = std::string(text);
    } else {
        // Plain memos of older clients are in the Windows code page.
        for (char c : text)
            codepage::appendUtf8(utf8, codepage::decode(1252, static_cast<unsigned char>(c)));
    }
    // Example "a\r\nb\rc": the "\r" at 1 ends paragraph "a", the "\n" after it is swallowed and
    // start becomes 3; the "\r" at 4 ends "b"; no break is left, so "c" ends the loop. A trailing
    // break leaves a final empty paragraph.
    std::size_t start = 0;
    while (true) {
        std::size_t end = utf8.find_first_of("\r\n", start);
        Paragraph& p = doc.paragraphs.emplace_back();
        const std::size_t stop = end == std::string::npos ? utf8.size() : end;
        // An empty line gets a paragraph with no runs, not an empty run.
        if (stop > start) p.runs.emplace_back(TextRun{CharFormat{}, utf8.substr(start, stop - start)});
        if (end == std::string::npos) break;
        // Only "\r\n" counts as one break; "\n\r" is two.
        if (utf8[end] == '\r' && end + 1 < utf8.size() && utf8[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return doc;
}

void normalize(Document& document) {
    for (auto& p : document.paragraphs)
        mergeRuns(p.runs);
}

namespace {
// A linear search that returns the existing index, or appends the entry and returns the new last
// index, so equal entries share one slot.
template <typename T> int indexIn(std::vector<T>& table, const T& entry) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == entry) return static_cast<int>(i);
    table.push_back(entry);
    return static_cast<int>(table.size() - 1);
}
} // namespace

void append(Document& into, const Document& from) {
    std::vector<int> fontMap, colorMap;
    for (const Font& f : from.fonts)
        fontMap.push_back(indexIn(into.fonts, f));
    for (const Color& c : from.colors)
        colorMap.push_back(indexIn(into.colors, c) + 1);
    // This runs after the font merge, so into has a font whenever either document had one.
    if (into.defaultFont < 0 && !into.fonts.empty()) into.defaultFont = 0;
    const int fallbackFont = into.defaultFont;
    auto remap = [&](CharFormat& f) {
        // An index outside from's table, including -1, takes into's default font.
        f.font = f.font >= 0 && f.font < static_cast<int>(fontMap.size())
                     ? fontMap[static_cast<std::size_t>(f.font)]
                     : fallbackFont;
        auto colour = [&](int& k) {
            // Colour 0, and any number beyond from's table, becomes 0 (automatic).
            k = k > 0 && k <= static_cast<int>(colorMap.size()) ? colorMap[static_cast<std::size_t>(k - 1)]
                                                                : 0;
        };
        colour(f.color);
        colour(f.background);
    };
    // Taken by value so from stays unchanged; the remapped copy is then moved in.
    for (Paragraph p : from.paragraphs) {
        remap(p.mark);
        for (Run& run : p.runs) {
            if (auto* t = std::get_if<TextRun>(&run)) remap(t->format);
            if (auto* h = std::get_if<Hyperlink>(&run))
                for (TextRun& t : h->runs)
                    remap(t.format);
            if (auto* k = std::get_if<KeptGroup>(&run)) remap(k->format);
        }
        into.paragraphs.push_back(std::move(p));
    }
}

} // namespace kivo::memo
