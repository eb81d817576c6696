#pragma once

#include "common/dataset.h"

#include <memory>

namespace kivo {

// Every catalogue table the client holds, made empty with their fields, indexes, orders and the links
// between them: status names looked up for records and record versions, the path table as a detail of the
// record table, and the session identity row.
struct CatalogueTables {
    CatalogueTables();
    ~CatalogueTables();
    CatalogueTables(const CatalogueTables&) = delete;
    CatalogueTables& operator=(const CatalogueTables&) = delete;

    std::unique_ptr<Dataset> cdsStatus; // first: the lookups below bind to it
    std::unique_ptr<Dataset> cdsRecord;
    std::unique_ptr<Dataset> cdsTree;
    std::unique_ptr<Dataset> cdsAttachment;
    std::unique_ptr<Dataset> cdsAttach;
    std::unique_ptr<Dataset> cdsCatTable;
    std::unique_ptr<Dataset> cdsKDB_0;
    std::unique_ptr<Dataset> cdsUser;
    std::unique_ptr<Dataset> cdsRecordLog;
    std::unique_ptr<Dataset> cdsUserData;
    std::unique_ptr<Dataset> cdsPath;
    std::unique_ptr<Dataset> cdsRecTemp;
    std::unique_ptr<Dataset> cdsTreeTemp;
    std::unique_ptr<Dataset> cdsAttmTemp;
    std::unique_ptr<Dataset> cdsAttTemp;
    std::unique_ptr<Dataset> cdsStatusTemp;

    // Puts the session identity row back to its start values: catalogue 0, user 1.
    void resetUserData();
    Dataset* byName(std::string_view name) const;
};

} // namespace kivo
