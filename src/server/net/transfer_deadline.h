#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>

namespace kivo {

// When a transfer that must keep a minimum rate runs out of time: the grace from its start plus what the
// bytes moved so far buy at the rate. A peer trickling bytes runs out; a large transfer at the rate does
// not, whatever size it announced.
class TransferDeadline {
public:
    using Clock = std::chrono::steady_clock;

    TransferDeadline(std::chrono::milliseconds grace, std::size_t bytesPerSecond)
        : grace_(grace), rate_(std::max<std::size_t>(bytesPerSecond, 1)) {}

    // Starts the clock unless it runs already.
    void start() {
        if (running_) return;
        start_ = Clock::now();
        running_ = true;
    }
    void reset() {
        running_ = false;
        moved_ = 0;
    }
    bool running() const { return running_; }
    void moved(std::size_t bytes) { moved_ += bytes; }

    Clock::time_point deadline() const {
        return (running_ ? start_ : Clock::now()) + grace_ +
               std::chrono::milliseconds((moved_ + 1) * 1000 / rate_);
    }
    // Rounded up, so that a wait of this long finds the deadline reached; 0 when it has passed.
    static int millisecondsUntil(Clock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }

private:
    std::chrono::milliseconds grace_;
    std::size_t rate_;
    Clock::time_point start_{};
    bool running_ = false;
    std::size_t moved_ = 0;
};

} // namespace kivo
