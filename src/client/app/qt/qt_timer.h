/*
 * Backs the Timer interface with a QTimer held by value, so ticks come from the Qt event loop; the
 * factory hands out a new, stopped timer on each call.
 */
#pragma once

#include "client/app/timer.h"

#include <QTimer>

namespace kivo {

class QtTimer : public Timer {
public:
    QtTimer();
    void start(int intervalMs) override { timer_.start(intervalMs); }
    void stop() override { timer_.stop(); }
    bool running() const override { return timer_.isActive(); }
    int interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};

class QtTimerFactory : public TimerFactory {
public:
    std::unique_ptr<Timer> makeTimer() override { return std::make_unique<QtTimer>(); }
};

} // namespace kivo
