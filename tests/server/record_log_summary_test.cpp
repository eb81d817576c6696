// The record log's summary answers the conflict rule as the whole log does, for every asking session.
#include "server/storage/record_log_summary.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

// Changed by others: at least two versions, and one of them from another session than the asking one.
bool changedByOthers(const std::vector<std::int64_t>& sessions, std::int64_t asking) {
    return sessions.size() >= 2 &&
           std::any_of(sessions.begin(), sessions.end(), [&](std::int64_t s) { return s != asking; });
}

TEST(RecordLogSummary, HoldsTheNewestAndTheNewestOfAnotherSession) {
    struct Case {
        std::vector<std::int64_t> sessions; // newest first
        std::vector<bool> held;
    } cases[] = {
        {{}, {}},
        {{7}, {false}},
        {{7, 7}, {true, true}},
        {{7, 7, 7}, {true, true, false}},
        {{7, 8, 9}, {true, true, false}},
        {{7, 7, 8, 8}, {true, false, true, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record_log::summaryOf(c.sessions), c.held);
}

TEST(RecordLogSummary, AnswersTheConflictRuleAsTheWholeLogForEveryHistory) {
    // Every history of up to six versions from three sessions, asked by each of them and by a fourth.
    std::vector<std::int64_t> sessions;
    std::function<void()> every = [&] {
        const auto held = record_log::summaryOf(sessions);
        std::vector<std::int64_t> summary;
        for (std::size_t i = 0; i < sessions.size(); ++i)
            if (held[i]) summary.push_back(sessions[i]);
        EXPECT_LE(summary.size(), 2u);
        for (std::int64_t asking = 1; asking <= 4; ++asking)
            ASSERT_EQ(changedByOthers(summary, asking), changedByOthers(sessions, asking))
                << "history of " << sessions.size() << ", asked by " << asking;
        if (sessions.size() == 6) return;
        for (std::int64_t s = 1; s <= 3; ++s) {
            sessions.push_back(s);
            every();
            sessions.pop_back();
        }
    };
    every();
}

} // namespace
} // namespace kivo::testing
