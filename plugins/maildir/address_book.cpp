/*
 * Turns vCard contacts into pipe-separated address-book lines and gathers contacts from a folder
 * tree. readAddressBookFolder collects .vcf files recursively, sorts their paths and joins the
 * readVCards results in that order; addressBookLines then filters those contacts by a case-folded
 * prefix and writes one line per matching e-mail address.
 */
#include "address_book.h"

#include "common/text.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kivo::maildir {
namespace fs = std::filesystem;
namespace {

// 16 << 20 is 16,777,216 bytes; larger files are skipped without being read.
constexpr std::uintmax_t maxVCardFile = std::uintmax_t{16} << 20;

// Control characters and DEL become spaces and "|" becomes "/", so a value can never split a line
// into more than four fields.
std::string field(std::string_view value) {
    std::string out;
    for (char c : text::trim(value)) {
        const auto u = static_cast<unsigned char>(c);
        out += c == '|' ? '/' : (u < 0x20 || u == 0x7F ? ' ' : c);
    }
    return out.empty() ? "-" : out;
}

bool startsWithFolded(const std::string& value, const std::string& foldedFilter) {
    return text::fold(value).starts_with(foldedFilter);
}

} // namespace

std::vector<std::string> addressBookLines(const std::vector<Contact>& contacts, std::string_view filter) {
    std::string wanted(text::trim(filter));
    // "smi*" and "smi" match the same contacts; a lone "*" becomes empty and matches all.
    if (wanted.ends_with('*')) wanted.pop_back();
    wanted = text::fold(wanted);
    std::vector<std::string> lines;
    for (const Contact& c : contacts) {
        const std::string name = !c.familyName.empty() ? c.familyName
                                 : !c.fullName.empty() ? c.fullName
                                                       : c.organisation;
        // A contact with no e-mail address yields no line even when its name matches.
        for (const std::string& email : c.emails) {
            const bool match = wanted.empty() || startsWithFolded(name, wanted) ||
                               startsWithFolded(c.givenName, wanted) ||
                               startsWithFolded(c.fullName, wanted) || startsWithFolded(email, wanted);
            if (match)
                lines.push_back(field(c.givenName) + "|" + field(name) + "|" + field(c.organisation) + "|" +
                                field(email));
        }
    }
    return lines;
}

std::vector<Contact> readAddressBookFolder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // An error stops the walk quietly, and the files found up to that point are still read.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // A separate error code lets a failed check on one entry skip only that entry.
        std::error_code fileError;
        if (extension == ".vcf" && it->is_regular_file(fileError) && it->file_size(fileError) <= maxVCardFile)
            files.push_back(it->path());
    }
    // Sorting fixes the contact order independently of the order the directory walk returns.
    std::sort(files.begin(), files.end());
    std::vector<Contact> contacts;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Contact> read = readVCards(bytes);
        std::move(read.begin(), read.end(), std::back_inserter(contacts));
    }
    return contacts;
}

} // namespace kivo::maildir
