#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// ---- record links

// "KIVO://" + prefix + the catalogue's last path component + "\#" + key. The prefix tells where the
// link was made: "" dropped on the attachment grid, "KDB " pasted, "KDB#" a record dropped on a leaf.
std::string recordLinkText(std::string_view prefix, const std::string& catalogueName, std::int32_t key);
// The record key of a record link's file name ("#12" -> 12); nothing when it is not a number.
std::optional<std::int32_t> recordKeyOfLinkName(std::string_view fileName);

// ---- clipboard texts

// Lower-cased, begins with "http" and has "://" right after "http" or "https".
bool isPastedWebAddress(std::string_view text);

struct NotesLink {
    bool found = false;
    std::string link = "NOTES://";
    std::string note = "NOTES DOCUMENT";
};
// Reads a Notes document or view link from its clipboard text (<REPLICA ...>, <NOTE ...>, <VIEW ...>,
// <HINT>server</HINT>, <REM>remark</REM>).
NotesLink readNotesLink(std::string_view clipboardText);

// An Outlook entry ID: only the characters 0-9 and A-F.
bool isOutlookEntryId(std::string_view fileName);

// A file name made from outside text (a mail subject): control characters and '"*/:<>?|\' removed, a
// leading dot replaced, so the name stays inside the folder it is written to; never empty.
std::string safeFileName(std::string_view text, std::string_view fallback);

} // namespace kivo
