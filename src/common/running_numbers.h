#pragma once

#include <cstdint>

namespace kivo {

class TableData;

// The numbers new rows get, computed over all visible rows of a table (whatever a cursor's filter is).
namespace running_numbers {
// The highest ID_NR among the catalogue's records, plus one.
int nextRecordNr(TableData& records, int kdb);
// The larger of the highest ID_NR among the catalogue's attachments and their number, plus one.
int nextAttachmentNr(TableData& attachments, int kdb);
// The highest link ID plus one.
int nextLinkId(TableData& links);
// The larger of the highest SORTNR among the record's links and their number, plus one.
int nextLinkSortNr(TableData& links, std::int32_t recordId);
} // namespace running_numbers

} // namespace kivo
