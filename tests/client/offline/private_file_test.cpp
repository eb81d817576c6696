/*
 * Checks that saving a private catalogue file and loading it back keeps the rows of the five read
 * tables, and that loading is refused or aborted for a missing file, a version mark that is not
 * accepted, a wrong password, a damaged lock record or damaged storage. Each test saves the
 * fixture's sample with savePrivateFile, reads the raw streams with readStreams, edits them,
 * writes them back with writeStreams and loads into the same or fresh tables.
 * KivoLock::resetInstance between steps plays a new run of the program, and the TypingPrompt
 * answers each password request with its texts in turn. Failures show up either as the text of a
 * thrown EKivoError, caught by errorOf, or as boxes recorded in feedback.
 */
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/offline/record_bytes.h"
#include "client/offline/version_mark.h"
#include "common/catalogue_schema.h"
#include "common/packet.h"
#include "private_file_fixture.h"

#include <fstream>

namespace kivo::testing {
namespace {

using Streams = std::map<std::string, std::string>;

// Fields of a KIVOLOCK stream in the order parseLock reads them; mode -1 and the zeros are only
// the values before reading.
struct LockRecord {
    std::string owner;
    int mode = -1;
    std::uint32_t key = 0;
    std::string passwordField;
    std::uint32_t checksum = 0;
};

// Reads a lock record field by field; each value() call fails the test at once on a short record,
// and the atEnd check flags any trailing bytes. The password field comes back still scrambled; the
// tests recover the hash by calling KivoLock::scramble on it again with the same key.
LockRecord parseLock(const std::string& bytes) {
    RecordReader r(bytes);
    LockRecord lock;
    lock.owner = r.text().value();
    lock.mode = r.u8().value();
    lock.key = r.u32().value();
    lock.passwordField = r.text().value();
    lock.checksum = r.u32().value();
    EXPECT_TRUE(r.atEnd());
    return lock;
}

// Builds a lock record in the layout parseLock reads, scrambling the field with the key as a saved
// file does. The checksum is taken exactly as given, so a case can store a sum that does not
// match.
std::string lockBytes(const std::string& owner, int mode, std::uint32_t key, const std::string& field,
                      std::uint32_t checksum) {
    RecordWriter w;
    w.text(owner);
    w.u8(static_cast<std::uint8_t>(mode));
    w.u32(key);
    w.text(KivoLock::scramble(field, key));
    w.u32(checksum);
    return w.take();
}

// Returns the message of an EKivoError thrown by the call, or "no error" when the call returns
// normally; exceptions of any other type still reach the test.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EKivoError& e) {
        return e.what();
    }
    return "no error";
}

class PrivateFile : public PrivateFileFixture {
protected:
    // The sample saved by this run into `name`; returns the rows of the five tables as saved.
    std::vector<std::vector<std::string>> saveSample(const std::string& name) {
        // The sample goes in first, so the snapshot below holds exactly the rows that are then
        // written.
        fillSample();
        auto saved = rowsOfReadTables(tables);
        EXPECT_TRUE(file().savePrivateFile(path(name)));
        return saved;
    }
    // The five tables always in this order; saved and loaded snapshots compare equal only if both
    // are built here.
    static std::vector<std::vector<std::string>> rowsOfReadTables(const PrivateTables& t) {
        return {rowsOf(*t.cdsRecordP), rowsOf(*t.cdsTreeP), rowsOf(*t.cdsAttachmentP), rowsOf(*t.cdsAttachP),
                rowsOf(*t.cdsStatusP)};
    }
    // Loads into fresh tables, as another run would.
    std::vector<std::vector<std::string>> loadFresh(const std::string& name) {
        // A second set of tables, so no row left in this run's tables can make the comparison
        // pass.
        PrivateTables other;
        EXPECT_TRUE(PrivateCatalogueFile(other, prompt).loadPrivateFile(path(name)));
        return rowsOfReadTables(other);
    }
    // True only when none of the five read tables has a row; the failure tests use it to prove no
    // half-loaded data stays behind.
    bool readTablesEmpty() const {
        for (const Dataset* t : readTables())
            if (t->rowCount() != 0) return false;
        return true;
    }
};

// Pending edits must be written as the tables' current rows, and saving must clear the change log.
TEST_F(PrivateFile, SavedTablesLoadBackWithTheSameRowsAndPendingChangesStoredAsData) {
    fillSample();
    auto& records = *tables.cdsRecordP;
    // Record 4 is edited and record 3 deleted, so the table holds uncommitted changes before the
    // save.
    ASSERT_TRUE(records.locate("ID_Nr", {4}));
    records.edit();
    records.setValue("Topic", "geändert");
    records.post();
    ASSERT_TRUE(records.locate("ID_Nr", {3}));
    records.deleteRecord();
    ASSERT_GT(records.changeCount(), 0);
    // Snapshot after the edits, so the loaded rows must include the change and lack the deleted
    // record.
    const auto saved = rowsOfReadTables(tables);

    ASSERT_TRUE(file().savePrivateFile(path("Privat.KDB")));
    // After saving, no change is pending and the link and temporary attachment tables are written
    // empty.
    EXPECT_EQ(records.changeCount(), 0);
    EXPECT_EQ(tables.CDS_Links->rowCount(), 0);
    EXPECT_EQ(tables.CDS_Attachs_Temp->rowCount(), 0);
    // The save leaves only the target file in the folder, with no extra file beside it.
    EXPECT_EQ(folderFiles(), std::vector<std::string>{"Privat.KDB"});

    // readStreams gives a std::map, so the names below come out in byte order, upper-case names
    // before lower-case ones.
    const auto streams = readStreams(path("Privat.KDB"));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : streams)
        names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"CDS_Attachs_Tem", "CDS_Link", "KDBVersionMark", "KIVOLOCK",
                                        "cdsAttach", "cdsAttachment", "cdsRecord", "cdsStatus", "cdsTree"}));
    EXPECT_EQ(inspectPacket(streams.at("CDS_Link")).rows, 0u);
    EXPECT_EQ(inspectPacket(streams.at("CDS_Attachs_Tem")).rows, 0u);
    // The sample's four records minus the one deleted give three stored rows.
    EXPECT_EQ(inspectPacket(streams.at("cdsRecord")).rows, 3u);
    // The status sort number is never stored.
    for (const auto& column : inspectPacket(streams.at("cdsStatus")).columns)
        EXPECT_NE(column.name, "SortNr");

    PrivateTables other;
    // Loading into fresh tables, as another run would.
    ASSERT_TRUE(PrivateCatalogueFile(other, prompt).loadPrivateFile(path("Privat.KDB")));
    EXPECT_EQ(rowsOfReadTables(other), saved);
    EXPECT_EQ(other.cdsRecordP->changeCount(), 0);
    // After loading, both the record and attachment tables stand on their first row.
    EXPECT_EQ(other.cdsRecordP->recNo(), 1);
    EXPECT_EQ(other.cdsAttachmentP->recNo(), 1);
    EXPECT_EQ(other.cdsRecordP->value("StatusText").toString(), "erledigt");
    // Statuses are numbered in the order of their numbers (stored 30, 20, 10).
    std::vector<std::int64_t> sortNrs;
    // SortNr is not in the file, so the values read here were assigned during the load.
    for (other.cdsStatusP->first(); !other.cdsStatusP->eof(); other.cdsStatusP->next())
        sortNrs.push_back(other.cdsStatusP->value("SortNr").toInt());
    EXPECT_EQ(sortNrs, (std::vector<std::int64_t>{3, 2, 1}));
    // A good save and load must not show any box.
    EXPECT_TRUE(feedback.boxes.empty());
}

// Each case starts from the saved streams, then replaces the mark, or removes it for nullopt,
// before loading.
TEST_F(PrivateFile, AFileIsReadOnlyFromAnAcceptedVersionMark) {
    const auto saved = saveSample("Mark.KDB");
    const Streams original = readStreams(path("Mark.KDB"));
    using catalogue::productVersionNumber;
    struct Case {
        const char* what;
        std::optional<std::string> mark; // nullopt: no mark at all
        bool accepted;
    };
    const Case cases[] = {
        {"no mark", std::nullopt, false},
        {"a short mark", std::string("\x00\x00\x01\x00\x02", 5), false},
        {"2.3.0.0", versionMarkBytes(productVersionNumber(2, 3, 0, 0)), false},
        {"2.3.7.99", versionMarkBytes(productVersionNumber(2, 3, 7, 99)), false},
        {"2.2.0.50", versionMarkBytes(productVersionNumber(2, 2, 0, 50)), true},
        {"2.1.3.0", versionMarkBytes(productVersionNumber(2, 1, 3, 0)), true},
        {"2.1.2.50", versionMarkBytes(productVersionNumber(2, 1, 2, 50)), false},
        {"2.2.0.49", versionMarkBytes(productVersionNumber(2, 2, 0, 49)), false},
        {"this program", versionMarkBytes(catalogue::productVersionOfThisProgram()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case, so one case's mark never carries over to the next.
        Streams streams = original;
        if (c.mark) {
            streams["KDBVersionMark"] = *c.mark;
        } else {
            streams.erase("KDBVersionMark");
        }
        writeStreams(path("Mark.KDB"), streams);
        // The four sample rows are put back before each load: an accepted load must replace them,
        // a refused one must keep them.
        fillSample(); // rows in the tables before every load
        if (c.accepted) {
            ASSERT_TRUE(file().loadPrivateFile(path("Mark.KDB")));
            EXPECT_EQ(rowsOfReadTables(tables), saved);
        } else {
            EXPECT_EQ(errorOf([&] { file().loadPrivateFile(path("Mark.KDB")); }),
                      "This KIVO! DB " + path("Mark.KDB") + " is to old.");
            // A refused mark stops the load before any table is touched, so the four sample rows
            // remain.
            EXPECT_EQ(tables.cdsRecordP->rowCount(), 4); // left as they were
        }
    }
}

// The missing-file message follows the active language: English first, then German after switching
// the language module.
TEST_F(PrivateFile, AMissingFileIsNotFoundInTheActiveLanguage) {
    EXPECT_EQ(errorOf([&] { file().loadPrivateFile(path("fehlt.KDB")); }),
              "Could not find the KIVO DB " + path("fehlt.KDB"));
    LanguageModule language;
    language.setLanguage(Language::German);
    EXPECT_EQ(errorOf([&] { file().loadPrivateFile(path("fehlt.KDB")); }),
              "Die KIVO DB " + path("fehlt.KDB") + " wurde nicht gefunden.");
}

// Each table stream is renamed to its older name; streams without an entry in the map, such as the
// lock and the mark, keep theirs.
TEST_F(PrivateFile, StreamsUnderTheOlderNamesAreRead) {
    const auto saved = saveSample("Alt.KDB");
    const Streams current = readStreams(path("Alt.KDB"));
    const std::map<std::string, std::string> older = {{"cdsRecord", "CDS_Records"},
                                                      {"cdsTree", "CDS_Kategorien"},
                                                      {"cdsAttachment", "CDS_Attachments"},
                                                      {"cdsAttach", "CDS_Attach"},
                                                      {"cdsStatus", "CDS_Status"}};
    Streams streams;
    for (const auto& [name, bytes] : current)
        streams[older.count(name) ? older.at(name) : name] = bytes;
    writeStreams(path("Alt.KDB"), streams);
    EXPECT_EQ(loadFresh("Alt.KDB"), saved);

    // The current name wins over the older one.
    streams["cdsRecord"] = tablePacket(*PrivateTables().cdsRecordP);
    writeStreams(path("Alt.KDB"), streams);
    PrivateTables other;
    ASSERT_TRUE(PrivateCatalogueFile(other, prompt).loadPrivateFile(path("Alt.KDB")));
    EXPECT_EQ(other.cdsRecordP->rowCount(), 0);
}

// With a password set, the table streams are saved with an "S_" prefix while the mark and lock
// streams keep their names.
TEST_F(PrivateFile, AProtectedFileHasItsOwnStreamNamesAndNeedsItsPassword) {
    KivoLock::instance().setPassword("geheim");
    const auto saved = saveSample("Geschuetzt.KDB");
    Streams streams = readStreams(path("Geschuetzt.KDB"));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : streams)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"KDBVersionMark", "KIVOLOCK", "S_CDS_Attachs_Tem",
                                               "S_CDS_Link", "S_cdsAttach", "S_cdsAttachment", "S_cdsRecord",
                                               "S_cdsStatus", "S_cdsTree"}));
    const auto lock = parseLock(streams.at("KIVOLOCK"));
    // Mode 1 marks a password-protected file.
    EXPECT_EQ(lock.mode, 1);
    // The unscrambled field is an argon2id hash string without the password in it, and the stored
    // checksum is taken over that hash.
    const std::string hash = KivoLock::scramble(lock.passwordField, lock.key);
    EXPECT_TRUE(hash.starts_with("$argon2id$"));
    EXPECT_EQ(hash.find("geheim"), std::string::npos);
    EXPECT_EQ(lock.checksum, KivoLock::checksum(hash));

    KivoLock::resetInstance(); // another run
    // The first text differs from the password only in case and is rejected, so the prompt is
    // asked twice before the load succeeds.
    prompt.typed = {"Geheim", "geheim"};
    EXPECT_EQ(loadFresh("Geschuetzt.KDB"), saved);
    EXPECT_EQ(prompt.asked, 2);
    // Opening a protected file puts the run's lock into password mode.
    EXPECT_EQ(KivoLock::instance().mode(), LockMode::Password);

    // Protected files are also read under the older names, with the prefix.
    Streams older = streams;
    // Only the record stream moves to its older prefixed name; the other protected streams keep
    // their current names.
    older["S_CDS_Records"] = older.at("S_cdsRecord");
    older.erase("S_cdsRecord");
    writeStreams(path("Geschuetzt.KDB"), older);
    // Another run; the prompt still holds both texts, so the password is asked again and given.
    KivoLock::resetInstance();
    EXPECT_EQ(loadFresh("Geschuetzt.KDB"), saved);
}

// A wrong password aborts the load with one message, thrown and also shown in a box, and the run
// keeps the unprotected lock it had.
TEST_F(PrivateFile, WithoutThePasswordLoadingIsAbortedAndTheRunKeepsItsLock) {
    KivoLock::instance().setPassword("geheim");
    saveSample("Geschuetzt.KDB");
    // The run starts unprotected; after the failed load it must still be unprotected with no hash.
    KivoLock::resetInstance();
    prompt.typed = {"falsch"};
    const std::string text =
        "Not a valid password for " + path("Geschuetzt.KDB") + " - Aborted loading the database.";
    EXPECT_EQ(errorOf([&] { file().loadPrivateFile(path("Geschuetzt.KDB")); }), text);
    EXPECT_EQ(feedback.boxes, std::vector<std::string>{text});
    EXPECT_TRUE(readTablesEmpty());
    EXPECT_EQ(KivoLock::instance().mode(), LockMode::None);
    EXPECT_TRUE(KivoLock::instance().passwordHash().empty());
}

// After a protected file is opened, a save to another file is protected too, and the new file
// accepts the same password.
TEST_F(PrivateFile, AnExportAfterAProtectedFileWasOpenedIsProtectedWithTheSameHash) {
    KivoLock::instance().setPassword("geheim");
    const auto saved = saveSample("A.KDB");
    const auto first = parseLock(readStreams(path("A.KDB")).at("KIVOLOCK"));
    // Hash of the first file, to compare with the one written for the export.
    const std::string hash = KivoLock::scramble(first.passwordField, first.key);

    KivoLock::resetInstance(); // the next run opens A and exports B
    prompt.typed = {"geheim"};
    ASSERT_TRUE(file().loadPrivateFile(path("A.KDB")));
    ASSERT_TRUE(file().savePrivateFile(path("B.KDB")));
    const Streams streams = readStreams(path("B.KDB"));
    EXPECT_TRUE(streams.count("S_cdsRecord"));
    EXPECT_FALSE(streams.count("cdsRecord"));
    const auto second = parseLock(streams.at("KIVOLOCK"));
    EXPECT_EQ(second.mode, 1);
    // The export's key is the one the run's lock holds after opening the first file.
    EXPECT_EQ(second.key, KivoLock::instance().key());
    EXPECT_EQ(KivoLock::scramble(second.passwordField, second.key), hash);
    EXPECT_EQ(second.owner, first.owner);

    KivoLock::resetInstance(); // a third run opens B with the same password
    prompt.typed = {"geheim"};
    // The prompt lives through all runs of this test, so its counter is cleared to count only the
    // third run's requests.
    prompt.asked = 0;
    EXPECT_EQ(loadFresh("B.KDB"), saved);
    EXPECT_EQ(prompt.asked, 1);
}

// Every damaged lock record must end the load with one "corrupted" box, return false and leave the
// tables empty.
TEST_F(PrivateFile, ADamagedLockRecordIsCorruptAndNeverWrittenOn) {
    saveSample("Schloss.KDB");
    const Streams original = readStreams(path("Schloss.KDB"));
    const std::string field = "abc";
    // Checksum of the plain field; the second case instead uses the sum of its scrambled bytes and
    // must be refused, so the sum is checked against the unscrambled field.
    const std::uint32_t sum = KivoLock::checksum(field);
    struct Case {
        const char* what;
        std::string record;
    };
    const Case cases[] = {
        {"checksum off by one, unprotected", lockBytes("anna", 0, 0x1234, field, sum + 1)},
        {"checksum of the scrambled bytes",
         lockBytes("anna", 0, 0x1234, field, KivoLock::checksum(KivoLock::scramble(field, 0x1234)))},
        {"mode 3 in the file", lockBytes("anna", 3, 0x1234, field, sum)},
        {"unknown mode", lockBytes("anna", 7, 0x1234, field, sum)},
        {"protected, the field no hash", lockBytes("anna", 1, 0x1234, field, sum)},
        {"cut short", lockBytes("anna", 0, 0x1234, field, sum).substr(0, 12)},
        {"a length beyond the record", std::string("\xff\xff\xff\x7f", 4) + "anna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Streams streams = original;
        streams["KIVOLOCK"] = c.record;
        writeStreams(path("Schloss.KDB"), streams);
        // Rows are put in before each load, so readTablesEmpty shows that the failed load cleared
        // them, unlike a refused version mark, which leaves them.
        fillSample();
        // Cleared per case, so each case must show exactly one box of its own.
        feedback.boxes.clear();
        EXPECT_FALSE(file().loadPrivateFile(path("Schloss.KDB")));
        EXPECT_EQ(feedback.boxes, std::vector<std::string>{"Corrupted KIVO! File - Loading aborted"});
        EXPECT_TRUE(readTablesEmpty());
    }
    // The run's lock writes what it held before: unprotected, under the plain names.
    fillSample();
    // After all the damaged records, a save is still unprotected with mode 0 and an empty field,
    // so none of them changed the run's lock.
    ASSERT_TRUE(file().savePrivateFile(path("Danach.KDB")));
    const Streams after = readStreams(path("Danach.KDB"));
    EXPECT_TRUE(after.count("cdsRecord"));
    const auto lock = parseLock(after.at("KIVOLOCK"));
    EXPECT_EQ(lock.mode, 0);
    EXPECT_EQ(lock.passwordField, "");
}

// A file with no lock record loads without asking for a password and sets the run's lock to none,
// even though a password was set just before loading.
TEST_F(PrivateFile, AFileWithoutLockRecordLoadsUnprotected) {
    const auto saved = saveSample("OhneSchloss.KDB");
    Streams streams = readStreams(path("OhneSchloss.KDB"));
    streams.erase("KIVOLOCK");
    writeStreams(path("OhneSchloss.KDB"), streams);
    KivoLock::instance().setPassword("vorher");
    EXPECT_EQ(loadFresh("OhneSchloss.KDB"), saved);
    EXPECT_EQ(prompt.asked, 0);
    EXPECT_EQ(KivoLock::instance().mode(), LockMode::None);
}

// A stream whose columns differ from the table's is read row by row, matching columns by name and
// dropping rows that do not fit.
TEST_F(PrivateFile, AStreamWithOtherColumnsIsCopiedRowByRowByName) {
    saveSample("Spalten.KDB");
    Streams streams = readStreams(path("Spalten.KDB"));

    Dataset older("cdsRecordP");
    older.addField(FieldDef::integer("Status"));
    older.addField(FieldDef::integer("ID_NR")); // names match without regard to case
    older.addField(FieldDef::string("Topic", 400));
    // The table has no Kategorie column, so this column is absent from the loaded rows.
    older.addField(FieldDef::string("Kategorie", 10));
    older.addField(FieldDef::string("UseDueDate", 12)); // text into a boolean
    auto add = [&](int status, int id, const std::string& topic, const char* useDueDate) {
        older.append();
        older.setValue("Status", status);
        older.setValue("ID_NR", id);
        older.setValue("Topic", topic);
        older.setValue("Kategorie", "x");
        older.setValue("UseDueDate", useDueDate);
        older.post();
    };
    // Only the rows with IDs 1 and 2 are kept; "true" becomes True and "0" becomes False, and
    // table columns the stream lacks come out null.
    add(10, 1, "eins", "true");
    add(20, 2, "zwei", "0");
    add(30, 1, "doppelt", "true");             // repeats a key: left out
    add(40, 3, std::string(300, 'x'), "true"); // longer than the table takes: left out
    add(50, 4, "vier", "vielleicht");          // no boolean: left out
    streams["cdsRecord"] = tablePacket(older);

    // Same columns as the table, but a key twice: the rows go in one by one.
    PrivateTables sameColumns;
    // Two tree rows with different IDs and the same Name; both are loaded.
    for (int id : {7, 8}) {
        sameColumns.cdsTreeP->append();
        sameColumns.cdsTreeP->setValue("ID_Nr", id);
        sameColumns.cdsTreeP->setValue("Name", "Knoten");
        sameColumns.cdsTreeP->post();
    }
    streams["cdsTree"] = tablePacket(*sameColumns.cdsTreeP);
    writeStreams(path("Spalten.KDB"), streams);

    PrivateTables other;
    ASSERT_TRUE(PrivateCatalogueFile(other, prompt).loadPrivateFile(path("Spalten.KDB")));
    EXPECT_EQ(rowsOf(*other.cdsRecordP),
              (std::vector<std::string>{
                  "ID_Nr=i1|Topic=teins|Memo=n|CreationDate=n|Originator=n|DueDate=n|UseDueDate=bTrue|"
                  "NoteDueDate=n|LastChangeDate=n|Status=i10|Attachments_Count=n|",
                  "ID_Nr=i2|Topic=tzwei|Memo=n|CreationDate=n|Originator=n|DueDate=n|UseDueDate=bFalse|"
                  "NoteDueDate=n|LastChangeDate=n|Status=i20|Attachments_Count=n|"}));
    // Rows copied in one by one still leave no pending change after the load.
    EXPECT_EQ(other.cdsRecordP->changeCount(), 0);
    EXPECT_EQ(other.cdsTreeP->rowCount(), 2);
}

// A damaged file must never load: it ends either with a thrown error or with one box and empty
// tables, and the message begins with a known text.
TEST_F(PrivateFile, DamagedFilesGiveAClearErrorAndNoCrash) {
    saveSample("Gut.KDB");
    std::ifstream in(path("Gut.KDB"), std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must be longer than 2048 bytes so the inverted range from byte 1024 to 1535 lies
    // entirely inside it.
    ASSERT_GT(good.size(), 2048u);
    const Streams streams = readStreams(path("Gut.KDB"));

    std::string flipped = good;
    for (std::size_t i = 1024; i < flipped.size() && i < 1536; ++i)
        flipped[i] = static_cast<char>(~flipped[i]);
    std::string garbage;
    // 5000 bytes of a fixed pattern that is no storage file.
    for (int i = 0; i < 5000; ++i)
        garbage.push_back(static_cast<char>(i * 7919 % 251));
    Streams badPacket = streams;
    // The tree packet is cut to half its length while the storage itself stays sound.
    badPacket["cdsTree"] = badPacket["cdsTree"].substr(0, badPacket["cdsTree"].size() / 2);
    Streams noStatus = streams;
    noStatus.erase("cdsStatus");

    // Error: refused with an error; Box: an error box and false; Either: one of the two.
    enum class Outcome { Error, Box, Either };
    struct Case {
        const char* what;
        std::string bytes; // empty with streams given
        std::optional<Streams> streams;
        Outcome outcome;
        std::string text; // the error's or the box's beginning
    };
    const std::string loadError = " An error occured while trying to load: ";
    const Case cases[] = {
        {"empty file", "", std::nullopt, Outcome::Error, loadError},
        {"garbage", garbage, std::nullopt, Outcome::Error, loadError + "not a storage file"},
        {"only the header", good.substr(0, 512), std::nullopt, Outcome::Error, loadError},
        {"cut in half", good.substr(0, good.size() / 2), std::nullopt, Outcome::Either, ""},
        {"bytes inverted", flipped, std::nullopt, Outcome::Either, ""},
        {"a table packet cut short", "", badPacket, Outcome::Box, loadError},
        {"a table stream missing", "", noStatus, Outcome::Box,
         loadError + "stream open failed: no stream cdsStatus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.streams) {
            writeStreams(path("Kaputt.KDB"), *c.streams);
        } else {
            // Raw bytes are written over the file with truncation, so nothing of the previous case
            // remains.
            std::ofstream(path("Kaputt.KDB"), std::ios::binary | std::ios::trunc) << c.bytes;
        }
        feedback.boxes.clear();
        std::string error;
        bool loaded = false;
        try {
            loaded = file().loadPrivateFile(path("Kaputt.KDB"));
        } catch (const EKivoError& e) {
            error = e.what();
        }
        // Whatever the damage: a message that says so, and no half-loaded tables.
        EXPECT_FALSE(loaded);
        // Either lets the damage end as an error or as a box, and its empty text lets any message
        // pass.
        if (c.outcome != Outcome::Either) {
            // Error needs a thrown message and Box needs none.
            EXPECT_EQ(error.empty(), c.outcome == Outcome::Box) << error;
        }
        if (!error.empty()) {
            EXPECT_TRUE(error.starts_with(c.text)) << error;
        } else {
            // Without a thrown error, exactly one box must show, and the tables must have been
            // cleared.
            ASSERT_EQ(feedback.boxes.size(), 1u);
            EXPECT_TRUE(feedback.boxes[0].starts_with(c.text)) << feedback.boxes[0];
            EXPECT_TRUE(readTablesEmpty());
        }
    }
}

} // namespace
} // namespace kivo::testing
