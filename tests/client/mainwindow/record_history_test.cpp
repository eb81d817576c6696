/*
 * Tests for RecordHistory, which keeps the newest record first. visited adds an id at the front,
 * while back and forward move a position through the entries and hand out the id found there. The
 * caller then reports that cursor move with visited, which adds no entry. removed drops ids and
 * keeps the position inside the entries.
 */
#include "client/mainwindow/record_history.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(RecordHistory, StepsBackAndForwardWithoutRecordingTheSteps) {
    RecordHistory h;
    std::int32_t id = 0;
    EXPECT_FALSE(h.back(id));
    for (std::int32_t r : {1, 2, 3})
        h.visited(r);
    EXPECT_EQ(h.entries(), (std::vector<std::int32_t>{3, 2, 1}));
    EXPECT_FALSE(h.canGoForward());
    ASSERT_TRUE(h.back(id));
    EXPECT_EQ(id, 2);
    // Reporting the id just stepped to keeps the entries as 3, 2, 1.
    h.visited(id); // the cursor's move to it
    ASSERT_TRUE(h.back(id));
    EXPECT_EQ(id, 1);
    h.visited(id);
    EXPECT_FALSE(h.canGoBack());
    ASSERT_TRUE(h.forward(id));
    EXPECT_EQ(id, 2);
    h.visited(id);
    EXPECT_EQ(h.entries().size(), 3u);

    // A move of its own goes to the front and the position back to the newest.
    h.visited(7);
    EXPECT_EQ(h.entries().front(), 7);
    EXPECT_EQ(h.position(), 0u);
}

TEST(RecordHistory, DeletedRecordsLeaveAndThePositionStaysInside) {
    RecordHistory h;
    for (std::int32_t r : {1, 2, 3, 4})
        h.visited(r);
    std::int32_t id = 0;
    h.back(id);
    h.visited(id);
    h.back(id);
    h.visited(id);
    h.back(id);
    h.visited(id);
    EXPECT_EQ(h.position(), 3u);
    // The position was 3, on record 1 of 4, 3, 2, 1. Once 1 and 3 are gone, only two entries are
    // left, and the position ends at 1, the last index.
    h.removed({1, 3});
    EXPECT_EQ(h.entries(), (std::vector<std::int32_t>{4, 2}));
    EXPECT_EQ(h.position(), 1u);
    h.removed({4, 2});
    EXPECT_EQ(h.position(), 0u);
    EXPECT_FALSE(h.canGoBack());
}

} // namespace
} // namespace kivo
