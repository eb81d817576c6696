/*
 * Defines the seven private tables as static table definitions and builds the PrivateTables set
 * from them. Each definition function builds its TableDef once, on its first call, and hands out
 * the same object afterwards. The PrivateTables constructor makes one empty dataset per
 * definition. It then binds the record table's StatusText lookup to the status dataset. byName
 * finds one of the seven datasets by its name, ignoring case.
 */
#include "client/offline/private_tables.h"

#include "common/text.h"

namespace kivo {
namespace private_tables {
namespace {

using F = FieldDef;

// Moves each part into the definition. A table given no indexes and no order index gets neither.
TableDef make(std::string name, std::vector<FieldDef> fields, std::vector<IndexDef> indexes = {},
              std::string orderIndex = {}) {
    TableDef def;
    def.name = std::move(name);
    def.fields = std::move(fields);
    def.indexes = std::move(indexes);
    def.orderIndex = std::move(orderIndex);
    return def;
}

// The index's fields are passed as one string, in the form IndexDef takes them. Every index made
// here is unique.
IndexDef uniqueIndex(std::string name, std::string fields) {
    IndexDef d;
    d.name = std::move(name);
    d.fields = std::move(fields);
    d.unique = true;
    return d;
}

} // namespace

// The texts a team catalogue holds fit: originator, due-date note, tree entry and status names are as wide
// as in the team tables. Files written with the narrower columns of older programs are read by name.
const TableDef& recordTable() {
    // The function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe. StatusText is filled by matching Status against ID_Nr in the
    // table bound to the lookup and taking its StatusName; the binding is made in the
    // PrivateTables constructor. The order index is the unique ID_Nr index, so rows follow their
    // ID_Nr and two rows with the same ID_Nr are refused.
    static const TableDef def = make("cdsRecordP",
                                     {
                                         F::integer("ID_Nr", true),
                                         F::string("Topic", 255),
                                         F::blob("Memo"),
                                         F::date("CreationDate"),
                                         F::string("Originator", 120),
                                         F::dateTime("DueDate"),
                                         F::boolean("UseDueDate"),
                                         F::string("NoteDueDate", 120),
                                         F::date("LastChangeDate"),
                                         F::integer("Status"),
                                         F::integer("Attachments_Count"),
                                         F::string("StatusText", 40).lookup("Status", "ID_Nr", "StatusName"),
                                     },
                                     {uniqueIndex("cdsRecordPIndexID", "ID_Nr")}, "cdsRecordPIndexID");
    return def;
}

// Has no index and no order index, so its rows keep the order they were added in. Parent, Level
// and Sort_Nr are plain integers that no index checks here.
const TableDef& treeTable() {
    static const TableDef def = make("cdsTreeP", {
                                                     F::integer("ID_Nr"),
                                                     F::string("Name", 120),
                                                     F::integer("Level"),
                                                     F::integer("Sort_Nr"),
                                                     F::boolean("Is_Leave"),
                                                     F::integer("Parent"),
                                                     F::int64("DataSet"),
                                                 });
    return def;
}

// FileName, FilePath and UNCName are each up to 250 characters wide, and Memo is a blob.
const TableDef& attachmentTable() {
    static const TableDef def = make("cdsAttachmentP", {
                                                           F::integer("ID_Nr"),
                                                           F::string("FileName", 250),
                                                           F::string("FilePath", 250),
                                                           F::string("Note", 160),
                                                           F::integer("Ampel"),
                                                           F::integer("Flag"),
                                                           F::blob("Memo"),
                                                           F::integer("Sort"),
                                                           F::string("UNCName", 250),
                                                       });
    return def;
}

// Record_ID and Attachment_ID are plain integers that no index or lookup ties to the other tables.
const TableDef& linkTable() {
    static const TableDef def = make("cdsAttachP", {
                                                       F::integer("ID_Nr"),
                                                       F::integer("Record_ID"),
                                                       F::integer("Attachment_ID"),
                                                       F::integer("SortNr"),
                                                   });
    return def;
}

// SortNr is numbered by the reader of a file and never stored.
const TableDef& statusTable() {
    // Its ID_Nr is the column that the record table's StatusText lookup matches Status against.
    static const TableDef def = make("cdsStatusP", {
                                                       F::integer("ID_Nr"),
                                                       F::integer("SortNr").clientOnly(),
                                                       F::string("StatusName", 40),
                                                       F::integer("StausLink"),
                                                       F::integer("Flags"),
                                                   });
    return def;
}

// Besides cdsStatusP and cdsRecordP, this is one of the tables that gets neither an index nor an
// order.
const TableDef& linkListTable() {
    static const TableDef def = make("CDS_Links", {
                                                      F::integer("ItemID"),
                                                      F::integer("LinkedID"),
                                                      F::string("Remark", 20),
                                                  });
    return def;
}

// Holds the attachment columns, but FileName is 100 wide instead of 250 and FilePath 240 instead
// of 250, and it has no UNCName column.
const TableDef& importTable() {
    static const TableDef def = make("CDS_Attachs_Temp", {
                                                             F::integer("ID_Nr"),
                                                             F::string("FileName", 100),
                                                             F::string("FilePath", 240),
                                                             F::string("Note", 160),
                                                             F::integer("Ampel"),
                                                             F::integer("Flag"),
                                                             F::blob("Memo"),
                                                             F::integer("Sort"),
                                                         });
    return def;
}

} // namespace private_tables

// bindLookup needs both the record and the status dataset to exist, so it runs after all seven are
// created.
PrivateTables::PrivateTables() {
    using namespace private_tables;
    cdsStatusP = catalogue::createDataset(statusTable());
    cdsRecordP = catalogue::createDataset(recordTable());
    cdsTreeP = catalogue::createDataset(treeTable());
    cdsAttachmentP = catalogue::createDataset(attachmentTable());
    cdsAttachP = catalogue::createDataset(linkTable());
    CDS_Links = catalogue::createDataset(linkListTable());
    CDS_Attachs_Temp = catalogue::createDataset(importTable());
    cdsRecordP->bindLookup("StatusText", *cdsStatusP);
}

PrivateTables::~PrivateTables() = default;

// Tries the datasets in a fixed order, comparing names without regard to case. A name that matches
// none of the seven gives nullptr.
Dataset* PrivateTables::byName(std::string_view name) const {
    for (Dataset* ds : {cdsStatusP.get(), cdsRecordP.get(), cdsTreeP.get(), cdsAttachmentP.get(),
                        cdsAttachP.get(), CDS_Links.get(), CDS_Attachs_Temp.get()})
        if (text::equalsNoCase(ds->name(), name)) return ds;
    return nullptr;
}

} // namespace kivo
