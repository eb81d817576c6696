// The wall clock seam: a test's clock is the one datetime reads while it is set, and only then.
#include "common/value.h"
#include "common/wall_clock.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(WallClock, ATestsClockIsReadWhileItIsSet) {
    const std::int64_t before = datetime::now();
    {
        ManualWallClock clock(datetime::make(2024, 2, 29, 23, 59, 59, 999));
        const ScopedWallClock useIt(clock);
        EXPECT_EQ(datetime::today(), datetime::make(2024, 2, 29));
        clock.advance(1);
        EXPECT_EQ(datetime::now(), datetime::make(2024, 3, 1));
        EXPECT_EQ(datetime::today(), datetime::make(2024, 3, 1));
        {
            ManualWallClock inner(0);
            const ScopedWallClock nested(inner);
            EXPECT_EQ(datetime::now(), 0);
        }
        EXPECT_EQ(datetime::now(), datetime::make(2024, 3, 1));
    }
    // The system's clock again: not before the time read at the start.
    EXPECT_GE(datetime::now(), before);
}

} // namespace
} // namespace kivo
