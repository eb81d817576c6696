#include "client/attachments/shell.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kivo {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 21> programExtensions = {
    ".desktop", ".sh",  ".bash", ".csh", ".zsh", ".py",  ".pl",  ".rb", ".run", ".appimage", ".jar",
    ".exe",     ".bat", ".cmd",  ".com", ".msi", ".ps1", ".vbs", ".js", ".scr", ".lnk"};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool startsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && lowered(text.substr(0, prefix.size())) == prefix;
}

// Folders and names stored by Windows clients separate their parts with backslashes.
std::string withSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool isDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// An absolute path, so that the opener can never take the name for one of its options.
std::string absolutePath(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path.string() : absolute.string();
}

bool isExecutableFile(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    constexpr auto anyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return !error && fs::is_regular_file(status) && (status.permissions() & anyExec) != fs::perms::none;
}

// The opener may run as long as the document stays open: a thread of its own waits for it, so that it
// does not remain a zombie.
void reapLater(pid_t pid) {
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the finished opener stays a zombie until the program ends; it was started.
    }
}

// What the child does between fork and exec: leave our terminal session and our open files behind,
// take no input, and change into the working folder.
class SpawnActions {
public:
    explicit SpawnActions(const std::string& workingFolder) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str());
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Signals this program blocks or ignores would otherwise stay blocked or ignored in the opener.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(&attributes_,
                                 POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

} // namespace

bool looksLikeProgram(const std::string& path) {
    if (isDirectory(path)) return false;
    if (isExecutableFile(path)) return true;
    const std::string extension = lowered(fs::path(path).extension().string());
    return std::find(programExtensions.begin(), programExtensions.end(), extension) !=
           programExtensions.end();
}

bool isWebAddress(const std::string& address) {
    return startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://");
}

DesktopShell::DesktopShell(ConfirmFn confirmProgram, std::string opener)
    : confirmProgram_(std::move(confirmProgram)), opener_(std::move(opener)) {}

ShellAnswer DesktopShell::openFile(const std::string& fileName, const std::string& workingFolder) {
    if (fileName.empty()) return ShellAnswer::FileNotFound;
    const std::string folder = withSlashes(workingFolder);
    if (!folder.empty() && !isDirectory(folder)) return ShellAnswer::PathNotFound;
    // A name that is a full path stands on its own, as it does for the desktop's own file dialogs.
    const std::string path = absolutePath(fs::path(folder) / withSlashes(fileName));
    if (!exists(path)) return ShellAnswer::FileNotFound;
    if (looksLikeProgram(path) && !(confirmProgram_ && confirmProgram_(path))) return ShellAnswer::Refused;
    return launch({path}, folder) ? ShellAnswer::Opened : ShellAnswer::Failed;
}

bool DesktopShell::openFolder(const std::string& folder) {
    const std::string path = withSlashes(folder);
    if (!isDirectory(path)) return false;
    return launch({absolutePath(path)}, {});
}

bool DesktopShell::openWebAddress(const std::string& address) {
    return isWebAddress(address) && launch({address}, {});
}

bool DesktopShell::launch(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    std::vector<std::string> words{opener_};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const SpawnActions actions(workingFolder);
    const SpawnAttributes attributes;
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener_.c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0)
        return false;
    reapLater(pid);
    return true;
}

} // namespace kivo
