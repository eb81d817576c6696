#pragma once

#include "field.h"
#include "row_index.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class Dataset;

// The definition of one catalogue table: fields in presentation order, named indexes and the order the
// table takes when it is made.
struct TableDef {
    std::string name;       // cdsRecord
    std::string provider;   // the server provider that delivers it (dspRecord); empty for local tables
    std::string dataSource; // the data source views bind to (dsRecord); empty when none
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
    std::string orderIndex;  // index name active after creation, or
    std::string orderFields; // field list active after creation
};

namespace catalogue {

// Field names that code shared with private catalogue files uses in mixed case; lookups ignore case.
inline constexpr const char* keyField = "ID";
inline constexpr const char* levelField = "TREE_LEVEL";
inline constexpr const char* leafField = "LEAF";
// The key order "catalogue, then running number" that records and tree rows are searched in.
inline constexpr const char* catalogueAndNumber = "KDB_ID;ID_NR";
inline constexpr const char* statusMustBePositive = "Die Status-Nr. muss größer als 0 sein";
inline constexpr int noVersionClientId = 315;

const TableDef& recordTable();     // cdsRecord
const TableDef& treeTable();       // cdsTree
const TableDef& attachmentTable(); // cdsAttachment
const TableDef& linkTable();       // cdsAttach
const TableDef& statusTable();     // cdsStatus
const TableDef& catTable();        // cdsCatTable
const TableDef& kdb0Table();       // cdsKDB_0
const TableDef& userTable();       // cdsUser
const TableDef& recordLogTable();  // cdsRecordLog
const TableDef& userDataTable();   // cdsUserData
const TableDef& pathTable();       // cdsPath
// The twins that move a catalogue between the cache and the main tables.
const TableDef& recordTwin();     // cdsRecTemp
const TableDef& treeTwin();       // cdsTreeTemp
const TableDef& attachmentTwin(); // cdsAttmTemp
const TableDef& linkTwin();       // cdsAttTemp
const TableDef& statusTwin();     // cdsStatusTemp

// Every table above, main tables first.
std::vector<const TableDef*> allTables();
const TableDef* findTable(std::string_view name);

// Makes an empty dataset with the table's fields and indexes, ordered as defined.
std::unique_ptr<Dataset> createDataset(const TableDef& def);

// The client's version code: release * 100 + (build mod 256), from the third and fourth parts of the
// product version "2.2.<release>.<build>"; 315 when the program carries no version.
int clientId(int release, int build);
int clientIdOfThisProgram();

// The product version as one number, the way files record it: high 32 bits major * 65536 + minor, low 32
// bits release * 65536 + build.
std::int64_t productVersionNumber(int major, int minor, int release, int build);
std::int64_t productVersionOfThisProgram();

} // namespace catalogue
} // namespace kivo
