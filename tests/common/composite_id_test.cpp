/*
 * Checks the composite ID layout. The known cases show an ID equal to user + 256 * catalogue +
 * 131072 * number; for example, 5 + 256 * 3 + 131072 * 7 = 918277. The largest parts 511, 255 and
 * 16383 give exactly INT32_MAX.
 */
#include "common/composite_id.h"
#include "common/engine_error.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace kivo {
namespace {

TEST(CompositeId, ComposesAndSplitsKnownIds) {
    struct Case {
        int kdb, user, idNr;
        std::int32_t id;
    };
    const Case cases[] = {
        {3, 5, 7, 918277},
        {511, 255, 1, 262143},
        {0, 0, 0, 0},
        {1, 0, 0, 256},
        {0, 1, 0, 1},
        {0, 0, 1, 131072},
        {511, 255, 16383, std::numeric_limits<std::int32_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(composeId(c.kdb, c.user, c.idNr), c.id);
        EXPECT_EQ(splitId(c.id), (IdParts{c.user, c.kdb, c.idNr}));
    }
}

// Goes through every catalogue and user with edge numbers; each ID must be non-negative and split
// back into its parts.
TEST(CompositeId, SplitsWhatItComposesForEveryUserAndCatalogue) {
    for (int kdb = 0; kdb <= maxKdb; ++kdb) {
        for (int user = 0; user <= maxUser; ++user) {
            for (int idNr : {0, 1, 4711, maxIdNr}) {
                const auto id = composeId(kdb, user, idNr);
                ASSERT_GE(id, 0);
                ASSERT_EQ(splitId(id), (IdParts{user, kdb, idNr})) << kdb << "/" << user << "/" << idNr;
            }
        }
    }
}

TEST(CompositeId, RecordIdsLieAboveTheFirstRecordId) {
    EXPECT_TRUE(isRecordId(composeId(511, 255, 1)));
    EXPECT_GT(composeId(511, 255, 1), firstRecordId);
    // Record IDs lie strictly above 131072, and a number of 0 never makes one.
    EXPECT_FALSE(isRecordId(composeId(0, 0, 1))); // exactly 131072
    EXPECT_FALSE(isRecordId(composeId(511, 255, 0)));
    // A category value equals the composite ID with number 0, here 5 + 768.
    EXPECT_EQ(categoryValue(3, 5), 5 + 3 * 256);
}

TEST(CompositeId, RefusesPartsOutOfRangeInsteadOfWrapping) {
    struct Case {
        int kdb, user, idNr;
    };
    const Case cases[] = {
        {0, 0, maxIdNr + 1}, // would turn negative
        {511, 255, 20000},   {0, 0, -1}, {0, 256, 0}, {0, -1, 0}, {512, 0, 0}, {-1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kdb << "/" << c.user << "/" << c.idNr);
        // Out-of-range parts throw EngineError rather than spilling into neighbouring fields or
        // the sign bit.
        EXPECT_THROW(composeId(c.kdb, c.user, c.idNr), EngineError);
    }
    EXPECT_THROW(categoryValue(512, 0), EngineError);
}

} // namespace
} // namespace kivo
