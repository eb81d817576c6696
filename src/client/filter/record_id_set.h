#pragma once

#include <cstdint>
#include <unordered_set>

namespace kivo {

// The IDs of the records a filter lets pass.
using RecordIdSet = std::unordered_set<std::int32_t>;

} // namespace kivo
