#pragma once

#include "common/composite_id.h"
#include "common/dataset.h"

#include <string>

namespace kivo::testing {

// Starts a record row of catalogue kdb made by user 1, with status 0 and its title, and leaves it open for
// the fields a test needs; the test posts it.
inline void startRecord(Dataset& records, int kdb, int number, const std::string& topic) {
    records.append();
    records.setValue("ID", composeId(kdb, 1, number));
    records.setValue("KDB_ID", kdb);
    records.setValue("ORIG_ID", 1);
    records.setValue("ID_NR", number);
    records.setValue("STATUS", 0);
    records.setValue("TOPIC", topic);
}

} // namespace kivo::testing
