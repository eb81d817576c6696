#pragma once

#include "client/data/catalogue_tables.h"
#include "client/data/dm_base_kivo.h"
#include "common/composite_id.h"

#include <string>

namespace kivo::testing {

inline constexpr int statusKdb = 3, statusUser = 2;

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
        table.setValue("ID", composeId(statusKdb, statusUser, number));
        table.setValue("KDB_ID", statusKdb);
        table.setValue("ORIG_ID", statusUser);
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
        r.setValue("ID", composeId(statusKdb, statusUser, number));
        r.setValue("KDB_ID", statusKdb);
        r.setValue("ORIG_ID", statusUser);
        r.setValue("ID_NR", number);
        r.setValue("STATUS", statusNumber == 0 ? 0 : composeId(statusKdb, statusUser, statusNumber));
        r.post();
    }
    CatalogueTables t;
};

} // namespace kivo::testing
