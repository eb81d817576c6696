/*
 * Runs the built kivo-tool as a child process for tests and judges how it failed. runTool writes
 * the input into a fresh temporary folder and spawns the program with stdin, stdout and stderr
 * redirected to files there, using an environment merged by environmentWith. It then waits for the
 * program, reads both outputs back and removes the folder. reportedError and failedWith turn a
 * ToolRun into gtest assertion results, and failedWith also checks that stdout stayed empty.
 */
#include "tool_runner.h"

#include "common/catalogue_schema.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kivo::testing {

namespace {

// Copies the current environment without every variable that a change names, then appends the
// changes. The name keeps its '=', so the change "TZ=CET-1" drops "TZ=UTC" but not "TZX=1". An
// entry without '=' gives an empty name, which any change matches.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        const std::string_view variable(*v);
        const auto name = variable.substr(0, variable.find('=') + 1);
        if (std::none_of(changes.begin(), changes.end(),
                         [&](const std::string& c) { return c.starts_with(name); }))
            variables.emplace_back(variable);
    }
    variables.insert(variables.end(), changes.begin(), changes.end());
    return variables;
}

// The pointers point into the strings' buffers, so words must outlive the result and must not be
// resized in between. The trailing nullptr ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (auto& word : words)
        out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

ToolRun runTool(const std::vector<std::string>& arguments, std::string_view input,
                const std::vector<std::string>& environment) {
    // mkdtemp replaces the six X in place, so the string itself must be the buffer it writes into.
    std::string folder = (std::filesystem::temp_directory_path() / "kivo-tool-run-XXXXXX").string();
    if (!::mkdtemp(folder.data())) throw std::runtime_error("no temporary folder");
    const std::string in = folder + "/in", out = folder + "/out", err = folder + "/err";
    writeBytes(in, input);

    // The first word is also the path that is spawned, because posix_spawn does no PATH search.
    std::vector<std::string> words{KIVO_TOOL_BIN};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const auto argv = pointers(words);
    auto variables = environmentWith(environment);
    const auto envp = pointers(variables);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new session leaves the child without a controlling terminal, so it cannot prompt.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &files, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);

    ToolRun run;
    if (spawned == 0) {
        int status = 0;
        // Retries only when a signal interrupted the wait.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A normal exit gives its status, and a child killed by signal 9 gives 137.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = readBytes(out);
        run.err = readBytes(err);
    }
    // The folder is removed before the throw below, so a failed spawn leaves no folder behind.
    std::filesystem::remove_all(folder);
    if (spawned != 0) throw std::runtime_error(std::string("kivo-tool cannot be started: ") + KIVO_TOOL_BIN);
    return run;
}

namespace {
::testing::AssertionResult failure(const ToolRun& run, const char* what) {
    return ::testing::AssertionFailure() << what << "; exit code " << run.exitCode << ", out \"" << run.out
                                         << "\", err \"" << run.err << "\"";
}
} // namespace

::testing::AssertionResult failedWith(const ToolRun& run, std::string_view fragment) {
    if (!run.out.empty()) return failure(run, "output written");
    return reportedError(run, fragment);
}

::testing::AssertionResult reportedError(const ToolRun& run, std::string_view fragment) {
    if (run.exitCode != 1) return failure(run, "not exit code 1");
    // Exactly one line means the first newline must be the last byte; "kivo-tool: a\nb\n" fails
    // because its first newline is at index 12, not 14.
    if (!run.err.starts_with("kivo-tool: ") || !run.err.ends_with("\n") ||
        run.err.find('\n') != run.err.size() - 1)
        return failure(run, "not one error line");
    if (run.err.find(fragment) == std::string::npos) return failure(run, "the error does not tell the cause");
    return ::testing::AssertionSuccess();
}

std::string thisProgramsVersion() {
    const std::int64_t v = catalogue::productVersionOfThisProgram();
    return std::to_string(v >> 48) + "." + std::to_string((v >> 32) & 0xFFFF) + "." +
           std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string(v & 0xFFFF);
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace kivo::testing
