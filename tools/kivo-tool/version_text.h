#pragma once

#include <cstdint>
#include <string>

namespace kivo::tool {

// A product version number as files record it (catalogue::productVersionNumber) in the form
// "major.minor.release.build".
std::string productVersionText(std::int64_t version);

} // namespace kivo::tool
