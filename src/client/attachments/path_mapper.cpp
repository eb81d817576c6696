#include "client/attachments/path_mapper.h"

#include "client/app/settings_store.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <tuple>

namespace kivo {
namespace {

constexpr std::string_view mapperSection = "Mapper";
constexpr std::string_view mappingValue = "Mapping";

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// A folder written with backslashes only keeps that kind; anything else gets '/'.
char separatorOf(std::string_view folder) {
    return folder.find('\\') != std::string_view::npos && folder.find('/') == std::string_view::npos ? '\\'
                                                                                                     : '/';
}

std::string withTrailingSeparator(std::string folder) {
    if (!folder.empty() && !isSeparator(folder.back())) folder += separatorOf(folder);
    return folder;
}

std::string withoutTrailingSeparator(std::string folder) {
    if (!folder.empty() && isSeparator(folder.back())) folder.pop_back();
    return folder;
}

std::string withSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool containsNoCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

// Folders of links are never looked up on disk.
bool isLinkFolder(std::string_view folder) {
    static constexpr std::array<std::string_view, 5> kinds = {"http:", "https:", "notes://", "kivo://",
                                                              "outlook://"};
    return std::any_of(kinds.begin(), kinds.end(), [&](auto kind) { return containsNoCase(folder, kind); });
}

// Folder names compare without case, and '/' and '\' count as the same separator.
bool sameFolderName(std::string_view a, std::string_view b) {
    for (;;) {
        const std::size_t endA = std::min(a.find_first_of("/\\"), a.size());
        const std::size_t endB = std::min(b.find_first_of("/\\"), b.size());
        if (!text::equalsNoCase(a.substr(0, endA), b.substr(0, endB))) return false;
        if (endA == a.size() || endB == b.size()) return endA == a.size() && endB == b.size();
        a.remove_prefix(endA + 1);
        b.remove_prefix(endB + 1);
    }
}

// One prefix of a folder that the rule table is searched for: without and with its trailing separator.
struct Prefix {
    std::string bare;
    std::string withSeparator;
};

// The prefixes of a folder ending with a separator, word by word: "c:\data\proj\" gives c:, c:\data,
// c:\data\proj. A leading single separator (an absolute Linux path) stays in the prefixes; the double one of
// a UNC folder is dropped, so "\\srv\share\" gives srv and srv\share. A folder of fewer than two words is one
// prefix.
std::vector<Prefix> prefixesOf(const std::string& folder) {
    const bool unc = folder.size() >= 2 && isSeparator(folder[0]) && isSeparator(folder[1]);
    std::vector<std::size_t> wordEnds;
    std::size_t firstWord = std::string::npos;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (isSeparator(folder[i])) continue;
        if (firstWord == std::string::npos) firstWord = i;
        while (i < folder.size() && !isSeparator(folder[i]))
            ++i;
        wordEnds.push_back(i);
    }
    if (wordEnds.size() < 2) return {{withoutTrailingSeparator(folder), folder}};
    const std::size_t start = unc ? firstWord : 0;
    std::vector<Prefix> prefixes;
    for (const std::size_t end : wordEnds) {
        std::string bare = folder.substr(start, end - start);
        prefixes.push_back({bare, bare + folder[end]});
    }
    return prefixes;
}

// The folder part of a path with its trailing separator, and the file part.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) return {"", path};
    return {path.substr(0, last + 1), path.substr(last + 1)};
}

// A command line keeps only its program: the file part up to and including ".exe" or ".bat".
std::string programPart(const std::string& file) {
    std::size_t cut = std::string::npos;
    for (const std::string_view extension : {".exe", ".bat"}) {
        const auto it = std::search(
            file.begin() + std::min<std::size_t>(1, file.size()), file.end(), extension.begin(),
            extension.end(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        if (it != file.end())
            cut = std::min(cut, static_cast<std::size_t>(it - file.begin()) + extension.size());
    }
    return cut == std::string::npos ? file : file.substr(0, cut);
}

// Where a file found by ignoring case lies on disk: its folder and its file part (a command line keeps
// its parameters); nothing when it was found as spelled.
std::optional<std::pair<std::string, std::string>> spellingOnDisk(const std::string& found,
                                                                  const std::string& folder,
                                                                  const std::string& name,
                                                                  const std::string& filePart) {
    if (found.empty() || found == toLocalSeparators(folder + name)) return std::nullopt;
    if (name.empty()) return std::pair{withTrailingSeparator(found), filePart};
    auto [foundFolder, foundName] = splitPath(found);
    return std::pair{foundFolder, foundName + filePart.substr(name.size())};
}

bool isBlankByte(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

bool needsQuotes(std::string_view entry) {
    return std::any_of(entry.begin(), entry.end(),
                       [](char c) { return isBlankByte(c) || c == ',' || c == '"'; });
}

std::string quoted(std::string_view entry) {
    std::string out = "\"";
    for (const char c : entry) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + '"';
}

// A quoted entry starting at `pos` (on its opening quote); a missing closing quote takes the rest.
std::string readQuoted(std::string_view text, std::size_t& pos) {
    std::string entry;
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == '"') {
            if (pos + 1 < text.size() && text[pos + 1] == '"') {
                entry += '"';
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        entry += text[pos++];
    }
    return entry;
}

void skipBlanks(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && isBlankByte(text[pos]))
        ++pos;
}

} // namespace

KivoMapper::KivoMapper(std::shared_ptr<FileProbe> probe)
    : table_(defaultTable()), probe_(probe ? std::move(probe) : std::make_shared<DiskProbe>()) {}

std::vector<std::string> KivoMapper::defaultTable() {
    return fromCommaText(R"(" - original path"," = map path to"," : options")");
}

bool KivoMapper::isValid(const std::vector<std::string>& table) {
    return table.size() > 2 && table.size() % 3 == 0;
}

std::string KivoMapper::cell(int row, int column) const {
    const int rows = rowCount();
    if (row < 0 || row >= rows || column < 0 || column > 2) return {};
    return table_[static_cast<std::size_t>(column * rows + row)];
}

std::string KivoMapper::commaText() const {
    std::string text;
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (i > 0) text += ',';
        text += needsQuotes(table_[i]) ? quoted(table_[i]) : table_[i];
    }
    return text;
}

// Outside quotes, blanks end an entry as commas do; blanks around the commas are skipped.
std::vector<std::string> KivoMapper::fromCommaText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> entries;
    std::size_t pos = 0;
    skipBlanks(text, pos);
    while (pos < text.size()) {
        if (text[pos] == '"') {
            entries.push_back(readQuoted(text, pos));
        } else {
            const std::size_t start = pos;
            while (pos < text.size() && !isBlankByte(text[pos]) && text[pos] != ',')
                ++pos;
            entries.emplace_back(text.substr(start, pos - start));
        }
        skipBlanks(text, pos);
        if (pos < text.size() && text[pos] == ',') {
            if (pos + 1 == text.size()) entries.emplace_back();
            ++pos;
            skipBlanks(text, pos);
        }
    }
    return entries;
}

void KivoMapper::loadFromSettings(const SettingsStore& settings) {
    auto table = fromCommaText(settings.readText(mapperSection, mappingValue, ""));
    table_ = isValid(table) ? std::move(table) : defaultTable();
    uncSearch_ = settings.readNumber("Config", "SearchUNC", 0) > 0;
}

void KivoMapper::saveToSettings(SettingsStore& settings) const {
    settings.writeText(mapperSection, mappingValue, commaText());
}

std::vector<std::string> KivoMapper::readMappingFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the mapping file " + path);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("Cannot read the mapping file " + path);
    // Lines end with CR LF, LF or CR; the end of the last line needs none.
    std::vector<std::string> entries;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t end = std::min(content.find_first_of("\r\n", pos), content.size());
        entries.push_back(content.substr(pos, end - pos));
        pos = end;
        if (pos < content.size() && content[pos] == '\r') ++pos;
        if (pos < content.size() && content[pos] == '\n') ++pos;
    }
    // Rules from a file steer where files are looked for and opened: a file that is no mapping table is
    // refused as a whole rather than taken in part.
    const bool printable = std::all_of(content.begin(), content.end(), [](char c) {
        return c == '\r' || c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 32;
    });
    if (content.size() > maxMappingFileBytes || !printable || !isValid(entries))
        throw std::runtime_error("Not a mapping table: " + path);
    return entries;
}

void KivoMapper::writeMappingFile(const std::string& path, const std::vector<std::string>& table) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& entry : table)
        out << entry << "\r\n";
    out.close();
    if (!out) throw std::runtime_error("Cannot write the mapping file " + path);
}

std::string KivoMapper::mapFolder(bool force, const std::string& folder) const {
    if (table_.size() <= 3 || folder.empty()) return folder;
    const std::size_t rows = table_.size() / 3;
    const auto originalRow = [&](const std::string& prefix) -> std::size_t {
        if (prefix.empty()) return rows;
        for (std::size_t row = 0; row < rows; ++row)
            if (sameFolderName(table_[row], prefix)) return row;
        return rows;
    };
    const std::string terminated = withTrailingSeparator(folder);
    for (const auto& prefix : prefixesOf(terminated)) {
        std::size_t row = originalRow(prefix.bare);
        if (row == rows) row = originalRow(prefix.withSeparator);
        if (row == rows) continue;
        const std::string& options = table_[2 * rows + row];
        if (!force && options.find(optionMapBeforeSearch) == std::string::npos) continue;
        const std::string replacement = withTrailingSeparator(table_[rows + row]);
        if (options.find(optionTruncSubdirectories) != std::string::npos) return replacement;
        std::string mapped = terminated;
        const std::size_t at = mapped.find(prefix.withSeparator);
        if (at != std::string::npos) mapped.replace(at, prefix.withSeparator.size(), replacement);
        return mapped;
    }
    return folder;
}

KivoMapper::Search KivoMapper::search(const std::string& fullPath, const std::string& uncName) const {
    const auto [stored, filePart] = splitPath(fullPath);
    if (stored.empty() || stored == "\\") return {{AtStoredFolder, ""}, {}};
    if (isLinkFolder(stored)) return {{LinkKind, stored}, {}};
    const std::string name = programPart(filePart);
    std::string folder = mapFolder(false, stored);
    std::string found;
    // A missing folder means a missing file, so one test decides whether all rules are tried.
    bool present = probe_->exists(folder + name, &found);
    if (!present) {
        std::string remapped = mapFolder(true, folder);
        if (remapped != folder) present = probe_->exists(remapped + name, &found);
        folder = std::move(remapped);
    }
    if (!present) {
        folder = withTrailingSeparator(substituteFolder_);
        if (folder.empty() || !probe_->exists(folder + name, &found)) {
            const bool byUnc = uncSearch_ && foundByUncName(uncName, name);
            return {{byUnc ? ByUncName : NotFound, folder}, {}};
        }
    }
    Search result{{Mapped, folder}, {}};
    const auto onDisk = spellingOnDisk(found, folder, name, filePart);
    if (onDisk) std::tie(result.location.folder, result.fileOnDisk) = *onDisk;
    // A spelling fixed on disk is compared without case: the stored folder may be lower-cased.
    const auto same = [&](const std::string& a, const std::string& b) {
        return onDisk ? sameFolderName(a, b) : a == b;
    };
    if (same(result.location.folder, stored)) {
        result.location.code = AtStoredFolder;
    } else if (same(result.location.folder, withTrailingSeparator(substituteFolder_))) {
        result.location.code = InSubstitute;
    }
    return result;
}

bool KivoMapper::foundByUncName(const std::string& uncName, const std::string& name) const {
    if (uncName.empty()) return false;
    const std::string unc = withTrailingSeparator(uncName) + name;
    if (const auto* disk = dynamic_cast<const DiskProbe*>(probe_.get())) {
        const std::string local = disk->mounts().localPathOfUnc(unc);
        return !local.empty() && probe_->exists(local);
    }
    return probe_->exists(withSlashes(unc));
}

KivoMapper::Location KivoMapper::resolveLocation(const std::string& fullPath,
                                                 const std::string& uncName) const {
    return search(fullPath, uncName).location;
}

int KivoMapper::resolveLocationOf(const std::string& folder, const std::string& fileName,
                                  const std::string& uncName) const {
    return resolveLocation(withTrailingSeparator(folder) + fileName, uncName).code;
}

std::string KivoMapper::resolvedPath(const std::string& fullPath) const {
    const Search found = search(fullPath, "");
    const Location& location = found.location;
    switch (location.code) {
    case LinkKind:
        return location.folder;
    case AtStoredFolder:
        return found.fileOnDisk ? location.folder + *found.fileOnDisk : fullPath;
    case Mapped:
    case InSubstitute:
        return location.folder + found.fileOnDisk.value_or(splitPath(fullPath).second);
    default:
        return {};
    }
}

} // namespace kivo
