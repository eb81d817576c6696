/*
 * Works out which versions of one record the record log's summary keeps, from each version's
 * session, newest first.
 */
#include "server/storage/record_log_summary.h"

#include <algorithm>

namespace kivo::record_log {

std::vector<bool> summaryOf(const std::vector<std::int64_t>& sessionsNewestFirst) {
    const auto& sessions = sessionsNewestFirst;
    std::vector<bool> held(sessions.size(), false);
    if (sessions.size() < 2) return held;
    held[0] = true;
    const auto other = std::find_if(sessions.begin() + 1, sessions.end(),
                                    [&](std::int64_t s) { return s != sessions.front(); });
    // The first version of another session, or the second when all share one. For example,
    // sessions 5, 5, 7 give true, false, true.
    held[other == sessions.end() ? 1 : static_cast<std::size_t>(other - sessions.begin())] = true;
    return held;
}

} // namespace kivo::record_log
