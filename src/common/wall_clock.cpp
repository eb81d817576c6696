/*
 * Supplies the program's time of day through a swappable clock. An atomic pointer starts at a
 * system clock that reads local wall-clock time, and ScopedWallClock swaps it and restores the
 * previous one when it is destroyed, so nested scopes must end in reverse order.
 */
#include "common/wall_clock.h"

#include "common/value.h"

#include <chrono>
#include <ctime>

namespace kivo {

namespace {
const SystemWallClock systemClock;
std::atomic<const WallClock*> currentClock{&systemClock};
} // namespace

const WallClock& WallClock::current() {
    return *currentClock.load();
}

std::int64_t SystemWallClock::now() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const std::time_t t = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    std::tm local{};
    // Converts to local broken-down time, then rebuilds a zone-free millisecond count with
    // datetime::make; the milliseconds are the epoch count modulo 1000.
    localtime_r(&t, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    return datetime::make(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(ms));
}

ScopedWallClock::ScopedWallClock(const WallClock& clock) : previous_(currentClock.exchange(&clock)) {}

ScopedWallClock::~ScopedWallClock() {
    currentClock.store(previous_);
}

} // namespace kivo
