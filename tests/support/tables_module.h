#pragma once

#include "client/data/catalogue_tables.h"
#include "client/data/dm_base_kivo.h"

namespace kivo::testing {

// The base data module over catalogue tables of its own: the table accessors every test module needs, and
// no records made or found by number unless a test module says how.
class TablesModule : public DmBaseKivo {
public:
    Dataset& linkTable() override { return *t.cdsAttach; }
    Dataset& attachmentTable() override { return *t.cdsAttachment; }
    Dataset& recordTable() override { return *t.cdsRecord; }
    Dataset& statusTable() override { return *t.cdsStatus; }
    Dataset& treeTable() override { return *t.cdsTree; }
    Dataset& pathTable() override { return *t.cdsPath; }
    std::int32_t newRecord() override { return 0; }
    bool locateRecordByNumber(std::int32_t) override { return false; }

    CatalogueTables t;
};

} // namespace kivo::testing
