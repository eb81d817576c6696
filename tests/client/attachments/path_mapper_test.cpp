/*
 * Tests KivoMapper, which rewrites stored attachment folders through a three-column rule table:
 * original prefix, target and options. It looks for files at their stored place, their mapped
 * place, a substitute folder or under a UNC name, asking a FileProbe whether each path exists.
 * DiskProbe tests run against a real tree made by TempTree. Most rule and search tests use
 * FakeProbe, a map from path to kind, so answers such as Unknown can be set exactly. The table is
 * stored column after column under a header row, built from rows by tableOf, and saved as comma
 * text in settings or as CRLF lines in mapping files.
 */
#include "client/app/settings_store.h"
#include "client/attachments/path_mapper.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <unistd.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// A real folder tree below the temp folder, removed after each test.
class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps separate test processes apart and the counter keeps fixtures within
        // one process apart, so no two tests share a tree.
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path() /
                ("kivo-mapper-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(root_);
    }
    void TearDown() override {
        // The error_code overload keeps cleanup from throwing.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The full path of a name below the root ("machineA/data/a.doc").
    std::string at(const std::string& relative) const { return (root_ / relative).string(); }
    // Folders end in '/' because the mapper reports folders in that form.
    std::string folderAt(const std::string& relative) const { return at(relative) + "/"; }
    // Missing parents are created first, so a file can be made at any depth in one call.
    void makeFile(const std::string& relative) const {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    void makeFolder(const std::string& relative) const { fs::create_directories(root_ / relative); }

    fs::path root_;
};

// A file system of listed paths; a listed folder holds nothing but what is listed below it.
class FakeProbe : public FileProbe {
public:
    // Entries are keyed as given, so they must be added with '/' separators to match the converted
    // lookup.
    void add(const std::string& path, PathKind kind) { paths_[path] = kind; }
    // Backslashes are turned into '/' before lookup, so 'c:\docs' is probed as 'c:/docs'. Unlisted
    // paths are Missing, and found is written only when the kind is not Unknown.
    PathKind probe(const std::string& path, std::string* found) override {
        const std::string local = toLocalSeparators(path);
        const auto it = paths_.find(local);
        if (it == paths_.end()) return PathKind::Missing;
        if (found != nullptr && it->second != PathKind::Unknown) *found = local;
        return it->second;
    }

private:
    std::map<std::string, PathKind> paths_;
};

// Puts the header row first and flattens row-wise rules into column-major cells: one rule {a, b,
// c} gives header0, a, header1, b, header2, c.
std::vector<std::string> tableOf(const std::vector<std::array<std::string, 3>>& rules) {
    std::vector<std::array<std::string, 3>> rows = {{" - original path", " = map path to", " : options"}};
    rows.insert(rows.end(), rules.begin(), rules.end());
    std::vector<std::string> table;
    for (int column = 0; column < 3; ++column)
        for (const auto& row : rows)
            table.push_back(row[static_cast<std::size_t>(column)]);
    return table;
}

// ---------------------------------------------------------------------------------------------------
// Existence tests on the real disk

using FileProbeOnDisk = TempTree;

// Folder components match regardless of case and either separator, but the file name must match
// exactly, so 'data/report.doc' is Missing. A trailing separator is kept in the found path, and
// paths with a scheme are Missing.
TEST_F(FileProbeOnDisk, FindsPathsAsSpelledOrIgnoringCase) {
    makeFile("Data/Report.DOC");
    const std::string real = at("Data/Report.DOC");
    const struct {
        std::string path;
        PathKind kind;
        std::string found;
    } cases[] = {
        {real, PathKind::File, real},
        {at("data/Report.DOC"), PathKind::File, real},
        {at("DATA\\Report.DOC"), PathKind::File, real},
        {at("data/report.doc"), PathKind::Missing, "-"}, // file names keep their case
        {at("Data"), PathKind::Directory, at("Data")},
        {at("data/"), PathKind::Directory, folderAt("Data")},
        {at("data/missing.doc"), PathKind::Missing, "-"},
        {at("nothing/report.doc"), PathKind::Missing, "-"},
        {"http://" + real, PathKind::Missing, "-"},
        {"https:" + real, PathKind::Missing, "-"},
    };
    DiskProbe probe;
    for (const auto& c : cases) {
        std::string found = "-";
        EXPECT_EQ(probe.probe(c.path, &found), c.kind) << c.path;
        EXPECT_EQ(found, c.found) << c.path;
    }
}

// Listings of folders unchanged for a while are kept; a change to the folder must still be seen.
TEST_F(FileProbeOnDisk, SeesChangesToFoldersListedBefore) {
    makeFile("Old/Kept.doc");
    makeFile("Old/Gone.doc");
    // Dating the folder an hour back makes it old enough for its listing to be kept.
    fs::last_write_time(at("Old"), fs::file_time_type::clock::now() - std::chrono::hours(1));
    DiskProbe probe;
    std::string found;
    EXPECT_TRUE(probe.exists(at("old/Kept.doc"), &found));
    EXPECT_EQ(found, at("Old/Kept.doc"));
    EXPECT_TRUE(probe.exists(at("old/Gone.doc")));

    makeFile("Old/New.doc");
    fs::remove(at("Old/Gone.doc"));
    // The changes give the folder a new modification time, unlike the one seen when the listing
    // was kept, so it must be listed again: New.doc is then found and Gone.doc is not.
    fs::last_write_time(at("Old"), fs::file_time_type::clock::now() - std::chrono::minutes(30));
    EXPECT_TRUE(probe.exists(at("old/New.doc"), &found));
    EXPECT_EQ(found, at("Old/New.doc"));
    EXPECT_FALSE(probe.exists(at("old/Gone.doc")));
    EXPECT_TRUE(probe.exists(at("OLD/Kept.doc")));
}

TEST_F(FileProbeOnDisk, TestsNetworkPathsOnAWorkerThread) {
    makeFile("share/Sub/a.doc");
    // The mount table declares the folder a cifs share, so probes below it take the network route
    // with a 5000 ms limit. Results must match a local probe, folder case included.
    DiskProbe probe(std::chrono::milliseconds(5000), MountTable({{at("share"), "cifs", "//srv/share"}}));
    ASSERT_TRUE(probe.mounts().isNetworkPath(at("share/Sub/a.doc")));
    std::string found;
    EXPECT_EQ(probe.probe(at("share/sub/a.doc"), &found), PathKind::File);
    EXPECT_EQ(found, at("share/Sub/a.doc"));
    EXPECT_EQ(probe.probe(at("share/Sub"), nullptr), PathKind::Directory);
    EXPECT_EQ(probe.probe(at("share/b.doc"), nullptr), PathKind::Missing);
}

// Only plain paths have '\' turned into '/'; paths with a scheme keep theirs, because they belong
// to the link.
TEST(FileProbe, LocalSeparatorsLeaveLinksAlone) {
    const struct {
        std::string path;
        std::string local;
    } cases[] = {
        {"\\data\\proj\\a.doc", "/data/proj/a.doc"},
        {"c:\\data\\a.doc", "c:/data/a.doc"},
        {"/data/x\\y", "/data/x/y"},
        {"https://host/a\\b", "https://host/a\\b"},
        {"outlook://personal folders\\Inbox", "outlook://personal folders\\Inbox"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toLocalSeparators(c.path), c.local) << c.path;
}

// ---------------------------------------------------------------------------------------------------
// The rule table

TEST(PathMapperTable, DefaultTableIsTheHeaderRow) {
    // A new mapper holds only the header row, and every header cell is quoted in the comma text
    // because each contains blanks.
    const KivoMapper mapper(std::make_shared<FakeProbe>());
    const std::vector<std::string> header = {" - original path", " = map path to", " : options"};
    EXPECT_EQ(KivoMapper::defaultTable(), header);
    EXPECT_EQ(mapper.table(), header);
    EXPECT_EQ(mapper.commaText(), R"(" - original path"," = map path to"," : options")");
    EXPECT_FALSE(mapper.uncSearch());
}

// A table is valid only when it is not empty and its cell count is a multiple of three, because
// each row spreads over three columns.
TEST(PathMapperTable, ValidTablesHoldWholeRowsOfThree) {
    const struct {
        std::size_t size;
        bool valid;
    } cases[] = {{0, false}, {2, false}, {3, true}, {4, false}, {5, false}, {6, true}, {9, true}};
    for (const auto& c : cases)
        EXPECT_EQ(KivoMapper::isValid(std::vector<std::string>(c.size)), c.valid) << c.size;
}

// One rule and the header make two rows, so cell(1, 1) is the fourth stored entry, '/b'. Rows or
// columns out of range read as empty text.
TEST(PathMapperTable, CellsAreStoredColumnAfterColumn) {
    KivoMapper mapper(std::make_shared<FakeProbe>());
    mapper.assign(tableOf({{"/a", "/b", "map before search"}}));
    EXPECT_EQ(mapper.rowCount(), 2);
    EXPECT_EQ(mapper.cell(1, 0), "/a");
    EXPECT_EQ(mapper.cell(1, 1), "/b");
    EXPECT_EQ(mapper.cell(1, 2), "map before search");
    EXPECT_EQ(mapper.cell(0, 1), " = map path to");
    EXPECT_EQ(mapper.cell(2, 0), "");
    EXPECT_EQ(mapper.cell(1, 3), "");
}

// Entries with blanks, commas or quotes are put in quotes with inner quotes doubled. Empty entries
// stay empty between commas, and reading the text back gives the same nine cells.
TEST(PathMapperTable, CommaTextQuotesWhatNeedsItAndReadsItBack) {
    KivoMapper mapper(std::make_shared<FakeProbe>());
    const std::vector<std::string> table = {
        "c:\\data", "with blank",     "a,b", "say \"hi\"",
        "",         "\\\\srv\\share", "",    "map before search; trunc subdirectories",
        "x"};
    mapper.assign(table);
    const std::string text = mapper.commaText();
    EXPECT_EQ(text, "c:\\data,\"with blank\",\"a,b\",\"say \"\"hi\"\"\",,\\\\srv\\share,,"
                    "\"map before search; trunc subdirectories\",x");
    EXPECT_EQ(KivoMapper::fromCommaText(text), table);
}

// Entries end at commas and at blanks outside quotes, a trailing comma adds an empty entry, and an
// unclosed quote runs to the end of the text.
TEST(PathMapperTable, ReadsHandWrittenCommaText) {
    const struct {
        std::string_view text;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a, b ,c", {"a", "b", "c"}},
        {"a b", {"a", "b"}}, // blanks outside quotes end an entry too
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {R"("x ""y"" z",w)", {R"(x "y" z)", "w"}},
        {R"("open)", {"open"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KivoMapper::fromCommaText(c.text), c.entries) << c.text;
}

class PathMapperSettings : public TempTree {};

// The table goes to Mapper/Mapping as comma text, and the UNC flag comes from Config/SearchUNC.
// The inner scope syncs and closes the writing store before a second store reads the file, and the
// value with a comma and a blank comes back whole.
TEST_F(PathMapperSettings, StoredTableAndUncFlagAreRead) {
    const std::string ini = at("kivo.ini");
    KivoMapper saved(std::make_shared<FakeProbe>());
    saved.assign(tableOf({{"/mnt/old data", "/srv/new, data", "map before search"}}));
    {
        SettingsStore store(ini);
        saved.saveToSettings(store);
        store.writeNumber("Config", "SearchUNC", 1);
        store.sync();
    }
    const SettingsStore store(ini);
    KivoMapper loaded(std::make_shared<FakeProbe>());
    loaded.loadFromSettings(store);
    EXPECT_EQ(loaded.table(), saved.table());
    EXPECT_TRUE(loaded.uncSearch());
    EXPECT_EQ(store.readText("Mapper", "Mapping", ""), saved.commaText());
}

// A stored table that is missing or not a whole number of rows resets the mapper to the header
// row, and SearchUNC values such as 0, -1 or x turn the search off. The mapper is first given a
// rule and the flag, so a load that left them alone would fail.
TEST_F(PathMapperSettings, MissingOrInvalidStoredTableGivesTheDefault) {
    const struct {
        const char* mapping; // nullptr: nothing stored
        const char* searchUnc;
    } cases[] = {{nullptr, nullptr}, {"a,b", "0"}, {"a,b,c,d", "-1"}, {"", "x"}};
    for (const auto& c : cases) {
        const std::string ini = at("kivo.ini");
        fs::remove(ini);
        {
            SettingsStore store(ini);
            if (c.mapping != nullptr) store.writeText("Mapper", "Mapping", c.mapping);
            if (c.searchUnc != nullptr) store.writeText("Config", "SearchUNC", c.searchUnc);
            store.sync();
        }
        KivoMapper mapper(std::make_shared<FakeProbe>());
        mapper.assign(tableOf({{"/a", "/b", ""}}));
        mapper.setUncSearch(true);
        mapper.loadFromSettings(SettingsStore(ini));
        EXPECT_EQ(mapper.table(), KivoMapper::defaultTable()) << (c.mapping ? c.mapping : "(none)");
        EXPECT_FALSE(mapper.uncSearch());
    }
}

class PathMapperFile : public TempTree {};

// Cells are written column after column, one per line, each ended by CRLF; the empty options cell
// of the first rule is an empty line.
TEST_F(PathMapperFile, MappingFilesAreLinesEndedByCrLf) {
    const auto table = tableOf({{"/a b", "c:\\x", ""}, {"/c", "/d", "trunc subdirectories"}});
    const std::string file = at("table.IMT");
    KivoMapper::writeMappingFile(file, table);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, " - original path\r\n/a b\r\n/c\r\n = map path to\r\nc:\\x\r\n/d\r\n : options\r\n\r\n"
                     "trunc subdirectories\r\n");
    EXPECT_EQ(KivoMapper::readMappingFile(file), table);
}

TEST_F(PathMapperFile, LineEndsOfAnyKindAreReadAndFilesThatAreNoTableAreRefused) {
    const std::string file = at("hand.IMT");
    // Lines may end in LF, CRLF or a lone CR, so 'h3\n\r\n' gives 'h3' and then one empty entry,
    // six in all.
    std::ofstream(file, std::ios::binary) << "h1\nr1\r\nh2\r\nr2\rh3\n\r\n";
    EXPECT_EQ(KivoMapper::readMappingFile(file),
              (std::vector<std::string>{"h1", "r1", "h2", "r2", "h3", ""}));
    EXPECT_THROW(KivoMapper::readMappingFile(at("missing.IMT")), std::runtime_error);
    // Files are refused if the entry count is not a multiple of three, if they hold only a header,
    // if they contain NUL or other control characters, or if they are larger than
    // maxMappingFileBytes; the NUL and escape cases have six entries, so only their content
    // refuses them.
    const std::string refused[] = {
        "a\nb\r\n\r\nc",                             // four entries: rows would be cut apart
        "a\nb",                                      // no table
        std::string("h\nr\0x\nh\nr\nh\n", 12) + "o", // a NUL inside
        "h\n\x1b[2J\nh\nr\nh\no",                    // control characters
        std::string(KivoMapper::maxMappingFileBytes + 3, 'a'),
    };
    for (const std::string& content : refused) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        EXPECT_THROW(KivoMapper::readMappingFile(file), std::runtime_error) << content.substr(0, 20);
    }
}

// ---------------------------------------------------------------------------------------------------
// Mapping folders

TEST(PathMapperMapFolder, HeaderOnlyTableChangesNothing) {
    // With only the header there are no rules, so every folder, the empty one included, comes back
    // as given.
    const KivoMapper mapper(std::make_shared<FakeProbe>());
    for (const std::string folder : {"/data/proj/", "c:\\data\\", "\\\\srv\\share\\", ""})
        EXPECT_EQ(mapper.mapFolder(true, folder), folder);
}

// A folder's prefixes end at separators and are tried from the shortest up, compared regardless of
// case and separator style. A rule without 'map before search' applies only when force is true,
// and 'trunc subdirectories' drops everything below the prefix. The rest keeps its own separators,
// giving '/srv/share/proj\' in the C:/Data case. UNC folders' prefixes start after the leading
// '\\', so rules that include them never match.
TEST(PathMapperMapFolder, AppliesTheShortestMatchingPrefixWhoseRuleApplies) {
    const struct {
        std::array<std::string, 3> rule;
        bool force;
        std::string folder;
        std::string mapped;
    } cases[] = {
        {{"/data", "/srv/share", ""}, true, "/data/proj/", "/srv/share/proj/"},
        {{"/data", "/srv/share", ""}, false, "/data/proj/", "/data/proj/"},
        {{"/data", "/srv/share", "map before search"}, false, "/data/proj/", "/srv/share/proj/"},
        {{"/DATA/", "/srv/share/", ""}, true, "/data/proj/", "/srv/share/proj/"},
        {{"/data/proj", "/p", "trunc subdirectories"}, true, "/data/proj/a/b/", "/p/"},
        {{"/data", "/srv", ""}, true, "/database/x/", "/database/x/"},
        {{"data", "/srv", ""}, true, "/data/x/", "/data/x/"}, // the leading '/' belongs to the prefix
        {{"/data", "/srv", ""}, true, "/data", "/srv/"},
        {{"c:", "/mnt/c", ""}, true, "c:\\", "/mnt/c/"},
        {{"c:\\data", "\\\\srv\\share", ""}, true, "c:\\data\\proj\\", "\\\\srv\\share\\proj\\"},
        {{"C:/Data", "/srv/share", ""}, true, "c:\\data\\proj\\", "/srv/share/proj\\"},
        // A UNC folder's prefixes have no leading separators: srv\, srv\share, srv\share\x.
        {{"srv\\share", "newsrv\\docs", ""}, true, "\\\\srv\\share\\x\\", "\\\\newsrv\\docs\\x\\"},
        {{"srv", "/mnt/srv", "trunc subdirectories"}, true, "\\\\srv\\share\\x\\", "/mnt/srv/"},
        {{"\\\\srv\\share", "/mnt/share", ""}, true, "\\\\srv\\share\\x\\", "\\\\srv\\share\\x\\"},
        {{"//srv/share", "/mnt/share", ""}, true, "//srv/share/x/", "//srv/share/x/"},
    };
    // A fresh mapper per case keeps rules apart. For example, /data to /srv/share on '/data/proj/'
    // with force matches the prefix '/data/' and appends 'proj/', giving '/srv/share/proj/'.
    for (const auto& c : cases) {
        KivoMapper mapper(std::make_shared<FakeProbe>());
        mapper.assign(tableOf({c.rule}));
        EXPECT_EQ(mapper.mapFolder(c.force, c.folder), c.mapped) << c.rule[0] << " on " << c.folder;
    }
}

// The shorter /data rule is tried first but does not apply without force, so the /data/proj rule
// with 'map before search' gives /proj/x/. With force the shorter rule applies and keeps proj in
// the rest.
TEST(PathMapperMapFolder, ARuleThatDoesNotApplyLetsLongerPrefixesTry) {
    KivoMapper mapper(std::make_shared<FakeProbe>());
    mapper.assign(tableOf({{"/data", "/all", ""}, {"/data/proj", "/proj", "map before search"}}));
    EXPECT_EQ(mapper.mapFolder(false, "/data/proj/x/"), "/proj/x/");
    EXPECT_EQ(mapper.mapFolder(true, "/data/proj/x/"), "/all/proj/x/");
}

// '/data' appears as a target and as an option text, yet matches nothing, because only the first
// column is searched.
TEST(PathMapperMapFolder, OnlyTheOriginalColumnHoldsRules) {
    KivoMapper mapper(std::make_shared<FakeProbe>());
    mapper.assign(tableOf({{"/a", "/data", ""}, {"/b", "/c", "/data"}}));
    EXPECT_EQ(mapper.mapFolder(true, "/data/x/"), "/data/x/");
}

// ---------------------------------------------------------------------------------------------------
// Finding files

class PathMapper : public TempTree {
protected:
    // Each test has an existing substitute folder, where a file not found at its own or mapped
    // place is looked for.
    void SetUp() override {
        TempTree::SetUp();
        mapper_.setSubstituteFolder(at("substitute"));
        makeFolder("substitute");
    }
    // One rule sending machineA/data to machineB/share with the given options; it replaces any
    // earlier table.
    void rule(const std::string& options) {
        mapper_.assign(tableOf({{at("machineA/data"), at("machineB/share"), options}}));
    }

    KivoMapper mapper_;
};

// A file found nowhere still reports the substitute folder, with code NotFound, and resolvedPath
// gives empty text.
TEST_F(PathMapper, HeaderOnlyTableReportsAMissingFileAtTheSubstituteFolder) {
    const auto location = mapper_.resolveLocation(at("docs/a.doc"), "");
    EXPECT_EQ(location.code, KivoMapper::NotFound);
    EXPECT_EQ(location.folder, folderAt("substitute"));
    EXPECT_EQ(mapper_.resolvedPath(at("docs/a.doc")), "");
}

// A bare name, or one behind a single backslash, has no folder to check and counts as found at an
// empty folder.
TEST_F(PathMapper, PathsWithoutFolderCountAsFound) {
    for (const std::string path : {"a.doc", "\\a.doc"}) {
        const auto location = mapper_.resolveLocation(path, "");
        EXPECT_EQ(location.code, KivoMapper::AtStoredFolder) << path;
        EXPECT_EQ(location.folder, "") << path;
    }
}

// Files moved from one machine to another: the rule sends machineA/data to machineB/share.
TEST_F(PathMapper, FindsFilesMovedBetweenMachines) {
    // Without options the stored folder is tried before the mapped one, and a stored folder that
    // lacks the file does not stop the search. 'trunc subdirectories' maps to the share's root
    // only, so proj below it is not searched. 'map before search' skips the stored place, so a
    // file found only there is NotFound.
    const struct {
        std::string options;
        std::vector<std::string> files;
        int code;
        std::string folder;
    } cases[] = {
        {"", {"machineA/data/proj/a.doc"}, KivoMapper::AtStoredFolder, "machineA/data/proj"},
        {"", {"machineB/share/proj/a.doc"}, KivoMapper::Mapped, "machineB/share/proj"},
        {"",
         {"machineA/data/proj/x", "machineB/share/proj/a.doc"},
         KivoMapper::Mapped,
         "machineB/share/proj"},
        {"trunc subdirectories", {"machineB/share/a.doc"}, KivoMapper::Mapped, "machineB/share"},
        {"trunc subdirectories", {"machineB/share/proj/a.doc"}, KivoMapper::NotFound, "substitute"},
        {"map before search",
         {"machineA/data/proj/a.doc", "machineB/share/proj/a.doc"},
         KivoMapper::Mapped,
         "machineB/share/proj"},
        {"map before search", {"machineA/data/proj/a.doc"}, KivoMapper::NotFound, "substitute"},
        {"map before search; trunc subdirectories",
         {"machineA/data/proj/a.doc", "machineB/share/a.doc"},
         KivoMapper::Mapped,
         "machineB/share"},
        {"", {"substitute/a.doc"}, KivoMapper::InSubstitute, "substitute"},
    };
    for (const auto& c : cases) {
        // Rebuilding the tree for each case keeps files from earlier cases from being found.
        TearDown();
        SetUp();
        rule(c.options);
        for (const auto& file : c.files)
            makeFile(file);
        const auto location = mapper_.resolveLocation(at("machineA/data/proj/a.doc"), "");
        EXPECT_EQ(location.code, c.code) << c.options << " " << c.files.back();
        // Even a NotFound result reports the substitute folder.
        EXPECT_EQ(location.folder, folderAt(c.folder)) << c.options << " " << c.files.back();
        // resolveLocationOf takes folder and name apart and returns just the code, which must
        // agree with the joined path's.
        EXPECT_EQ(mapper_.resolveLocationOf(at("machineA/data/proj"), "a.doc", ""), c.code);
    }
}

// A web link resolves to its part up to the last '/'.
TEST_F(PathMapper, ResolvedPathIsWhereTheFileIs) {
    rule("");
    makeFile("machineA/data/here.doc");
    makeFile("machineB/share/proj/moved.doc");
    makeFile("substitute/copy.doc");
    const struct {
        std::string path;
        std::string resolved;
    } cases[] = {
        {at("machineA/data/here.doc"), at("machineA/data/here.doc")},
        {at("machineA/data/proj/moved.doc"), at("machineB/share/proj/moved.doc")},
        {at("elsewhere/copy.doc"), at("substitute/copy.doc")},
        {at("elsewhere/gone.doc"), ""},
        {"https://Example.org/A.html", "https://Example.org/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapper_.resolvedPath(c.path), c.resolved) << c.path;
}

// Only the program before the arguments is looked up, so 'now.bat' among them is not; the
// arguments are carried onto the resolved path, here after run.bat found in the substitute folder.
TEST_F(PathMapper, ACommandLineIsFoundByItsProgram) {
    makeFile("tools/Setup.EXE");
    const std::string commandLine = at("tools/Setup.EXE -quiet now.bat");
    EXPECT_EQ(mapper_.resolveLocation(commandLine, "").code, KivoMapper::AtStoredFolder);
    EXPECT_EQ(mapper_.resolvedPath(commandLine), commandLine);
    makeFile("substitute/run.bat");
    EXPECT_EQ(mapper_.resolvedPath(at("old/run.bat x")), at("substitute/run.bat x"));
}

// Folders stored in lower case resolve to their spelling on disk, at the stored place and after
// mapping; file names must still match.
TEST_F(PathMapper, LowerCasedFoldersAreFoundAsSpelledOnDisk) {
    makeFile("Projects/Q3/Report.DOC");
    makeFile("machineB/share/Sub/Moved.doc");
    rule("");
    const std::string stored = at("projects/q3/Report.DOC");
    const auto location = mapper_.resolveLocation(stored, "");
    EXPECT_EQ(location.code, KivoMapper::AtStoredFolder);
    EXPECT_EQ(location.folder, folderAt("Projects/Q3"));
    EXPECT_EQ(mapper_.resolvedPath(stored), at("Projects/Q3/Report.DOC"));

    const std::string mapped = at("machineA/data/sub/Moved.doc");
    EXPECT_EQ(mapper_.resolveLocation(mapped, "").code, KivoMapper::Mapped);
    EXPECT_EQ(mapper_.resolvedPath(mapped), at("machineB/share/Sub/Moved.doc"));
}

// Scheme links are LinkKind even with rules on their scheme and with a UNC folder given, and their
// folder is everything up to the last separator. The last path shows that a scheme after a drive
// folder still counts as a link.
TEST_F(PathMapper, LinksAreNeverMapped) {
    mapper_.assign(tableOf(
        {{"http:", at("machineB"), "map before search"}, {"outlook:", at("machineB"), "map before search"}}));
    for (const std::string path :
         {"http://host/a.html", "HTTPS://Example.org/A.html", "notes://srv/db/x",
          "outlook://personal folders\\Inbox", "kivo://cat/17", "c:\\x\\Outlook://y"}) {
        const auto location = mapper_.resolveLocation(path, "\\\\srv\\share\\");
        EXPECT_EQ(location.code, KivoMapper::LinkKind) << path;
        EXPECT_EQ(location.folder, path.substr(0, path.find_last_of("/\\") + 1)) << path;
    }
}

// The file exists only at '//srv/share/x/a.doc', which the fake probe reaches once separators
// become '/'. With the UNC search off it is NotFound; with it on it is ByUncName, reported at the
// substitute folder with a trailing '/'. Another name, or no UNC folder at all, finds nothing.
TEST(PathMapperUnc, FileFoundOnlyUnderItsUncNameWhenTheSearchIsOn) {
    auto probe = std::make_shared<FakeProbe>();
    probe->add("//srv/share/x/a.doc", PathKind::File);
    KivoMapper mapper(probe);
    mapper.setSubstituteFolder("/subst");
    const auto off = mapper.resolveLocation("c:\\docs\\a.doc", "\\\\srv\\share\\x");
    EXPECT_EQ(off.code, KivoMapper::NotFound);
    mapper.setUncSearch(true);
    const auto on = mapper.resolveLocation("c:\\docs\\a.doc", "\\\\srv\\share\\x");
    EXPECT_EQ(on.code, KivoMapper::ByUncName);
    EXPECT_EQ(on.folder, "/subst/");
    EXPECT_EQ(mapper.resolveLocationOf("c:\\docs", "b.doc", "\\\\srv\\share\\x\\"), KivoMapper::NotFound);
    EXPECT_EQ(mapper.resolveLocationOf("c:\\docs", "a.doc", ""), KivoMapper::NotFound);
}

// A mountinfo line declares //FileSrv/Office as a cifs share, so '\\filesrv\office' maps to the
// mount regardless of case and Proj\a.doc is looked for below it; another server has no mount.
TEST_F(PathMapper, UncNamesAreFoundThroughTheMountedShare) {
    makeFile("mnt/office/Proj/a.doc");
    const std::string mountinfo = "40 22 0:50 / " + at("mnt/office") + " rw - cifs //FileSrv/Office rw\n";
    auto probe = std::make_shared<DiskProbe>(std::chrono::milliseconds(5000), MountTable::parse(mountinfo));
    KivoMapper mapper(probe);
    mapper.setSubstituteFolder(at("substitute"));
    mapper.setUncSearch(true);
    EXPECT_EQ(mapper.resolveLocationOf("c:\\docs", "a.doc", "\\\\filesrv\\office\\Proj\\"),
              KivoMapper::ByUncName);
    EXPECT_EQ(mapper.resolveLocationOf("c:\\docs", "b.doc", "\\\\filesrv\\office\\Proj\\"),
              KivoMapper::NotFound);
    EXPECT_EQ(mapper.resolveLocationOf("c:\\docs", "a.doc", "\\\\other\\office\\Proj\\"),
              KivoMapper::NotFound);
}

// Unknown answers for folder and file make the stored place count as missing. Once the substitute
// holds the file it is InSubstitute, and when the file itself answers File the stored place is
// used again.
TEST(PathMapperTimeout, AnUnansweredTestCountsAsMissing) {
    auto probe = std::make_shared<FakeProbe>();
    probe->add("/net/share/", PathKind::Unknown);
    probe->add("/net/share/a.doc", PathKind::Unknown);
    KivoMapper mapper(probe);
    mapper.setSubstituteFolder("/subst/");
    EXPECT_EQ(mapper.resolveLocation("/net/share/a.doc", "").code, KivoMapper::NotFound);
    probe->add("/subst/a.doc", PathKind::File);
    EXPECT_EQ(mapper.resolveLocation("/net/share/a.doc", "").code, KivoMapper::InSubstitute);
    probe->add("/net/share/a.doc", PathKind::File);
    EXPECT_EQ(mapper.resolveLocation("/net/share/a.doc", "").code, KivoMapper::AtStoredFolder);
}

} // namespace
} // namespace kivo
