#include "client/data/catalogue_tables.h"
#include "client/data/dm_base_kivo.h"
#include "client/data/status_definitions.h"
#include "common/composite_id.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

constexpr int kdb = 3, user = 2;

// A catalogue's status and record tables behind the base module, keys made as the team module makes them.
class StatusModule : public DmBaseKivo {
public:
    StatusModule() {
        t.cdsStatus->setLogChanges(false);
        t.cdsRecord->setLogChanges(false);
    }
    Dataset& linkTable() override { return *t.cdsAttach; }
    Dataset& attachmentTable() override { return *t.cdsAttachment; }
    Dataset& recordTable() override { return *t.cdsRecord; }
    Dataset& statusTable() override { return *t.cdsStatus; }
    Dataset& treeTable() override { return *t.cdsTree; }
    Dataset& pathTable() override { return *t.cdsPath; }
    std::int32_t newRecord() override { return 0; }
    bool locateRecordByNumber(std::int32_t) override { return false; }
    void setNewRowKeys(std::int32_t number, Dataset& table) override {
        table.setValue("ID", composeId(kdb, user, number));
        table.setValue("KDB_ID", kdb);
        table.setValue("ORIG_ID", user);
        table.setValue("ID_NR", number);
    }

    void status(int number, const std::string& name) {
        Dataset& s = *t.cdsStatus;
        s.append();
        setNewRowKeys(number, s);
        s.setValue("NAME", name);
        s.post();
    }
    void record(int number, int statusNumber) {
        Dataset& r = *t.cdsRecord;
        r.append();
        r.setValue("ID", composeId(kdb, user, number));
        r.setValue("KDB_ID", kdb);
        r.setValue("ORIG_ID", user);
        r.setValue("ID_NR", number);
        r.setValue("STATUS", statusNumber == 0 ? 0 : composeId(kdb, user, statusNumber));
        r.post();
    }
    CatalogueTables t;
};

TEST(StatusDefinitions, AnEmptyListStartsAtOneAndNewStatusesFollowTheHighestNumber) {
    StatusModule m;
    {
        StatusDefinitions defs(m);
        EXPECT_EQ(defs.numberColumn(), "ID_NR");
        EXPECT_EQ(defs.nameColumn(), "NAME");
        EXPECT_EQ(defs.insert(), 1);
        EXPECT_EQ(m.statusTable().value("NAME").toString(), "status 1");
        EXPECT_EQ(m.statusTable().value("ID").toInt(), composeId(kdb, user, 1));
        m.statusTable().post();
    }
    m.status(7, "seven");
    StatusDefinitions defs(m);
    EXPECT_EQ(defs.highestNumber(), 7);
    EXPECT_EQ(m.statusTable().recordCount(), 2);
    EXPECT_EQ(defs.insert(), 8);
    EXPECT_EQ(m.statusTable().value("NAME").toString(), "status 8");
}

TEST(StatusDefinitions, DeletingAStatusSetsItsRecordsToZeroAndLeavesOthers) {
    StatusModule m;
    m.status(1, "open");
    m.status(2, "done");
    m.record(1, 1);
    m.record(2, 2);
    m.record(3, 1);
    m.record(4, 0);
    m.recordTable().setRecNo(2);
    {
        StatusDefinitions defs(m);
        ASSERT_TRUE(m.statusTable().locate("ID_NR", {Value(std::int64_t{1})}));
        EXPECT_EQ(defs.deleteCurrent(), 2);
        ASSERT_TRUE(m.statusTable().locate("ID_NR", {Value(std::int64_t{2})}));
        m.recordTable().first();
        EXPECT_EQ(m.recordTable().value("STATUS").toInt(), 0);
    }
    EXPECT_FALSE(m.statusTable().filtered());
    EXPECT_EQ(m.recordTable().recNo(), 1);
    std::vector<std::int64_t> statuses;
    for (m.recordTable().first(); !m.recordTable().eof(); m.recordTable().next())
        statuses.push_back(m.recordTable().value("STATUS").toInt());
    EXPECT_EQ(statuses, (std::vector<std::int64_t>{0, composeId(kdb, user, 2), 0, 0}));

    // A status no record uses changes no record.
    StatusDefinitions defs(m);
    ASSERT_TRUE(m.statusTable().locate("ID_NR", {Value(std::int64_t{2})}));
    ASSERT_TRUE(m.recordTable().locate("ID_NR", {Value(std::int64_t{2})}));
    m.recordTable().edit();
    m.recordTable().setValue("STATUS", 0);
    m.recordTable().post();
    EXPECT_EQ(defs.deleteCurrent(), 0);
}

} // namespace
} // namespace kivo
