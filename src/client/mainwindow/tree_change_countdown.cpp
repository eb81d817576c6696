/*
 * Guards every tree change and schedules an automatic save after the last one. begin() checks the
 * online and tree-state hooks, locks the tree when it is free, and restarts one timer. The timer's
 * tick runs countdownEnded(), which saves and clears the pending flag; stopCountdown() and saved()
 * clear it without saving. Each hook is optional.
 */
#include "client/mainwindow/tree_change_countdown.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/timer.h"

namespace kivo {

TreeChangeCountdown::TreeChangeCountdown(TimerFactory& timers, Hooks hooks, int countdownMs)
    : hooks_(std::move(hooks)), timer_(timers.makeTimer()), countdownMs_(countdownMs) {
    // The callback captures this; the destructor clears it so no tick reaches the object while it
    // is being torn down.
    timer_->onTick = [this] { countdownEnded(); };
}

TreeChangeCountdown::~TreeChangeCountdown() {
    timer_->onTick = nullptr;
}

bool TreeChangeCountdown::countdownRunning() const {
    return timer_->running();
}

bool TreeChangeCountdown::begin() {
    if (hooks_.online && !hooks_.online()) {
        statusWarning(tr(Msg::strrstrCantChangeTreeOffline));
        return false;
    }
    // Without a treeState hook the tree counts as free (1), so lockTree is still called when it is
    // set.
    const int state = hooks_.treeState ? hooks_.treeState() : 1;
    // Zero or below means the tree is not available to this session, so the buttons are refreshed
    // before the error is shown.
    if (state <= 0) {
        if (hooks_.updateStructureButtons) hooks_.updateStructureButtons();
        errorBox(tr(Msg::strrstrConflictConcurrentTransaction));
        return false;
    }
    if (state == 1 && hooks_.lockTree) hooks_.lockTree();
    pending_ = true;
    // Stopping and starting again resets the countdown to its full length; the "timer on" message
    // is shown only when no countdown was already running.
    if (timer_->running())
        timer_->stop();
    else
        statusInfo(tr(Msg::strrstrTreeChangeTimerOn));
    timer_->start(countdownMs_);
    if (hooks_.showProgress) hooks_.showProgress(true, countdownMs_);
    if (hooks_.updateStructureButtons) hooks_.updateStructureButtons();
    return true;
}

void TreeChangeCountdown::stopCountdown() {
    if (hooks_.showProgress) hooks_.showProgress(false, 0);
    timer_->stop();
    pending_ = false;
}

void TreeChangeCountdown::saved() {
    stopCountdown();
}

void TreeChangeCountdown::countdownEnded() {
    statusInfo(tr(Msg::strrstrAutoSaveStarts));
    if (hooks_.showProgress) hooks_.showProgress(false, 0);
    statusInfo(tr(Msg::strrstrTreeChangedSaving));
    // The timer is stopped before saving, and pending is cleared only after save returns.
    timer_->stop();
    if (hooks_.save) hooks_.save();
    pending_ = false;
    statusInfo(tr(Msg::strrstrAutoSaveFinished));
}

} // namespace kivo
