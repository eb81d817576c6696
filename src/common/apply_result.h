#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

// Why the server refused a row of a change packet.
enum class RefusalCode : std::int32_t {
    Conflict = 1,      // a changed field was changed by another user meanwhile
    Missing = 2,       // the row to change is gone
    Duplicate = 3,     // an inserted row's key exists already
    StillLinked = 4,   // other rows still point at the row, or the row points at a missing one
    Rights = 5,        // the session's rights do not allow the change
    Invalid = 6,       // identities, numbers or sizes the server does not accept
    TreeLocked = 7,    // another session holds the catalogue's tree
    ReadOnly = 8,      // the table is not changed through this provider
    StorageFailed = 9, // the database refused the row
};

// A row the server refused when changes were applied: its position in the change packet, code and
// message, and for a conflict the row as the server now has it (a one-row table packet).
struct RefusedRow {
    std::int32_t row = 0;
    std::int32_t code = 0;
    std::string message;
    std::string currentRow;
    bool operator==(const RefusedRow&) const = default;
};

// The outcome of applying one change packet. When more rows failed than the maximum allowed (0: any
// failure), nothing of the packet was written and rolledBack is set.
struct ApplyResult {
    std::int32_t failed = 0;
    std::vector<RefusedRow> refused;
    bool rolledBack = false;
};

// The refused rows as the "Errors" block of an apply answer; decode throws WireError on bad bytes.
std::string encodeRefusedRows(const std::vector<RefusedRow>& rows);
std::vector<RefusedRow> decodeRefusedRows(const std::string& bytes);

} // namespace kivo
