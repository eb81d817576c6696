#pragma once

#include <utility>

namespace kivo {

// Runs a function when the scope ends, also when an error passes: for state that must be put back on
// every path (a listener, a flag), instead of a catch that puts it back and throws again.
template <typename F> class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ScopeExit(ScopeExit&& other) noexcept
        : f_(std::move(other.f_)), active_(std::exchange(other.active_, false)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ScopeExit& operator=(ScopeExit&&) = delete;
    ~ScopeExit() {
        if (active_) f_();
    }
    void release() { active_ = false; }

private:
    F f_;
    bool active_ = true;
};

} // namespace kivo
