#pragma once

#include "common/catalogue_schema.h"
#include "common/dataset.h"

#include <memory>
#include <string_view>

namespace kivo {

// The tables of a private catalogue file, as the conversion between team and private catalogues holds
// them: one stream each in the file.
namespace private_tables {

const TableDef& recordTable();     // cdsRecordP
const TableDef& treeTable();       // cdsTreeP
const TableDef& attachmentTable(); // cdsAttachmentP
const TableDef& linkTable();       // cdsAttachP
const TableDef& statusTable();     // cdsStatusP
const TableDef& linkListTable();   // CDS_Links
const TableDef& importTable();     // CDS_Attachs_Temp

} // namespace private_tables

// The seven private tables, made empty with their fields, indexes and orders; the record table looks up
// its status names in the status table.
struct PrivateTables {
    PrivateTables();
    ~PrivateTables();
    PrivateTables(const PrivateTables&) = delete;
    PrivateTables& operator=(const PrivateTables&) = delete;

    std::unique_ptr<Dataset> cdsStatusP; // first: the record table's lookup binds to it
    std::unique_ptr<Dataset> cdsRecordP;
    std::unique_ptr<Dataset> cdsTreeP;
    std::unique_ptr<Dataset> cdsAttachmentP;
    std::unique_ptr<Dataset> cdsAttachP;
    std::unique_ptr<Dataset> CDS_Links;
    std::unique_ptr<Dataset> CDS_Attachs_Temp;

    Dataset* byName(std::string_view name) const;
};

} // namespace kivo
