#pragma once

#include <functional>
#include <memory>

namespace kivo {

// A repeating timer of the user-interface thread: the core's watchdogs and delays run on it, and tests
// drive it by hand. A tick never overlaps the previous one.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    virtual int interval() const = 0;
    std::function<void()> onTick;
};

// Makes timers; the program installs the Qt one, tests a manual one.
class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> makeTimer() = 0;
};

// A timer that ticks only when told to: for tests and for a program without an event loop.
class ManualTimer : public Timer {
public:
    void start(int intervalMs) override {
        interval_ = intervalMs;
        running_ = true;
    }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }
    int interval() const override { return interval_; }
    // Runs one tick when the timer is running; answers whether it ran.
    bool tick() {
        if (!running_ || !onTick) return false;
        onTick();
        return true;
    }

private:
    int interval_ = 0;
    bool running_ = false;
};

} // namespace kivo
