#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace kivo::maildir {

struct ListEntry {
    std::uint32_t number = 0;
    std::time_t time = 0;
    std::string sender;
    std::string recipients;
    std::string subject;
    std::size_t attachments = 0;
    std::string aux; // must not hold "|"
};

// "number|YYYY-MM-DD HH:MM:SS|sender|recipients|subject|attachments|aux" with the time in local time. The
// reader takes the first four fields from the left and the last two from the right, so the subject may
// keep a "|"; in sender and recipients it becomes "/". Empty texts are "???", line breaks and other
// control characters blanks.
std::string listLine(const ListEntry& entry);

// The time as "YYYY-MM-DD HH:MM:SS" in local time.
std::string localDateTime(std::time_t time);

} // namespace kivo::maildir
