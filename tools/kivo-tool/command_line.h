#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kivo::tool {

// Runs the command the arguments (without the program name) name: its help with --help, otherwise the
// command itself. Returns the exit code: 0 when it succeeded, 1 after a one-line error on err.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace kivo::tool
