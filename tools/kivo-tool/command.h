#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::tool {

// Bad input or arguments: reported as one line on standard error, the program ends with exit code 1.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a command is started with: its operands in order and the options given.
struct Invocation {
    std::vector<std::string> operands;
    std::vector<std::string> options;
    bool has(std::string_view option) const;
};

// One command: two words ("memo decode"), its operands, the options it takes and its help.
struct Command {
    std::string_view format;               // the first word: the file format
    std::string_view action;               // the second word
    std::string_view operands;             // as the usage line writes them: "FILE TABLE"
    std::vector<std::string_view> options; // the options it takes, e.g. "--password-stdin"
    std::string_view summary;              // one line for the overview
    std::string_view details;              // the help after the usage line
    void (*run)(const Invocation& invocation, std::ostream& out);
};

// The commands of each format, in the order the overview lists them.
std::vector<Command> memoCommands();
std::vector<Command> rtfCommands();
std::vector<Command> packetCommands();
std::vector<Command> cacheCommands();
std::vector<Command> kdbCommands();

} // namespace kivo::tool
