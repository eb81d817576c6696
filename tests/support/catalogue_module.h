#pragma once

#include "tables_module.h"

namespace kivo::testing {

// The base data module over catalogue tables of its own, without a server and without a change log. Its
// table events are bound the way the team module binds them: the record table asks the record filter for
// each row while it is filtered, and the link and attachment views follow the current record.
class CatalogueModule : public TablesModule {
public:
    CatalogueModule() {
        for (Dataset* table : {t.cdsRecord.get(), t.cdsTree.get(), t.cdsStatus.get(), t.cdsAttachment.get(),
                               t.cdsAttach.get()})
            table->setLogChanges(false);
        bindTableEvents();
    }
    ~CatalogueModule() override { unbindTableEvents(); }
};

} // namespace kivo::testing
