/*
 * An open-addressing hash set of 32-bit record IDs in one array whose size is a power of two.
 * home() picks the first slot from the high bits of a multiplicative hash. insert and contains
 * step one slot at a time from there until they meet the ID or a free slot holding 0. insert
 * doubles the array before it would be more than half full, so a free slot always ends a probe.
 */
#include "client/filter/record_id_table.h"

#include <bit>

namespace kivo {

RecordIdTable::RecordIdTable(std::size_t expected) {
    // Room for about twice the expected IDs: 100 expected gives bit_ceil(216) = 256 slots, and 0
    // expected gives 16.
    allocate(std::bit_ceil(expected * 2 + 16));
}

void RecordIdTable::allocate(std::size_t size) {
    slots_.assign(size, 0);
    mask_ = size - 1;
    // size must be a power of two, so shifting the product right by 64 minus its bit count leaves
    // an index below size; 256 slots keep the top 8 bits.
    shift_ = 64 - std::countr_zero(size);
    used_ = 0;
}

std::size_t RecordIdTable::home(std::int32_t id) const {
    // Fibonacci hashing: the running number in the high bits of a composite ID reaches every slot.
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) * 0x9E3779B97F4A7C15ull) >> shift_);
}

void RecordIdTable::insert(std::int32_t id) {
    // 0 marks a free slot, so it is never stored, and contains(0) answers false.
    if (id == 0) return;
    // With 256 slots, storing the 129th ID first grows the array to 512 and puts the old IDs in
    // again at their new homes.
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<std::int32_t> old;
        old.swap(slots_);
        allocate(old.size() * 2);
        for (std::int32_t kept : old)
            if (kept != 0) insert(kept);
    }
    for (std::size_t at = home(id);; at = (at + 1) & mask_) {
        if (slots_[at] == id) return;
        if (slots_[at] == 0) {
            slots_[at] = id;
            ++used_;
            return;
        }
    }
}

bool RecordIdTable::contains(std::int32_t id) const {
    if (id == 0) return false;
    for (std::size_t at = home(id);; at = (at + 1) & mask_) {
        if (slots_[at] == id) return true;
        if (slots_[at] == 0) return false;
    }
}

} // namespace kivo
