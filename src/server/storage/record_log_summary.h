#pragma once

#include <cstdint>
#include <vector>

namespace kivo::record_log {

// The record log as clients get it with a catalogue holds, of each record, just the versions that tell
// whether another session changed it: a record counts as changed by others when it has at least two
// versions and one of them was saved in a session other than the asking one. The newest version and the
// newest one of another session (or, when all share one session, the one before the newest) give the
// same answer for every asking session; a record with one version needs none. The versions' values and
// the rest of a record's history are fetched when they are shown.
//
// sessionsNewestFirst: the SESSION_ID of each version of one record, newest first. Answers, for each,
// whether the summary holds it.
std::vector<bool> summaryOf(const std::vector<std::int64_t>& sessionsNewestFirst);

// The fields of a logged version the summary carries.
inline constexpr const char* summaryFields[] = {
    "LOG_ID", "ID", "ID_NR", "KDB_ID", "SESSION_ID", "SAVED_AT", "PARENT_SESSION_ID"};

} // namespace kivo::record_log
