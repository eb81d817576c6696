/*
 * Builds and reads the filter panel's text, where branch names follow the filter label, joined by
 * one of three separators of three characters each.
 */
#include "client/filter/filter_panel_text.h"

#include "client/app/language.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kivo::filter_panel {
namespace {

// listsBranch relies on each separator being three characters long when it skips past one.
constexpr std::array<std::string_view, 3> separators{" . ", " & ", " | "};

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not matched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

std::string withBranch(const std::string& panel, const std::string& branch) {
    if (panel == tr(Msg::strrstrFilterLabel)) return panel + branch;
    return panel + " . " + branch;
}

bool listsBranch(const std::string& panel, const std::string& branch) {
    std::string_view names = panel;
    const std::string& label = tr(Msg::strrstrFilterLabel);
    if (names.starts_with(label)) names.remove_prefix(label.size());
    while (true) {
        std::size_t end = std::string_view::npos;
        for (std::string_view separator : separators)
            end = std::min(end, names.find(separator));
        // Example: for "Docs & Mail" and the branch "Mail", "Docs" fails, "Docs & " is removed,
        // and then "Mail" matches.
        if (names.substr(0, end) == branch) return true;
        if (end == std::string_view::npos) return false;
        names.remove_prefix(end + 3);
    }
}

bool joinsNames(const std::string& panel) {
    for (std::string_view separator : separators)
        if (panel.find(separator) != std::string::npos) return true;
    return false;
}

std::string joinedFor(const std::string& panel, FilterKind kind) {
    // Both other separators are rewritten, so gathered names and OR-joined names alike become
    // AND-joined.
    if (kind == FilterKind::And) return replaceAll(replaceAll(panel, " . ", " & "), " | ", " & ");
    if (kind == FilterKind::Or) return replaceAll(replaceAll(panel, " . ", " | "), " & ", " | ");
    return panel;
}

} // namespace kivo::filter_panel
