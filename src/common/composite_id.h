#pragma once

#include <cstdint>

namespace kivo {

// The 32-bit ID of tree rows, records, attachments and statuses: user (bits 0-7), catalogue (bits 8-16)
// and running number (bits 17-31).
struct IdParts {
    int user = 0;
    int kdb = 0;
    int idNr = 0;
    bool operator==(const IdParts&) const = default;
};

constexpr int maxUser = 255;
constexpr int maxKdb = 511;
constexpr int maxIdNr = 16383;                 // the largest running number whose ID stays positive
constexpr std::int32_t firstRecordId = 131072; // 0x20000: an ID above this is always a record

// Throws EngineError when a part is out of range: an ID is never wrapped into a negative number.
std::int32_t composeId(int kdb, int user, int idNr);
IdParts splitId(std::int32_t id);
// The ID of a tree row, whose running number is its pre-order position. Tree row IDs are keys only and are
// never read as record IDs (a category's value is taken from the low 17 bits), so positions up to 32767
// are allowed: above 16383 the ID uses the sign bit, as the 32-bit stored value always did.
std::int32_t composeTreeRowId(int kdb, int user, int position);
constexpr int maxTreePosition = 32767;
inline bool isRecordId(std::int64_t id) {
    return id > firstRecordId;
}
// The value of a category node: user + catalogue * 256.
std::int32_t categoryValue(int kdb, int user);

} // namespace kivo
