/*
 * Runs kivo-tool's kdb info and kdb dump on private files the program saves from its sample
 * tables, and on copies changed stream by stream. save writes the sample under a name in the
 * fixture's folder, optionally protected by a password. streamLines renders readStreams' result as
 * the name and size lines info prints. tableRows is the table part of info's output for the
 * sample, which appears only once the version is accepted and, for a protected file, the password
 * is given.
 */
#include "../client/offline/private_file_fixture.h"
#include "client/offline/installation.h"
#include "common/catalogue_schema.h"
#include "tool_runner.h"

#include <optional>

namespace kivo::testing {
namespace {

using Words = std::vector<std::string>;

// Private files saved by the program from the sample tables.
class KivoToolKdb : public PrivateFileFixture {
protected:
    // An empty password leaves the lock as it is. A given one is set on the shared KivoLock
    // instance before saving, so the file comes out protected.
    std::string save(const std::string& name, const std::string& password = {}) {
        if (!password.empty()) KivoLock::instance().setPassword(password);
        fillSample();
        EXPECT_TRUE(file().savePrivateFile(path(name)));
        return path(name);
    }
    // One line per stream, name and byte count, in the order readStreams yields them, which must
    // match the order info lists them in.
    static std::string streamLines(const std::string& file) {
        std::string lines;
        for (const auto& [name, bytes] : readStreams(file))
            lines += name + "\t" + std::to_string(bytes.size()) + "\n";
        return lines;
    }
};

const std::string tableRows = "tables\t5\n"
                              "name\trows\n"
                              "cdsRecordP\t4\n"
                              "cdsTreeP\t3\n"
                              "cdsAttachmentP\t2\n"
                              "cdsAttachP\t3\n"
                              "cdsStatusP\t3\n";

TEST_F(KivoToolKdb, InfoTellsMarkLockStreamsAndRows) {
    const std::string file = save("Muster.KDB");
    const auto run = runTool({"kdb", "info", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty());
    // A file saved without a password reports no lock, the running program's version as its mark,
    // and this installation as owner.
    EXPECT_EQ(run.out, "version mark\t" + thisProgramsVersion() +
                           "\n"
                           "accepted\tyes\n"
                           "lock\tnone\n"
                           "owner\t" +
                           installationName() +
                           "\n"
                           "streams\t9\n"
                           "name\tbytes\n" +
                           streamLines(file) + tableRows);
}

TEST_F(KivoToolKdb, DumpWritesOneTableByItsNameOrItsStreamsName) {
    const std::string file = save("Muster.KDB");
    // The same rows must come out whether the table is named cdsStatusP or by its stream name
    // cdsStatus. Bytes that are not text, such as the Memo column's, are written as \x escapes.
    const std::string statuses =
        "ID_Nr\tStatusName\tStausLink\tFlags\n"
        "30\t\xce\xa3\xce\xb5 \xce\xb1\xce\xbd\xce\xb1\xce\xbc\xce\xbf\xce\xbd\xce\xae\t3\t1\n"
        "20\terledigt\t2\t0\n"
        "10\toffen\t1\t1\n";
    const std::string attachments =
        "ID_Nr\tFileName\tFilePath\tNote\tAmpel\tFlag\tMemo\tSort\tUNCName\n"
        "1\tbericht1.pdf\t/home/anna/Dokumente\twichtig\t1\t0\t\\x00\\x01\\xff\t1\t//server/anna/"
        "bericht1.pdf\n"
        "2\tbericht2.pdf\t/home/anna/Dokumente\t\t2\t0\t\\x00\\x01\\xff\t2\t//server/anna/bericht2.pdf\n";
    struct Case {
        const char* table;
        std::string rows;
    };
    for (const auto& c :
         {Case{"cdsStatusP", statuses}, Case{"cdsStatus", statuses}, Case{"cdsAttachmentP", attachments}}) {
        const auto run = runTool({"kdb", "dump", file, c.table});
        EXPECT_EQ(run.exitCode, 0) << c.table << run.err;
        EXPECT_EQ(run.out, c.rows) << c.table;
    }
    const auto records = runTool({"kdb", "dump", file, "cdsRecordP"});
    // Only the start of the records dump is compared: the header and the first row, which fixes
    // the date, the date-time with milliseconds and the boolean formats.
    EXPECT_TRUE(records.out.starts_with(
        "ID_Nr\tTopic\tMemo\tCreationDate\tOriginator\tDueDate\tUseDueDate\t"
        "NoteDueDate\tLastChangeDate\tStatus\tAttachments_Count\n"
        "1\tEintrag 1 \xe2\x80\x93 Gr\xc3\xb6\xc3\x9f"
        "e\t{\\\\rtf1 memo\\x00 bytes 1}\t"
        "2024-01-01\tanna@host\t2024-02-01 09:30:15.250\tTrue\tanrufen\t2024-03-01\t"))
        << records.out;
    // A name that is neither a table nor its stream fails the command.
    EXPECT_TRUE(failedWith(runTool({"kdb", "dump", file, "CDS_Links"}), "no table 'CDS_Links'"));
}

TEST_F(KivoToolKdb, OnlyFilesOfAnAcceptedVersionAreRead) {
    const std::string file = save("Muster.KDB");
    const auto streams = readStreams(file);
    using catalogue::productVersionNumber;
    struct Case {
        const char* version;
        std::optional<std::string> mark; // nullopt: no mark at all
        bool accepted;
    };
    const Case cases[] = {
        {"2.2.0.50", versionMarkBytes(productVersionNumber(2, 2, 0, 50)), true},
        {"2.1.3.0", versionMarkBytes(productVersionNumber(2, 1, 3, 0)), true},
        {"2.2.0.49", versionMarkBytes(productVersionNumber(2, 2, 0, 49)), false},
        {"2.3.0.0", versionMarkBytes(productVersionNumber(2, 3, 0, 0)), false},
        {"none", std::nullopt, false},
        {"none", std::string("\x01\x02", 2), false},
    };
    for (const auto& c : cases) {
        auto changed = streams;
        // Only the version mark stream changes; all other streams are written back as they were.
        if (c.mark)
            changed["KDBVersionMark"] = *c.mark;
        else
            changed.erase("KDBVersionMark");
        writeStreams(path("Alt.KDB"), changed);
        const auto info = runTool({"kdb", "info", path("Alt.KDB")});
        // For a refused version, info still succeeds and says why the tables were not read, while
        // dump fails.
        EXPECT_EQ(info.exitCode, 0) << c.version << info.err;
        EXPECT_TRUE(info.out.starts_with(std::string("version mark\t") + c.version + "\naccepted\t" +
                                         (c.accepted ? "yes" : "no") + "\n"))
            << info.out;
        EXPECT_TRUE(
            info.out.ends_with(c.accepted ? tableRows : "tables\tnot read: the version is not accepted\n"))
            << info.out;
        const auto dump = runTool({"kdb", "dump", path("Alt.KDB"), "cdsTreeP"});
        if (c.accepted)
            EXPECT_EQ(dump.exitCode, 0) << c.version;
        else
            EXPECT_TRUE(failedWith(dump, "is to old")) << c.version;
    }
}

TEST_F(KivoToolKdb, AProtectedFileNeedsItsPasswordWhichIsNeverShown) {
    const std::string file = save("Geschuetzt.KDB", "geheim");
    struct Case {
        const char* what;
        Words arguments;
        const char* input;
        const char* error; // empty: read
    };
    // The password may come before or after the file and end with LF, CRLF or nothing. A password
    // differing only in case and empty input both fail. A file read without the option fails too,
    // with a hint to use it, because no terminal is there to ask.
    const Case cases[] = {
        {"info, password on stdin", {"kdb", "info", "--password-stdin", file}, "geheim\n", ""},
        {"without a line break", {"kdb", "info", file, "--password-stdin"}, "geheim", ""},
        {"dump", {"kdb", "dump", "--password-stdin", file, "cdsTreeP"}, "geheim\r\n", ""},
        {"wrong password", {"kdb", "info", "--password-stdin", file}, "Geheim\n", "Not a valid password for"},
        {"no input", {"kdb", "dump", "--password-stdin", file, "cdsTreeP"}, "", "Not a valid password for"},
        {"no terminal", {"kdb", "dump", file, "cdsTreeP"}, "geheim\n", "(use --password-stdin)"},
    };
    for (const auto& c : cases) {
        const auto run = runTool(c.arguments, c.input);
        if (*c.error) {
            EXPECT_TRUE(reportedError(run, c.error)) << c.what;
        } else {
            EXPECT_EQ(run.exitCode, 0) << c.what << run.err;
            EXPECT_TRUE(run.err.empty()) << c.what;
        }
        // Neither output nor error may contain the password, whatever the case's outcome.
        EXPECT_EQ(run.out.find("geheim"), std::string::npos) << c.what;
        EXPECT_EQ(run.err.find("geheim"), std::string::npos) << c.what;
    }
    const auto info = runTool({"kdb", "info", "--password-stdin", file}, "geheim\n");
    // A protected file reports its lock as password, and once the password is given it shows the
    // same table rows as an unprotected file.
    EXPECT_NE(info.out.find("lock\tpassword\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\nS_cdsRecord\t"), std::string::npos);
    EXPECT_TRUE(info.out.ends_with(tableRows));
}

TEST_F(KivoToolKdb, DamagedFilesAreRefused) {
    const std::string file = save("Muster.KDB");
    const std::string whole = readBytes(file);
    // The file's streams with one of them replaced, as a compound file's bytes.
    auto with = [&](const std::string& stream, const std::string& bytes) {
        // Streams are read anew on each call, so each call replaces exactly one stream of the
        // saved file.
        auto streams = readStreams(file);
        streams[stream] = bytes;
        writeStreams(path("Neu.KDB"), streams);
        return readBytes(path("Neu.KDB"));
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"no compound file", "just some text, no compound file", "not a storage file"},
        {"empty", "", "not a storage file"},
        {"cut short", whole.substr(0, whole.size() / 2), "not a storage file"},
        {"damaged table", with("cdsTree", "garbage"), ": An error occured while trying to load: "},
        {"damaged lock record", with("KIVOLOCK", std::string("\x03\0\0\0abc", 7)),
         "Corrupted KIVO! File - Loading aborted"},
    };
    // Each damage must give the same error from info and from dump. A file that is no compound
    // file, is empty or is cut in half is not a storage file at all; damage inside a valid
    // compound file comes from the table or lock loader.
    for (const auto& c : cases) {
        writeBytes(path("Kaputt.KDB"), c.bytes);
        EXPECT_TRUE(reportedError(runTool({"kdb", "info", path("Kaputt.KDB")}), c.error)) << c.what;
        EXPECT_TRUE(failedWith(runTool({"kdb", "dump", path("Kaputt.KDB"), "cdsTreeP"}), c.error)) << c.what;
    }
}

} // namespace
} // namespace kivo::testing
