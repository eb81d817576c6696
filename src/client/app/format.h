#pragma once

#include <cstdio>
#include <string>
#include <type_traits>

namespace kivo {

// Fills a message text's printf placeholders (%d, %s, …): texts as std::string, numbers as they are.
template <typename... Args> std::string formatMessage(const std::string& format, const Args&... args) {
    auto pass = [](const auto& a) -> decltype(auto) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::string>) {
            return a.c_str();
        } else {
            return a;
        }
    };
    const int n = std::snprintf(nullptr, 0, format.c_str(), pass(args)...);
    if (n <= 0) return n == 0 ? std::string() : format;
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), pass(args)...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace kivo
