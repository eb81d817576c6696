#pragma once

#include <string>

namespace kivo {

// Looks at the structure of a compound file before libgsf reads it: libgsf follows the directory
// recursively and sizes its tables from the header, so that a crafted file with a huge directory or
// allocation table would overflow its stack, and it loses the entries it finds beside the root entry.
// Returns why the file must not be read, or an empty text when libgsf may read it (files that are no
// compound file at all are left to libgsf to refuse).
std::string compoundFileProblem(const std::string& fileName);

// The most directory entries a readable file may have; private files have about ten.
inline constexpr std::size_t maxDirectoryEntries = 4096;

} // namespace kivo
