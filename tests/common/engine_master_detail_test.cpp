/*
 * Tests master-detail links between datasets: a detail shows only the rows whose detail fields
 * equal the master's current key, follows the master as it moves, is edited or loses rows, and
 * stamps that key onto rows inserted through it. The fixture builds three tables and merges their
 * change logs. linkThreeLevels chains records to links to attachments, and gives attachments its
 * index before linking it, because a link without explicit detail fields takes them from the
 * leading fields of the active index. Other tests cover filtered details, deferred refresh while
 * controls are disabled, refused links and a detail whose master is destroyed.
 */
#include "common/dataset.h"
#include "engine_test_support.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kivo {
namespace {

using namespace test; // addRow, editRow, ints, texts, Ids, Texts

// Records 1..3; links 11, 12, 13 of record 1 and 21 of record 2; attachments of links 11, 12 and 21.
class MasterDetail : public testing::Test {
protected:
    void SetUp() override {
        records.addField(FieldDef::integer("ID"));
        records.addField(FieldDef::string("TOPIC", 20));
        for (int id : {1, 2, 3})
            addRow(records, {{"ID", id}});
        links.addField(FieldDef::integer("ID"));
        links.addField(FieldDef::integer("RECORD_ID"));
        links.addField(FieldDef::string("NAME", 20));
        addRow(links, {{"ID", 11}, {"RECORD_ID", 1}, {"NAME", "c"}});
        addRow(links, {{"ID", 12}, {"RECORD_ID", 1}, {"NAME", "a"}});
        addRow(links, {{"ID", 21}, {"RECORD_ID", 2}, {"NAME", "x"}});
        addRow(links, {{"ID", 13}, {"RECORD_ID", 1}, {"NAME", "b"}});
        attachments.addField(FieldDef::integer("ID"));
        attachments.addField(FieldDef::integer("LINK_ID"));
        addRow(attachments, {{"ID", 101}, {"LINK_ID", 11}});
        addRow(attachments, {{"ID", 103}, {"LINK_ID", 12}});
        addRow(attachments, {{"ID", 102}, {"LINK_ID", 11}});
        addRow(attachments, {{"ID", 104}, {"LINK_ID", 21}});
        for (Dataset* ds : {&records, &links, &attachments})
            ds->mergeChangeLog();
        records.first();
    }
    // Links in natural order, attachments ordered by their own index.
    void linkThreeLevels() {
        links.setMaster(&records, "ID", "RECORD_ID");
        // The index must be set before setMaster, which takes LINK_ID from it as the detail field.
        attachments.setIndexFieldNames("LINK_ID;ID");
        attachments.setMaster(&links, "ID");
    }
    Dataset records{"RECORDS"};
    Dataset links{"LINKS"};
    Dataset attachments{"ATTACHMENTS"};
};

TEST_F(MasterDetail, DetailsFollowTheMasterThroughSeveralLevels) {
    linkThreeLevels();
    EXPECT_EQ(ints(links, "ID"), (Ids{11, 12, 13}));
    // Attachments of link 11 come out as 101, 102 by ID even though 103 arrived between them.
    EXPECT_EQ(ints(attachments, "ID"), (Ids{101, 102}));
    links.next();
    EXPECT_EQ(ints(attachments, "ID"), (Ids{103}));
    // Moving the master refreshes each level in turn: record 2 selects link 21, which selects
    // attachment 104.
    records.next();
    EXPECT_EQ(ints(links, "ID"), (Ids{21}));
    EXPECT_EQ(ints(attachments, "ID"), (Ids{104}));
    records.next();
    EXPECT_TRUE(links.isEmpty());
    EXPECT_TRUE(attachments.isEmpty()) << "a detail without a master row shows nothing";
    records.first();
    EXPECT_EQ(ints(attachments, "ID"), (Ids{101, 102}));
    // rowCount counts every stored link, while recordCount counts only those of record 1.
    EXPECT_EQ(links.rowCount(), 4);
    EXPECT_EQ(links.recordCount(), 3);
}

TEST_F(MasterDetail, NewDetailRowsTakeTheMastersKey) {
    linkThreeLevels();
    records.next();
    // The new link takes RECORD_ID 2 from the master's current row; being current in links, it
    // leaves attachments empty until one is added.
    addRow(links, {{"ID", 22}, {"NAME", "new"}});
    EXPECT_EQ(links.value("RECORD_ID"), Value(2));
    EXPECT_EQ(ints(links, "ID"), (Ids{21, 22}));
    EXPECT_TRUE(attachments.isEmpty());
    addRow(attachments, {{"ID", 105}});
    EXPECT_EQ(attachments.value("LINK_ID"), Value(22));
    records.first();
    EXPECT_EQ(ints(links, "ID"), (Ids{11, 12, 13}));
}

TEST_F(MasterDetail, DetailFieldsDefaultToTheLeadingFieldsOfTheActiveIndex) {
    links.setIndexFieldNames("RECORD_ID;NAME");
    links.setMaster(&records, "ID");
    // With RECORD_ID;NAME as the index, record 1's links come out by name: a, b, c.
    EXPECT_EQ(ints(links, "ID"), (Ids{12, 13, 11}));
    // Rows written through another cursor appear in the detail when they match the master.
    auto other = links.cloneCursor();
    // The clone drops the master link so it can reach rows of any record.
    other->clearMaster();
    addRow(*other, {{"ID", 14}, {"RECORD_ID", 1}, {"NAME", "aa"}});
    addRow(*other, {{"ID", 23}, {"RECORD_ID", 2}, {"NAME", "ab"}});
    EXPECT_EQ(ints(links, "ID"), (Ids{12, 14, 13, 11}));
    ASSERT_TRUE(other->locate("ID", {11}));
    editRow(*other, {{"RECORD_ID", 2}}); // link 11 moves to record 2
    EXPECT_EQ(ints(links, "ID"), (Ids{12, 14, 13}));
    records.next();
    // Record 2's links sort by name: ab, c, x.
    EXPECT_EQ(ints(links, "ID"), (Ids{23, 11, 21}));
    Dataset unordered("U");
    unordered.addField(FieldDef::integer("RECORD_ID"));
    EXPECT_THROW(unordered.setMaster(&records, "ID"), EngineError) << "no index to take detail fields from";
}

TEST_F(MasterDetail, AFilteredDetailStillFollowsTheMaster) {
    links.setIndexFieldNames("RECORD_ID;NAME");
    links.setFilter("NAME <> 'a'");
    links.setFiltered(true);
    links.setMaster(&records, "ID");
    EXPECT_EQ(ints(links, "ID"), (Ids{13, 11}));
    records.next();
    EXPECT_EQ(ints(links, "ID"), (Ids{21}));
    addRow(links, {{"ID", 24}, {"NAME", "a"}});
    EXPECT_EQ(ints(links, "ID"), (Ids{21})) << "the new row does not pass the filter";
    // The hidden row still counts in rowCount, which is five.
    EXPECT_EQ(links.rowCount(), 5);
}

TEST_F(MasterDetail, DetailRefreshWaitsWhileTheMastersControlsAreDisabled) {
    linkThreeLevels();
    // disableControls nests: details refresh only at the matching last enableControls, and the
    // refresh then reaches attachments too.
    records.disableControls();
    records.disableControls();
    records.next();
    EXPECT_EQ(ints(links, "ID"), (Ids{11, 12, 13}));
    records.enableControls();
    EXPECT_EQ(ints(links, "ID"), (Ids{11, 12, 13}));
    records.enableControls();
    EXPECT_EQ(ints(links, "ID"), (Ids{21}));
    EXPECT_EQ(ints(attachments, "ID"), (Ids{104}));
}

TEST_F(MasterDetail, DetailsFollowChangesOfTheMastersKey) {
    linkThreeLevels();
    editRow(records, {{"ID", 2}});
    EXPECT_EQ(ints(links, "ID"), (Ids{21}));
    // cancelUpdates returns the master's key to 1, and the detail follows.
    records.cancelUpdates();
    EXPECT_EQ(records.value("ID"), Value(1));
    EXPECT_EQ(ints(links, "ID"), (Ids{11, 12, 13})) << "the master's key went back";
    const auto sp = records.savePoint();
    editRow(records, {{"ID", 3}});
    EXPECT_TRUE(links.isEmpty());
    records.rollback(sp);
    EXPECT_EQ(ints(links, "ID"), (Ids{11, 12, 13}));
    auto other = records.cloneCursor();
    editRow(*other, {{"ID", 2}}); // another cursor edits the master's current row
    EXPECT_EQ(ints(links, "ID"), (Ids{21}));
}

TEST_F(MasterDetail, DeletingTheMasterRowMovesTheDetails) {
    linkThreeLevels();
    // The master's cursor moves on to record 2, and both detail levels follow it.
    records.deleteRecord();
    EXPECT_EQ(records.value("ID"), Value(2));
    EXPECT_EQ(ints(links, "ID"), (Ids{21}));
    EXPECT_EQ(ints(attachments, "ID"), (Ids{104}));
}

TEST_F(MasterDetail, LinksAreCheckedAndCanBeUndone) {
    // A detail field that does not exist, or two master fields against one detail field, is
    // refused.
    EXPECT_THROW(links.setMaster(&records, "ID", "NOPE"), EngineError);
    EXPECT_THROW(links.setMaster(&records, "ID;TOPIC", "RECORD_ID"), EngineError);
    linkThreeLevels();
    EXPECT_THROW(records.setMaster(&attachments, "ID", "ID"), EngineError) << "a cycle";
    EXPECT_THROW(links.setMaster(&links, "ID", "ID"), EngineError);
    EXPECT_EQ(links.master(), &records) << "a refused link keeps the old one";
    EXPECT_EQ(ints(links, "ID"), (Ids{11, 12, 13}));
    links.clearMaster();
    EXPECT_EQ(links.master(), nullptr);
    // Without a master, the links show all rows in natural order.
    EXPECT_EQ(ints(links, "ID"), (Ids{11, 12, 21, 13}));
}

TEST_F(MasterDetail, ADetailOutlivingItsMasterShowsAllRows) {
    auto master = records.cloneCursor();
    links.setIndexFieldNames("RECORD_ID;ID");
    links.setMaster(master.get(), "ID");
    EXPECT_EQ(links.recordCount(), 3);
    // Destroying the master cursor unlinks the detail, which then shows every link in RECORD_ID;ID
    // order.
    master.reset();
    EXPECT_EQ(links.master(), nullptr);
    EXPECT_EQ(ints(links, "ID"), (Ids{11, 12, 13, 21}));
}

} // namespace
} // namespace kivo
