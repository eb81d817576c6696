/*
 * Keeps a newest-first list of visited record IDs with a position into it; back moves toward older
 * entries, forward toward newer ones. A step sets stepping_, so the next visited call only clears
 * the flag. Any other visit inserts at the front and resets the position to 0.
 */
#include "client/mainwindow/record_history.h"

#include <algorithm>

namespace kivo {

void RecordHistory::visited(std::int32_t recordId) {
    if (stepping_) {
        stepping_ = false;
        return;
    }
    position_ = 0;
    entries_.insert(entries_.begin(), recordId);
}

bool RecordHistory::back(std::int32_t& recordId) {
    if (!canGoBack()) return false;
    recordId = entries_[++position_];
    stepping_ = true;
    return true;
}

bool RecordHistory::forward(std::int32_t& recordId) {
    if (!canGoForward()) return false;
    recordId = entries_[--position_];
    stepping_ = true;
    return true;
}

void RecordHistory::removed(const std::vector<std::int32_t>& recordIds) {
    std::erase_if(entries_, [&](std::int32_t id) {
        return std::find(recordIds.begin(), recordIds.end(), id) != recordIds.end();
    });
    if (entries_.empty())
        position_ = 0;
    else
        position_ = std::min(position_, entries_.size() - 1);
}

void RecordHistory::clear() {
    entries_.clear();
    position_ = 0;
    stepping_ = false;
}

} // namespace kivo
