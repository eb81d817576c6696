/*
 * Builds and reads the short text forms that attachments are stored or pasted as: record links,
 * web addresses, Notes links taken from clipboard text, Outlook entry IDs, and file names made
 * from outside text. Each public function stands alone and keeps no state. readNotesLink is built
 * on three helpers. idPart and universalIdAfter cut pieces at fixed offsets after a tag, and
 * between takes the text inside a pair of tags.
 */
#include "client/attachments/link_forms.h"

#include "client/attachments/attachment_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kivo {
namespace {

// `count` characters that begin `offset` after `at`, with their first ':' taken out.
std::string idPart(std::string_view text, std::size_t at, std::size_t offset, std::size_t count) {
    // A start past the end of the text gives an empty string. Otherwise substr clips `count` at
    // the end, so a short text gives a shorter part.
    if (at + offset >= text.size()) return {};
    std::string part(text.substr(at + offset, count));
    // Only the first colon is removed, so 17 characters that hold one colon give 16.
    if (const std::size_t colon = part.find(':'); colon != std::string::npos) part.erase(colon, 1);
    return part;
}

// The 32-character universal ID after "NOTE" or "VIEW": two halves of 16 characters.
std::string universalIdAfter(std::string_view text, std::string_view tag) {
    const std::size_t at = text.find(tag);
    // A missing tag gives "_" in place of the ID, so the link keeps its dot-separated shape.
    if (at == std::string_view::npos) return "_";
    // The two halves start 7 and 27 characters after the first letter of the tag.
    return idPart(text, at, 7, 17) + idPart(text, at, 27, 17);
}

std::string between(std::string_view text, std::string_view open, std::string_view close) {
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) return {};
    const std::size_t from = start + open.size();
    // Without the closing tag the rest of the text is taken. Without the opening tag the result is
    // empty.
    const std::size_t end = text.find(close, from);
    return std::string(
        text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

} // namespace

std::string recordLinkText(std::string_view prefix, const std::string& catalogueName, std::int32_t key) {
    // The literal "\\#" writes a single backslash before the '#'.
    return "KIVO://" + std::string(prefix) + lastPathComponent(catalogueName) + "\\#" + std::to_string(key);
}

std::optional<std::int32_t> recordKeyOfLinkName(std::string_view fileName) {
    if (fileName.size() < 2) return std::nullopt;
    std::int32_t key = 0;
    // Parsing starts after the first character, whatever that character is. "#12" gives 12, while
    // "#12a" and "#" give nothing because from_chars must use up the rest of the name.
    const char* begin = fileName.data() + 1;
    const char* end = fileName.data() + fileName.size();
    const auto [ptr, ec] = std::from_chars(begin, end, key);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return key;
}

bool isPastedWebAddress(std::string_view text) {
    const std::string t = lowerAscii(text);
    return t.rfind("http", 0) == 0 && (t.find("://") == 4 || t.find("://") == 5);
}

NotesLink readNotesLink(std::string_view text) {
    NotesLink link;
    const std::size_t replica = text.find("REPLICA");
    // Without REPLICA, `found` stays false and the default link and note are kept.
    if (replica == std::string_view::npos) return link;
    link.found = true;
    std::string server = between(text, "<HINT>", "</HINT>");
    if (server.empty()) server = "local";
    link.link += server + "\\" + idPart(text, replica, 8, 17) + "\\" + universalIdAfter(text, "NOTE") + "." +
                 universalIdAfter(text, "VIEW");
    // The remark replaces the default note only when a <REM> tag is present. An unclosed tag takes
    // the rest of the text.
    if (text.find("<REM>") != std::string_view::npos) link.note = between(text, "<REM>", "</REM>");
    return link;
}

bool isOutlookEntryId(std::string_view fileName) {
    // Lower-case hex letters fail, and an empty name is no entry ID.
    return !fileName.empty() && std::all_of(fileName.begin(), fileName.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

std::string safeFileName(std::string_view text, std::string_view fallback) {
    std::string name;
    for (char c : text) {
        // Bytes below 32 are dropped, while bytes of 128 and above are kept.
        if (static_cast<unsigned char>(c) < 32) continue;
        if (std::string_view("\"*/:<>?|\\").find(c) != std::string_view::npos) continue;
        name += c;
    }
    const auto first = name.find_first_not_of(' ');
    // Blanks are trimmed only after the removals, so " ?x " gives "x".
    name = first == std::string::npos ? std::string()
                                      : name.substr(first, name.find_last_not_of(' ') - first + 1);
    // For example, " .cfg" is trimmed to ".cfg" and then becomes "_cfg".
    if (!name.empty() && name.front() == '.') name.front() = '_';
    return name.empty() ? std::string(fallback) : name;
}

} // namespace kivo
