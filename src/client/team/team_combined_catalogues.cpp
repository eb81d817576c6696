/*
 * Answers a combined view's questions from the team data module: the record table maps records to
 * catalogues, the catalogue states give rights, and the module's cache and loader supply
 * catalogues.
 */
#include "client/team/team_combined_catalogues.h"

#include "client/team/dm_team.h"

namespace kivo {

int TeamCombinedCatalogues::catalogueOfRecord(std::int64_t recordId) {
    const Value number = dm_.tables().cdsRecord->lookup("ID", {Value(recordId)}, "ID_NR");
    // An unknown record gives a null number, reported as -1.
    return number.isNull() ? -1 : static_cast<int>(number.toInt());
}

int TeamCombinedCatalogues::privilegeOf(int kdb) {
    return kdbStates().rightsOf(kdb);
}

bool TeamCombinedCatalogues::inCache(int kdb) {
    return dm_.cache() && dm_.cache()->isCached(kdb);
}

bool TeamCombinedCatalogues::loadCombined(const std::vector<int>& catalogues) {
    // A negative result from loadCombinedList counts as failure.
    return dm_.loadCombinedList(catalogues) >= 0;
}

} // namespace kivo
