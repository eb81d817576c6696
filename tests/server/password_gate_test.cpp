// Logins waiting for their password check: one name one at a time, delayed after failures, and a bound
// on the memory-hard hashes running at once.
#include "server/service/password_gate.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace kivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Verdict = PasswordGate::Verdict;

// A 20 ms delay and two hashing slots keep the tests fast while the waits stay measurable.
PasswordGate::Settings quick() {
    PasswordGate::Settings s;
    s.failureDelay = 20ms;
    s.concurrentChecks = 2;
    return s;
}

// Counts the checks running at once.
struct Running {
    // now counts the checks in progress; most holds the largest value now has reached.
    std::atomic<int> now{0}, most{0};
    bool check(std::chrono::milliseconds takes, bool right) {
        const int n = ++now;
        // Raises most to n unless a larger value is already stored. On failure
        // compare_exchange_weak reloads seen, so the loop ends once most is at least n.
        for (int seen = most; n > seen && !most.compare_exchange_weak(seen, n);) {
        }
        std::this_thread::sleep_for(takes);
        --now;
        return right;
    }
};

TEST(PasswordGate, ParallelGuessesOnOneNameAreJudgedOneAfterAnother) {
    PasswordGate gate(quick());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gate.judge("Anna", [] { return false; }), Verdict::Wrong);
    // "ANNA" finds the three failures recorded under "Anna".
    EXPECT_EQ(gate.failures("ANNA"), 3); // names without regard to case

    auto s = quick();
    // Eight allowed waiters per name let all six threads below wait for their turn instead of
    // being answered Busy.
    s.maxWaitingPerName = 8;
    PasswordGate wide(s);
    for (int i = 0; i < 3; ++i)
        wide.judge("anna", [] { return false; });
    Running running;
    std::vector<Clock::time_point> checked;
    std::mutex lock;
    std::vector<std::thread> guesses;
    for (int i = 0; i < 6; ++i)
        guesses.emplace_back([&] {
            wide.judge("anna", [&] {
                std::lock_guard<std::mutex> guard(lock);
                // The timestamp is pushed under the lock, so the vector's order is the order in
                // which the checks started.
                checked.push_back(Clock::now());
                return running.check(0ms, false);
            });
        });
    for (auto& g : guesses)
        g.join();
    // Checks on one name never overlap, even though two hashing slots are free.
    EXPECT_EQ(running.most, 1);
    ASSERT_EQ(checked.size(), 6u);
    // Each guess waited the delay of the failures before it: 3, 4, ... 8 times 20 ms.
    for (std::size_t i = 1; i < checked.size(); ++i)
        EXPECT_GE(checked[i] - checked[i - 1], 20ms * static_cast<int>(3 + i)) << i;
    // 3 earlier failures plus 6 wrong guesses.
    EXPECT_EQ(wide.failures("anna"), 9);
}

TEST(PasswordGate, TheRightPasswordWaitsTooWhileFailuresAreRecent) {
    PasswordGate gate(quick());
    // After four failures the next check, right or wrong, starts no sooner than 4 × 20 = 80 ms
    // after it was asked for.
    for (int i = 0; i < 4; ++i)
        gate.judge("bert", [] { return false; });
    const auto asked = Clock::now();
    Clock::time_point checked;
    EXPECT_EQ(gate.judge("bert",
                         [&] {
                             checked = Clock::now();
                             return true;
                         }),
              Verdict::Right);
    EXPECT_GE(checked - asked, 80ms);
    EXPECT_EQ(gate.failures("bert"), 0); // and the right password clears them

    auto s = quick();
    s.failureMemory = std::chrono::minutes(0); // failures forgotten at once
    PasswordGate forgetful(s);
    forgetful.judge("carl", [] { return false; });
    // The short sleep lets the clock move past the failure's time, which a failureMemory of zero
    // has then forgotten.
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(forgetful.failures("carl"), 0);
}

TEST(PasswordGate, AtMostTheBoundOfHashesRunAtOnce) {
    PasswordGate gate(quick());
    Running running;
    std::vector<std::thread> logins;
    // Sixteen different names, so no per-name ordering holds anyone back; only the two
    // concurrentChecks limit overlap. Each check lasts 20 ms, which makes an overlap of two
    // certain to be reached.
    for (int i = 0; i < 16; ++i)
        logins.emplace_back([&, i] {
            EXPECT_EQ(gate.judge("user" + std::to_string(i), [&] { return running.check(20ms, false); }),
                      Verdict::Wrong);
        });
    for (auto& l : logins)
        l.join();
    EXPECT_EQ(running.most, 2);
}

TEST(PasswordGate, WhatCannotGetATurnSoonIsAnsweredBusy) {
    auto s = quick();
    // One slot, and at most 50 ms to wait for it.
    s.concurrentChecks = 1;
    s.checkWait = 50ms;
    s.maxWaitingPerName = 4;
    PasswordGate gate(s);
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, release = false;
    // holder takes the only slot and stays inside its check until release is set. The condition
    // variable signals in both directions.
    std::thread holder([&] {
        gate.judge("anna", [&] {
            std::unique_lock<std::mutex> guard(lock);
            inside = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
            return false;
        });
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waits until holder is inside its check, so the slot is surely taken before the busy case
        // below.
        changed.wait(guard, [&] { return inside; });
    }
    // No hashing slot within the wait: busy, for any name.
    EXPECT_EQ(gate.judge("bert", [] { return true; }), Verdict::Busy);
    // Beyond four attempts on one name, the rest are busy at once.
    std::atomic<int> busy{0};
    std::vector<std::thread> guesses;
    // holder counts toward anna's four, so of these seven, three can wait and four are answered
    // Busy at once.
    for (int i = 0; i < 7; ++i)
        guesses.emplace_back([&] {
            if (gate.judge("anna", [] { return false; }) == Verdict::Busy) ++busy;
        });
    // Polls at most 500 × 10 ms, five seconds, for the four busy answers.
    for (int waited = 0; busy < 4 && waited < 500; ++waited)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(busy, 4);
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock so that holder's wait predicate sees it after the notify.
        release = true;
    }
    changed.notify_all();
    holder.join();
    for (auto& g : guesses)
        g.join();
}

} // namespace
} // namespace kivo
