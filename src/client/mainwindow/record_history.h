#pragma once

#include <cstdint>
#include <vector>

namespace kivo {

// The records visited in the main window, newest first, with a position for stepping back and forward.
// A move made by a history step is not recorded again.
class RecordHistory {
public:
    // The record cursor moved to the record: recorded unless the move was a history step.
    void visited(std::int32_t recordId);
    // The record a step back or forward leads to; nothing when there is none. The move that follows is
    // not recorded.
    bool back(std::int32_t& recordId);
    bool forward(std::int32_t& recordId);
    bool canGoBack() const { return position_ + 1 < entries_.size(); }
    bool canGoForward() const { return position_ > 0; }
    // Deleted records leave the history; the position stays within it.
    void removed(const std::vector<std::int32_t>& recordIds);
    void clear();

    const std::vector<std::int32_t>& entries() const { return entries_; }
    std::size_t position() const { return position_; }

private:
    std::vector<std::int32_t> entries_;
    std::size_t position_ = 0;
    bool stepping_ = false;
};

} // namespace kivo
