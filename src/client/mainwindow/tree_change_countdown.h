#pragma once

#include <functional>
#include <memory>

namespace kivo {

class Timer;
class TimerFactory;

// The right to change the open catalogue's tree and the automatic save after the last tree change: every
// tree command asks begin() first, which claims the right from the server and (re)starts the countdown;
// when the countdown ends the catalogue is saved.
class TreeChangeCountdown {
public:
    struct Hooks {
        std::function<bool()> online;
        // The server's tree state; 1 means free to claim, other positive values mean already ours.
        std::function<int()> treeState;
        std::function<void()> lockTree;
        std::function<void()> save;
        // The structure buttons follow the right; the progress bar shows the countdown.
        std::function<void()> updateStructureButtons;
        std::function<void(bool visible, int maximum)> showProgress;
    };

    TreeChangeCountdown(TimerFactory& timers, Hooks hooks, int countdownMs = 30000);
    ~TreeChangeCountdown();

    // The right to change the tree; false (with its message) offline or when another session holds it.
    bool begin();
    // Hides the progress, stops the timer and clears the pending change.
    void stopCountdown();
    bool pending() const { return pending_; }
    bool countdownRunning() const;
    int countdownMs() const { return countdownMs_; }
    void setCountdownMs(int ms) { countdownMs_ = ms; }
    // A save from elsewhere (the menu) ends the pending change as well.
    void saved();
    Timer& timer() { return *timer_; }

private:
    void countdownEnded();

    Hooks hooks_;
    std::unique_ptr<Timer> timer_;
    int countdownMs_;
    bool pending_ = false;
};

} // namespace kivo
