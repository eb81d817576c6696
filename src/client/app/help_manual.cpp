/*
 * Reads the HTML user manual from disk for the help window: it finds the manual's folder, maps
 * windows to pages, lists chapters and sections, and searches. readPages follows the contents
 * page's links to load each page once. partsOf strips a page's head and navigation and splits it
 * at each h2 that has an id, and plainText turns each piece into plain text. readContents builds
 * the table of contents from those parts. search keeps the parts that hold every query word and
 * cuts an excerpt around the first one. The files are read again on every call.
 */
#include "client/app/help_manual.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace kivo::help {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& file) {
    // A missing or unreadable file gives an empty string, which readPages treats as no page.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> words(std::string_view query) {
    std::vector<std::string> out;
    // The query is folded with text::fold, as the searched text is, so both compare in the same
    // form; words are split at white space.
    std::istringstream in{text::fold(query)};
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

std::string headingOf(const std::string& html, const char* tag) {
    // Built on each call from the tag. The pattern [\s\S]*? spans line breaks and stops at the
    // first closing tag, and only the first heading of that kind is used.
    const std::regex heading(std::string("<") + tag + "[^>]*>([\\s\\S]*?)</" + tag + ">");
    std::smatch m;
    return std::regex_search(html, m, heading) ? plainText(m[1].str()) : std::string();
}

// The page's parts: the text before the first section (anchor ""), then one per section heading.
struct Part {
    std::string anchor;
    std::string title;
    std::string text;
};
// Example: an intro, then <h2 id="a">A</h2>…, then <h2 id="b">B</h2>… gives three parts: ("", "",
// intro), ("a", "A", text up to the second heading) and ("b", "B", the rest). Headings without an
// id don't split the page.
std::vector<Part> partsOf(const std::string& page) {
    // The page's own text: not its head and not the navigation line.
    static const std::regex apart("<head>[\\s\\S]*?</head>|<nav[^>]*>[\\s\\S]*?</nav>");
    // Replaced by a blank so the words on either side stay apart.
    const std::string html = std::regex_replace(page, apart, " ");
    static const std::regex section("<h2[^>]*id=\"([^\"]+)\"[^>]*>([\\s\\S]*?)</h2>");
    std::vector<Part> parts;
    std::size_t from = 0;
    std::string anchor, title;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), section); it != std::sregex_iterator();
         ++it) {
        const std::size_t at = static_cast<std::size_t>(it->position());
        parts.push_back({anchor, title, plainText(std::string_view(html).substr(from, at - from))});
        anchor = (*it)[1].str();
        title = plainText((*it)[2].str());
        // The next part's text starts after the heading's closing tag, so the heading's own text
        // isn't repeated in the part.
        from = at + static_cast<std::size_t>(it->length());
    }
    parts.push_back({anchor, title, plainText(std::string_view(html).substr(from))});
    return parts;
}

std::string excerptAround(const std::string& text, std::size_t at) {
    constexpr std::size_t before = 60, length = 160;
    // Example: a match at byte 100 gives bytes 40 to 200, while a match at byte 30 starts at 0.
    // Ellipses mark the ends that were cut.
    std::size_t start = at > before ? at - before : 0;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start; // not into the middle of a letter
    std::size_t end = std::min(text.size(), start + length);
    // Bytes of the form 10xxxxxx continue a UTF-8 letter, so the end moves forward past them and
    // the letter stays whole.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return (start > 0 ? "… " : "") + text.substr(start, end - start) + (end < text.size() ? " …" : "");
}

} // namespace

std::optional<fs::path> findManual(const std::vector<fs::path>& candidates) {
    for (const fs::path& folder : candidates) {
        std::error_code error;
        // A folder counts only if its English contents page exists; empty paths and file-system
        // errors count as no manual.
        if (!folder.empty() && fs::is_regular_file(folder / "en" / "index.html", error)) return folder;
    }
    return std::nullopt;
}

std::string folderOf(Language language) {
    return language == Language::German ? "de" : "en";
}

std::string pageOf(std::string_view windowName) {
    static const std::pair<std::string_view, std::string_view> pages[] = {
        {"frmMainTeam", "main-window.html"},
        {"frmKivoClientLogin", "getting-started.html#login"},
        {"frmClientConfig", "getting-started.html#server-settings"},
        {"frmProxyConfig", "getting-started.html#server-settings"},
        {"frmGetPWD", "getting-started.html#password"},
        {"frmKDBNameDlg", "catalogues-and-rights.html#new-catalogue"},
        {"frmStatusFilter", "filters.html#status-filter"},
        {"frmRTFEditor", "records-and-memos.html#memo-editor"},
        {"frmRTFPara", "records-and-memos.html#memo-editor"},
        {"frmMemoStencil", "records-and-memos.html#stencils"},
        {"frmEditStatus", "records-and-memos.html#status-definitions"},
        {"ReconcileErrorForm", "offline.html#reconcile"},
        {"frmMailImport", "mail-and-plugins.html#mail-import"},
        {"frmMailExport", "mail-and-plugins.html#mail-export"},
        {"frmMailAddressBook", "mail-and-plugins.html#mail-export"},
    };
    // Exact, case-sensitive match on the window's object name.
    for (const auto& [window, page] : pages)
        if (window == windowName) return std::string(page);
    return "index.html";
}

namespace {
// The manual's pages in reading order, as the contents page links them, each read once.
std::vector<std::pair<std::string, std::string>> readPages(const fs::path& languageFolder) {
    const std::string index = readFile(languageFolder / "index.html");
    // Only links to page names made of lowercase letters, digits and hyphens count, so anchor-only
    // links, external links and other files are skipped.
    static const std::regex link("href=\"([a-z0-9-]+\\.html)\"");
    std::vector<std::pair<std::string, std::string>> pages;
    for (auto it = std::sregex_iterator(index.begin(), index.end(), link); it != std::sregex_iterator();
         ++it) {
        const std::string page = (*it)[1].str();
        // The contents page itself is skipped, and a page linked more than once is read once, at
        // its first link.
        if (page == "index.html" ||
            std::any_of(pages.begin(), pages.end(), [&](const auto& p) { return p.first == page; }))
            continue;
        std::string html = readFile(languageFolder / page);
        if (!html.empty()) pages.emplace_back(page, std::move(html));
    }
    return pages;
}
} // namespace

std::vector<Chapter> readContents(const fs::path& languageFolder) {
    std::vector<Chapter> chapters;
    for (const auto& [page, html] : readPages(languageFolder)) {
        Chapter chapter{page, headingOf(html, "h1"), {}};
        for (const Part& part : partsOf(html))
            if (!part.anchor.empty()) chapter.sections.push_back({part.anchor, part.title});
        chapters.push_back(std::move(chapter));
    }
    return chapters;
}

std::vector<Hit> search(const fs::path& languageFolder, std::string_view query) {
    const std::vector<std::string> wanted = words(query);
    std::vector<Hit> hits;
    if (wanted.empty()) return hits;
    for (const auto& [page, html] : readPages(languageFolder)) {
        const std::string pageTitle = headingOf(html, "h1");
        for (const Part& part : partsOf(html)) {
            const std::string text = text::fold(part.title + " " + part.text);
            // A part matches only if every query word occurs somewhere in its title or text, even
            // inside a longer word; "filt" matches "filter".
            if (!std::all_of(wanted.begin(), wanted.end(),
                             [&](const std::string& w) { return text.find(w) != std::string::npos; }))
                continue;
            // The excerpt is placed at the first query word's place in the part's text. When that
            // word is only in the title, the excerpt is empty.
            const std::size_t inText = text::fold(part.text).find(wanted.front());
            // Parts before the first section link to the page itself and take the page's title
            // alone.
            hits.push_back({part.anchor.empty() ? page : page + "#" + part.anchor,
                            part.title.empty() ? pageTitle : pageTitle + ": " + part.title,
                            inText == std::string::npos ? std::string() : excerptAround(part.text, inText)});
        }
    }
    return hits;
}

std::string plainText(std::string_view html) {
    std::string text;
    text.reserve(html.size());
    bool inTag = false;
    for (char c : html) {
        if (c == '<') {
            inTag = true;
            // A tag becomes a blank, so "a<br>b" reads "a b" and not "ab".
            text += ' ';
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag) {
            text += c;
        }
    }
    static const std::pair<std::string_view, std::string_view> entities[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"},
    };
    // "&amp;" is read last, and the search resumes after the inserted letter, so "&amp;lt;"
    // becomes "&lt;" and not "<".
    for (const auto& [entity, letter] : entities)
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + letter.size()))
            text.replace(at, entity.size(), letter);
    std::string out;
    // Starting as if after a blank drops leading white space. Runs of white space become one
    // blank, and the trailing blank is cut below.
    bool space = true;
    for (char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (blank && space) continue;
        out += blank ? ' ' : c;
        space = blank;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace kivo::help
