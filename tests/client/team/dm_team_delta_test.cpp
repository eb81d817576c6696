// Refreshing by change deltas: what a module sees after taking only the changes is what a module that
// loads everything sees, and pending work is never dropped by a delta.
#include "common/packet.h"
#include "common/packet_delta.h"
#include "team_module_fixture.h"

#include <random>

namespace kivo::testing {
namespace {

// The rows of a table as the texts of the fields a packet carries, in the table's order.
std::vector<std::vector<std::string>> rowsOf(Dataset& table) {
    std::vector<std::vector<std::string>> rows;
    for (RowData* row : table.table()->natural().rows()) {
        std::vector<std::string> values;
        for (int f = 0; f < table.fieldCount(); ++f)
            if (table.schema()[f].def.kind == FieldKind::Data) values.push_back(row->cur[f].toString());
        rows.push_back(std::move(values));
    }
    return rows;
}

class TeamDeltas : public TeamModule {};

TEST_F(TeamDeltas, ARefreshByChangesSeesWhatAWholeLoadSees) {
    auto annaSettings = settingsFor("anna");
    auto anna = module(*annaSettings, "anna");
    ASSERT_TRUE(anna->startOnline());
    ASSERT_TRUE(anna->openCatalogue(3));

    std::mt19937 random(1213);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Bert changes, adds and deletes rows at random and saves.
        auto bertSettings = settingsFor("bert");
        auto other = module(*bertSettings, "bert");
        ASSERT_TRUE(other->startOnline());
        ASSERT_TRUE(other->openCatalogue(3));
        Dataset& records = *other->tables().cdsRecord;
        for (int i = 0; i < 8; ++i) {
            records.first();
            records.moveBy(static_cast<int>(random() % 40));
            records.edit();
            records.setValue("TOPIC", "round " + std::to_string(round) + " edit " + std::to_string(i));
            records.post();
        }
        Dataset& links = *other->tables().cdsAttach;
        links.setFiltered(false);
        links.first();
        links.moveBy(static_cast<int>(random() % 10));
        links.deleteRecord();
        Dataset& statuses = *other->tables().cdsStatus;
        appendStatus(statuses, bert, 200 + round, "status " + std::to_string(round));
        ASSERT_EQ(other->applyPendingUpdates(false), 0);
        other.reset();

        // Anna takes the changes; a module opened now (bert's rows of catalogue 3 are anna's) loads
        // everything.
        reads.clear();
        for (Dataset* t : {anna->tables().cdsRecord.get(), anna->tables().cdsAttach.get(),
                           anna->tables().cdsStatus.get(), anna->tables().cdsRecordLog.get()})
            anna->openOrRefresh(*t);
        EXPECT_EQ(reads["changes"], 4); // each table took only the changes
        auto freshSettings = settingsFor("fresh" + std::to_string(round));
        auto fresh = module(*freshSettings, "bert");
        ASSERT_TRUE(fresh->startOnline());
        ASSERT_TRUE(fresh->openCatalogue(3));
        fresh->openOrRefresh(*fresh->tables().cdsRecordLog);
        for (auto [mine, theirs] :
             {std::pair{anna->tables().cdsRecord.get(), fresh->tables().cdsRecord.get()},
              {anna->tables().cdsAttach.get(), fresh->tables().cdsAttach.get()},
              {anna->tables().cdsStatus.get(), fresh->tables().cdsStatus.get()},
              {anna->tables().cdsRecordLog.get(), fresh->tables().cdsRecordLog.get()}}) {
            SCOPED_TRACE(mine->name());
            EXPECT_EQ(rowsOf(*mine), rowsOf(*theirs));
        }
    }
}

// Saving keeps the cached copy in step by the server's deltas: no table is read or written whole, and a
// module that reads the copy later sees what the server holds; the changes saved beside the copy before
// an apply come back when the apply never ended.
TEST_F(TeamDeltas, TheCachedCopyFollowsSavesByDeltasAndKeepsPendingWork) {
    auto annaSettings = settingsFor("anna");
    {
        auto anna = module(*annaSettings, "anna");
        ASSERT_TRUE(anna->startOnline());
        ASSERT_TRUE(anna->openCatalogue(3));
        ASSERT_TRUE(anna->cache()->changeStamps(3));
        Dataset& records = *anna->tables().cdsRecord;
        for (int round = 0; round < 3; ++round) {
            records.first();
            records.moveBy(round * 3);
            records.edit();
            records.setValue("TOPIC", "anna's round " + std::to_string(round));
            records.post();
            anna->newRecord();
            records.setValue("TOPIC", "anna's new record " + std::to_string(round));
            records.post();
            reads.clear();
            ASSERT_EQ(anna->applyPendingUpdates(false), 0);
            EXPECT_EQ(reads["whole dspRecord"], 0);
            EXPECT_GE(reads["changes"], 5);
            EXPECT_FALSE(anna->cache()->hasPendingChanges(3));
            ASSERT_NO_FATAL_FAILURE(saveAsBert(0, "NOTEDUEDATE", "bert's round " + std::to_string(round)));
        }
        // Bert's last save comes with the next opening; the record log kept aside while the catalogue
        // list was open takes the changes since.
        ASSERT_TRUE(anna->openCatalogue(0));
        reads.clear();
        ASSERT_TRUE(anna->openCatalogue(3));
        EXPECT_TRUE(records.locate("NOTEDUEDATE", {Value(std::string("bert's round 2"))}));
        EXPECT_EQ(reads["whole dspRecordLog"], 0);
        {
            auto checkSettings = settingsFor("check");
            auto check = module(*checkSettings, "bert");
            ASSERT_TRUE(check->startOnline());
            ASSERT_TRUE(check->openCatalogue(3));
            EXPECT_EQ(rowsOf(*anna->tables().cdsRecordLog), rowsOf(*check->tables().cdsRecordLog));
            EXPECT_GE(anna->tables().cdsRecordLog->table()->natural().rows().size(), 2u);
        }

        // An edit saved beside the copy, and the program ends before the apply.
        records.first();
        records.edit();
        records.setValue("TOPIC", "not yet sent");
        records.post();
        ASSERT_TRUE(anna->cache()->savePending(3));
    }
    auto anna = module(*annaSettings, "anna");
    auto freshSettings = settingsFor("fresh");
    auto fresh = module(*freshSettings, "bert");
    ASSERT_TRUE(fresh->startOnline());
    ASSERT_TRUE(fresh->openCatalogue(3));
    ASSERT_TRUE(anna->cache()->hasPendingChanges(3));
    ASSERT_TRUE(anna->cache()->loadCatalogue(3));
    Dataset& copy = *anna->tables().cdsRecord;
    ASSERT_EQ(copy.changeCount(), 1);
    EXPECT_TRUE(copy.locate("TOPIC", {Value(std::string("not yet sent"))}));
    copy.cancelUpdates();
    for (auto [mine, theirs] : {std::pair{anna->tables().cdsRecord.get(), fresh->tables().cdsRecord.get()},
                                {anna->tables().cdsTree.get(), fresh->tables().cdsTree.get()},
                                {anna->tables().cdsAttach.get(), fresh->tables().cdsAttach.get()}}) {
        SCOPED_TRACE(mine->name());
        mine->setFiltered(false);
        theirs->setFiltered(false);
        EXPECT_EQ(rowsOf(*mine), rowsOf(*theirs));
    }
}

TEST(MergePacket, ReplacesAddsAndDropsRowsAsAWholeLoadWould) {
    Dataset full("t"), copy("t");
    for (Dataset* ds : {&full, &copy}) {
        ds->addField(FieldDef::integer("ID"));
        ds->addField(FieldDef::string("NAME", 20));
        ds->addField(FieldDef::string("MARK", 5).clientOnly());
        ds->open();
    }
    const auto row = [](Dataset& ds, int id, const char* name) {
        ds.append();
        ds.setValue("ID", id);
        ds.setValue("NAME", std::string(name));
        ds.post();
    };
    for (int id : {1, 2, 3, 4})
        row(copy, id, "old");
    copy.mergeChangeLog();
    copy.first();
    copy.setClientValue("MARK", std::string("x")); // client-only: a whole load leaves it empty
    // The server now has 1 (unchanged), 2 (changed), 4 deleted, 3 deleted, 5 new.
    Dataset delta("t");
    delta.addField(FieldDef::integer("ID"));
    delta.addField(FieldDef::string("NAME", 20));
    delta.open();
    row(delta, 5, "new");
    row(delta, 2, "changed");
    delta.mergeChangeLog();
    mergePacket(copy, writePacket(delta), {3, 4, 99}, "ID");
    row(full, 1, "old");
    row(full, 2, "changed");
    row(full, 5, "new");
    full.mergeChangeLog();
    EXPECT_EQ(rowsOf(copy), rowsOf(full));
    EXPECT_TRUE(copy.value("MARK").isNull());
    EXPECT_EQ(copy.changeCount(), 0);

    // A row that comes back between others takes its place in key order, as in a whole load.
    Dataset again("t");
    again.addField(FieldDef::integer("ID"));
    again.addField(FieldDef::string("NAME", 20));
    again.open();
    row(again, 3, "back");
    again.mergeChangeLog();
    mergePacket(copy, writePacket(again), {}, "ID");
    std::vector<std::int64_t> order;
    for (copy.first(); !copy.eof(); copy.next())
        order.push_back(copy.value("ID").toInt());
    EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2, 3, 5}));
    mergePacket(copy, writePacket(delta), {3}, "ID");
    EXPECT_EQ(rowsOf(copy), rowsOf(full));

    // Pending work is never dropped, and damaged bytes change nothing.
    copy.first();
    copy.edit();
    copy.setValue("NAME", std::string("mine"));
    copy.post();
    EXPECT_THROW(mergePacket(copy, writePacket(delta), {}, "ID"), EngineError);
    EXPECT_EQ(copy.changeCount(), 1);
    copy.mergeChangeLog();
    const auto before = rowsOf(copy);
    EXPECT_ANY_THROW(mergePacket(copy, "not a packet", {1}, "ID"));
    EXPECT_EQ(rowsOf(copy), before);
}

} // namespace
} // namespace kivo::testing
