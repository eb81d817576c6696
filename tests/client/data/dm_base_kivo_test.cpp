/*
 * Tests the base catalogue module over in-memory tables: refiltering links and attachments when
 * the current record changes, the view modes, reordering attachments, importing tab-separated
 * text, emptying and resetting, keys and counts, unlinking, attaching files and links, and the
 * report link modes. TestModule builds on the tables fixture, makes new records, finds records by
 * number, gives new attachment and link rows their keys, and counts how often the link filter
 * runs. fillCatalogue loads a fixed catalogue and merges the change log, so change counts in the
 * tests see only what the test itself does. DmBaseKivoTest refills the catalogue for every test
 * and records each column the record-changed listener reports. Tests that change the catalogue
 * inside a loop build a fresh TestModule for each case.
 */
#include "../../support/tables_module.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/attachments/path_mapper.h"
#include "client/data/catalogue_tables.h"
#include "client/data/dm_base_kivo.h"
#include "common/composite_id.h"
#include "common/running_numbers.h"
#include "common/wall_clock.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Every key in these tests is composed with this value, and tree rows and new records store it as
// KDB_ID.
constexpr int kdb = 1;
// Records and statuses share this originator, so a status key and a record key with the same
// number are equal.
constexpr int recordUser = 1;
constexpr int attachmentUser = 2; // keeps attachment keys apart from record keys

// Record key for record number nr, the form the link table stores in RECORD_ID.
std::int32_t rid(int nr) {
    return composeId(kdb, recordUser, nr);
}
// Attachment key for attachment number nr, the form the link table stores in ATTACHMENT_ID.
std::int32_t aid(int nr) {
    return composeId(kdb, attachmentUser, nr);
}
// Composes exactly as rid does, so sid(2) equals rid(2); only the table they are looked up in
// differs.
std::int32_t sid(int nr) {
    return composeId(kdb, recordUser, nr);
}

// The base module over the catalogue tables, with the derived module's part kept simple.
class TestModule : public testing::TablesModule {
public:
    // Tree rows inserted through the module get the kdb, the record originator and ID_NR 0 from
    // this hook. Table events are bound once the hook is set and unbound in the destructor, so the
    // binding lasts as long as the module.
    TestModule() {
        t.cdsTree->afterInsert = [](Dataset& tree) {
            tree.setValue("KDB_ID", kdb);
            tree.setValue("ORIG_ID", recordUser);
            tree.setValue("ID_NR", 0);
        };
        bindTableEvents();
    }
    ~TestModule() override { unbindTableEvents(); }

    // Takes the next running number for kdb from the record table and fills the keys and defaults
    // of a freshly inserted row. The row is left unposted for the caller. With the three loaded
    // records the first import gets number 4, which is why the import tests look for rid(4).
    std::int32_t newRecord() override {
        Dataset& r = *t.cdsRecord;
        const int nr = running_numbers::nextRecordNr(*r.table(), kdb);
        r.insert();
        r.setValue("ID", rid(nr));
        r.setValue("KDB_ID", kdb);
        r.setValue("ORIG_ID", recordUser);
        r.setValue("ID_NR", nr);
        r.setValue("STATUS", 0);
        r.setValue("USEDUEDATE", 0);
        r.setValue("ORIGINATOR", "tester");
        r.setValue("CREATIONDATE", datetime::today());
        return rid(nr);
    }
    // Matches on the plain number in ID_NR, not on the composed key in ID.
    bool locateRecordByNumber(std::int32_t value) override {
        return t.cdsRecord->locate("ID_NR", {Value(value)});
    }

    // New attachments and links belong to the catalogue, as the team module makes them.
    void setNewRowKeys(std::int32_t number, Dataset& table) override {
        // Only the link and attachment tables are handled here; every other table, the tree for
        // instance, gets the base module's keys.
        if (&table != t.cdsAttach.get() && &table != t.cdsAttachment.get())
            return DmBaseKivo::setNewRowKeys(number, table);
        // A link row takes the number unchanged as its ID and gets only ID and KDB_ID. An
        // attachment row gets the composed key, so number 5 gives ID aid(5) and ID_NR 5.
        const bool link = &table == t.cdsAttach.get();
        table.setValue("ID", link ? number : aid(number));
        table.setValue("KDB_ID", kdb);
        if (link) return;
        table.setValue("ORIG_ID", attachmentUser);
        table.setValue("ID_NR", number);
    }

    // Counts every call, so a test can tell whether moving or posting made the module run the link
    // filter again.
    bool acceptLinkRow(const RowRef& row) override {
        ++linkRowsAsked;
        return DmBaseKivo::acceptLinkRow(row);
    }

    // Reset to zero in SetUp after the catalogue is loaded.
    int linkRowsAsked = 0;
};

// Appends and posts a record with its keys, topic and status 0; memo, dates and originator stay
// null.
void addRecord(Dataset& r, int nr, const char* topic) {
    r.append();
    r.setValue("ID", rid(nr));
    r.setValue("KDB_ID", kdb);
    r.setValue("ORIG_ID", recordUser);
    r.setValue("ID_NR", nr);
    r.setValue("TOPIC", topic);
    r.setValue("STATUS", 0);
    r.post();
}

// The file name is built from the number, so attachment 3 is "a3.txt"; Sort sets the attachment's
// place in the default order.
void addAttachment(Dataset& a, int nr, int sort) {
    a.append();
    a.setValue("ID", aid(nr));
    a.setValue("KDB_ID", kdb);
    a.setValue("ORIG_ID", attachmentUser);
    a.setValue("ID_NR", nr);
    a.setValue("FILENAME", "a" + std::to_string(nr) + ".txt");
    a.setValue("Sort", sort);
    a.post();
}

// The link's own ID is a plain number, while its record and attachment columns hold composed keys.
void addLink(Dataset& l, int id, int recordNr, int attachmentNr, int sortNr) {
    l.append();
    l.setValue("ID", id);
    l.setValue("KDB_ID", kdb);
    l.setValue("RECORD_ID", rid(recordNr));
    l.setValue("ATTACHMENT_ID", aid(attachmentNr));
    l.setValue("SORTNR", sortNr);
    l.post();
}

// Appends and posts one status row, keyed like a record.
void addStatus(Dataset& s, int nr, const char* name) {
    s.append();
    s.setValue("ID", sid(nr));
    s.setValue("KDB_ID", kdb);
    s.setValue("ORIG_ID", recordUser);
    s.setValue("ID_NR", nr);
    s.setValue("NAME", name);
    s.post();
}

// Walks only the rows the dataset currently shows, through its filter, master and order, so the
// result reflects the current view in display order.
std::vector<std::int64_t> valuesInView(const Dataset& ds, std::string_view field) {
    std::vector<std::int64_t> out;
    const int column = ds.fieldIndex(field);
    for (int i = 0; i < ds.recordCount(); ++i)
        out.push_back(ds.rowAt(i).value(column).toInt());
    return out;
}

// Uses an unfiltered clone cursor so links of records other than the current one are found too,
// looking up SORTNR by the record and attachment key pair.
std::int64_t linkSortNr(TestModule& m, int recordNr, int attachmentNr) {
    auto all = m.linkTable().cloneCursor();
    all->setFiltered(false);
    return all->lookup("RECORD_ID;ATTACHMENT_ID", {Value(rid(recordNr)), Value(aid(attachmentNr))}, "SORTNR")
        .toInt();
}

// Three records, four attachments, two statuses. Record 1 links attachments 1, 2, 3 in that order, record 2
// links attachments 3 and 4; attachment sort values follow record 1's link order. Record 1 is current.
void fillCatalogue(TestModule& m) {
    addStatus(*m.t.cdsStatus, 1, "Open");
    addStatus(*m.t.cdsStatus, 2, "Done");
    addRecord(*m.t.cdsRecord, 1, "First");
    addRecord(*m.t.cdsRecord, 2, "Second");
    addRecord(*m.t.cdsRecord, 3, "Third");
    for (int nr = 1; nr <= 4; ++nr)
        addAttachment(*m.t.cdsAttachment, nr, nr);
    addLink(*m.t.cdsAttach, 1, 1, 1, 1);
    addLink(*m.t.cdsAttach, 2, 1, 2, 2);
    addLink(*m.t.cdsAttach, 3, 1, 3, 3);
    addLink(*m.t.cdsAttach, 4, 2, 3, 1);
    addLink(*m.t.cdsAttach, 5, 2, 4, 2);
    // After merging, the loaded rows no longer count as changes, so later changeCount calls start
    // from this point.
    for (Dataset* table : {&m.statusTable(), &m.recordTable(), &m.attachmentTable(), &m.linkTable()})
        table->mergeChangeLog(); // as loaded
    // Filters links and attachments to the current record and orders attachments by Sort; first()
    // then makes record 1 current.
    m.setDefaultOrder();
    m.recordTable().first();
}

class DmBaseKivoTest : public ::testing::Test {
protected:
    // The listener is installed before filling, so the load's own notifications are recorded too;
    // clearing them and the link-filter counter afterwards leaves each test with only its own
    // events. The check inside makes sure every notification names the record table.
    void SetUp() override {
        m.setRecordChangedListener([this](Dataset& records, int column) {
            EXPECT_EQ(&records, &m.recordTable());
            changes.push_back(column);
        });
        fillCatalogue(m);
        changes.clear();
        m.linkRowsAsked = 0;
    }

    // Attachment keys in the order the attachment view shows them.
    std::vector<std::int64_t> attachmentsShown() { return valuesInView(m.attachmentTable(), "ID"); }

    TestModule m;
    std::vector<int> changes;
};

// ------------------------------------------------------------------ record changed

TEST_F(DmBaseKivoTest, MovingToAnotherRecordShowsItsAttachmentsFromTheFirstAndTellsTheListener) {
    // Record 1 starts with its three attachments in link order.
    EXPECT_EQ(attachmentsShown(), (std::vector<std::int64_t>{aid(1), aid(2), aid(3)}));
    // Parking the attachment cursor on the last row proves that moving to another record starts
    // the attachment view at its first row again.
    m.attachmentTable().last();

    m.recordTable().next();

    EXPECT_EQ(attachmentsShown(), (std::vector<std::int64_t>{aid(3), aid(4)}));
    EXPECT_EQ(valuesInView(m.linkTable(), "RECORD_ID"), (std::vector<std::int64_t>{rid(2), rid(2)}));
    EXPECT_EQ(m.attachmentTable().recNo(), 1);
    ASSERT_FALSE(changes.empty());
    // A move to another record reports column -1, unlike a field edit, which reports that field's
    // index.
    EXPECT_EQ(changes.back(), -1);
}

// In mode 1 a record move runs no link filter, the link view keeps record 1's three links and the
// attachment cursor stays on row 3, yet the listener is still told.
TEST_F(DmBaseKivoTest, ViewModeOneKeepsTheAttachmentViewButStillTellsTheListener) {
    m.setAttachmentViewMode(1);
    m.attachmentTable().last();

    m.recordTable().next();

    EXPECT_EQ(m.linkRowsAsked, 0);
    EXPECT_EQ(valuesInView(m.linkTable(), "RECORD_ID"), (std::vector<std::int64_t>{rid(1), rid(1), rid(1)}));
    EXPECT_EQ(m.attachmentTable().recNo(), 3);
    EXPECT_FALSE(changes.empty());
}

// An edit only reports the field to the listener; refiltering waits for the post, after which
// record 1's attachments show unchanged.
TEST_F(DmBaseKivoTest, EditingTheRecordDoesNotRefilterUntilItIsPosted) {
    Dataset& records = m.recordTable();
    records.edit();
    records.setValue("TOPIC", "Renamed");

    EXPECT_EQ(m.linkRowsAsked, 0);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), records.fieldIndex("TOPIC"));

    records.post();
    EXPECT_GT(m.linkRowsAsked, 0);
    EXPECT_EQ(attachmentsShown(), (std::vector<std::int64_t>{aid(1), aid(2), aid(3)}));
}

// With no filter listener all three records pass; the listener hides the record with topic
// "Second", and clearing it brings all three back.
TEST_F(DmBaseKivoTest, RecordFilterListenerDecidesWhichRecordsAreShownAndAllAreShownWithoutOne) {
    Dataset& records = m.recordTable();
    records.setFiltered(true);
    EXPECT_EQ(records.recordCount(), 3);

    m.setRecordFilterListener([](const RowRef& row) { return row.value("TOPIC").toString() != "Second"; });
    EXPECT_EQ(valuesInView(records, "ID"), (std::vector<std::int64_t>{rid(1), rid(3)}));

    m.setRecordFilterListener(nullptr);
    EXPECT_EQ(records.recordCount(), 3);
}

// ------------------------------------------------------------------ link and attachment filters

TEST_F(DmBaseKivoTest, LinkAndAttachmentRowsAreShownByViewMode) {
    // Unfiltered clone cursors reach rows the module's own views hide, so each filter can be asked
    // about any row.
    auto links = m.linkTable().cloneCursor();
    links->setFiltered(false);
    auto attachments = m.attachmentTable().cloneCursor();
    attachments->setFiltered(false);
    const auto linkRow = [&](int id) {
        EXPECT_TRUE(links->locate("ID", {Value(id)}));
        return links->current();
    };
    const auto attachmentRow = [&](int nr) {
        EXPECT_TRUE(attachments->locate("ID", {Value(aid(nr))}));
        return attachments->current();
    };
    struct Case {
        std::uint8_t mode;
        bool ownLink, otherLink, linkedAttachment, otherAttachment;
    };
    // Mode 0 accepts only the current record's links and the attachments they use; mode 1 accepts
    // every link and every attachment.
    for (const Case c : {Case{0, true, false, true, false}, Case{1, true, true, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        m.setAttachmentViewMode(c.mode);
        EXPECT_EQ(m.getAttachmentViewMode(), c.mode);
        EXPECT_EQ(m.acceptLinkRow(linkRow(1)), c.ownLink);   // record 1 - attachment 1
        EXPECT_EQ(m.acceptLinkRow(linkRow(5)), c.otherLink); // record 2 - attachment 4
        EXPECT_EQ(m.acceptAttachmentRow(attachmentRow(1)), c.linkedAttachment);
        EXPECT_EQ(m.acceptAttachmentRow(attachmentRow(4)), c.otherAttachment);
    }
}

// ------------------------------------------------------------------ re-ordering

TEST_F(DmBaseKivoTest, MovingAnAttachmentSwapsSortValuesAndLinkOrderExceptAtTheEnds) {
    struct Case {
        const char* name;
        int startRow;
        bool down;
        bool moves;
        std::vector<std::int64_t> order;   // attachments shown afterwards
        std::vector<std::int64_t> sortNrs; // links of record 1 to attachments 1, 2, 3
        int current;                       // attachment number current afterwards
    };
    // Moving down on the last or up on the first row changes nothing. A move in between swaps the
    // two attachments, swaps their Sort values so the shown Sort column still reads 1, 2, 3, swaps
    // the SORTNR of record 1's two links and keeps the moved attachment current.
    const Case cases[] = {
        {"down on the last", 3, true, false, {aid(1), aid(2), aid(3)}, {1, 2, 3}, 3},
        {"up on the first", 1, false, false, {aid(1), aid(2), aid(3)}, {1, 2, 3}, 1},
        {"down on the first", 1, true, true, {aid(2), aid(1), aid(3)}, {2, 1, 3}, 1},
        {"up on the last", 3, false, true, {aid(1), aid(3), aid(2)}, {1, 3, 2}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an untouched catalogue, because a successful move changes it.
        TestModule fresh;
        fillCatalogue(fresh);
        Dataset& attachments = fresh.attachmentTable();
        const int loggedLinks = fresh.linkTable().changeCount();
        // Row numbers count from 1, so row 3 is the last of record 1's three attachments.
        attachments.setRecNo(c.startRow);

        c.down ? fresh.moveAttachmentDown() : fresh.moveAttachmentUp();

        EXPECT_EQ(valuesInView(attachments, "ID"), c.order);
        EXPECT_EQ(valuesInView(attachments, "Sort"), (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_EQ(attachments.value("ID").toInt(), aid(c.current));
        EXPECT_EQ((std::vector<std::int64_t>{linkSortNr(fresh, 1, 1), linkSortNr(fresh, 1, 2),
                                             linkSortNr(fresh, 1, 3)}),
                  c.sortNrs);
        EXPECT_EQ(linkSortNr(fresh, 2, 3), 1); // another record's link keeps its place
        // A successful move logs exactly two link changes, one for each swapped link; a move at an
        // end logs none.
        EXPECT_EQ(fresh.linkTable().changeCount(), loggedLinks + (c.moves ? 2 : 0));
    }
}

// ------------------------------------------------------------------ tab-separated text

TEST_F(DmBaseKivoTest, DroppedTextThatDoesNotQualifyMakesNoRecord) {
    // Rejected: no lines, a single line, a header without a tab, a header without a TOPIC cell,
    // and a header whose TOPIC cell has a leading space, since header cells are compared without
    // trimming.
    const std::vector<std::vector<std::string>> texts = {
        {},
        {"TOPIC\tMEMO"},                          // a single line
        {"TOPIC", "A longer topic"},              // no tab in the header
        {"TITLE\tMEMO", "A longer topic\tbody"},  // no TOPIC cell
        {" TOPIC\tMEMO", "A longer topic\tbody"}, // qualifying does not trim the header cells
    };
    for (const auto& lines : texts) {
        SCOPED_TRACE(lines.empty() ? std::string("(empty)") : lines.front());
        // A rejected text returns -1 and adds no record.
        EXPECT_EQ(m.importTabText(lines), -1);
        EXPECT_EQ(m.recordTable().rowCount(), 3);
    }
}

TEST_F(DmBaseKivoTest, DroppedLinesNeedATopicOfMoreThanFourCharacters) {
    // The lower-case header still qualifies. A topic must be longer than four characters after
    // trimming and is measured in characters rather than bytes, so "  abcd " and the four-letter
    // "Ärge" are skipped while "Ärger" is taken; an empty topic is skipped too.
    const int made =
        m.importTabText({"topic\tNoteDueDate", "abcd\tfour", "  abcd \tfour trimmed", "Ärge\tfour letters",
                         "abcde\tfive", "\tno topic", "Ärger\tfive letters"});

    // Two records are made, numbered 4 and 5 after the three loaded ones, and the second column
    // fills NOTEDUEDATE.
    EXPECT_EQ(made, 2);
    auto all = m.recordTable().cloneCursor();
    all->setFiltered(false);
    ASSERT_TRUE(all->locate("ID", {Value(rid(4))}));
    EXPECT_EQ(all->value("TOPIC").toString(), "abcde");
    EXPECT_EQ(all->value("NOTEDUEDATE").toString(), "five");
    ASSERT_TRUE(all->locate("ID", {Value(rid(5))}));
    EXPECT_EQ(all->value("TOPIC").toString(), "Ärger");
    EXPECT_EQ(all->rowCount(), 5);
}

TEST_F(DmBaseKivoTest, DroppedCellsFillStatusDueDateAndMemo) {
    const std::string created = formatValue(Value(datetime::today()), FieldType::DateTime);
    // Header names are matched regardless of case, and an unknown column is ignored. The status
    // cell is matched to a status name regardless of case, and an unknown name leaves status 0. A
    // due date that does not parse leaves DUEDATE null.
    const int made = m.importTabText({
        "Status\tTopic\tDueDate\tMemo\tIgnored",
        "done\tImported one\t2024-03-05 10:30\tbody text\tzzz",
        "OPEN\tImported two\tnot a date\t\t",
        "nobody\tImported three",
    });

    ASSERT_EQ(made, 3);
    struct Expect {
        int nr;
        std::int64_t status;
        Value dueDate;
        std::string memo;
    };
    // Each memo starts with "#number, topic, originator, creation date", then a CRLF, then the
    // memo cell; an empty or missing memo cell still leaves the CRLF. The originator comes from
    // newRecord.
    const Expect expected[] = {
        {4, sid(2), Value(datetime::make(2024, 3, 5, 10, 30)),
         "#4, Imported one, tester, " + created + "\r\nbody text"},
        {5, sid(1), Value(), "#5, Imported two, tester, " + created + "\r\n"},
        {6, 0, Value(), "#6, Imported three, tester, " + created + "\r\n"},
    };
    auto all = m.recordTable().cloneCursor();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.nr);
        ASSERT_TRUE(all->locate("ID", {Value(rid(e.nr))}));
        EXPECT_EQ(all->value("STATUS").toInt(), e.status);
        EXPECT_EQ(all->value("DUEDATE"), e.dueDate);
        EXPECT_EQ(all->value("MEMO").toString(), e.memo);
    }
}

TEST_F(DmBaseKivoTest, DroppedMemoGoesIntoARichTextHeadAsAParagraph) {
    struct Case {
        std::string head;
        std::string memo;
    };
    // In the rich text case the memo cell and a paragraph mark go into the head; in the plain case
    // the memo is the head, a CRLF and the cell.
    const Case cases[] = {
        {"{\\rtf1 Rich topic}", "{\\rtf1 Rich toplinked cell\\par\r\nic}"},
        {"Plain Rich topic", "Plain Rich topic\r\nlinked cell"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        TestModule fresh;
        fillCatalogue(fresh);
        // The prefix is the head before "Rich" and the suffix follows "topic", so "Plain Rich
        // topic" gives the stencil "Plain %TITLE%" and the rich head gives "{\rtf1 %TITLE%}".
        const std::string prefix = c.head.substr(0, c.head.find("Rich"));
        const std::string suffix = c.head.substr(c.head.find("topic") + 5);
        // The head is made from the record as the dropped cells filled it.
        fresh.memoStencil().setText(prefix + "%TITLE%" + suffix);

        ASSERT_EQ(fresh.importTabText({"TOPIC\tMEMO", "Rich topic\tlinked cell"}), 1);

        ASSERT_TRUE(fresh.locateRecord(rid(4)));
        EXPECT_EQ(fresh.recordTable().value("MEMO").toString(), c.memo);
    }
}

// ------------------------------------------------------------------ emptying, resetting, default order

TEST_F(DmBaseKivoTest, ResetLinksDetachesUnfiltersAndOrdersTheTablesAndRelinksThePathTable) {
    Dataset& path = m.pathTable();
    // Detaching the path table first keeps its new row from being bound to the current record.
    path.clearMaster();
    path.append();
    path.setValue("ID", 1);
    path.setValue("DSNr", rid(1));
    path.post();
    m.setAttachmentViewMode(1);
    m.recordTable().setFiltered(true);
    // Mode 1, a filtered record table and linked report tables give resetLinks a changed state to
    // undo.
    m.linkRecordsToAttachments();

    // Afterwards no table has a master or a filter, records and attachments are ordered by ID,
    // links by the named index, the path table is a detail of the record table again and shows no
    // rows, and mode 0 is back.
    m.resetLinks();

    for (Dataset* table : {&m.recordTable(), &m.linkTable(), &m.attachmentTable()}) {
        SCOPED_TRACE(table->name());
        EXPECT_EQ(table->master(), nullptr);
        EXPECT_FALSE(table->filtered());
    }
    EXPECT_EQ(m.recordTable().indexFieldNames(), "ID");
    EXPECT_EQ(m.linkTable().indexName(), "cdsAttachIAttID");
    EXPECT_EQ(m.linkTable().indexFieldNames(), "");
    EXPECT_EQ(m.attachmentTable().indexFieldNames(), "ID");
    EXPECT_EQ(path.master(), &m.recordTable());
    EXPECT_EQ(path.rowCount(), 0);
    EXPECT_EQ(m.getAttachmentViewMode(), 0);
    // Unfiltered, the attachment view shows all four attachments.
    EXPECT_EQ(m.attachmentTable().recordCount(), 4);
}

TEST_F(DmBaseKivoTest, SetDefaultOrderShowsTheCurrentRecordsAttachmentsInSortOrder) {
    m.resetLinks();
    // Sets Sort on the current attachment, attachment 1 after the reset, beyond the others' 2 to
    // 4.
    m.attachmentTable().setClientValue("Sort", 9); // attachment 1 goes last
    // The Sort index puts attachment 1 last, and the current record's filters are restored.
    m.setDefaultOrder();

    EXPECT_EQ(m.attachmentTable().indexName(), "cdsAttachment_ISort");
    EXPECT_TRUE(m.linkTable().filtered());
    EXPECT_TRUE(m.attachmentTable().filtered());
    EXPECT_EQ(attachmentsShown(), (std::vector<std::int64_t>{aid(2), aid(3), aid(1)}));
}

TEST_F(DmBaseKivoTest, EmptyAllEmptiesTheCatalogueTablesAndForgetsTheCounts) {
    // The count is taken before emptying, and a tree row is added, so emptyAll has a nonzero count
    // and a nonempty tree to clear.
    EXPECT_EQ(m.countAttachments(), 4);
    m.addCategoryRow(1, "Category", 0, 0, 1, 1);

    m.emptyAll();

    for (Dataset* table :
         {&m.recordTable(), &m.attachmentTable(), &m.treeTable(), &m.linkTable(), &m.statusTable()}) {
        SCOPED_TRACE(table->name());
        EXPECT_EQ(table->rowCount(), 0);
    }
    // emptyAll also clears the record table's index, and with no rows the current record key is 0.
    EXPECT_EQ(m.recordTable().indexName(), "");
    EXPECT_EQ(m.recordTable().indexFieldNames(), "");
    EXPECT_EQ(m.attachmentCount(), 0);
    EXPECT_EQ(m.highestRecordNr(), 0);
    EXPECT_EQ(m.currentRecordId(), 0);
}

// ------------------------------------------------------------------ records, numbers and keys

TEST_F(DmBaseKivoTest, ClearRecordBlanksTheCurrentRecordInTheActiveLanguage) {
    // A second before midnight: the record is created on the clock's day, not the next one.
    ManualWallClock clock(datetime::make(2026, 12, 13, 23, 59, 59, 999));
    const ScopedWallClock useIt(clock);
    struct Case {
        Language language;
        const char* topic;
    };
    // Each case sets the language before clearing, and the blank topic follows it.
    for (const Case c : {Case{Language::Developer, "Empty"}, Case{Language::German, "leer"}}) {
        SCOPED_TRACE(c.topic);
        // The language module lives for one case only.
        LanguageModule language;
        language.setLanguage(c.language);
        Dataset& records = m.recordTable();
        records.edit();
        records.setValue("MEMO", "memo");
        records.setValue("STATUS", sid(1));
        records.setValue("ORIGINATOR", "Ann");
        records.setValue("DUEDATE", datetime::make(2020, 1, 2));
        records.setValue("USEDUEDATE", 1);
        records.setValue("NOTEDUEDATE", "note");
        records.setValue("CREATIONDATE", datetime::make(2019, 5, 6, 7, 8));
        records.setValue("LASTCHANGEDATE", datetime::make(2021, 1, 1));
        records.post();

        // Clearing keeps the key, posts back to browse state, blanks every field filled above,
        // resets status and USEDUEDATE to 0 and sets the creation date to the clock's day.
        m.clearRecord();

        EXPECT_EQ(records.state(), DatasetState::Browse);
        EXPECT_EQ(m.currentRecordId(), rid(1));
        EXPECT_EQ(records.value("TOPIC").toString(), c.topic);
        EXPECT_EQ(records.value("STATUS").toInt(), 0);
        EXPECT_EQ(records.value("USEDUEDATE").toInt(), 0);
        EXPECT_EQ(records.value("CREATIONDATE").toInt(), datetime::make(2026, 12, 13));
        for (const char* field : {"MEMO", "ORIGINATOR", "DUEDATE", "NOTEDUEDATE", "LASTCHANGEDATE"})
            EXPECT_TRUE(records.value(field).isNull()) << field;
        // Only one change is counted for the row, even in the second case after further posts to
        // the same row.
        EXPECT_EQ(records.changeCount(), 1);
    }
}

TEST_F(DmBaseKivoTest, AddCategoryRowAppendsALeafRowAndCountsTheTreeRows) {
    // Each call returns the tree's row count after appending, so the second returns 2.
    EXPECT_EQ(m.addCategoryRow(1, "Projects", 0, 0, 1, 1), 1);
    EXPECT_EQ(m.addCategoryRow(2, "Archive", 1, 0, 1, 2), 2);

    Dataset& tree = m.treeTable();
    ASSERT_TRUE(tree.locate("ID", {Value(2)}));
    EXPECT_EQ(tree.value("NAME").toString(), "Archive");
    EXPECT_EQ(tree.value("TREE_LEVEL").toInt(), 2);
    EXPECT_EQ(tree.value("SORT_NR").toInt(), 1);
    EXPECT_EQ(tree.value("LEAF").toInt(), 1);
    EXPECT_EQ(tree.value("DATASET").toInt(), 0);
    EXPECT_EQ(tree.value("PARENT").toInt(), 1);
}

// The memo text is built from the current record's number, topic, originator and formatted
// creation date.
TEST_F(DmBaseKivoTest, NewRecordMemoTextFromTheStartingStencilNamesNumberTopicOriginatorAndCreation) {
    Dataset& records = m.recordTable();
    records.edit();
    records.setValue("ORIGINATOR", "Ann");
    records.setValue("CREATIONDATE", datetime::make(2024, 2, 29));
    records.post();

    EXPECT_EQ(m.newRecordMemoText(),
              "#1, First, Ann, " + formatValue(Value(datetime::make(2024, 2, 29)), FieldType::DateTime));
}

TEST_F(DmBaseKivoTest, CountsAndHighestNumbersLookPastTheAttachmentFilter) {
    // Counting looks at every attachment yet leaves the view's filter in place: three shown before
    // and after, four counted.
    EXPECT_EQ(m.attachmentTable().recordCount(), 3);
    EXPECT_EQ(m.countAttachments(), 4);
    EXPECT_EQ(m.attachmentCount(), 4);
    EXPECT_EQ(m.highestAttachmentNr(), 4);
    EXPECT_EQ(m.attachmentTable().recordCount(), 3);
    EXPECT_EQ(m.highestRecordNr(), 0); // the derived module keeps it
}

TEST_F(DmBaseKivoTest, RecordsAreLocatedByKeyAndNewRowsGetTheirKey) {
    EXPECT_EQ(m.currentRecordId(), rid(1));
    // A missing key returns false and leaves the current record where it was.
    EXPECT_TRUE(m.locateRecord(rid(3)));
    EXPECT_EQ(m.currentRecordId(), rid(3));
    EXPECT_FALSE(m.locateRecord(rid(9)));
    EXPECT_EQ(m.currentRecordId(), rid(3));

    Dataset& tree = m.treeTable();
    tree.append();
    // The tree table falls through to the base module, which writes the number unchanged as ID;
    // cancel then drops the row.
    m.setNewRowKeys(77, tree);
    EXPECT_EQ(tree.value("ID").toInt(), 77);
    tree.cancel();
}

// ------------------------------------------------------------------ unlinking

TEST_F(DmBaseKivoTest, UnlinkAllFromCurrentDropsTheRecordsLinksAndAttachmentsNoOtherRecordUses) {
    // Record 1's three links go; attachments 1 and 2 are deleted, while attachment 3 stays because
    // record 2 still links it.
    m.unlinkAllFromCurrent();

    EXPECT_TRUE(attachmentsShown().empty());
    auto links = m.linkTable().cloneCursor();
    links->setFiltered(false);
    EXPECT_EQ(valuesInView(*links, "RECORD_ID"), (std::vector<std::int64_t>{rid(2), rid(2)}));
    auto attachments = m.attachmentTable().cloneCursor();
    attachments->setFiltered(false);
    EXPECT_EQ(valuesInView(*attachments, "ID"), (std::vector<std::int64_t>{aid(3), aid(4)}));
}

TEST_F(DmBaseKivoTest, ForgetRecordAttachmentsRemembersTheRecordBeingDeleted) {
    m.recordTable().next();
    // On record 2, the deleted record's key is remembered, attachment 4, used by record 2 alone,
    // is deleted, and attachment 3 is kept.
    m.forgetRecordAttachments();

    EXPECT_EQ(m.deletingRecordId(), rid(2));
    EXPECT_TRUE(m.isAttachmentUsed(aid(3))); // record 1 still links it
    EXPECT_FALSE(m.isAttachmentUsed(aid(4)));
    auto attachments = m.attachmentTable().cloneCursor();
    attachments->setFiltered(false);
    EXPECT_FALSE(attachments->locate("ID", {Value(aid(4))}));
}

TEST_F(DmBaseKivoTest, AnAttachmentIsDeletedOnlyWhenNoLinkUsesItAlsoWhenTheFilterHidesIt) {
    // Attachment 5 has no link, so the filtered view never shows it; the check still finds it.
    addAttachment(m.attachmentTable(), 5, 5); // linked nowhere, so not shown
    EXPECT_TRUE(m.isAttachmentUsed(aid(4)));  // its link belongs to record 2

    // Attachment 4 is refused because record 2 links it; attachment 5 is deleted once, and a
    // second attempt fails since the row is gone, leaving four rows.
    EXPECT_FALSE(m.deleteAttachmentIfUnused(aid(4)));
    EXPECT_TRUE(m.deleteAttachmentIfUnused(aid(5)));
    EXPECT_FALSE(m.deleteAttachmentIfUnused(aid(5)));
    EXPECT_EQ(m.attachmentTable().rowCount(), 4);
}

// ------------------------------------------------------------------ report link modes

TEST_F(DmBaseKivoTest, ReportLinkModesLeaveTheViewsAsTheyWere) {
    struct Mode {
        const char* name;
        std::function<void(TestModule&)> link;
    };
    // The same module runs all three modes in turn, so each pass must leave it as the next one
    // needs it.
    const Mode modes[] = {
        {"path to record", [](TestModule& mm) { mm.linkPathToRecord(); }},
        {"record to path", [](TestModule& mm) { mm.linkRecordToPath(); }},
        {"records to attachments", [](TestModule& mm) { mm.linkRecordsToAttachments(); }},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        changes.clear();
        // The order here is the one a report uses: disable views, save their state, enter report
        // mode, link, walk, reset links, restore the state, enable views.
        m.disableViews();
        m.saveViewState();
        m.enterReportMode();
        mode.link(m);
        EXPECT_EQ(m.getAttachmentViewMode(), 1);
        m.recordTable().last(); // the report walks its tables
        m.resetLinks();
        m.restoreViewState();
        m.enableViews();

        EXPECT_EQ(m.getAttachmentViewMode(), 0);
        EXPECT_TRUE(m.attachmentTable().filtered());
        for (Dataset* table : {&m.recordTable(), &m.attachmentTable(), &m.treeTable()})
            EXPECT_FALSE(table->controlsDisabled()) << table->name();
        for (Dataset* table : {&m.recordTable(), &m.attachmentTable(), &m.linkTable()})
            EXPECT_EQ(table->master(), nullptr) << table->name();
        // After the cycle only the path table keeps a master, the record table.
        EXPECT_EQ(m.pathTable().master(), &m.recordTable());

        // A record move notifies the listener again and refilters the attachments to record 1's
        // three.
        changes.clear();
        m.recordTable().first();
        EXPECT_FALSE(changes.empty()); // the listener is back
        EXPECT_EQ(attachmentsShown(), (std::vector<std::int64_t>{aid(1), aid(2), aid(3)}));
    }
}

TEST_F(DmBaseKivoTest, RecordsToAttachmentsGivesEachAttachmentItsLinksAndEachLinkItsRecord) {
    m.disableViews();
    m.saveViewState();
    m.enterReportMode();
    m.linkRecordsToAttachments();
    changes.clear();

    Dataset& attachments = m.attachmentTable();
    // In this mode the attachment table is unfiltered, so all four attachments show.
    ASSERT_EQ(attachments.recordCount(), 4);
    ASSERT_TRUE(attachments.locate("ID", {Value(aid(3))}));
    // Attachment 3's links belong to records 1 and 2; going to the second link shows only record
    // 2.
    EXPECT_EQ(valuesInView(m.linkTable(), "RECORD_ID"), (std::vector<std::int64_t>{rid(1), rid(2)}));
    m.linkTable().last();
    EXPECT_EQ(valuesInView(m.recordTable(), "ID"), (std::vector<std::int64_t>{rid(2)}));
    EXPECT_TRUE(changes.empty()); // the listener is cleared while the report runs
    EXPECT_FALSE(m.recordTable().controlsDisabled());
    EXPECT_FALSE(attachments.controlsDisabled());
    // During the report the record and attachment controls stay enabled while the tree's stay
    // disabled.
    EXPECT_TRUE(m.treeTable().controlsDisabled());

    // Restores the state, so the fixture ends like the report mode test.
    m.resetLinks();
    m.restoreViewState();
    m.enableViews();
}

TEST_F(DmBaseKivoTest, RecordsFollowThePathAndPathRowsFollowTheRecord) {
    Dataset& path = m.pathTable();
    path.clearMaster();
    path.setIndexFieldNames("ID");
    int id = 0;
    // Path rows point at record 3, at no record and at record 1; the zero row checks that a key
    // without a record shows nothing.
    for (std::int32_t record : {rid(3), 0, rid(1)}) {
        path.append();
        path.setValue("ID", ++id);
        path.setValue("DSNr", record);
        path.post();
    }

    // The record table follows the path table, so each path row shows its record.
    m.linkRecordToPath();
    std::vector<std::vector<std::int64_t>> walked;
    for (path.first(); !path.eof(); path.next())
        walked.push_back(valuesInView(m.recordTable(), "ID"));
    EXPECT_EQ(walked, (std::vector<std::vector<std::int64_t>>{{rid(3)}, {}, {rid(1)}}));

    // The record table is detached first so the two tables do not follow each other.
    m.recordTable().clearMaster();
    m.linkPathToRecord();
    ASSERT_TRUE(m.locateRecord(rid(1)));
    // Locating record 1 shows only path row 3, the row whose DSNr holds rid(1).
    EXPECT_EQ(valuesInView(path, "ID"), (std::vector<std::int64_t>{3}));
}

// ------------------------------------------------------------------ attaching, linking, unlinking

std::int32_t shownAttachment(TestModule& m, const std::string& fileName) {
    // Searches all attachments, not only the ones the view shows; 0 means no attachment has that
    // file name.
    auto all = m.attachmentTable().cloneCursor();
    all->setFiltered(false);
    if (!all->locate("FILENAME", {Value(fileName)})) return 0;
    return static_cast<std::int32_t>(all->value("ID").toInt());
}

TEST_F(DmBaseKivoTest, AttachingAFileMakesOneRowPerFileAndOneLinkPerRecord) {
    // The namer answers only for that one folder and returns an empty name for any other.
    m.setUncNamer(
        [](const std::string& folder) { return folder == "/mnt/team/Docs/" ? "\\\\srv\\team\\Docs\\" : ""; });
    // The path is split into a folder with a trailing separator and a file name, keeping their
    // case; the folder's UNC name comes from the namer.
    EXPECT_TRUE(m.attachToCurrent("/mnt/team/Docs/Report.DOC", ""));
    const std::int32_t id = shownAttachment(m, "Report.DOC");
    ASSERT_NE(id, 0);
    Dataset& a = m.attachmentTable();
    ASSERT_TRUE(a.locate("ID", {Value(id)}));
    EXPECT_EQ(a.value("FILEPATH").toString(), "/mnt/team/Docs/"); // the case is kept
    EXPECT_EQ(a.value("UNCNAME").toString(), "\\\\srv\\team\\Docs\\");
    EXPECT_EQ(a.value("AMPEL").toInt(), 2);
    EXPECT_EQ(a.value("intcAMPEL").toString(), "ONP");
    auto all = m.linkTable().cloneCursor();
    all->setFiltered(false);
    // The new link's SORTNR is 4, after record 1's three links, and the view then shows four
    // attachments.
    EXPECT_EQ(all->lookup("RECORD_ID;ATTACHMENT_ID", {Value(rid(1)), Value(id)}, "SORTNR").toInt(), 4);
    EXPECT_EQ(attachmentsShown().size(), 4u);

    // The same file under another record: a second link, no second row.
    ASSERT_TRUE(m.locateRecord(rid(3)));
    EXPECT_TRUE(m.attachToCurrent("/mnt/team/Docs/Report.DOC", "again"));
    EXPECT_EQ(m.attachmentTable().rowCount(), 5);
    // The second record reuses the row: five attachments and seven links, the original five plus
    // one for each record.
    EXPECT_EQ(m.linkTable().rowCount(), 7);
    EXPECT_TRUE(m.isLinked(rid(3), id));
    EXPECT_EQ(attachmentsShown(), (std::vector<std::int64_t>{id}));

    // Again under the same record: nothing new.
    EXPECT_TRUE(m.attachToCurrent("/mnt/team/Docs/Report.DOC", ""));
    EXPECT_EQ(m.linkTable().rowCount(), 7);
    // Names that differ only in case are different files.
    EXPECT_TRUE(m.attachToCurrent("/mnt/team/Docs/report.doc", ""));
    EXPECT_EQ(m.attachmentTable().rowCount(), 6);
}

// A scheme link keeps the scheme, lower-cased and followed by "//", as its folder and the rest as
// file name, whose case is kept. The backslash form lower-cases the scheme and folder path and
// makes the last segment the file name. Each sets its own note and leaves UNCNAME null.
TEST_F(DmBaseKivoTest, LinksAreStoredInTheirFixedForms) {
    struct Case {
        const char* given;
        const char* folder;
        const char* fileName;
        const char* note;
    } cases[] = {
        {"https://Example.org/A.html", "https://", "Example.org/A.html", "INTERNET"},
        {"OUTLOOK://00AB12", "outlook://", "00AB12", "OUTLOOK"},
        {"outlook:\\\\Personal Folders\\Inbox", "outlook://personal folders\\", "Inbox",
         "OUTLOOK folder: \"Inbox\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_TRUE(m.attachToCurrent(c.given, ""));
        auto all = m.attachmentTable().cloneCursor();
        all->setFiltered(false);
        ASSERT_TRUE(all->locate("FILENAME;FILEPATH", {Value(c.fileName), Value(c.folder)}));
        EXPECT_EQ(all->value("NOTE").toString(), c.note);
        EXPECT_TRUE(all->value("UNCNAME").isNull());
    }
}

TEST_F(DmBaseKivoTest, UnlinkingTheLastUseDeletesTheAttachmentAndDeleteEverywhereTakesAllLinks) {
    // Attachment 2 is used by record 1 only, attachment 3 by records 1 and 2.
    Dataset& a = m.attachmentTable();
    // Attachment 2 is used by record 1 only, so unlinking it deletes the row and leaves
    // attachments 1 and 3 shown.
    ASSERT_TRUE(a.locate("ID", {Value(aid(2))}));
    EXPECT_TRUE(m.unlinkCurrentAttachment());
    EXPECT_EQ(a.rowCount(), 3);
    EXPECT_EQ(attachmentsShown(), (std::vector<std::int64_t>{aid(1), aid(3)}));

    ASSERT_TRUE(a.locate("ID", {Value(aid(3))}));
    // Attachment 3 stays because record 2 still links it.
    EXPECT_TRUE(m.unlinkCurrentAttachment());
    EXPECT_EQ(a.rowCount(), 3);            // record 2 still uses it
    EXPECT_EQ(a.recNo(), a.recordCount()); // back on the row before the removed last one

    // Deleting everywhere removes attachment 3 and its last link, record 2's, leaving two of the
    // five links; a second call fails because it is gone.
    EXPECT_TRUE(m.deleteAttachmentEverywhere(aid(3)));
    EXPECT_EQ(a.rowCount(), 2);
    EXPECT_FALSE(m.isAttachmentUsed(aid(3)));
    EXPECT_EQ(m.linkTable().rowCount(), 2);
    EXPECT_FALSE(m.deleteAttachmentEverywhere(aid(3)));
}

TEST_F(DmBaseKivoTest, CopiedLinksKeepTheirOrderAndOrderingFollowsTheCurrentRecordsLinks) {
    // The copy keeps record 1's SORTNR values 1, 2, 3 for record 3 and touches no other record.
    m.copyLinks(rid(1), rid(3));
    EXPECT_EQ(linkSortNr(m, 3, 1), 1);
    EXPECT_EQ(linkSortNr(m, 3, 2), 2);
    EXPECT_EQ(linkSortNr(m, 3, 3), 3);
    EXPECT_TRUE(m.isLinked(rid(3), aid(2)));
    EXPECT_FALSE(m.isLinked(rid(2), aid(1)));

    // Record 2 links attachment 3 first: its Sort follows, unlogged.
    ASSERT_TRUE(m.locateRecord(rid(2)));
    const int logged = m.attachmentTable().changeCount();
    // Record 2's SORTNR values are written into the attachments' Sort without being logged, so
    // attachment 3 shows before attachment 4.
    m.applyLinkOrder();
    EXPECT_EQ(attachmentsShown(), (std::vector<std::int64_t>{aid(3), aid(4)}));
    EXPECT_EQ(m.attachmentTable().changeCount(), logged);
}

TEST_F(DmBaseKivoTest, RecordLinksAreCheckedAgainstTheRecordsAndTheCheckIsNotLogged) {
    // Record links are stored like files, with the folder part lower-cased; rid(9) names a record
    // that does not exist.
    EXPECT_TRUE(m.attachToCurrent("KIVO://KDB Cat\\#" + std::to_string(rid(2)), "Second"));
    EXPECT_TRUE(m.attachToCurrent("KIVO://KDB Cat\\#" + std::to_string(rid(9)), "gone"));
    Dataset& a = m.attachmentTable();
    const int logged = a.changeCount();
    KivoMapper mapper;
    // The check sets each record link's indicator fields without logging a change: the link to an
    // existing record gets AMPEL 2, the link to a missing one gets AMPEL 1 and its own intcAMPEL.
    m.refreshIndicators(&mapper);
    EXPECT_EQ(a.changeCount(), logged);
    ASSERT_TRUE(a.locate("FILENAME", {Value("#" + std::to_string(rid(2)))}));
    EXPECT_EQ(a.value("FILEPATH").toString(), "kivo://kdb cat\\");
    EXPECT_EQ(a.value("AMPEL").toInt(), 2);
    ASSERT_TRUE(a.locate("FILENAME", {Value("#" + std::to_string(rid(9)))}));
    EXPECT_EQ(a.value("AMPEL").toInt(), 1);
    EXPECT_EQ(a.value("intcAMPEL").toString(), "NAV");
    m.refreshIndicators(nullptr); // no mapper: nothing happens
}

} // namespace
} // namespace kivo
