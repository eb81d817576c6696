/*
 * Builds one pipe-separated listing line for a mail. field() turns the mail's texts into
 * single-line fields: control characters become blanks, bars become slashes where the reader
 * splits on them, and blanks are trimmed.
 */
#include "list_line.h"

namespace kivo::maildir {
namespace {

std::string field(const std::string& text, bool keepBar) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            out += ' ';
        else if (c == '|' && !keepBar)
            out += '/';
        else
            out += c;
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return "???";
    // Trims blanks at both ends; the find above has shown that at least one other character is
    // present.
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

} // namespace

std::string localDateTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char buffer[32];
    // strftime returns 0 when the text does not fit the buffer; a fixed date is returned then.
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local) == 0) return "1970-01-01 00:00:00";
    return buffer;
}

std::string listLine(const ListEntry& entry) {
    return std::to_string(entry.number) + "|" + localDateTime(entry.time) + "|" + field(entry.sender, false) +
           "|" + field(entry.recipients, false) + "|" + field(entry.subject, true) + "|" +
           std::to_string(entry.attachments) + "|" + entry.aux;
}

} // namespace kivo::maildir
