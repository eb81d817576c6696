#pragma once

#include "client/tree/combined_load.h"

namespace kivo {

class DmTeam;

// The team data module as the source of a combined view: the catalogue list it has open resolves the
// leaves, the session's rights decide, and the module loads the catalogues from its cache or the server.
class TeamCombinedCatalogues : public CombinedCatalogues {
public:
    explicit TeamCombinedCatalogues(DmTeam& dm) : dm_(dm) {}
    int catalogueOfRecord(std::int64_t recordId) override;
    int privilegeOf(int kdb) override;
    bool inCache(int kdb) override;
    bool loadCombined(const std::vector<int>& catalogues) override;

private:
    DmTeam& dm_;
};

} // namespace kivo
