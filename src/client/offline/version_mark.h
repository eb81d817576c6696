#pragma once

#include <cstdint>

namespace kivo {

class Storage;

// The stream "KDBVersionMark" of a private file: the product version of the program that wrote the file
// (as catalogue::productVersionNumber makes it), the time of writing (days since 30 December 1899),
// the writing installation's name, a zero and an empty text.
namespace version_mark {

inline constexpr const char* streamName = "KDBVersionMark";
inline constexpr std::int64_t none = -1; // the version of a file without a (complete) mark

// Writes the mark with the given version; by default this program's.
void write(Storage& root);
void write(Storage& root, std::int64_t version);
// The version in the file's mark; `none` when the stream is missing, short or unreadable.
std::int64_t read(Storage& root);
// Whether a private file of this version can be read: minor 1 with a release above 2 or a build above 50,
// minor 2 with a release above 0 or a build above 49 (of each number only its lowest byte counts; the major
// is not looked at). A negative high half (no mark) is never accepted.
bool accepted(std::int64_t version);
// The time now as the mark records it.
double timeNow();

} // namespace version_mark
} // namespace kivo
