/*
 * Turns the program's arguments into one command call. The first word picks a format and the
 * second picks an action from the Command tables that each format's function returns. The
 * remaining arguments are split into options and operands. Help for --help or -h is printed at
 * each of these levels, and every other failure is thrown from run. runCommandLine catches
 * everything, writes it as one line on the error stream and returns exit code 1, so run and the
 * commands only need to throw.
 */
#include "command_line.h"

#include "command.h"

#include <algorithm>
#include <ostream>

namespace kivo::tool {

// Only an exact match counts: "--hidden=x" is not "--hidden".
bool Invocation::has(std::string_view option) const {
    return std::find(options.begin(), options.end(), option) != options.end();
}

namespace {

constexpr std::string_view program = "kivo-tool";

std::vector<Command> allCommands() {
    std::vector<Command> all;
    // The order of these parts is the order in which the overview lists the commands.
    for (auto part : {memoCommands, rtfCommands, packetCommands, cacheCommands, kdbCommands}) {
        auto commands = part();
        all.insert(all.end(), commands.begin(), commands.end());
    }
    return all;
}

bool isHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

std::string usageLine(const Command& c) {
    std::string line = std::string(program) + " " + std::string(c.format) + " " + std::string(c.action);
    for (auto option : c.options)
        line += " [" + std::string(option) + "]";
    return line + " " + std::string(c.operands);
}

// Counts the space-separated words of the usage operands: "FILE TABLE" gives 2 and an empty string
// gives 0. A word starts at each character that is not a space and follows a space or the start.
std::size_t operandCount(const Command& c) {
    std::size_t words = 0;
    bool inWord = false;
    for (const char ch : c.operands) {
        words += !inWord && ch != ' ';
        inWord = ch != ' ';
    }
    return words;
}

void listCommands(std::ostream& out, const std::vector<const Command*>& commands) {
    for (const Command* c : commands) {
        std::string head =
            std::string(c->format) + " " + std::string(c->action) + " " + std::string(c->operands);
        // Pads the head to 28 columns so that the summaries line up. For example, "kdb dump FILE
        // TABLE" (19 characters) gets 9 spaces, and a head of 28 or more characters still gets
        // two.
        head.resize(std::max<std::size_t>(head.size() + 2, 28), ' ');
        out << "  " << head << c->summary << "\n";
    }
}

void overview(std::ostream& out, const std::vector<Command>& all) {
    out << "usage: " << program << " FORMAT COMMAND [OPTIONS] FILE...\n"
        << "Reads the file formats of KIVO!: stored memos, RTF, table packets, the cache file and private\n"
        << "catalogue files. Nothing is changed in the files read.\n\n";
    // Pointers are used because listCommands also takes the filtered list of one format.
    std::vector<const Command*> listed;
    for (const auto& c : all)
        listed.push_back(&c);
    listCommands(out, listed);
    out << "\n"
        << program << " FORMAT --help and " << program << " FORMAT COMMAND --help tell more.\n"
        << "Exit code 0 on success, 1 on bad arguments or input (one line on standard error).\n";
}

// The message of an error as one line.
std::string oneLine(std::string text) {
    // Line breaks become spaces and trailing spaces are dropped; a message with nothing left
    // becomes "unknown error".
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text.empty() ? "unknown error" : text;
}

int run(const std::vector<std::string>& arguments, std::ostream& out) {
    // The pointers in ofFormat and found point into all, so they stay valid only while all lives
    // in this call.
    const auto all = allCommands();
    if (arguments.empty()) throw ToolError("no command given (see " + std::string(program) + " --help)");
    if (isHelp(arguments[0])) {
        overview(out, all);
        return 0;
    }
    std::vector<const Command*> ofFormat;
    for (const auto& c : all)
        if (c.format == arguments[0]) ofFormat.push_back(&c);
    if (ofFormat.empty())
        throw ToolError("unknown command '" + arguments[0] + "' (see " + std::string(program) + " --help)");
    // A format word alone is an error, while a format word followed by --help lists only that
    // format's commands.
    if (arguments.size() < 2 || isHelp(arguments[1])) {
        if (arguments.size() < 2)
            throw ToolError("'" + arguments[0] + "' needs a command (see " + std::string(program) + " " +
                            arguments[0] + " --help)");
        out << "usage: " << program << " " << arguments[0] << " COMMAND ...\n";
        listCommands(out, ofFormat);
        return 0;
    }
    const auto found = std::find_if(ofFormat.begin(), ofFormat.end(),
                                    [&](const Command* c) { return c->action == arguments[1]; });
    if (found == ofFormat.end())
        throw ToolError("unknown command '" + arguments[0] + " " + arguments[1] + "' (see " +
                        std::string(program) + " " + arguments[0] + " --help)");
    const Command& command = **found;
    const std::string seeHelp =
        " (see " + std::string(program) + " " + arguments[0] + " " + arguments[1] + " --help)";

    Invocation invocation;
    bool optionsEnd = false;
    for (auto a = arguments.begin() + 2; a != arguments.end(); ++a) {
        // Help is printed as soon as it is reached, before any operand count is checked; an
        // unknown option that comes earlier still throws first.
        if (!optionsEnd && isHelp(*a)) {
            out << "usage: " << usageLine(command) << "\n" << command.details;
            return 0;
        }
        // After "--" every argument, even "-x" or "--help", is taken as an operand.
        if (!optionsEnd && *a == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && a->size() > 1 && a->front() == '-') {
            if (std::find(command.options.begin(), command.options.end(), *a) == command.options.end())
                throw ToolError("unknown option '" + *a + "'" + seeHelp);
            invocation.options.push_back(*a);
        } else {
            invocation.operands.push_back(*a);
        }
    }
    // The operand count must match exactly, so every command can index its operands without
    // checking them.
    if (invocation.operands.size() != operandCount(command))
        throw ToolError("usage: " + usageLine(command) + seeHelp);
    command.run(invocation, out);
    return 0;
}

} // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    int code = 1;
    try {
        code = run(arguments, out);
        // Write errors such as a closed pipe may only show once the output is flushed, so the
        // stream is checked after the flush and a failure becomes exit code 1.
        out.flush();
        if (!out) throw ToolError("the output cannot be written");
    } catch (const std::exception& e) {
        // The output is flushed before the error line, so any partial output appears ahead of it
        // when both go to one terminal.
        out.flush();
        err << program << ": " << oneLine(e.what()) << "\n";
        code = 1;
    } catch (...) {
        out.flush();
        err << program << ": unknown error\n";
        code = 1;
    }
    err.flush();
    return code;
}

} // namespace kivo::tool
