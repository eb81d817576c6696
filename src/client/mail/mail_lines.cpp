/*
 * Parses the bar-separated text lines a mail plug-in returns into mail entries and address
 * records. It also turns attachment names into base names and dates into a sortable form. fields
 * finds the offsets of every field, and trimmed and number clean single fields. The public parsers
 * then pick fields by their position among the non-empty ones, so blank fields never count.
 */
#include "client/mail/mail_lines.h"

#include <charconv>
#include <vector>

namespace kivo::mail_lines {
namespace {

// A field as offsets into the parsed line, begin inclusive and end exclusive, so a span of several
// fields can later be cut from the line itself.
struct Field {
    std::size_t begin;
    std::size_t end;
};

// Splits at every bar and always returns at least one field: an empty line gives one empty field,
// "a||b" gives three with the middle one empty, and a trailing bar adds an empty last field.
std::vector<Field> fields(std::string_view line) {
    std::vector<Field> result;
    std::size_t begin = 0;
    while (true) {
        const std::size_t bar = line.find('|', begin);
        const std::size_t end = bar == std::string_view::npos ? line.size() : bar;
        result.push_back({begin, end});
        if (bar == std::string_view::npos) break;
        begin = bar + 1;
    }
    return result;
}

// Strips spaces, carriage returns and line feeds from both ends; tabs and other blanks stay.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// After trimming, accepts only text that is wholly a decimal int; empty text, trailing characters,
// a leading plus sign or a value outside int give nothing, as std::from_chars reports them.
std::optional<int> number(std::string_view text) {
    text = trimmed(text);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<MailEntry> parseMailEntry(std::string_view line) {
    const std::vector<Field> all = fields(line);
    auto text = [&](const Field& f) { return line.substr(f.begin, f.end - f.begin); };
    std::vector<std::size_t> nonEmpty;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!trimmed(text(all[i])).empty()) nonEmpty.push_back(i);
    // Number, date, sender, recipients and subject are the least a line must hold.
    if (nonEmpty.size() < 5) return std::nullopt;

    MailEntry entry;
    const auto id = number(text(all[nonEmpty[0]]));
    if (!id) return std::nullopt;
    entry.id = *id;
    const std::string_view dateTime = trimmed(text(all[nonEmpty[1]]));
    // Date and time are split at the first blank; without one the whole text is the date and time
    // stays empty.
    const std::size_t blank = dateTime.find(' ');
    entry.date = std::string(dateTime.substr(0, blank));
    if (blank != std::string_view::npos) entry.time = std::string(trimmed(dateTime.substr(blank + 1)));
    entry.from = std::string(trimmed(text(all[nonEmpty[2]])));
    entry.to = std::string(trimmed(text(all[nonEmpty[3]])));

    // With seven or more fields the last two are the count and the aux; with six the last is the count.
    std::size_t subjectEnd = nonEmpty.size();
    if (nonEmpty.size() >= 7) {
        entry.aux = std::string(trimmed(text(all[nonEmpty.back()])));
        entry.attachmentCount = number(text(all[nonEmpty[nonEmpty.size() - 2]]));
        subjectEnd = nonEmpty.size() - 2;
    } else if (nonEmpty.size() == 6) {
        entry.attachmentCount = number(text(all[nonEmpty.back()]));
        subjectEnd = nonEmpty.size() - 1;
    }
    // The subject runs from the start of the fifth non-empty field to the end of the last one
    // before count and aux, with bars and empty fields included. Example: "7|d t|a|b|x|y|2|z" has
    // eight non-empty fields, so z is the aux, 2 the count and "x|y" the subject.
    const std::size_t first = all[nonEmpty[4]].begin;
    const std::size_t last = all[nonEmpty[subjectEnd - 1]].end;
    entry.subject = std::string(trimmed(line.substr(first, last - first)));
    return entry;
}

Address parseAddress(std::string_view line) {
    std::vector<std::string> parts;
    // Empty fields are dropped before positions are counted, so "a||c|d" fills first name a, name
    // c and company d; fields past the fourth are ignored.
    for (const Field& f : fields(line))
        if (const std::string_view t = trimmed(line.substr(f.begin, f.end - f.begin)); !t.empty())
            parts.emplace_back(t);
    Address address;
    std::string* targets[] = {&address.preName, &address.name, &address.company, &address.email};
    // A plug-in that must not leave a field empty writes "-" for nothing.
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i)
        if (parts[i] != "-") *targets[i] = parts[i];
    return address;
}

std::string safeAttachmentName(std::string_view name) {
    // Only the part after the last slash or backslash is kept. Example: "../x/ report.pdf. " keeps
    // " report.pdf. ", and the trimming below makes it "report.pdf".
    const std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::string result;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == ':') continue;
        result += c;
    }
    while (!result.empty() && (result.back() == ' ' || result.back() == '.'))
        result.pop_back();
    while (!result.empty() && result.front() == ' ')
        result.erase(result.begin());
    if (result.empty() || result == "." || result == "..") return "attachment";
    return result;
}

std::string sortableDate(std::string_view date) {
    // Only the length and the dot positions are checked, not the digits; "DD.MM.YYYY" is reordered
    // to "YYYY-MM-DD", and anything else comes back unchanged.
    if (date.size() == 10 && date[2] == '.' && date[5] == '.')
        return std::string(date.substr(6, 4)) + "-" + std::string(date.substr(3, 2)) + "-" +
               std::string(date.substr(0, 2));
    return std::string(date);
}

} // namespace kivo::mail_lines
