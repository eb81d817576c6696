#pragma once

#include "client/attachments/file_probe.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class SettingsStore;

// Finds an attachment's file on this machine: stored folders are rewritten by a user-kept table of rules
// (original folder prefix -> replacement folder), then the substitute folder is tried, then (when switched
// on) the stored UNC name. One instance serves the whole run; the mapping dialog edits a copy.
//
// The table is a list of 3*N entries for N rows of 3 columns, stored column after column: entries
// 0..N-1 are the original folders, N..2N-1 the replacements, 2N..3N-1 the option texts. Row 0 is a header.
class KivoMapper {
public:
    // Codes of resolveLocation; they are the attachment indicator codes.
    enum Code { LinkKind = 0, NotFound = 1, AtStoredFolder = 2, Mapped = 3, InSubstitute = 4, ByUncName = 5 };
    struct Location {
        int code = NotFound;
        std::string folder; // where the file was looked for last, with a trailing separator
    };

    static constexpr std::string_view optionMapBeforeSearch = "map before search";
    static constexpr std::string_view optionTruncSubdirectories = "trunc subdirectories";

    // Without a probe the mapper tests the real disk.
    explicit KivoMapper(std::shared_ptr<FileProbe> probe = nullptr);

    static std::vector<std::string> defaultTable();
    static bool isValid(const std::vector<std::string>& table);
    bool isValid() const { return isValid(table_); }
    const std::vector<std::string>& table() const { return table_; }
    void assign(std::vector<std::string> table) { table_ = std::move(table); }
    int rowCount() const { return static_cast<int>(table_.size() / 3); }
    // Cell (row, column) of the table; empty outside it.
    std::string cell(int row, int column) const;

    // Entries separated by commas; an entry with blanks, commas or double quotes is quoted, inner double
    // quotes doubled.
    std::string commaText() const;
    static std::vector<std::string> fromCommaText(std::string_view text);

    // Section "Mapper", value "Mapping"; a missing or invalid stored table gives the default one.
    // The UNC search flag is read from section "Config", value "SearchUNC" (above 0 = on) and never written.
    void loadFromSettings(const SettingsStore& settings);
    void saveToSettings(SettingsStore& settings) const;

    // Mapping files ("*.IMT"): one entry per line, CR LF, in list order. Reading refuses a file that is no
    // valid table (too big, control characters, an entry count that is not a multiple of three).
    // Both throw std::runtime_error when the file cannot be read or written.
    static std::vector<std::string> readMappingFile(const std::string& path);
    static constexpr std::size_t maxMappingFileBytes = 1 << 20;
    static void writeMappingFile(const std::string& path, const std::vector<std::string>& table);

    bool uncSearch() const { return uncSearch_; }
    void setUncSearch(bool on) { uncSearch_ = on; }
    // The substitute ("alternate") folder, kept by the main window.
    const std::string& substituteFolder() const { return substituteFolder_; }
    void setSubstituteFolder(std::string folder) { substituteFolder_ = std::move(folder); }

    // Applies the rules to a folder that ends with a separator; without `force` only "map before search"
    // rules apply. The shortest matching prefix whose rule applies wins.
    std::string mapFolder(bool force, const std::string& folder) const;
    Location resolveLocation(const std::string& fullPath, const std::string& uncName) const;
    int resolveLocationOf(const std::string& folder, const std::string& fileName,
                          const std::string& uncName) const;
    // Where the file is: empty when not found, the path itself when at its folder, the mapped or
    // substitute place otherwise, and the link's folder for links.
    std::string resolvedPath(const std::string& fullPath) const;

    FileProbe& probe() const { return *probe_; }

private:
    // A location with the file part as spelled on disk, when the file was found only by ignoring case.
    struct Search {
        Location location;
        std::optional<std::string> fileOnDisk;
    };
    Search search(const std::string& fullPath, const std::string& uncName) const;
    bool foundByUncName(const std::string& uncName, const std::string& name) const;

    std::vector<std::string> table_;
    bool uncSearch_ = false;
    std::string substituteFolder_;
    std::shared_ptr<FileProbe> probe_;
};

} // namespace kivo
