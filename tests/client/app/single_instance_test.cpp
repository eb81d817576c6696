#include "client/app/single_instance.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Two real processes: the second start finds the first, asks it to come forward and ends.
TEST(SingleInstance, ASecondStartRaisesTheFirstAndEnds) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess first;
    first.start(KIVO_INSTANCE_PROBE, {folder.path()});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(first.waitForReadyRead(10000));
    EXPECT_EQ(first.readLine().trimmed(), "first");

    QProcess second;
    second.start(KIVO_INSTANCE_PROBE, {folder.path()});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), "second");

    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(first.readAllStandardOutput().trimmed(), "raised");
}

// A lock left by a process that is gone does not keep the program from starting.
TEST(SingleInstance, AFreeMarkerMakesTheFirstInstanceAgain) {
    QTemporaryDir folder;
    QProcess first;
    first.start(KIVO_INSTANCE_PROBE, {folder.path()});
    ASSERT_TRUE(first.waitForReadyRead(10000));
    first.kill();
    first.waitForFinished(10000);
    QProcess again;
    again.start(KIVO_INSTANCE_PROBE, {folder.path()});
    ASSERT_TRUE(again.waitForReadyRead(10000));
    EXPECT_EQ(again.readLine().trimmed(), "first");
    again.kill();
    again.waitForFinished(10000);
}

} // namespace
} // namespace kivo
