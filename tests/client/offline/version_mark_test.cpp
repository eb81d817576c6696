/*
 * Checks which product version numbers a version mark may carry for a file to be read, what
 * version_mark::write stores in its stream, and that a missing or short stream reads as -1. Each
 * test writes a storage through GsfRootStorage in an inner scope, so it is closed before the same
 * file is opened again for reading.
 */
#include "client/offline/gsf_storage.h"
#include "client/offline/installation.h"
#include "client/offline/record_bytes.h"
#include "client/offline/version_mark.h"
#include "common/catalogue_schema.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(VersionMark, AcceptedVersions) {
    using catalogue::productVersionNumber;
    struct Case {
        const char* what;
        std::int64_t version;
        bool accepted;
    };
    const Case cases[] = {
        {"2.3.0.0", productVersionNumber(2, 3, 0, 0), false},
        {"2.3.9.99", productVersionNumber(2, 3, 9, 99), false},
        {"2.2.0.50", productVersionNumber(2, 2, 0, 50), true},
        {"2.2.0.49", productVersionNumber(2, 2, 0, 49), false},
        {"2.2.1.0", productVersionNumber(2, 2, 1, 0), true},
        {"2.1.3.0", productVersionNumber(2, 1, 3, 0), true},
        {"2.1.2.50", productVersionNumber(2, 1, 2, 50), false},
        {"2.1.2.51", productVersionNumber(2, 1, 2, 51), true},
        {"2.0.9.99", productVersionNumber(2, 0, 9, 99), false},
        {"only the lowest bytes count: 2.258.0.50", productVersionNumber(2, 258, 0, 50), true},
        {"only the lowest bytes count: 2.2.256.305", productVersionNumber(2, 2, 256, 305), false},
        {"no mark", version_mark::none, false},
        {"a negative high half", static_cast<std::int64_t>(0x8000000200010000ull), false},
        {"this program", catalogue::productVersionOfThisProgram(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(version_mark::accepted(c.version), c.accepted);
    }
}

// The mark holds, in order: the version as a u64, the write time as the bits of a double, the
// installation name, a zero u32 and an empty text.
TEST(VersionMark, TheMarkHoldsVersionTimeAndInstallation) {
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/mark.ole";
    StorageMode making;
    making.access = StorageAccess::Write;
    making.create = true;
    StorageMode reading;
    reading.access = StorageAccess::Read;
    const double before = version_mark::timeNow();
    {
        auto root = GsfRootStorage::open(file, making);
        version_mark::write(*root);
    }
    const double after = version_mark::timeNow();
    auto root = GsfRootStorage::open(file, reading);
    EXPECT_EQ(version_mark::read(*root), catalogue::productVersionOfThisProgram());
    const std::string bytes = root->openStream(version_mark::streamName, reading)->readAll();
    RecordReader r(bytes);
    EXPECT_EQ(r.u64(), static_cast<std::uint64_t>(catalogue::productVersionOfThisProgram()));
    // The stored eight bytes are taken as a double, so the time can be compared with the values
    // before and after writing.
    const double written = std::bit_cast<double>(r.u64().value());
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
    EXPECT_GT(written, 45000.0); // a day after 2023, counted from 30 December 1899
    EXPECT_EQ(r.text(), installationName());
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.text(), "");
    EXPECT_TRUE(r.atEnd());
    EXPECT_NE(installationName().find('@'), std::string::npos);
}

TEST(VersionMark, AMissingOrShortMarkIsNoVersion) {
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/mark.ole";
    StorageMode making;
    making.access = StorageAccess::Write;
    making.create = true;
    StorageMode reading;
    reading.access = StorageAccess::Read;
    // No mark stream, an empty one and a seven-byte one, each shorter than the eight-byte version
    // field.
    for (const auto* content : {static_cast<const char*>(nullptr), "", "1234567"}) {
        {
            auto root = GsfRootStorage::open(file, making);
            if (content) root->openStream(version_mark::streamName, making)->writeAll(content);
            // Another stream is written in every case, so the storage holds a stream even when the
            // mark is absent.
            root->openStream("other", making)->writeAll("x");
        }
        EXPECT_EQ(version_mark::read(*GsfRootStorage::open(file, reading)), -1);
    }
}

} // namespace
} // namespace kivo
