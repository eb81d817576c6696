#pragma once

#include "client/data/catalogue_tables.h"
#include "client/data/dm_base_kivo.h"

namespace kivo::testing {

// The base data module over catalogue tables of its own, without a server and without a change log. Its
// table events are bound the way the team module binds them: the record table asks the record filter for
// each row while it is filtered, and the link and attachment views follow the current record.
class CatalogueModule : public DmBaseKivo {
public:
    CatalogueModule() {
        for (Dataset* table : {t.cdsRecord.get(), t.cdsTree.get(), t.cdsStatus.get(), t.cdsAttachment.get(),
                               t.cdsAttach.get()})
            table->setLogChanges(false);
        bindTableEvents();
    }
    ~CatalogueModule() override { unbindTableEvents(); }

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
