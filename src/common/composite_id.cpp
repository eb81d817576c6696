/*
 * Packs and unpacks the 32-bit composite IDs of catalogue rows. composeId range-checks each part
 * and throws EngineError instead of producing an out-of-range ID. composeTreeRowId allows the
 * larger tree positions, and splitId reverses the packing.
 */
#include "composite_id.h"

#include "engine_error.h"

#include <string>

namespace kivo {

std::int32_t composeId(int kdb, int user, int idNr) {
    if (user < 0 || user > maxUser)
        throw EngineError("User number " + std::to_string(user) + " is outside 0..255");
    if (kdb < 0 || kdb > maxKdb)
        throw EngineError("Catalogue number " + std::to_string(kdb) + " is outside 0..511");
    if (idNr < 0 || idNr > maxIdNr)
        throw EngineError("Running number " + std::to_string(idNr) + " is outside 0.." +
                          std::to_string(maxIdNr) + ": the catalogue has no free numbers left");
    // Example: kdb 2, user 5, idNr 3 gives 5 + (2 + 1536) * 256 = 393733.
    return static_cast<std::int32_t>(user + (kdb + idNr * 512) * 256);
}

std::int32_t composeTreeRowId(int kdb, int user, int position) {
    if (position < 0 || position > maxTreePosition)
        throw EngineError("Tree position " + std::to_string(position) + " is outside 0.." +
                          std::to_string(maxTreePosition) + ": the catalogue's tree is too large");
    if (position <= maxIdNr) return composeId(kdb, user, position);
    const auto low = static_cast<std::uint32_t>(composeId(kdb, user, 0));
    // Example: position 16384 adds 16384 * 131072 = 2^31, which sets the sign bit once cast back
    // to int32. The low 17 bits keep user and catalogue.
    return static_cast<std::int32_t>(low + static_cast<std::uint32_t>(position) * 131072u);
}

IdParts splitId(std::int32_t id) {
    // Integer division truncating toward zero, as the stored IDs were made.
    return {id % 256, (id / 256) % 512, id / 131072};
}

std::int32_t categoryValue(int kdb, int user) {
    return composeId(kdb, user, 0);
}

} // namespace kivo
