#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::mail_lines {

// One line of a folder listing: "number|date time|sender|recipients|subject|attachment count|aux".
struct MailEntry {
    std::int32_t id = 0;
    std::string date; // as the plug-in gives it: "YYYY-MM-DD" or "DD.MM.YYYY"
    std::string time;
    std::string from;
    std::string to;
    std::string subject;
    std::optional<int> attachmentCount; // empty when unreadable
    std::string aux;                    // empty when not given
};

// Fields 1–4 are the non-empty fields from the left and 6–7 those from the right; the subject is all that
// lies between, so a subject holding the separator never shifts the other fields. Nothing when the line
// holds no mail number.
std::optional<MailEntry> parseMailEntry(std::string_view line);

// An address book line "first name|name|company|address", taken by position among the non-empty fields.
struct Address {
    std::string preName;
    std::string name;
    std::string company;
    std::string email;
};
Address parseAddress(std::string_view line);

// The name an attachment is saved under: its base name only, without separators or control characters;
// "attachment" when nothing is left. Never "." or "..".
std::string safeAttachmentName(std::string_view name);

// A date of either form, as "YYYY-MM-DD" for sorting; the text itself when it is neither.
std::string sortableDate(std::string_view date);

} // namespace kivo::mail_lines
