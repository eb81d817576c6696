/*
 * Tests CatalogueTables, the set of in-memory Datasets made from the catalogue schema. It checks
 * field order, types, widths, labels, indexes, the temporary twin tables, field rules, the
 * StatusText lookup, the uniqueness of link pairs, the session user row and the client id. The
 * helpers append and post one row each, building the combined ID with composeId from a catalogue
 * number, a user and a running number. Every test builds its own CatalogueTables, so no state
 * passes between tests.
 */
#include "client/data/catalogue_tables.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/packet.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Sets both the combined ID and its three parts, so that each form gives the same key.
void addStatus(Dataset& s, int kdb, int user, int nr, const char* name) {
    s.append();
    s.setValue("ID", composeId(kdb, user, nr));
    s.setValue("KDB_ID", kdb);
    s.setValue("ORIG_ID", user);
    s.setValue("ID_NR", nr);
    s.setValue("NAME", name);
    s.post();
}

void addRecord(Dataset& r, int kdb, int user, int nr, const char* topic, std::int32_t status = 0) {
    r.append();
    r.setValue("ID", composeId(kdb, user, nr));
    r.setValue("KDB_ID", kdb);
    r.setValue("ORIG_ID", user);
    r.setValue("ID_NR", nr);
    r.setValue("TOPIC", topic);
    r.setValue("STATUS", status);
    r.post();
}

// KDB_ID is taken from the record's ID with splitId, so the link belongs to the record's
// catalogue.
void addLink(Dataset& l, int id, std::int32_t record, std::int32_t attachment, int sortNr) {
    l.append();
    l.setValue("ID", id);
    l.setValue("KDB_ID", splitId(record).kdb);
    l.setValue("RECORD_ID", record);
    l.setValue("ATTACHMENT_ID", attachment);
    l.setValue("SORTNR", sortNr);
    l.post();
}

TEST(CatalogueTables, RecordTablePresentsItsFieldsInOrderWithTypesWidthsAndLabels) {
    CatalogueTables t;
    const auto& s = t.cdsRecord->schema();
    struct Expect {
        const char* name;
        FieldType type;
        int size;
        bool required;
        const char* de;
        const char* en;
    };
    // Entries are compared by position, so this list must follow the schema's field order. Fields
    // without a label show their own name in both languages.
    const Expect expected[] = {
        {"ID", FieldType::Int32, 0, true, "ID", "ID"},
        {"KDB_ID", FieldType::Int32, 0, true, "DB", "DB"},
        {"ORIG_ID", FieldType::Int32, 0, true, "ORIG_ID", "ORIG_ID"},
        {"ID_NR", FieldType::Int32, 0, true, "ID", "ID"},
        {"TOPIC", FieldType::String, 120, false, "Titel", "Title"},
        {"MEMO", FieldType::Blob, 0, false, "Memo", "Memo"},
        {"ORIGINATOR", FieldType::String, 120, false, "Ersteller", "Originator"},
        {"CREATIONDATE", FieldType::DateTime, 0, false, "erstellt", "created"},
        {"DUEDATE", FieldType::DateTime, 0, false, "Termin", "Due date"},
        {"USEDUEDATE", FieldType::Int16, 0, false, "USEDUEDATE", "USEDUEDATE"},
        {"NOTEDUEDATE", FieldType::String, 120, false, "Notiz", "Note"},
        {"LASTCHANGEDATE", FieldType::DateTime, 0, false, "letzte Änderung", "last change"},
        {"LASTACCESSDATE", FieldType::DateTime, 0, false, "LASTACCESSDATE", "LASTACCESSDATE"},
        {"ACCESSCOUNTER", FieldType::Int32, 0, false, "ACCESSCOUNTER", "ACCESSCOUNTER"},
        {"STATUS", FieldType::Int32, 0, true, "STATUS", "STATUS"},
        {"LINK", FieldType::Int32, 0, false, "LINK", "LINK"},
        {"FLAGS", FieldType::Int32, 0, false, "FLAGS", "FLAGS"},
        {"StatusText", FieldType::String, 40, false, "Status", "Status"},
    };
    // ASSERT stops the test if the counts differ, so the loop never reads past the expected list.
    ASSERT_EQ(s.size(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < s.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(s[i].def.name, e.name);
        EXPECT_EQ(s[i].def.type, e.type);
        EXPECT_EQ(s[i].def.size, e.size);
        EXPECT_EQ(s[i].def.required, e.required);
        EXPECT_EQ(t.cdsRecord->displayLabel(i, "de"), e.de);
        EXPECT_EQ(t.cdsRecord->displayLabel(i, "en"), e.en);
    }
    // StatusText, the last of the 18 fields, is a lookup field rather than a stored one.
    EXPECT_EQ(s[17].def.kind, FieldKind::Lookup);
    EXPECT_EQ(t.cdsRecord->indexName(), "DEFAULT_ORDER");
}

TEST(CatalogueTables, MixedCaseNamesOfPrivateFilesFindTheSameFields) {
    CatalogueTables t;
    // findField ignores case, so mixed-case names find the upper-case schema fields.
    for (const char* name : {"ID_Nr", "Topic", "Memo", "Originator", "CreationDate"})
        EXPECT_GE(t.cdsRecord->findField(name), 0) << name;
}

TEST(CatalogueTables, EveryTableIsMadeWithItsIndexesAndOrder) {
    CatalogueTables t;
    // Each table definition must have a dataset under its name with the same field count and every
    // index. Its order index and order fields are checked only when the definition sets them.
    for (const TableDef* def : catalogue::allTables()) {
        SCOPED_TRACE(def->name);
        Dataset* ds = t.byName(def->name);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(ds->fieldCount(), static_cast<int>(def->fields.size()));
        for (const auto& idx : def->indexes)
            EXPECT_TRUE(ds->hasIndex(idx.name)) << idx.name;
        if (!def->orderIndex.empty()) {
            EXPECT_EQ(ds->indexName(), def->orderIndex);
        }
        if (!def->orderFields.empty()) {
            EXPECT_EQ(ds->indexFieldNames(), def->orderFields);
        }
    }
    EXPECT_EQ(t.cdsAttach->indexName(), "cdsAttachIAttID");
    EXPECT_EQ(t.cdsTree->indexFieldNames(), "KDB_ID;ID_NR;SORT_NR");
}

TEST(CatalogueTables, StoredWidthsNeverCutWhatTheFieldsHold) {
    CatalogueTables t;
    // Looks up a field's stored width, the def.size of its schema entry.
    const auto width = [](Dataset& ds, const char* f) { return ds.schema()[ds.fieldIndex(f)].def.size; };
    EXPECT_EQ(width(*t.cdsTree, "NAME"), 120);
    EXPECT_EQ(width(*t.cdsTreeTemp, "NAME"), 120);
    EXPECT_EQ(width(*t.cdsAttachment, "FILENAME"), 250);
    EXPECT_EQ(width(*t.cdsAttmTemp, "FILENAME"), 250);
    EXPECT_EQ(width(*t.cdsAttmTemp, "FILEPATH"), 250);

    // A 120-character node name survives the twin and a packet round trip whole.
    const std::string name(120, 'n');
    auto& twin = *t.cdsTreeTemp;
    twin.append();
    // The key fields and DATASET are set to 1 so that the row can be posted.
    for (const char* f : {"ID", "KDB_ID", "ORIG_ID", "ID_NR", "DATASET"})
        twin.setValue(f, 1);
    twin.setValue("NAME", name);
    twin.post();
    Dataset copy;
    readPacket(copy, writePacket(twin));
    copy.first();
    EXPECT_EQ(copy.value("NAME").toString(), name);
}

TEST(CatalogueTables, TwinsHaveTheFieldsOfTheirMainTablesWithoutTheComputedOnes) {
    CatalogueTables t;
    // Twins drop computed fields such as StatusText and IS_LEAF but keep their indexes.
    EXPECT_LT(t.cdsRecTemp->findField("StatusText"), 0);
    EXPECT_LT(t.cdsTreeTemp->findField("IS_LEAF"), 0);
    EXPECT_TRUE(t.cdsRecTemp->hasIndex("cdsRecordIndexID"));
    for (const char* f :
         {"ID", "KDB_ID", "ORIG_ID", "ID_NR", "FILENAME", "FILEPATH", "UNCNAME", "NOTE", "AMPEL", "FLAGS"})
        EXPECT_GE(t.cdsAttmTemp->findField(f), 0) << f;
    // The attachment twin has exactly the ten fields listed above.
    EXPECT_EQ(t.cdsAttmTemp->fieldCount(), 10);
    EXPECT_EQ(t.cdsAttTemp->fieldCount(), t.cdsAttach->fieldCount());
}

TEST(CatalogueTables, StatusNumbersMustBePositiveInTheTableAndItsTwin) {
    CatalogueTables t;
    for (Dataset* ds : {t.cdsStatus.get(), t.cdsStatusTemp.get()}) {
        SCOPED_TRACE(ds->name());
        // Both zero and a negative number fail the ID_NR rule with the German message. cancel
        // discards the rejected row before the next try, and 1 is then accepted.
        for (int nr : {0, -1}) {
            ds->append();
            ds->setValue("ID_NR", nr);
            ds->setValue("NAME", "offen");
            try {
                ds->post();
                ADD_FAILURE() << "status number " << nr << " was posted";
            } catch (const FieldRuleError& e) {
                EXPECT_STREQ(e.what(), "Die Status-Nr. muss größer als 0 sein");
                EXPECT_EQ(e.fieldName(), "ID_NR");
            }
            ds->cancel();
        }
        ds->append();
        ds->setValue("ID_NR", 1);
        ds->setValue("NAME", "offen");
        EXPECT_NO_THROW(ds->post());
    }
}

TEST(CatalogueTables, StatusTextLooksUpTheStatusNameAndIsEmptyWithoutAMatch) {
    CatalogueTables t;
    addStatus(*t.cdsStatus, 3, 1, 1, "offen");
    addStatus(*t.cdsStatus, 3, 1, 2, "erledigt");
    // Record 1 points to status number 2, "erledigt". Record 2 has status 0, and record 3 points
    // to number 9, which does not exist; both give null, not an empty string.
    addRecord(*t.cdsRecord, 3, 1, 1, "mit Status", composeId(3, 1, 2));
    addRecord(*t.cdsRecord, 3, 1, 2, "ohne Status", 0);
    addRecord(*t.cdsRecord, 3, 1, 3, "fremder Status", composeId(3, 1, 9));
    auto& r = *t.cdsRecord;
    ASSERT_TRUE(r.locate("ID_NR", {1}));
    EXPECT_EQ(r.value("StatusText").toString(), "erledigt");
    ASSERT_TRUE(r.locate("ID_NR", {2}));
    EXPECT_TRUE(r.value("StatusText").isNull());
    ASSERT_TRUE(r.locate("ID_NR", {3}));
    EXPECT_TRUE(r.value("StatusText").isNull());

    // Renaming the status shows at once.
    ASSERT_TRUE(t.cdsStatus->locate("ID_NR", {2}));
    // The status is renamed in its own table; the record's lookup must show the new name with no
    // step on the record table.
    t.cdsStatus->edit();
    t.cdsStatus->setValue("NAME", "fertig");
    t.cdsStatus->post();
    ASSERT_TRUE(r.locate("ID_NR", {1}));
    EXPECT_EQ(r.value("StatusText").toString(), "fertig");
    // Only the three appended records count as changes.
    EXPECT_EQ(r.changeCount(), 3); // the lookup is no change of the record table
}

TEST(CatalogueTables, ALinkPairIsAcceptedOnlyOnce) {
    CatalogueTables t;
    // rec and att are the same composite value here, which is allowed; uniqueness is checked on
    // the pair.
    const auto rec = composeId(1, 1, 1), att = composeId(1, 1, 1);
    addLink(*t.cdsAttach, 1, rec, att, 1);
    // The same record and attachment pair with a different link ID is rejected. cancel drops the
    // failed append, and the same record with another attachment is then accepted, leaving two
    // rows.
    EXPECT_THROW(addLink(*t.cdsAttach, 2, rec, att, 2), EngineError);
    t.cdsAttach->cancel();
    EXPECT_NO_THROW(addLink(*t.cdsAttach, 3, rec, composeId(1, 1, 2), 2));
    EXPECT_EQ(t.cdsAttach->rowCount(), 2);
}

TEST(CatalogueTables, SessionIdentityStartsAsOneRowForCatalogueZeroAndUserOne) {
    CatalogueTables t;
    auto& u = *t.cdsUserData;
    // A new set of tables starts with one row for catalogue 0 and user 1, counted as no change.
    EXPECT_EQ(u.rowCount(), 1);
    u.first();
    EXPECT_EQ(u.value("KDBNr").toInt(), 0);
    EXPECT_EQ(u.value("UserID").toInt(), 1);
    EXPECT_EQ(u.value("ClientID").toInt(), catalogue::clientIdOfThisProgram());
    EXPECT_EQ(u.changeCount(), 0);

    u.edit();
    u.setValue("KDBNr", 7);
    u.post();
    // resetUserData restores the single default row, undoing the edit to KDBNr.
    t.resetUserData();
    EXPECT_EQ(u.rowCount(), 1);
    u.first();
    EXPECT_EQ(u.value("KDBNr").toInt(), 0);
}

TEST(CatalogueTables, ClientIdComesFromReleaseAndBuild) {
    struct Case {
        int release, build, id;
    };
    // The test expects 315 for release 3 build 15, 100 for 1.0 and 244 for 2.300, and negative
    // inputs give the same 315 as 3.15.
    for (const auto& c : {Case{3, 15, 315}, Case{1, 0, 100}, Case{2, 300, 244}, Case{-1, -1, 315}})
        EXPECT_EQ(catalogue::clientId(c.release, c.build), c.id) << c.release << "." << c.build;
}

TEST(CatalogueTables, NewRecordsAreInsertedAfterTheLastRow) {
    CatalogueTables t;
    addRecord(*t.cdsRecord, 1, 1, 1, "eins");
    addRecord(*t.cdsRecord, 1, 1, 2, "zwei");
    t.cdsRecord->first();
    // An insert started at the first row and cancelled leaves row 2, the last one, current.
    t.cdsRecord->insert();
    t.cdsRecord->cancel();
    EXPECT_EQ(t.cdsRecord->recNo(), 2);
}

TEST(CatalogueTables, AttachmentClientFieldsAreNoChangesAndTheMemoShowsNoText) {
    CatalogueTables t;
    auto& a = *t.cdsAttachment;
    // Logging is off while the seed row is posted, so the change count starts at zero.
    a.setLogChanges(false);
    a.append();
    for (const char* f : {"ID", "KDB_ID", "ORIG_ID", "ID_NR"})
        a.setValue(f, 1);
    a.setValue("MEMO", "a note that grids do not show");
    a.post();
    a.setLogChanges(true);
    // Client values set with logging on still count as no change, yet value() reads them back.
    a.setClientValue("intcAMPEL", "NAV");
    a.setClientValue("Sort", 4);
    EXPECT_EQ(a.changeCount(), 0);
    EXPECT_EQ(a.value("Sort").toInt(), 4);
    // The memo's display text is empty even though the field holds text.
    EXPECT_EQ(a.displayText(a.fieldIndex("MEMO")), "");
    EXPECT_FALSE(a.autoCalcFields);

    PacketOptions wire;
    wire.includeClientOnly = false;
    // Without client-only columns the packet has 11 columns.
    EXPECT_EQ(inspectPacket(writePacket(a, wire)).columns.size(), 11u);
}

TEST(CatalogueTables, PathRowsFollowTheCurrentRecord) {
    CatalogueTables t;
    addRecord(*t.cdsRecord, 1, 1, 1, "eins");
    addRecord(*t.cdsRecord, 1, 1, 2, "zwei");
    auto& p = *t.cdsPath;
    p.setLogChanges(false);
    int id = 0;
    // Path rows take DSNr from the record current when they are posted: one row under record 1 and
    // two under record 2.
    for (int nr : {1, 2, 2}) {
        ASSERT_TRUE(t.cdsRecord->locate("ID_NR", {nr}));
        p.append();
        p.setValue("ID", ++id);
        p.setValue("Path", "Katalog\\Zweig");
        p.post();
    }
    ASSERT_TRUE(t.cdsRecord->locate("ID_NR", {1}));
    // recordCount shows only the rows of the current record, so it follows the record's position.
    EXPECT_EQ(p.recordCount(), 1);
    ASSERT_TRUE(t.cdsRecord->locate("ID_NR", {2}));
    EXPECT_EQ(p.recordCount(), 2);
    EXPECT_EQ(p.value("DSNr").toInt(), composeId(1, 1, 2));
}

} // namespace
} // namespace kivo
