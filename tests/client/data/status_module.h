/*
 * A test module on top of TablesModule that exposes a catalogue's status and record tables, with
 * helpers that append posted rows keyed like real ones. Keys come from composeId over the fixed
 * catalogue statusKdb and user statusUser. The override setNewRowKeys is how the base module keys
 * a new row, and status() reuses it. A record's STATUS therefore equals the ID of the status row
 * with that number.
 */
#pragma once

#include "../../support/tables_module.h"
#include "common/composite_id.h"

#include <string>

namespace kivo::testing {

// Shared with the tests so they can compose the IDs they expect.
inline constexpr int statusKdb = 3, statusUser = 2;

// A catalogue's status and record tables behind the base module, keys made as the team module makes them.
class StatusModule : public TablesModule {
public:
    StatusModule() {
        t.cdsStatus->setLogChanges(false);
        t.cdsRecord->setLogChanges(false);
    }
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
        // 0 means no status; any other number is stored as the composed ID of that status.
        r.setValue("STATUS", statusNumber == 0 ? 0 : composeId(statusKdb, statusUser, statusNumber));
        r.post();
    }
};

} // namespace kivo::testing
