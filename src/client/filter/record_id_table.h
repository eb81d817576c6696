#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo {

// A set of record IDs for the length of one computation, sized for the IDs it will hold: open addressing
// in one array, nothing allocated per ID. Record IDs are above 0; 0 marks a free slot.
class RecordIdTable {
public:
    explicit RecordIdTable(std::size_t expected);
    void insert(std::int32_t id);
    bool contains(std::int32_t id) const;

private:
    std::size_t home(std::int32_t id) const;

    void allocate(std::size_t size);

    std::vector<std::int32_t> slots_;
    std::size_t mask_ = 0;
    int shift_ = 0;
    std::size_t used_ = 0;
};

} // namespace kivo
