/*
 * Checks the crash handler by starting the probe program in a child process with XDG_STATE_HOME
 * pointed at a temporary folder, letting it crash in the requested way, and looking for
 * crash-prefixed reports in that folder's KIVO subfolder. Each test expects the child to end as a
 * crash and exactly one report to appear.
 */
#include "client/app/crash_handler.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kivo {
namespace {

std::vector<std::filesystem::path> crashReports(const QString& how, QTemporaryDir& state) {
    QProcess probe;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", state.path());
    // handle_segv=0 keeps AddressSanitizer from taking SIGSEGV itself, so the program's own
    // handler sees the signal.
    env.insert("ASAN_OPTIONS", "handle_segv=0:detect_stack_use_after_return=0");
    probe.setProcessEnvironment(env);
    probe.start(KIVO_INSTANCE_PROBE, {how});
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function returning a
    // value; a missing report then shows as a count of zero.
    EXPECT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
    std::vector<std::filesystem::path> reports;
    const std::filesystem::path folder = state.path().toStdString() + "/KIVO";
    // Without this check, directory_iterator would throw on a missing folder.
    if (!std::filesystem::exists(folder)) return reports;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("crash-", 0) == 0) reports.push_back(e.path());
    return reports;
}

// A stack that ran out is reported too: the handler has a stack of its own.
TEST(CrashHandler, ReportsAStackOverflow) {
    QTemporaryDir state;
    EXPECT_EQ(crashReports("overflow", state).size(), 1u);
}

// A crash leaves a backtrace file in the state folder and still ends the program by its signal.
TEST(CrashHandler, WritesABacktraceAndEndsByTheSignal) {
    QTemporaryDir state;
    QProcess probe;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", state.path());
    env.insert("ASAN_OPTIONS", "handle_segv=0");
    probe.setProcessEnvironment(env);
    probe.start(KIVO_INSTANCE_PROBE, {"crash"});
    ASSERT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

    const std::filesystem::path folder = state.path().toStdString() + "/KIVO";
    std::vector<std::filesystem::path> reports;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("crash-", 0) == 0) reports.push_back(e.path());
    ASSERT_EQ(reports.size(), 1u);
    std::ifstream in(reports.front());
    std::string first;
    std::getline(in, first);
    // The first line names the program and the signal it died of.
    EXPECT_EQ(first, "kivo_instance_probe crashed with signal 11");
    std::string rest((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(rest.empty()); // the frames
}

} // namespace
} // namespace kivo
