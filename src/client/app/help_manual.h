#pragma once

#include "client/app/language.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::help {

// The user manual: HTML pages, one folder per language ("en", "de"), shipped with the program.

// The first of the folders that holds a manual.
std::optional<std::filesystem::path> findManual(const std::vector<std::filesystem::path>& candidates);
// The manual's language folder for the program's language: German, else English.
std::string folderOf(Language language);
// The page (with its section) that explains a window, by the window's object name; the contents page
// for windows the manual has no page for.
std::string pageOf(std::string_view windowName);

struct Section {
    std::string anchor;
    std::string title;
};
struct Chapter {
    std::string page;  // "filters.html"
    std::string title; // the page's heading
    std::vector<Section> sections;
};
// The manual's pages in reading order (as the contents page links them), with their sections.
std::vector<Chapter> readContents(const std::filesystem::path& languageFolder);

struct Hit {
    std::string page;    // with the section's anchor: "filters.html#status-filter"
    std::string title;   // "Filters: The status filter"
    std::string excerpt; // the words around the first match
};
// The sections whose text holds every word of the query (any case), in reading order.
std::vector<Hit> search(const std::filesystem::path& languageFolder, std::string_view query);

// The text of an HTML fragment: tags dropped, the common entities read, white space folded.
std::string plainText(std::string_view html);

} // namespace kivo::help
