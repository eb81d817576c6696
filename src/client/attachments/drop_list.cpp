/*
 * Turns what one drop brought into DropEntry rows and reads the heads of dropped mails.
 * buildDropList uses only the first kind present, in the order files, web address, mails. A file's
 * note comes from DocSummary, and a mail's subject and date from readMailHeads. text() gives the
 * tab-separated form of a row.
 */
#include "client/attachments/drop_list.h"

#include "client/attachments/doc_summary.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kivo {
namespace {

std::string fileNote(const std::string& path) {
    std::error_code ec;
    // A directory never yields a valid summary, since only regular files are opened, so its note
    // is "ORDNER"; a failing check counts as not a folder.
    const std::string fallback = std::filesystem::is_directory(path, ec) ? "ORDNER" : "no Doc Info";
    return DocSummary::read(path).note(fallback);
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    // A string of whitespace only gives an empty result.
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

bool headIs(std::string_view line, std::string_view name) {
    // The name must be followed directly by a colon and is compared ignoring case: "SUBJECT:"
    // matches, "Subject :" and "Subjects:" do not.
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

} // namespace

std::string DropEntry::text() const {
    std::string out = std::to_string(type) + "\t" + target + "\t" + note;
    // Only mails carry the fourth, date column.
    if (type == 3) out += "\t" + date;
    return out;
}

std::vector<DropEntry> buildDropList(const DropData& drop) {
    std::vector<DropEntry> entries;
    // Files win over a web address, and both over mails; textLines never produce entries.
    if (!drop.files.empty()) {
        for (const std::string& path : drop.files)
            entries.push_back({1, path, fileNote(path), {}, {}});
    } else if (!drop.webAddress.empty()) {
        entries.push_back({2, drop.webAddress, {}, {}, {}});
    } else {
        for (const std::string& mail : drop.mails) {
            const MailHeads heads = readMailHeads(mail);
            entries.push_back({3, heads.subject, "OUTL.Mail: " + heads.subject, heads.date, mail});
        }
    }
    return entries;
}

MailHeads readMailHeads(std::string_view mail) {
    MailHeads heads;
    std::string* last = nullptr;
    std::size_t at = 0;
    while (at < mail.size()) {
        std::size_t end = mail.find('\n', at);
        if (end == std::string_view::npos) end = mail.size();
        std::string_view line = mail.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first empty line ends the heads; nothing after it is read.
        if (line.empty()) break; // the body begins
        // A line starting with a space or tab continues the head read just before it: "Subject: A"
        // then " B" gives "A B". Continuations of heads not looked for are skipped, since last is
        // then null.
        if ((line.front() == ' ' || line.front() == '\t') && last) {
            *last += " " + trimmed(line);
            continue;
        }
        last = nullptr;
        for (auto [name, field] : {std::pair{"From", &heads.from}, std::pair{"Subject", &heads.subject},
                                   std::pair{"Date", &heads.date}})
            if (headIs(line, name) && field->empty()) {
                *field = trimmed(line.substr(std::string_view(name).size() + 1));
                last = field;
            }
    }
    return heads;
}

} // namespace kivo
