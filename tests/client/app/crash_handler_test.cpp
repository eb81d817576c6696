#include "client/app/crash_handler.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// A crash leaves a backtrace file in the state folder and still ends the program by its signal.
TEST(CrashHandler, WritesABacktraceAndEndsByTheSignal) {
    QTemporaryDir state;
    QProcess probe;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", state.path());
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
    EXPECT_EQ(first, "kivo_instance_probe crashed with signal 11");
    std::string rest((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(rest.empty()); // the frames
}

} // namespace
} // namespace kivo
