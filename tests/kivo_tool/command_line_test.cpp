/*
 * Checks kivo-tool's help texts and its handling of bad command lines, running the tool with
 * argument lists only. commands holds each two-word command, and split turns one into the words
 * passed to the tool.
 */
#include "tool_runner.h"

namespace kivo::testing {
namespace {

using Words = std::vector<std::string>;

// Every command, as its usage line starts.
const Words commands = {"memo decode", "rtf text",     "rtf normalize", "packet dump",
                        "cache ls",    "cache export", "kdb info",      "kdb dump"};

// Splits at the first blank; each entry of commands has one. Without a blank, npos + 1 wraps to 0
// and both halves would be the whole string.
Words split(const std::string& command) {
    const auto blank = command.find(' ');
    return {command.substr(0, blank), command.substr(blank + 1)};
}

TEST(KivoToolCommandLine, TheOverviewListsEveryCommandAndEachCommandHasItsHelp) {
    const auto overview = runTool({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_TRUE(overview.err.empty());
    EXPECT_EQ(runTool({"-h"}).out, overview.out);
    for (const auto& command : commands) {
        // Each command must appear in the overview as two spaces, the command and a blank. Its own
        // help must start with its usage line and say more than that line alone.
        EXPECT_NE(overview.out.find("  " + command + " "), std::string::npos) << command;
        Words words = split(command);
        words.push_back("--help");
        const auto help = runTool(words);
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_TRUE(help.out.starts_with("usage: kivo-tool " + command)) << help.out;
        EXPECT_GT(help.out.size(), 100u) << command; // more than the usage line
        EXPECT_TRUE(help.err.empty()) << command;
    }
    // Help for a group word shows only that group's commands.
    const auto cache = runTool({"cache", "--help"});
    EXPECT_EQ(cache.exitCode, 0);
    EXPECT_NE(cache.out.find("cache export FILE KDB DIR"), std::string::npos);
    EXPECT_EQ(cache.out.find("memo decode"), std::string::npos);
}

TEST(KivoToolCommandLine, BadArgumentsEndWithOneErrorLine) {
    struct Case {
        const char* name;
        Words arguments;
        const char* error;
    };
    // Each case must fail with the given message. After -- an argument is an operand even if it
    // looks like an option, so --help is looked up as a file. The bad catalogue number is reported
    // although the file path does not exist either.
    const Case cases[] = {
        {"nothing", {}, "no command given"},
        {"unknown format", {"zip", "ls", "a"}, "unknown command 'zip'"},
        {"format alone", {"cache"}, "'cache' needs a command"},
        {"unknown command", {"memo", "encode", "a"}, "unknown command 'memo encode'"},
        {"operand missing", {"memo", "decode"}, "usage: kivo-tool memo decode FILE"},
        {"operand too many", {"cache", "ls", "a", "b"}, "usage: kivo-tool cache ls FILE"},
        {"option of another command", {"memo", "decode", "--hidden", "a"}, "unknown option '--hidden'"},
        {"missing file", {"memo", "decode", "/nonexistent/memo.bin"}, "/nonexistent/memo.bin: no such file"},
        {"folder", {"packet", "dump", "/"}, "/: not a regular file"},
        {"after --", {"rtf", "text", "--", "--help"}, "--help: no such file"},
        {"catalogue number",
         {"cache", "export", "/nonexistent", "x1", "/tmp"},
         "'x1' is no catalogue number"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(failedWith(runTool(c.arguments), c.error)) << c.name;
}

} // namespace
} // namespace kivo::testing
