/*
 * Drives an ExceptionMonitor against recording fakes of the status line and the window, and checks
 * where each kind of error and note ends up, what reaches the trace file and its listener, and how
 * secrets are masked. Each fixture test builds a fresh monitor over a temporary folder named by
 * process id, points its log there and attaches the fake line; tracing stays off until
 * setTracing(true). Trace lines are read back with their date-and-time stamp cut off, and the
 * stamp's length comes from the monitor's own formatting. The standalone tests cover which monitor
 * is current, the log switch, and calls made with no monitor alive.
 */
#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Keeps the text last set in each of its three panels and counts repaints, so a test can read what
// the monitor showed.
struct FakeLine : StatusLine {
    std::string panels[3];
    int repaints = 0;
    int panelCount() const override { return 3; }
    void setPanelText(int panel, const std::string& text) override { panels[panel] = text; }
    void repaint() override { ++repaints; }
};

// Records every beep, box and focus move instead of showing anything, so a test can count them.
struct FakeWindow : UserFeedback {
    int beeps = 0, focusMoves = 0;
    std::vector<std::string> messages, errors;
    void beep() override { ++beeps; }
    void messageBox(const std::string& text) override { messages.push_back(text); }
    void errorBox(const std::string& text) override { errors.push_back(text); }
    void focusNextControl() override { ++focusMoves; }
};

std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The text of a trace line, after its date and time.
std::string textOf(const std::string& line, std::size_t stampLength) {
    // Skips the stamp and the one space that follows it; a line shorter than stampLength would
    // make substr throw.
    return line.substr(stampLength + 1);
}

class Monitor : public ::testing::Test {
protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kivo-monitor-" + std::to_string(::getpid()));
    FakeLine line;
    FakeWindow window;
    std::unique_ptr<ExceptionMonitor> monitor;
    std::size_t stampLength = traceLineText("").size() - 1;

    void SetUp() override {
        std::filesystem::create_directories(dir);
        monitor = std::make_unique<ExceptionMonitor>(&window);
        monitor->setLogFile(dir / "KIVO.log");
        monitor->attachStatusLine(&line);
    }
    // The monitor is dropped before its folder is removed, so the log is not deleted while the
    // monitor may still be writing to it.
    void TearDown() override {
        monitor.reset();
        std::filesystem::remove_all(dir);
    }
    std::vector<std::string> traced() {
        std::vector<std::string> out;
        for (const auto& l : readLines(dir / "KIVO.log"))
            out.push_back(textOf(l, stampLength));
        return out;
    }
};

// A field warning goes to the third panel with a "WARNING: " prefix and one beep, and it opens no
// box.
TEST_F(Monitor, WarningsGoToTheStatusLineWithABeepAndNeverToABox) {
    monitor->handleException(EFieldWarning("Records not allowed here"));
    EXPECT_EQ(line.panels[2], "WARNING: Records not allowed here");
    EXPECT_EQ(window.beeps, 1);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.errors.empty());
}

TEST_F(Monitor, ProgramErrorsShowTheErrorBoxAndOtherErrorsAPlainBox) {
    monitor->handleException(EKivoError("Cache defect"));
    EXPECT_EQ(window.errors, std::vector<std::string>{"Cache defect"});
    EXPECT_EQ(window.focusMoves, 1);
    // A standard exception counts as an ordinary error and goes to the plain message box, not to
    // the error box.
    monitor->handleException(std::invalid_argument("'abc' is not a valid integer value"));
    EXPECT_EQ(window.messages, std::vector<std::string>{"'abc' is not a valid integer value"});
    // An exception passed as an exception_ptr is handled the same way, and this error type goes to
    // the error box.
    monitor->handleException(std::make_exception_ptr(EKTCHostPing("no answer")));
    EXPECT_EQ(window.errors.size(), 2u);
}

TEST_F(Monitor, NotesSetTheirPanelAndTraceWithTheirMark) {
    monitor->setTracing(true);
    monitor->note(1, "left");
    monitor->note(2, "middle");
    monitor->note(3, "right");
    // Only notes 1 to 3 name a panel, and they trace with the marks L.., .M. and ..R; note 7 is
    // traced with no mark.
    monitor->note(7, "plain");
    EXPECT_EQ(line.panels[0], "left");
    EXPECT_EQ(line.panels[1], "middle");
    EXPECT_EQ(line.panels[2], "right");
    EXPECT_EQ(traced(), (std::vector<std::string>{"L.. left", ".M. middle", "..R right", "plain"}));
}

TEST_F(Monitor, StatusNotesWarningsAndBoxesAreTracedOnceWithTheirKind) {
    monitor->setTracing(true);
    statusInfo("saved");
    statusWarning("Attm. not found");
    errorBox("Fehler");
    EXPECT_EQ(line.panels[2], "WARNING: Attm. not found");
    // errorBox beeps as well as showing its text, so the count is one for the warning and one for
    // the box.
    EXPECT_EQ(window.beeps, 2); // the warning and the box
    EXPECT_EQ(window.messages, std::vector<std::string>{"Fehler"});
    // Each kind gets its own prefix in the trace: "---" for information, "+++" for a warning and
    // "!!!" for a box.
    EXPECT_EQ(traced(), (std::vector<std::string>{"--- saved", "+++ Attm. not found", "!!! Fehler"}));
    notAvailableWarning();
    EXPECT_EQ(line.panels[2], "WARNING: This Function not available yet");
}

TEST_F(Monitor, WithoutTheSwitchNoFileIsMadeButTheListenerHearsEveryLine) {
    std::vector<std::string> heard;
    monitor->messageListener = [&](const std::string& t) { heard.push_back(t); };
    monitor->trace("login step");
    // traceLine hands back its second argument, so it can wrap a value inside an expression while
    // it traces the text.
    EXPECT_EQ(traceLine("with value", 42), 42);
    EXPECT_FALSE(std::filesystem::exists(dir / "KIVO.log"));
    EXPECT_EQ(heard, (std::vector<std::string>{"login step", "with value"}));
}

TEST_F(Monitor, TracingMakesTheFileAndAppendsLinesWithDateAndTime) {
    monitor->setTracing(true);
    EXPECT_TRUE(std::filesystem::exists(dir / "KIVO.log"));
    // Even an empty entry makes a line, so the file holds two lines and the stamp can be checked
    // on the second.
    monitor->trace("");
    monitor->trace("--- KIVO! Basemodul started ---");
    const auto lines = readLines(dir / "KIVO.log");
    ASSERT_EQ(lines.size(), 2u);
    // The last 31 characters are the traced text, the length of the literal, so the text comes
    // right after the stamp.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 31), "--- KIVO! Basemodul started ---");
    EXPECT_EQ(lines[1][stampLength], ' ');
}

TEST_F(Monitor, SecretsNeverReachTheTraceTheListenerOrTheStatusLine) {
    monitor->setTracing(true);
    std::vector<std::string> heard;
    monitor->messageListener = [&](const std::string& t) { heard.push_back(t); };
    // The secret is forgotten only after all three outputs have been written, so every one of them
    // was made while it was remembered.
    secrets::remember("s3cr3t-pw");
    statusInfo("login with s3cr3t-pw failed");
    monitor->trace("token s3cr3t-pw");
    secrets::forget("s3cr3t-pw");
    EXPECT_EQ(line.panels[2], "login with *** failed");
    for (const auto& t : traced())
        EXPECT_EQ(t.find("s3cr3t"), std::string::npos) << t;
    for (const auto& t : heard)
        EXPECT_EQ(t.find("s3cr3t"), std::string::npos) << t;
}

TEST_F(Monitor, OverlappingSecretsAreHiddenWholeAndEntriesStayOnOneLine) {
    monitor->setTracing(true);
    secrets::remember("abab");
    // "abab" occurs at offsets 1 and 3 of "xababab"; the overlapping matches are joined and masked
    // as one, giving "x***". CR and LF each become a space, so the entry stays on one line with
    // two spaces before "next".
    monitor->trace("xababab and\r\nnext");
    secrets::forget("abab");
    const auto lines = traced();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "x*** and  next");
}

TEST(MonitorLifetime, TheProgramsMonitorIsAlwaysOneThatLives) {
    FakeWindow window;
    auto main = std::make_unique<ExceptionMonitor>(&window);
    auto dialog = std::make_unique<ExceptionMonitor>(&window);
    // The monitor built last becomes current.
    EXPECT_EQ(ExceptionMonitor::current(), dialog.get());
    main.reset(); // the older one goes first
    // Destroying the older monitor leaves the newer one current, and once both are gone there is
    // none.
    EXPECT_EQ(ExceptionMonitor::current(), dialog.get());
    dialog.reset();
    EXPECT_EQ(ExceptionMonitor::current(), nullptr);
}

TEST(LogSwitch, IsSlashOrDotLogInAnyCase) {
    struct Case {
        std::vector<std::string> args;
        bool on;
    };
    // Only the exact words /LOG or .LOG count, in any case and in any argument; a dash, a missing
    // prefix or extra letters do not.
    for (const auto& c :
         {Case{{"/LOG"}, true}, Case{{"/log"}, true}, Case{{"x", ".Log"}, true}, Case{{"-LOG"}, false},
          Case{{"LOG"}, false}, Case{{"/LOGS"}, false}, Case{{}, false}})
        EXPECT_EQ(hasLogSwitch(c.args), c.on) << (c.args.empty() ? "" : c.args.back());
}

TEST(ModuleOperations, DoNothingThatNeedsAMonitorWhenThereIsNone) {
    // Every fixture above has destroyed its monitor by now, so no monitor is current and the
    // module functions must do nothing.
    ASSERT_EQ(ExceptionMonitor::current(), nullptr);
    EXPECT_NO_THROW(statusInfo("nobody"));
    EXPECT_NO_THROW(statusWarning("nobody"));
    EXPECT_NO_THROW(trace("nobody"));
}

} // namespace
} // namespace kivo
