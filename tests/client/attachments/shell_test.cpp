/*
 * Tests the desktop shell's opening of files, folders and web addresses by putting a small shell
 * script in place of the system opener; the script logs its arguments and its working folder. Each
 * test gets a fixture with a fresh temporary folder, a FakeOpener inside it, a Confirmation
 * recorder and a DesktopShell built from both. Tests call openFile, openFolder or openWebAddress
 * and compare what awaitRun reads against lines built by run. Because awaitRun deletes the log it
 * read, several runs in one test can each be checked on their own. isWebAddress and
 * looksLikeProgram are also tested directly.
 */
#include "../../support/scoped_env.h"
#include "client/attachments/shell.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A folder of its own for one test, removed afterwards.
class TempFolder {
public:
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable buffer. canonical
    // resolves links in the temp path, so paths built from it compare equal to what the script
    // prints with `pwd -P`.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kivo-shell-XXXXXX").string();
        path_ = fs::canonical(::mkdtemp(pattern.data()));
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Copies are deleted so that only one object removes the folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Parent folders are created first, so nested names such as docs/sub/plan.txt can be written in
// one call.
void writeFile(const fs::path& path, const std::string& content = "text\n") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

void makeExecutable(const fs::path& path) {
    // Adds only the owner's execute bit and leaves the other permissions as they are.
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}

// Stands in for the desktop's opener: writes its arguments, one a line, and then "cwd=" with its working
// folder to a log. The log appears in one step, when it is complete.
class FakeOpener {
public:
    explicit FakeOpener(const fs::path& folder)
        : program_(folder / "bin" / "xdg-open"), log_(folder / "opened.log") {
        // The script writes to a ".part" file and renames it when done. ran() therefore sees the
        // log only once it is complete, and awaitRun never reads half a log.
        const std::string part = log_.string() + ".part";
        // printf '%s\n' prints each argument on its own line exactly as received, so blanks and a
        // leading dash show up unchanged. `pwd -P` prints the physical folder, which matches the
        // canonical temp path.
        const std::string writeLog = "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                                     "printf 'cwd=%s\\n' \"$(pwd -P)\"; } > '" +
                                     part + "'\n";
        writeFile(program_, "#!/bin/sh\n" + writeLog + "mv '" + part + "' '" + log_.string() + "'\n");
        makeExecutable(program_);
    }
    std::string program() const { return program_.string(); }
    // The bin folder, which a test can put on PATH so that the fake is found by name.
    std::string folder() const { return program_.parent_path().string(); }
    bool ran() const { return fs::exists(log_); }

    // The lines the opener wrote, waiting for it since it runs detached; consumes the log so that the
    // next run can be told apart. Nothing when it did not run within a generous bound.
    std::optional<Lines> awaitRun() {
        // Polls up to 1000 times at 10 ms, roughly ten seconds, before giving up.
        for (int attempt = 0; attempt < 1000 && !ran(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ran()) return std::nullopt;
        Lines lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // The stream is closed before the file is removed.
        in.close();
        fs::remove(log_);
        return lines;
    }

private:
    fs::path program_;
    fs::path log_;
};

// The log expected for one opened argument: the argument itself, then the cwd line.
Lines run(const std::string& argument, const fs::path& workingFolder) {
    return {argument, "cwd=" + workingFolder.string()};
}

// Records what it was asked and answers as told.
struct Confirmation {
    bool answer = false;
    std::vector<std::string> asked;
    // The lambda captures this, so the Confirmation must outlive any shell holding it. The tests
    // reassign `confirmation = {...}`, which changes answer and asked in place and keeps the
    // captured pointer valid.
    DesktopShell::ConfirmFn fn() {
        return [this](const std::string& path) {
            asked.push_back(path);
            return answer;
        };
    }
};

// Member order matters. temp is built before opener, which uses its path. confirmation is built
// before shell, which captures it, and is destroyed after it.
class DesktopShellTest : public ::testing::Test {
protected:
    TempFolder temp;
    FakeOpener opener{temp.path()};
    fs::path docs = temp.path() / "docs";
    Confirmation confirmation;
    DesktopShell shell{confirmation.fn(), opener.program()};
};

TEST_F(DesktopShellTest, TheOpenerIsLookedUpOnThePathAndGetsTheFullPathInTheWorkingFolder) {
    writeFile(docs / "report.txt");
    // getenv returns null when PATH is unset, hence the fallback to an empty string.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The fake's folder goes first on PATH, so a shell built without a program finds it by name.
    const ScopedEnv path("PATH", opener.folder() + ":" + oldPath);
    DesktopShell byName(confirmation.fn());

    // The relative name must reach the opener as a full path, with docs as the working folder. An
    // ordinary document asks for no confirmation.
    EXPECT_EQ(byName.openFile("report.txt", docs.string()), ShellAnswer::Opened);
    EXPECT_EQ(opener.awaitRun(), run((docs / "report.txt").string(), docs));
    EXPECT_TRUE(confirmation.asked.empty());
}

// The name is one argument as it stands: never split into a program and its parameters at ".exe", ".bat"
// or a blank, and never read as an option of the opener.
TEST_F(DesktopShellTest, ADocumentNameIsPassedWhole) {
    // Program extensions appear inside these names, but none ends in one and none is executable,
    // so each must open without being confirmed.
    for (const std::string name : {"report.exe.notes.txt", "annual report 2024.odt",
                                   "tool.exe --delete-all.txt", "run.bat x.pdf", "-rf.txt"}) {
        SCOPED_TRACE(name);
        writeFile(docs / name);
        EXPECT_EQ(shell.openFile(name, docs.string()), ShellAnswer::Opened);
        // The log is consumed after each name, so the next run is checked on its own.
        EXPECT_EQ(opener.awaitRun(), run((docs / name).string(), docs));
    }
    EXPECT_TRUE(confirmation.asked.empty());
}

TEST_F(DesktopShellTest, BackslashesSeparateFoldersAndAFullNameNeedsNoFolder) {
    writeFile(docs / "sub" / "plan.txt");
    const std::string full = (docs / "sub" / "plan.txt").string();

    // A backslash in the name and a trailing backslash on the folder both count as separators. The
    // working folder is expected as docs without the trailing backslash.
    EXPECT_EQ(shell.openFile("sub\\plan.txt", docs.string() + "\\"), ShellAnswer::Opened);
    EXPECT_EQ(opener.awaitRun(), run(full, docs));
    // A full name with an empty folder still opens. Only the first logged line, the argument, is
    // compared here.
    EXPECT_EQ(shell.openFile(full, ""), ShellAnswer::Opened);
    ASSERT_EQ(opener.awaitRun().value_or(Lines{}).front(), full);
}

TEST_F(DesktopShellTest, AMissingFolderOrFileIsReportedAndNothingIsStarted) {
    writeFile(docs / "report.txt");
    struct Case {
        std::string name, folder;
        ShellAnswer answer;
    };
    // A missing folder, or a folder that is really a file, gives PathNotFound. A missing name, a
    // name in a missing subfolder, a missing full name and an empty name give FileNotFound.
    const Case cases[] = {
        {"report.txt", (temp.path() / "gone").string(), ShellAnswer::PathNotFound},
        {"report.txt", (docs / "report.txt").string(), ShellAnswer::PathNotFound}, // a file, no folder
        {"other.txt", docs.string(), ShellAnswer::FileNotFound},
        {"gone/report.txt", docs.string(), ShellAnswer::FileNotFound},
        {(docs / "other.txt").string(), "", ShellAnswer::FileNotFound},
        {"", docs.string(), ShellAnswer::FileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " in " + c.folder);
        EXPECT_EQ(shell.openFile(c.name, c.folder), c.answer);
    }
    // None of the cases started the opener or reached the confirmation.
    EXPECT_FALSE(opener.ran());
    EXPECT_TRUE(confirmation.asked.empty());
}

TEST_F(DesktopShellTest, ProgramsAndScriptsOpenOnlyWhenTheUserConfirms) {
    // tool has the execute bit and no listed extension. The other three names are caught by
    // extension alone, including SETUP.EXE in upper case.
    writeFile(docs / "tool", "\x7f"
                             "ELF");
    makeExecutable(docs / "tool");
    for (const std::string name : {"tool", "start.desktop", "install.sh", "SETUP.EXE"}) {
        SCOPED_TRACE(name);
        if (name != "tool") writeFile(docs / name);
        const std::string full = (docs / name).string();

        // Resets the answer and clears what was asked before each attempt.
        confirmation = {false, {}};
        EXPECT_EQ(shell.openFile(name, docs.string()), ShellAnswer::Refused);
        // Exactly one question is asked, and it carries the full path, not the name as given.
        EXPECT_EQ(confirmation.asked, Lines{full});
        EXPECT_FALSE(opener.ran());

        confirmation = {true, {}};
        EXPECT_EQ(shell.openFile(name, docs.string()), ShellAnswer::Opened);
        EXPECT_EQ(confirmation.asked, Lines{full});
        EXPECT_EQ(opener.awaitRun(), run(full, docs));
    }
}

TEST_F(DesktopShellTest, WithoutAConfirmationProgramsAreRefused) {
    writeFile(docs / "install.sh");
    // With a null ConfirmFn a program is refused, as if the user had said no.
    DesktopShell unconfirmed(nullptr, opener.program());
    EXPECT_EQ(unconfirmed.openFile("install.sh", docs.string()), ShellAnswer::Refused);
    EXPECT_FALSE(opener.ran());
}

TEST_F(DesktopShellTest, AnOpenerThatCannotBeStartedFails) {
    writeFile(docs / "report.txt");
    // PATH now holds only the fake's folder. The three programs are a name not on that PATH, a
    // full path under a missing folder, and a folder, which cannot be run. Each entry point must
    // report the failure.
    const ScopedEnv path("PATH", opener.folder());
    const std::string programs[] = {"kivo-no-such-opener", (temp.path() / "none" / "xdg-open").string(),
                                    docs.string()};
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        DesktopShell broken(confirmation.fn(), program);
        EXPECT_EQ(broken.openFile("report.txt", docs.string()), ShellAnswer::Failed);
        EXPECT_FALSE(broken.openFolder(docs.string()));
        EXPECT_FALSE(broken.openWebAddress("https://example.org/"));
    }
}

TEST_F(DesktopShellTest, OnlyWebAddressesAreOpenedAsAddresses) {
    struct Case {
        std::string address;
        bool opened;
    };
    // The scheme may be in any case, and query characters or a blank later in the address pass
    // through. Other schemes, a leading blank, a single slash after the scheme, a bare path and an
    // empty string are rejected.
    const Case cases[] = {
        {"http://example.org/a?b=c&d=e f", true},
        {"HTTPS://Example.org/", true},
        {"Http://example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
        {" http://example.org/", false},
        {"http:/example.org/", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isWebAddress(c.address), c.opened);
        EXPECT_EQ(shell.openWebAddress(c.address), c.opened);
        if (c.opened) {
            const auto lines = opener.awaitRun();
            ASSERT_TRUE(lines);
            // The working-folder line is not checked; the last line is taken as it stands.
            EXPECT_EQ(*lines, (Lines{c.address, lines->back()}));
        } else {
            EXPECT_FALSE(opener.ran());
        }
    }
}

TEST_F(DesktopShellTest, OnlyExistingFoldersAreShown) {
    writeFile(docs / "report.txt");
    // A missing path and a file are both rejected before anything is started.
    EXPECT_FALSE(shell.openFolder((temp.path() / "gone").string()));
    EXPECT_FALSE(shell.openFolder((docs / "report.txt").string()));
    EXPECT_FALSE(opener.ran());

    EXPECT_TRUE(shell.openFolder(docs.string() + "\\"));
    const auto lines = opener.awaitRun();
    ASSERT_TRUE(lines);
    // The trailing backslash is accepted. docs / "" adds a trailing separator, and comparing as
    // fs::path makes the check independent of string form.
    EXPECT_EQ(fs::path(lines->front()), docs / "");
}

// Most of these files do not exist, so the extension alone decides. report.exe.notes.txt shows
// that only the last extension counts, and the folder scripts.sh shows that a folder is never a
// program.
TEST(ShellLooksLikeProgram, ByExtensionInAnyCaseOrByTheExecutableBit) {
    TempFolder temp;
    writeFile(temp.path() / "plain");
    writeFile(temp.path() / "runnable");
    makeExecutable(temp.path() / "runnable");
    fs::create_directories(temp.path() / "scripts.sh");
    struct Case {
        std::string name;
        bool program;
    };
    const Case cases[] = {
        {"runnable", true},
        {"plain", false},
        {"report.txt", false},
        {"report.exe.notes.txt", false},
        {"archive.tar.gz", false},
        {"scripts.sh", false}, // a folder
        {"start.desktop", true},
        {"Run.SH", true},
        {"x.bash", true},
        {"x.csh", true},
        {"x.zsh", true},
        {"x.py", true},
        {"x.pl", true},
        {"x.rb", true},
        {"x.run", true},
        {"Tool.AppImage", true},
        {"x.jar", true},
        {"SETUP.EXE", true},
        {"x.bat", true},
        {"x.cmd", true},
        {"x.com", true},
        {"x.msi", true},
        {"x.ps1", true},
        {"x.vbs", true},
        {"x.js", true},
        {"x.scr", true},
        {"Link.LNK", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(looksLikeProgram((temp.path() / c.name).string()), c.program);
    }
}

} // namespace
} // namespace kivo::testing
