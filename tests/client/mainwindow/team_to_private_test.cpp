/*
 * Checks how TeamToPrivate converts between team CatalogueTables and PrivateTables:
 * exportCatalogue and exportBranch write private rows, while importReplace and importAppend turn
 * private rows into team rows. Each test builds a catalogue through TeamCatalogue, whose rows
 * carry IDs composed from a catalogue, a user and a number, and calls settle so that pending()
 * counts only what the conversion changed. The exported maps lead from team IDs to private numbers
 * and the imported maps from private numbers to new team IDs, which lets a test follow one row
 * across an export and a later import. failure() holds the reason a conversion was refused, and
 * warnings() holds the rows it reported but went past.
 */
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/data/catalogue_tables.h"
#include "client/mainwindow/team_to_private.h"
#include "client/memo/memo_codec.h"
#include "client/offline/private_tables.h"
#include "common/composite_id.h"
#include "common/dataset.h"

#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kivo {
namespace {

using Fields = std::initializer_list<std::pair<const char*, Value>>;

// Appends a row, sets each named field and posts the row; fields not named keep whatever append
// gave them.
void addRow(Dataset& table, Fields fields) {
    table.append();
    for (const auto& [name, value] : fields)
        table.setValue(name, value);
    table.post();
}

// The row of table whose key field holds key; the test fails when there is none.
bool at(Dataset& table, std::string_view keyField, const Value& key) {
    if (table.locate(keyField, {key})) return true;
    ADD_FAILURE() << table.name() << " has no row with " << keyField << " = " << key.toString();
    return false;
}

// A missing row yields -1 here or "<no row>" in textAt, so the comparison after it fails as well,
// instead of reading whichever row the cursor happens to be on.
std::int64_t intAt(Dataset& table, std::string_view keyField, const Value& key, std::string_view field) {
    return at(table, keyField, key) ? table.value(field).toInt() : -1;
}

std::string textAt(Dataset& table, std::string_view keyField, const Value& key, std::string_view field) {
    return at(table, keyField, key) ? table.value(field).toString() : "<no row>";
}

// A team catalogue made row by row, as the server would deliver it.
class TeamCatalogue {
public:
    // kdb_ goes into every ID the helpers below compose and into KDB_ID. user_ is handed out only
    // through identity().
    TeamCatalogue(int kdb, int user) : kdb_(kdb), user_(user) {}

    CatalogueTables t;
    int kdb() const { return kdb_; }
    int user() const { return user_; }
    // Both lambdas capture this, so a TeamToPrivate given this identity must not outlive the
    // TeamCatalogue. They read kdb_ and user_ each time they are called.
    TeamIdentity identity() {
        return {[this] { return kdb_; }, [this] { return user_; }};
    }

    // The ID is composed from kdb_, the creating user and the number, so two users can each own a
    // status with the same number. LINK and FLAGS are derived from number and user, which gives
    // each row values of its own that a comparison after conversion can tell apart.
    std::int32_t status(int user, int number, const std::string& name, int sortNr = 0) {
        const std::int32_t id = composeId(kdb_, user, number);
        addRow(*t.cdsStatus, {{"ID", id},
                              {"KDB_ID", kdb_},
                              {"ORIG_ID", user},
                              {"ID_NR", number},
                              {"NAME", name},
                              {"SORTNR", sortNr},
                              {"LINK", number * 10},
                              {"FLAGS", user}});
        return id;
    }
    std::int32_t record(int user, int number, const std::string& topic, std::int32_t status = 0) {
        const std::int32_t id = composeId(kdb_, user, number);
        addRow(*t.cdsRecord, {{"ID", id},
                              {"KDB_ID", kdb_},
                              {"ORIG_ID", user},
                              {"ID_NR", number},
                              {"TOPIC", topic},
                              {"STATUS", status}});
        return id;
    }
    std::int32_t attachment(int user, int number, const std::string& folder, const std::string& name) {
        const std::int32_t id = composeId(kdb_, user, number);
        addRow(*t.cdsAttachment, {{"ID", id},
                                  {"KDB_ID", kdb_},
                                  {"ORIG_ID", user},
                                  {"ID_NR", number},
                                  {"FILEPATH", folder},
                                  {"FILENAME", name}});
        return id;
    }
    void link(int id, std::int32_t record, std::int32_t attachment, int sortNr) {
        addRow(*t.cdsAttach, {{"ID", id},
                              {"KDB_ID", kdb_},
                              {"RECORD_ID", record},
                              {"ATTACHMENT_ID", attachment},
                              {"SORTNR", sortNr}});
    }
    // Tree rows always carry user 1, both in ORIG_ID and in their ID, whatever user the catalogue
    // was made for. Level, parent and sort number are stored exactly as given.
    void tree(int number, const std::string& name, int level, int parent, std::int32_t dataset, int sortNr,
              bool leaf) {
        addRow(*t.cdsTree, {{"ID", composeTreeRowId(kdb_, 1, number)},
                            {"KDB_ID", kdb_},
                            {"ORIG_ID", 1},
                            {"ID_NR", number},
                            {"NAME", name},
                            {"TREE_LEVEL", level},
                            {"SORT_NR", sortNr},
                            {"LEAF", leaf ? 1 : 0},
                            {"PARENT", parent},
                            {"DATASET", dataset},
                            {"FLAGS", 0}});
    }
    // ASSERT_TRUE in a void helper returns only from set. When the ID is missing, the test is
    // marked failed but keeps running, and no field is written.
    void set(Dataset& table, std::int32_t id, Fields fields) {
        ASSERT_TRUE(table.locate("ID", {Value(id)}));
        table.edit();
        for (const auto& [name, value] : fields)
            table.setValue(name, value);
        table.post();
    }
    std::vector<Dataset*> tables() const {
        return {t.cdsStatus.get(), t.cdsRecord.get(), t.cdsTree.get(), t.cdsAttachment.get(),
                t.cdsAttach.get()};
    }
    // The rows as loaded from the server: nothing pending.
    void settle() {
        for (Dataset* table : tables())
            table->mergeChangeLog();
    }
    // Sums the unmerged changes of all five tables. It is 0 right after settle, so afterwards it
    // counts only what a conversion did.
    int pending() const {
        int n = 0;
        for (Dataset* table : tables())
            n += table->changeCount();
        return n;
    }
    // The DATASET value of a category tree row, composed with user 1 like the rows that tree()
    // writes.
    int category() const { return categoryValue(kdb_, 1); }

private:
    int kdb_, user_;
};

// ------------------------------------------------------------------ whole catalogue, both ways

TEST(TeamToPrivate, AWholeCatalogueComesBackFieldByFieldThroughExportAndReplace) {
    // Catalogue 3, made for user 1.
    TeamCatalogue a(3, 1);
    const std::int32_t open = a.status(1, 1, "offen", 1);
    const std::int32_t done = a.status(2, 1, "erledigt", 2); // another user's status with the same number
    // RTF with escapes, braces and non-ASCII text. It must come back unchanged after memo
    // encoding, the private file and memo encoding again.
    const std::string rtf = "{\\rtf1\\ansi Gr\\'f6\\'dfe {\\b fett} – Größe}";
    // 110 and 105 characters long; both must come back whole in the field comparison further down.
    const std::string longNote(110, 'n'), longOriginator = std::string(100, 'o') + "@host";
    const std::int32_t r1 = a.record(1, 1, "Angebot prüfen", open);
    a.set(*a.t.cdsRecord, r1,
          {{"MEMO", memo::encode(rtf)},
           {"CREATIONDATE", datetime::make(2024, 3, 1, 10, 15)},
           {"ORIGINATOR", longOriginator},
           {"DUEDATE", datetime::make(2024, 4, 2, 9, 30)},
           {"USEDUEDATE", 1},
           {"NOTEDUEDATE", longNote},
           {"LASTCHANGEDATE", datetime::make(2024, 3, 5, 17, 0)}});
    const std::int32_t r2 = a.record(2, 1, "Rückruf", done); // the same running number as r1
    a.set(*a.t.cdsRecord, r2,
          {{"MEMO", memo::encode("Bitte anrufen")}, {"USEDUEDATE", 0}, {"ORIGINATOR", "bert@host"}});
    const std::int32_t r3 = a.record(1, 2, "Ohne Status");
    const std::int32_t a1 = a.attachment(1, 1, "/home/Anna/Dokumente/", "Bericht.PDF");
    a.set(*a.t.cdsAttachment, a1,
          {{"NOTE", "wichtig"},
           {"AMPEL", 2},
           {"FLAGS", 4},
           {"MEMO", "Notiz zum Anhang"},
           {"UNCNAME", "//server/Anna/Bericht.PDF"}});
    // A record link whose file name names r2 by its team ID. Each conversion must rewrite it to
    // the record's new number.
    const std::int32_t a2 = a.attachment(1, 2, "kivo://KDB Katalog A\\", "#" + std::to_string(r2));
    a.link(1, r1, a1, 1);
    a.link(2, r2, a1, 1);
    a.link(3, r1, a2, 2);
    a.tree(0, "Katalog A", 0, 0, a.category(), 0, true); // LEAF as stored when the root was made
    a.tree(1, "Ohne Status", 1, 0, r3, 1, true);
    a.tree(2, "Projekte", 1, 0, a.category(), 2, false);
    a.tree(3, "Angebot prüfen", 2, 2, r1, 1, true);
    a.tree(4, "Rückruf", 2, 2, r2, 2, true);
    a.tree(5, "Leer", 1, 0, a.category(), 3, true);
    a.settle();

    PrivateTables p;
    TeamToPrivate out(a.t, p, a.identity());
    ASSERT_TRUE(out.exportCatalogue("Katalog A")) << out.failure();
    EXPECT_TRUE(out.warnings().empty()) << out.warnings().front();
    EXPECT_EQ(p.cdsRecordP->rowCount(), 3);
    // The private file holds the memo text itself and the record link's private record number.
    const int private1 = out.exportedRecords().at(r1), private2 = out.exportedRecords().at(r2);
    EXPECT_EQ(textAt(*p.cdsRecordP, "ID_Nr", private1, "Memo"), rtf);
    // r1 is linked to both a1 and a2, so its private row counts two attachments.
    EXPECT_EQ(intAt(*p.cdsRecordP, "ID_Nr", private1, "Attachments_Count"), 2);
    // The "#" link now holds r2's private number instead of its team ID.
    EXPECT_EQ(textAt(*p.cdsAttachmentP, "ID_Nr", out.exportedAttachments().at(a2), "FileName"),
              "#" + std::to_string(private2));
    // The expected private leaf flags by tree row. The root comes out false even though it was
    // stored with LEAF set, "Projekte" has children and is false, and the childless category
    // "Leer" stays true.
    const std::vector<bool> privateLeaves{false, true, false, true, true, true};
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(intAt(*p.cdsTreeP, "ID_Nr", n, "Is_Leave") != 0, privateLeaves[static_cast<std::size_t>(n)])
            << "tree row " << n;

    // A second catalogue, 7, for user 4, so every imported ID must be composed anew from these
    // values.
    TeamCatalogue b(7, 4);
    TeamToPrivate in(b.t, p, b.identity());
    ASSERT_TRUE(in.importReplace()) << in.failure();
    EXPECT_TRUE(in.warnings().empty()) << in.warnings().front();
    // Follows a team-A record through both maps: from its team-A ID to its private number, then
    // from that number to its team-B ID.
    auto recordIn = [&](std::int32_t teamA) {
        return in.importedRecords().at(out.exportedRecords().at(teamA));
    };
    auto attachmentIn = [&](std::int32_t teamA) {
        return in.importedAttachments().at(out.exportedAttachments().at(teamA));
    };
    auto statusIn = [&](std::int32_t teamA) {
        // 0, the status of r3, means no status and maps to 0 without a lookup.
        return teamA == 0 ? 0 : in.importedStatuses().at(out.exportedStatuses().at(teamA));
    };

    Dataset& recordsA = *a.t.cdsRecord;
    Dataset& recordsB = *b.t.cdsRecord;
    ASSERT_EQ(recordsB.rowCount(), 3);
    for (const std::int32_t id : {r1, r2, r3}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(recordsA.locate("ID", {Value(id)}));
        ASSERT_TRUE(recordsB.locate("ID", {Value(recordIn(id))}));
        EXPECT_EQ(recordsB.value("KDB_ID").toInt(), 7);
        EXPECT_EQ(recordsB.value("ORIG_ID").toInt(), 4);
        for (const char* f : {"TOPIC", "ORIGINATOR", "NOTEDUEDATE", "DUEDATE", "USEDUEDATE"})
            EXPECT_EQ(recordsB.value(f).toString(), recordsA.value(f).toString()) << f;
        EXPECT_EQ(memo::decode(recordsB.value("MEMO").textOrEmpty()),
                  memo::decode(recordsA.value("MEMO").textOrEmpty()));
        // Private creation and change dates hold the day only.
        for (const char* f : {"CREATIONDATE", "LASTCHANGEDATE"}) {
            const Value before = recordsA.value(f);
            if (before.isNull()) {
                EXPECT_TRUE(recordsB.value(f).isNull()) << f;
            } else {
                // The imported date is the exported one cut back by its remainder modulo msPerDay.
                // For r1, created at 10:15, that remainder is 36,900,000 ms. r2 and r3 never set
                // these dates, so they stay null.
                EXPECT_EQ(recordsB.value(f).toInt(), before.toInt() - before.toInt() % datetime::msPerDay)
                    << f;
            }
        }
        EXPECT_EQ(recordsB.value("STATUS").toInt(),
                  statusIn(static_cast<std::int32_t>(recordsA.value("STATUS").toInt())));
        EXPECT_EQ(recordsB.value("StatusText").toString(), recordsA.value("StatusText").toString());
    }
    // The loop's last pass left recordsB on r3's row.
    EXPECT_EQ(memo::decode(recordsB.value("MEMO").textOrEmpty()), ""); // r3 had no memo

    // open and done share number 1 but belong to users 1 and 2, and both survive as separate
    // statuses.
    ASSERT_EQ(b.t.cdsStatus->rowCount(), 2);
    for (const std::int32_t id : {open, done}) {
        ASSERT_TRUE(a.t.cdsStatus->locate("ID", {Value(id)}));
        ASSERT_TRUE(b.t.cdsStatus->locate("ID", {Value(statusIn(id))}));
        for (const char* f : {"NAME", "SORTNR", "LINK", "FLAGS"})
            EXPECT_EQ(b.t.cdsStatus->value(f).toString(), a.t.cdsStatus->value(f).toString()) << f;
    }

    Dataset& attachmentsA = *a.t.cdsAttachment;
    Dataset& attachmentsB = *b.t.cdsAttachment;
    for (const std::int32_t id : {a1, a2}) {
        ASSERT_TRUE(attachmentsA.locate("ID", {Value(id)}));
        ASSERT_TRUE(attachmentsB.locate("ID", {Value(attachmentIn(id))}));
        for (const char* f : {"FILEPATH", "NOTE", "AMPEL", "FLAGS", "MEMO", "UNCNAME"})
            EXPECT_EQ(attachmentsB.value(f).toString(), attachmentsA.value(f).toString()) << f;
    }
    EXPECT_EQ(textAt(attachmentsB, "ID", attachmentIn(a1), "FILENAME"), "Bericht.PDF");
    EXPECT_EQ(textAt(attachmentsB, "ID", attachmentIn(a1), "intcAMPEL"), "ONP");
    // The record link's "#" now names r2's team-B ID, its second rewrite since a2 was made.
    EXPECT_EQ(textAt(attachmentsB, "ID", attachmentIn(a2), "FILENAME"), "#" + std::to_string(recordIn(r2)));

    ASSERT_EQ(b.t.cdsAttach->rowCount(), 3);
    // Links are looked up by the pair of new record and attachment IDs. Each keeps its SORTNR and
    // now carries KDB_ID 7.
    for (const auto& [record, attachment, sortNr] : {std::tuple{r1, a1, 1}, {r2, a1, 1}, {r1, a2, 2}}) {
        ASSERT_TRUE(b.t.cdsAttach->locate("RECORD_ID;ATTACHMENT_ID",
                                          {Value(recordIn(record)), Value(attachmentIn(attachment))}));
        EXPECT_EQ(b.t.cdsAttach->value("SORTNR").toInt(), sortNr);
        EXPECT_EQ(b.t.cdsAttach->value("KDB_ID").toInt(), 7);
    }

    Dataset& treeA = *a.t.cdsTree;
    Dataset& treeB = *b.t.cdsTree;
    ASSERT_EQ(treeB.rowCount(), 6);
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(treeA.locate("ID_NR", {n}));
        ASSERT_TRUE(treeB.locate("ID_NR", {n}));
        for (const char* f : {"NAME", "TREE_LEVEL", "PARENT", "SORT_NR"})
            EXPECT_EQ(treeB.value(f).toString(), treeA.value(f).toString()) << f;
        const auto dataset = static_cast<std::int32_t>(treeA.value("DATASET").toInt());
        EXPECT_EQ(treeB.value("DATASET").toInt(),
                  isRecordId(dataset) ? recordIn(dataset) : categoryValue(7, 4));
        EXPECT_EQ(treeB.value("LEAF").toInt() != 0, privateLeaves[static_cast<std::size_t>(n)]);
        // Tree row IDs are composed with the importing user 4 and the unchanged row number.
        EXPECT_EQ(treeB.value("ID").toInt(), composeTreeRowId(7, 4, n));
    }
    // Everything is a pending insert for the caller to apply.
    EXPECT_EQ(b.pending(), 3 + 2 + 6 + 2 + 3);
}

// ------------------------------------------------------------------ renumbering on export

TEST(TeamToPrivate, RowsOfDifferentUsersWithTheSameNumbersExportApartAndTheirReferencesFollow) {
    TeamCatalogue team(3, 1);
    // Both statuses have number 4, one for each user.
    const std::int32_t s1 = team.status(1, 4, "offen"), s2 = team.status(2, 4, "zu prüfen");
    const std::int32_t r1 = team.record(1, 5, "von Anna", s1), r2 = team.record(2, 5, "von Bert", s2);
    // A record whose number is damaged gets a number of its own, too.
    const std::int32_t r3 = team.record(3, 7, "beschädigt");
    // Only ID_NR is damaged; the row's ID is still composed from number 7.
    team.set(*team.t.cdsRecord, r3, {{"ID_NR", -3}});
    const std::int32_t a1 = team.attachment(1, 2, "/a/", "eins.txt"),
                       a2 = team.attachment(2, 2, "/b/", "zwei.txt");
    team.link(1, r1, a1, 1);
    team.link(2, r2, a2, 1);
    team.tree(0, "Wurzel", 0, 0, team.category(), 0, false);
    team.tree(1, "Anna", 1, 0, r1, 1, true);
    team.tree(2, "Bert", 1, 0, r2, 2, true);
    team.tree(3, "Kaputt", 1, 0, r3, 3, true);
    team.settle();

    PrivateTables p;
    TeamToPrivate out(team.t, p, team.identity());
    ASSERT_TRUE(out.exportCatalogue("Wurzel")) << out.failure();
    const auto& records = out.exportedRecords();
    const auto& attachments = out.exportedAttachments();
    const auto& statuses = out.exportedStatuses();
    // The record numbers are 5, 5 and -3. The first 5 is kept, while the second 5 and the damaged
    // number get 6 and 7, counting on from the highest valid number, 5.
    EXPECT_EQ(records.at(r1), 5);
    EXPECT_EQ(records.at(r2), 6); // above every record number of the catalogue
    EXPECT_EQ(records.at(r3), 7);
    // Attachments and statuses with equal numbers also get different private numbers; the test
    // leaves open which of each pair keeps the old number.
    EXPECT_NE(attachments.at(a1), attachments.at(a2));
    EXPECT_NE(statuses.at(s1), statuses.at(s2));
    EXPECT_EQ(p.cdsRecordP->rowCount(), 3);
    EXPECT_EQ(p.cdsStatusP->rowCount(), 2);

    // References follow the renumbering: each record's Status holds its status's new number, and
    // each tree leaf holds its record's new number.
    for (const auto& [record, status, node] : {std::tuple{r1, s1, 1}, {r2, s2, 2}}) {
        EXPECT_EQ(intAt(*p.cdsRecordP, "ID_Nr", records.at(record), "Status"), statuses.at(status));
        EXPECT_EQ(intAt(*p.cdsTreeP, "ID_Nr", node, "DataSet"), records.at(record));
    }
    // r3's leaf points at 7, the number it was given, not at its damaged -3.
    EXPECT_EQ(intAt(*p.cdsTreeP, "ID_Nr", 3, "DataSet"), 7);
    for (const auto& [record, attachment] : {std::pair{r1, a1}, {r2, a2}})
        EXPECT_TRUE(p.cdsAttachP->locate("Record_ID;Attachment_ID",
                                         {Value(records.at(record)), Value(attachments.at(attachment))}));
    EXPECT_EQ(textAt(*p.cdsStatusP, "ID_Nr", statuses.at(s2), "StatusName"), "zu prüfen");
}

// ------------------------------------------------------------------ branch export

TEST(TeamToPrivate, ABranchExportsEachRecordOnceAndNeverLinksOutsideTheBranch) {
    TeamCatalogue team(3, 1);
    // linkOut names the outside record and linkIn names the record other, both in the record-link
    // form.
    const std::int32_t inside = team.record(1, 1, "Angebot"), other = team.record(1, 2, "Auftrag");
    const std::int32_t outside = team.record(1, 3, "Fremd");
    const std::int32_t file = team.attachment(1, 1, "/home/anna/", "angebot.odt");
    const std::int32_t linkOut = team.attachment(1, 2, "KIVO://KDB Katalog\\", "#" + std::to_string(outside));
    const std::int32_t linkIn = team.attachment(1, 3, "KIVO://KDB Katalog\\", "#" + std::to_string(other));
    team.link(1, inside, file, 1);
    team.link(2, inside, linkOut, 2);
    team.link(3, other, linkIn, 1);
    // outside shares file with inside. This link must stay behind because outside is not in the
    // branch.
    team.link(4, outside, file, 1);
    team.settle();

    // Tree: 0 root, 1 "Andere" with 2 the outside record; 3 "Projekt" (selected) with 4 Angebot,
    // 5 "Unterordner" (6 Angebot again, 7 Auftrag) and 8 a leaf whose record is gone.
    const BranchNode selected{3, 0, 1, 1, "Projekt", true, 0};
    const std::vector<BranchNode> branch{
        {4, 3, 2, 0, "Angebot", false, inside},
        {5, 3, 2, 1, "Unterordner", true, 0},
        {6, 5, 3, 0, "Angebot", false, inside},
        {7, 5, 3, 1, "Auftrag", false, other},
        {8, 3, 2, 2, "Verwaist", false, composeId(3, 1, 99)},
    };
    PrivateTables p;
    TeamToPrivate out(team.t, p, team.identity());
    ASSERT_TRUE(out.exportBranch(selected, branch)) << out.failure();

    // Angebot has two leaves in the branch but becomes only one private record, and both leaves
    // point at it.
    const int angebot = out.exportedRecords().at(inside), auftrag = out.exportedRecords().at(other);
    EXPECT_EQ(p.cdsRecordP->rowCount(), 2);
    EXPECT_FALSE(out.exportedRecords().contains(outside));
    struct TreeRow {
        int number;
        const char* name;
        int level, sortNr, parent;
        bool leaf;
        int dataSet;
    };
    // The selected node becomes root row 0 at level 0. The others are numbered 1 to 5 in order,
    // each one level lower, with sort numbers starting at 1. For example, "Unterordner", node 5 at
    // level 2 with sort 0, becomes row 2 at level 1 with sort 2, and its children now name parent
    // 2.
    const TreeRow expected[] = {
        {0, "Projekt", 0, 0, 0, false, 0},      {1, "Angebot", 1, 1, 0, true, angebot},
        {2, "Unterordner", 1, 2, 0, false, 0},  {3, "Angebot", 2, 1, 2, true, angebot},
        {4, "Auftrag", 2, 2, 2, true, auftrag}, {5, "Verwaist", 1, 3, 0, true, 0},
    };
    ASSERT_EQ(p.cdsTreeP->rowCount(), 6);
    for (const TreeRow& row : expected) {
        SCOPED_TRACE(row.number);
        ASSERT_TRUE(at(*p.cdsTreeP, "ID_Nr", row.number));
        Dataset& tree = *p.cdsTreeP;
        EXPECT_EQ(tree.value("Name").toString(), row.name);
        EXPECT_EQ(tree.value("Level").toInt(), row.level);
        EXPECT_EQ(tree.value("Sort_Nr").toInt(), row.sortNr);
        EXPECT_EQ(tree.value("Parent").toInt(), row.parent);
        EXPECT_EQ(tree.value("Is_Leave").toBool(), row.leaf);
        EXPECT_EQ(tree.value("DataSet").toInt(), row.dataSet);
    }

    // Three attachments: the file and both links. There are also three attachment links, because
    // the link from outside to the file stays behind.
    EXPECT_EQ(p.cdsAttachmentP->rowCount(), 3);
    EXPECT_EQ(p.cdsAttachP->rowCount(), 3);
    EXPECT_EQ(intAt(*p.cdsRecordP, "ID_Nr", angebot, "Attachments_Count"), 2);
    const int privateLinkOut = out.exportedAttachments().at(linkOut);
    // linkOut names a record outside the branch, so it is cleared to "#0" and reported.
    EXPECT_EQ(textAt(*p.cdsAttachmentP, "ID_Nr", privateLinkOut, "FileName"), "#0");
    EXPECT_EQ(textAt(*p.cdsAttachmentP, "ID_Nr", out.exportedAttachments().at(linkIn), "FileName"),
              "#" + std::to_string(auftrag));
    // Two warnings, in this order: first the leaf "Verwaist" whose record number 99 is missing,
    // then the cleared link, given by its private number together with the outside record's number
    // 3.
    EXPECT_EQ(out.warnings(),
              (std::vector<std::string>{
                  formatMessage(tr(Msg::strrstrLeafWithoutRecord), std::string("Verwaist"), 99),
                  formatMessage(tr(Msg::strrstrRecordLinkCleared), privateLinkOut, 3)}));
    EXPECT_EQ(team.pending(), 0); // the team tables are only read
}

// ------------------------------------------------------------------ append

TEST(TeamToPrivate, AppendingKeepsEveryRowAndNumbersTheImportedRowsAboveTheHighest) {
    // Catalogue 5, imported into by user 2.
    TeamCatalogue team(5, 2);
    const std::int32_t known = team.status(1, 3, "Offen"); // made by another user than the importing one
    // 12 is the highest status number in the catalogue.
    team.status(2, 12, "In Arbeit");
    // A record whose status key is the one the first private status would have had without renumbering.
    const std::int32_t kept = team.record(2, 4, "Bestand", composeId(5, 2, 1));
    team.record(1, 7, "Bestand 2", known);
    const std::int32_t file = team.attachment(1, 9, "/daten/", "alt.txt");
    team.link(17, kept, file, 1);
    // Tree rows 0 to 40, so 40 is both the highest row number and the highest sort number.
    team.tree(0, "Katalog B", 0, 0, team.category(), 0, false);
    for (int n = 1; n <= 40; ++n)
        team.tree(n, "Alt " + std::to_string(n), 1, 0, team.category(), n, true);
    team.settle();

    PrivateTables p;
    // Private status 1 has no match in the catalogue and becomes a new one. Private status 2,
    // "offen", matches "Offen" even though the case differs.
    addRow(*p.cdsStatusP, {{"ID_Nr", 1}, {"StatusName", "Neu"}, {"StausLink", 0}, {"Flags", 0}});
    addRow(*p.cdsStatusP, {{"ID_Nr", 2}, {"StatusName", "offen"}});
    addRow(*p.cdsRecordP, {{"ID_Nr", 1}, {"Topic", "Eins"}, {"Status", 1}});
    addRow(*p.cdsRecordP, {{"ID_Nr", 2}, {"Topic", "Zwei"}, {"Status", 2}});
    addRow(*p.cdsRecordP, {{"ID_Nr", 3}, {"Topic", "Drei"}, {"Status", 0}});
    // Status 9 does not exist among the private statuses, so record 4 comes in without a status
    // and is reported.
    addRow(*p.cdsRecordP, {{"ID_Nr", 4}, {"Topic", "Vier"}, {"Status", 9}});
    addRow(*p.cdsTreeP, {{"ID_Nr", 0},
                         {"Name", "Import"},
                         {"Level", 0},
                         {"Sort_Nr", 0},
                         {"Parent", 0},
                         {"Is_Leave", false},
                         {"DataSet", std::int64_t{0}}});
    addRow(*p.cdsTreeP, {{"ID_Nr", 1},
                         {"Name", "Kind"},
                         {"Level", 1},
                         {"Sort_Nr", 1},
                         {"Parent", 0},
                         {"Is_Leave", false},
                         {"DataSet", std::int64_t{0}}});
    addRow(*p.cdsTreeP, {{"ID_Nr", 2},
                         {"Name", "Zwei"},
                         {"Level", 2},
                         {"Sort_Nr", 1},
                         {"Parent", 1},
                         {"Is_Leave", true},
                         {"DataSet", std::int64_t{2}}});
    // A FilePath in mixed case, which the checks below expect to arrive unchanged.
    addRow(*p.cdsAttachmentP,
           {{"ID_Nr", 1}, {"FileName", "Neu.txt"}, {"FilePath", "/Import/Mixed/"}, {"Sort", 1}});
    addRow(*p.cdsAttachmentP,
           {{"ID_Nr", 2}, {"FileName", "#1"}, {"FilePath", "KIVO://KDB Import\\"}, {"Sort", 2}});
    addRow(*p.cdsAttachP, {{"ID_Nr", 1}, {"Record_ID", 1}, {"Attachment_ID", 1}, {"SortNr", 1}});
    addRow(*p.cdsAttachP, {{"ID_Nr", 2}, {"Record_ID", 2}, {"Attachment_ID", 2}, {"SortNr", 1}});
    // Link 3 names record 9 and link 4 names attachment 7; neither exists, so both links are
    // reported and left out.
    addRow(*p.cdsAttachP, {{"ID_Nr", 3}, {"Record_ID", 9}, {"Attachment_ID", 1}, {"SortNr", 2}});
    addRow(*p.cdsAttachP, {{"ID_Nr", 4}, {"Record_ID", 1}, {"Attachment_ID", 7}, {"SortNr", 3}});

    TeamToPrivate in(team.t, p, team.identity());
    ASSERT_TRUE(in.importAppend()) << in.failure();

    // Records above the highest number 7, made by the importing user.
    Dataset& records = *team.t.cdsRecord;
    const std::int32_t neu = composeId(5, 2, 21); // status 1 + the catalogue's next ten (highest 12)
    const struct {
        int privateNumber, teamNumber;
        std::int32_t status;
    } imported[] = {{1, 8, neu}, {2, 9, known}, {3, 10, 0}, {4, 11, 0}};
    for (const auto& r : imported) {
        SCOPED_TRACE(r.privateNumber);
        EXPECT_EQ(in.importedRecords().at(r.privateNumber), composeId(5, 2, r.teamNumber));
        ASSERT_TRUE(at(records, "ID", composeId(5, 2, r.teamNumber)));
        EXPECT_EQ(records.value("ID_NR").toInt(), r.teamNumber);
        EXPECT_EQ(records.value("STATUS").toInt(), r.status);
    }
    EXPECT_EQ(intAt(records, "ID", kept, "STATUS"), composeId(5, 2, 1)); // existing records keep theirs
    EXPECT_EQ(textAt(*team.t.cdsStatus, "ID", neu, "NAME"), "Neu");
    EXPECT_EQ(team.t.cdsStatus->rowCount(), 3); // "offen" is the catalogue's "Offen"

    // The private root becomes a level-1 category after all existing rows; row 40 stays as it was.
    Dataset& tree = *team.t.cdsTree;
    // Rows 41 to 43 follow the highest row, 40. Each level grows by one, parents 0 and 1 become 41
    // and 42, and the leaf "Zwei" points at the new ID of private record 2, whose number is 9.
    const struct {
        int number;
        const char* name;
        int level, parent, sortNr;
        std::int32_t dataset;
    } rows[] = {{41, "Import", 1, 0, 40, categoryValue(5, 2)},
                {42, "Kind", 2, 41, 1, categoryValue(5, 2)},
                {43, "Zwei", 3, 42, 1, composeId(5, 2, 9)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        ASSERT_TRUE(at(tree, "ID_NR", row.number));
        EXPECT_EQ(tree.value("NAME").toString(), row.name);
        EXPECT_EQ(tree.value("TREE_LEVEL").toInt(), row.level);
        EXPECT_EQ(tree.value("PARENT").toInt(), row.parent);
        EXPECT_EQ(tree.value("SORT_NR").toInt(), row.sortNr);
        EXPECT_EQ(tree.value("DATASET").toInt(), row.dataset);
    }
    EXPECT_EQ(textAt(tree, "ID_NR", 40, "NAME"), "Alt 40");

    // Attachments above the highest number 9; folders keep their case; the record link names the new record.
    Dataset& attachments = *team.t.cdsAttachment;
    // The team's highest attachment number is 9, so private attachments 1 and 2 become 10 and 11.
    EXPECT_EQ(in.importedAttachments().at(1), composeId(5, 2, 10));
    EXPECT_EQ(textAt(attachments, "ID_NR", 10, "FILEPATH"), "/Import/Mixed/");
    // Attachment 11 was the link "#1"; it now names the new ID of private record 1, whose number
    // is 8.
    EXPECT_EQ(textAt(attachments, "ID_NR", 11, "FILENAME"), "#" + std::to_string(composeId(5, 2, 8)));
    // The private Sort of 2 comes out as 11, the attachment's new number.
    EXPECT_EQ(intAt(attachments, "ID_NR", 11, "Sort"), 11);

    // Links numbered after the highest link; those missing an end are reported and left out.
    Dataset& links = *team.t.cdsAttach;
    // The existing link 17 plus the two imported links, numbered 18 and 19.
    EXPECT_EQ(links.rowCount(), 3);
    EXPECT_EQ(intAt(links, "ID", 18, "RECORD_ID"), composeId(5, 2, 8));
    // Link 18 joins the new record 8 and attachment 10; its private SortNr of 1 comes out as 10.
    EXPECT_EQ(intAt(links, "ID", 18, "SORTNR"), 10);
    EXPECT_EQ(intAt(links, "ID", 19, "ATTACHMENT_ID"), composeId(5, 2, 11));
    // Three warnings, in this order: record 4's missing status 9, then the two links that were
    // left out, each naming its missing end.
    EXPECT_EQ(in.warnings(), (std::vector<std::string>{
                                 formatMessage(tr(Msg::strrstrRecordStatusNotFound), 4, 9),
                                 "unable to attach Attm#1 to Rec#9\r\nPrivat Record #9 not found!",
                                 "unable to attach Attm#7 to Rec#1\r\nPrivat Attachment #7 not found!",
                             }));
    // Only new rows are pending: 1 status, 4 records, 3 tree rows, 2 attachments, 2 links.
    EXPECT_EQ(team.pending(), 1 + 4 + 3 + 2 + 2);
}

// ------------------------------------------------------------------ replace

TEST(TeamToPrivate, ReplacingDeletesTheCatalogueAsPendingChangesAndLeavesOtherCatalogues) {
    TeamCatalogue team(3, 1);
    const std::int32_t status = team.status(1, 1, "alt");
    const std::int32_t old = team.record(1, 1, "alt", status);
    const std::int32_t file = team.attachment(1, 1, "/alt/", "alt.txt");
    team.link(5, old, file, 1);
    team.tree(0, "Alt", 0, 0, team.category(), 0, false);
    team.tree(1, "alt", 1, 0, old, 1, true);
    // A row of another catalogue held in the same tables.
    addRow(*team.t.cdsRecord, {{"ID", composeId(4, 1, 1)},
                               {"KDB_ID", 4},
                               {"ORIG_ID", 1},
                               {"ID_NR", 1},
                               {"TOPIC", "anderer Katalog"},
                               {"STATUS", 0}});
    team.settle();

    PrivateTables p;
    addRow(*p.cdsRecordP, {{"ID_Nr", 1}, {"Topic", "neu"}, {"Status", 0}});
    // A root row without Sort_Nr or Is_Leave. The private side has one record and two tree rows,
    // and no status, attachment or link.
    addRow(*p.cdsTreeP,
           {{"ID_Nr", 0}, {"Name", "Neu"}, {"Level", 0}, {"Parent", 0}, {"DataSet", std::int64_t{0}}});
    addRow(*p.cdsTreeP, {{"ID_Nr", 1},
                         {"Name", ""},
                         {"Level", 1},
                         {"Sort_Nr", 1},
                         {"Parent", 0},
                         {"Is_Leave", true},
                         {"DataSet", std::int64_t{1}}});
    TeamToPrivate in(team.t, p, team.identity());
    ASSERT_TRUE(in.importReplace()) << in.failure();

    Dataset& records = *team.t.cdsRecord;
    // Only catalogue 3 is replaced: the record of catalogue 4 stays, and the new record gets
    // composeId(3, 1, 1), the same key the old record had.
    EXPECT_EQ(records.rowCount(), 2);
    EXPECT_EQ(textAt(records, "ID", composeId(4, 1, 1), "TOPIC"), "anderer Katalog");
    EXPECT_EQ(textAt(records, "ID", composeId(3, 1, 1), "TOPIC"), "neu");
    // The private tables hold no status, attachment or link, so the old ones are deleted and no
    // new ones come in.
    EXPECT_EQ(team.t.cdsStatus->rowCount(), 0);
    EXPECT_EQ(team.t.cdsAttachment->rowCount(), 0);
    EXPECT_EQ(team.t.cdsAttach->rowCount(), 0);
    EXPECT_EQ(textAt(*team.t.cdsTree, "ID_NR", 1, "NAME"), "_"); // the team tables need a name
    // Every old row is deleted or written over (a row of the same key), every new row inserted or written
    // over: the server never sees a deletion and an insert of one key in the same save.
    int deletes = 0, inserts = 0, rewritten = 0;
    // Every change kind other than Delete and Insert counts as rewritten.
    for (Dataset* table : team.tables())
        for (const DeltaRow& change : table->delta())
            ++(change.kind == UpdateKind::Delete   ? deletes
               : change.kind == UpdateKind::Insert ? inserts
                                                   : rewritten);
    // The old rows: 1 status, 1 record, 1 attachment, 1 link and 2 tree rows.
    EXPECT_EQ(deletes + rewritten, 1 + 1 + 1 + 1 + 2);
    // The new rows: 1 record and 2 tree rows.
    EXPECT_EQ(inserts + rewritten, 1 + 2);
    // At least one key is shared by an old row and a new row, and it must appear as a rewrite
    // rather than a deletion followed by an insert.
    EXPECT_GT(rewritten, 0);
}

TEST(TeamToPrivate, PrivateTablesThatMakeNoCatalogueAreRefusedBeforeTheTeamTablesChange) {
    const struct {
        const char* what;
        std::function<void(PrivateTables&)> damage;
        std::string failure;
    } cases[] = {
        {"a tree entry without its parent",
         [](PrivateTables& p) {
             // Row 2 names parent 5, which no private tree row has.
             addRow(*p.cdsTreeP, {{"ID_Nr", 2}, {"Name", "lose"}, {"Level", 2}, {"Parent", 5}});
         },
         formatMessage(tr(Msg::strrstrPrivateTreeParentMissing), 2, 5)},
        {"a tree number twice",
         [](PrivateTables& p) {
             // A second tree row with number 1.
             addRow(*p.cdsTreeP, {{"ID_Nr", 1}, {"Name", "doppelt"}, {"Parent", 0}});
         },
         formatMessage(tr(Msg::strrstrPrivateNumberTwice), 1, std::string("cdsTreeP"))},
        {"an attachment number twice",
         [](PrivateTables& p) {
             addRow(*p.cdsAttachmentP, {{"ID_Nr", 1}, {"FileName", "b.txt"}});
         },
         formatMessage(tr(Msg::strrstrPrivateNumberTwice), 1, std::string("cdsAttachmentP"))},
        {"a status number twice",
         [](PrivateTables& p) {
             addRow(*p.cdsStatusP, {{"ID_Nr", 1}, {"StatusName", "zweimal"}});
         },
         formatMessage(tr(Msg::strrstrPrivateNumberTwice), 1, std::string("cdsStatusP"))},
        {"a record number the catalogue cannot hold",
         [](PrivateTables& p) {
             // The failure message names the number, the table and maxIdNr.
             addRow(*p.cdsRecordP, {{"ID_Nr", 20000}, {"Topic", "zu weit"}});
         },
         formatMessage(tr(Msg::strrstrPrivateNumberOutOfRange), 20000, std::string("cdsRecordP"), 20000,
                       maxIdNr)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh team and private tables, so the damage from one case never
        // reaches the next.
        TeamCatalogue team(3, 1);
        team.status(1, 1, "offen");
        const std::int32_t record = team.record(1, 1, "bleibt");
        team.tree(0, "Katalog", 0, 0, team.category(), 0, false);
        team.tree(1, "bleibt", 1, 0, record, 1, true);
        team.settle();
        PrivateTables p;
        // A valid private catalogue, into which c.damage then puts exactly one fault.
        addRow(*p.cdsRecordP, {{"ID_Nr", 1}, {"Topic", "eins"}, {"Status", 1}});
        addRow(*p.cdsStatusP, {{"ID_Nr", 1}, {"StatusName", "offen"}});
        addRow(*p.cdsTreeP, {{"ID_Nr", 0}, {"Name", "Wurzel"}, {"Parent", 0}});
        addRow(*p.cdsTreeP,
               {{"ID_Nr", 1}, {"Name", "eins"}, {"Level", 1}, {"Parent", 0}, {"DataSet", std::int64_t{1}}});
        addRow(*p.cdsAttachmentP, {{"ID_Nr", 1}, {"FileName", "a.txt"}});
        c.damage(p);

        TeamToPrivate in(team.t, p, team.identity());
        // importReplace is refused with the exact message. importAppend on the same tables is
        // refused too, with a message that only has to be non-empty.
        EXPECT_FALSE(in.importReplace());
        EXPECT_EQ(in.failure(), c.failure);
        EXPECT_FALSE(in.importAppend());
        EXPECT_FALSE(in.failure().empty());
        // Neither refusal left a change behind: the counts are still those of the settled
        // catalogue, and no record was mapped.
        EXPECT_EQ(team.pending(), 0);
        EXPECT_EQ(team.t.cdsRecord->rowCount(), 1);
        EXPECT_EQ(team.t.cdsTree->rowCount(), 2);
        EXPECT_EQ(team.t.cdsStatus->rowCount(), 1);
        EXPECT_TRUE(in.importedRecords().empty());
    }
}

// ------------------------------------------------------------------ values on import

TEST(TeamToPrivate, ImportedDatesCountOnlyAfterTheLastDayOf1899AndLongTitlesAreShortenedAndReported) {
    // zero is 30 December 1899 as a date-time value, and zeroDay is the same day as a day number.
    // The cases fall on that day, before it and after it.
    const std::int64_t zero = datetime::make(1899, 12, 30), zeroDay = datetime::daysFromCivil(1899, 12, 30);
    // Private DueDate holds a date-time and LastChangeDate a day number. Each case states whether
    // the team field comes out set: a null value, a value on the zero day or one before it stays
    // unset, while one later is kept.
    const struct {
        Value due, lastChange;
        bool dueSet, lastChangeSet;
    } cases[] = {
        {Value(), Value(), false, false},
        {Value(zero), Value(zeroDay), false, false},
        {Value(zero - datetime::msPerDay), Value(zeroDay - 1), false, false},
        {Value(zero + 12 * 3'600'000), Value(zeroDay + 1), true, true},
        {Value(datetime::make(2024, 5, 1, 10, 30)), Value(datetime::daysFromCivil(2024, 5, 2)), true, true},
    };
    PrivateTables p;
    int number = 0;
    for (const auto& c : cases)
        addRow(*p.cdsRecordP, {{"ID_Nr", ++number}, {"DueDate", c.due}, {"LastChangeDate", c.lastChange}});
    // A 200-character title, longer than the 120 it is cut to below.
    const std::string title(200, 'T');
    addRow(*p.cdsRecordP, {{"ID_Nr", ++number}, {"Topic", title}});

    // An empty catalogue 2 for user 1 to import into.
    TeamCatalogue team(2, 1);
    TeamToPrivate in(team.t, p, team.identity());
    ASSERT_TRUE(in.importReplace()) << in.failure();
    Dataset& records = *team.t.cdsRecord;
    number = 0;
    for (const auto& c : cases) {
        ++number;
        SCOPED_TRACE(number);
        ASSERT_TRUE(at(records, "ID_NR", number));
        EXPECT_EQ(!records.value("DUEDATE").isNull(), c.dueSet);
        if (c.dueSet) {
            // A DueDate that is set keeps its value unchanged.
            EXPECT_EQ(records.value("DUEDATE").toInt(), c.due.toInt());
        }
        EXPECT_EQ(!records.value("LASTCHANGEDATE").isNull(), c.lastChangeSet);
        if (c.lastChangeSet) {
            // LastChangeDate turns from a day number into milliseconds by multiplying it by
            // msPerDay.
            EXPECT_EQ(records.value("LASTCHANGEDATE").toInt(), c.lastChange.toInt() * datetime::msPerDay);
        }
    }
    ++number;
    // The title is cut to its first 120 characters. The single warning names the team table, row
    // number 6, the field and 120.
    EXPECT_EQ(textAt(records, "ID_NR", number, "TOPIC"), title.substr(0, 120));
    EXPECT_EQ(in.warnings(), (std::vector<std::string>{formatMessage(tr(Msg::strrstrConvertedTextShortened),
                                                                     std::string("cdsRecord"), number,
                                                                     std::string("TOPIC"), 120)}));
}

} // namespace
} // namespace kivo
