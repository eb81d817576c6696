/*
 * Puts a queue, a growing delay and a server-wide cap on hashing in front of each password check.
 * judge counts the attempt under the case-folded name, takes that name's turn mutex, sleeps for
 * its recent failures, then waits for a semaphore slot before running the check. lock_ guards only
 * the map and counters, so the sleep and the hash never hold up other names.
 */
#include "server/service/password_gate.h"

#include "common/scope_exit.h"
#include "common/text.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace kivo {

// hardware_concurrency may report 0 when it cannot tell, and the floor turns that into one check.
int defaultConcurrentPasswordChecks() {
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// A setting of 0 or less still leaves one hashing slot, so checks are never blocked outright.
PasswordGate::PasswordGate(Settings settings)
    : settings_(settings), checks_(std::max(1, settings.concurrentChecks)) {}

void PasswordGate::forgetOld(NameState& state, Clock::time_point now) const {
    // Failures are cleared together once the latest is older than failureMemory; a right password
    // clears them at once in judge.
    if (state.failures > 0 && now - state.lastFailure > settings_.failureMemory) state.failures = 0;
}

void PasswordGate::prune(Clock::time_point now) {
    if (names_.size() <= settings_.maxNames) return;
    for (auto it = names_.begin(); it != names_.end();) {
        forgetOld(*it->second, now);
        it = it->second->waiting == 0 && it->second->failures == 0 ? names_.erase(it) : std::next(it);
    }
    // Still too many (guesses on ever new names): the names whose last failure is oldest go first, so that
    // junk names cannot push a guessed name's failures out.
    std::vector<std::pair<Clock::time_point, std::string>> idle;
    for (const auto& [name, state] : names_)
        if (state->waiting == 0) idle.emplace_back(state->lastFailure, name);
    // Oldest last failure sorts first; names with attempts in flight are never removed.
    std::sort(idle.begin(), idle.end());
    for (const auto& [when, name] : idle) {
        if (names_.size() <= settings_.maxNames) break;
        names_.erase(name);
    }
}

int PasswordGate::failures(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = names_.find(text::fold(name));
    if (it == names_.end()) return 0;
    forgetOld(*it->second, Clock::now());
    return it->second->failures;
}

PasswordGate::Verdict PasswordGate::judge(const std::string& name, const std::function<bool()>& check) {
    const std::string key = text::fold(name);
    std::shared_ptr<NameState> state;
    {
        std::lock_guard<std::mutex> guard(lock_);
        prune(Clock::now());
        auto& slot = names_[key];
        if (!slot) slot = std::make_shared<NameState>();
        // With maxWaitingPerName attempts already queued, one more is answered Busy at once and is
        // not counted as a failure.
        if (slot->waiting >= settings_.maxWaitingPerName) return Verdict::Busy;
        ++slot->waiting;
        state = slot;
    }
    // Runs on every way out, including Busy and a throwing check, and erases the entry only if it
    // is empty and still this same state.
    const ScopeExit leave([&] {
        std::lock_guard<std::mutex> guard(lock_);
        --state->waiting;
        const auto it = names_.find(key);
        if (it != names_.end() && it->second == state && state->waiting == 0 && state->failures == 0)
            names_.erase(it);
    });

    // Holding the turn through the sleep and the check is what makes parallel guesses on one name
    // take as long as sequential ones.
    std::lock_guard<std::mutex> turn(state->turn);
    int failures = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        forgetOld(*state, Clock::now());
        failures = state->failures;
    }
    if (failures > 0)
        std::this_thread::sleep_for(settings_.failureDelay * std::min(failures, settings_.maxDelaySteps));
    // Timing out here returns Busy and leaves the failure count unchanged.
    if (!checks_.try_acquire_for(settings_.checkWait)) return Verdict::Busy;
    bool right = false;
    {
        const ScopeExit release([&] { checks_.release(); });
        right = check();
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (right) {
        state->failures = 0;
    } else {
        ++state->failures;
        state->lastFailure = Clock::now();
    }
    return right ? Verdict::Right : Verdict::Wrong;
}

} // namespace kivo
