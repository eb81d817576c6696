#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>

namespace kivo {

// Where logins wait before their password is checked. Attempts on one user name are judged one at a
// time, each first waiting the name's delay (per recent failure, up to a bound; also when the password
// then proves right), so that guesses sent in parallel take as long as guesses sent one after another.
// Password hashes are memory-hard: at most `concurrentChecks` run in the whole server at once, and an
// attempt that cannot get its turn soon enough is answered "busy" instead of piling up.
class PasswordGate {
public:
    using Clock = std::chrono::steady_clock;
    struct Settings {
        std::chrono::milliseconds failureDelay{250}; // per recent failure of the name
        int maxDelaySteps = 10;
        std::chrono::minutes failureMemory{15}; // failures older than this are forgotten
        int concurrentChecks = 2;
        std::chrono::milliseconds checkWait{5000}; // for a free hashing slot
        int maxWaitingPerName = 4;                 // attempts beyond it are answered busy at once
        std::size_t maxNames = 10000;              // names with failures remembered
    };
    enum class Verdict { Right, Wrong, Busy };

    explicit PasswordGate(Settings settings);

    // Judges an attempt on the name (case does not matter): waits its turn and delay, then runs check,
    // which hashes the password and answers whether it is right.
    Verdict judge(const std::string& name, const std::function<bool()>& check);
    // The recent failures of the name.
    int failures(const std::string& name);

private:
    struct NameState {
        std::mutex turn;
        int waiting = 0;
        int failures = 0;
        Clock::time_point lastFailure;
    };
    void forgetOld(NameState& state, Clock::time_point now) const;
    void prune(Clock::time_point now);

    Settings settings_;
    std::counting_semaphore<> checks_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<NameState>> names_; // by case-folded name
};

// The number of password checks to allow at once when none is set: one per core.
int defaultConcurrentPasswordChecks();

} // namespace kivo
