#pragma once

#include <atomic>
#include <cstdint>

namespace kivo {

// Where the program reads the time of day: datetime::now() and today() ask the clock set here, the
// system's unless a test set another. A date-time is milliseconds since 1970 in local wall-clock time.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::int64_t now() const = 0;

    // The clock in use.
    static const WallClock& current();
};

// The system's clock in the local time zone.
class SystemWallClock : public WallClock {
public:
    std::int64_t now() const override;
};

// A clock that shows what it is told: for tests of stamps, due dates and freshness.
class ManualWallClock : public WallClock {
public:
    explicit ManualWallClock(std::int64_t start) : now_(start) {}
    std::int64_t now() const override { return now_; }
    void set(std::int64_t ms) { now_ = ms; }
    void advance(std::int64_t ms) { now_ += ms; }

private:
    std::atomic<std::int64_t> now_;
};

// Makes the clock the current one while it lives; the previous one is current again after.
class ScopedWallClock {
public:
    explicit ScopedWallClock(const WallClock& clock);
    ~ScopedWallClock();
    ScopedWallClock(const ScopedWallClock&) = delete;
    ScopedWallClock& operator=(const ScopedWallClock&) = delete;

private:
    const WallClock* previous_;
};

} // namespace kivo
