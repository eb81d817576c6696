#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::testing {

// What a run of kivo-tool left.
struct ToolRun {
    int exitCode = -1; // 128 + the signal when the program was killed
    std::string out;
    std::string err;
};

// Runs the built kivo-tool with the arguments and the input as its standard input, in a session of its
// own: the program has no terminal to ask on. environment adds or replaces variables ("NAME=value").
ToolRun runTool(const std::vector<std::string>& arguments, std::string_view input = {},
                const std::vector<std::string>& environment = {});

// Whether the run failed the way bad input must: exit code 1 and one line "kivo-tool: ..." holding the
// fragment on standard error.
::testing::AssertionResult reportedError(const ToolRun& run, std::string_view fragment);
// The same, with nothing written to standard output.
::testing::AssertionResult failedWith(const ToolRun& run, std::string_view fragment);

// This program's product version as kivo-tool shows it: "major.minor.release.build".
std::string thisProgramsVersion();

void writeBytes(const std::string& path, std::string_view bytes);
std::string readBytes(const std::string& path);

} // namespace kivo::testing
