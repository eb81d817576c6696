#include "client/app/kivo_exceptions.h"
#include "private_file_fixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kivo::testing {
namespace {

class PrivateFileCrash : public PrivateFileFixture {
protected:
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& name : folderFiles())
            if (name.starts_with("Gross.KDB.new-")) names.push_back(name);
        return names;
    }
};

// A writer killed while it writes a new file leaves the previous file whole: the new file is written
// beside it and only renamed over it when it is complete.
TEST_F(PrivateFileCrash, AWriterKilledWhileWritingLeavesTheFileWhole) {
    fillSample();
    const std::string target = path("Gross.KDB");
    ASSERT_TRUE(file().savePrivateFile(target));
    const auto previous = rowsOf(*tables.cdsRecordP);

    // Large memos, so that writing takes long enough to be caught in the middle.
    auto& records = *tables.cdsRecordP;
    const std::string memo(1 << 20, 'm');
    for (int id = 100; id < 140; ++id) {
        records.append();
        records.setValue("ID_Nr", id);
        records.setValue("Memo", memo);
        records.post();
    }
    const auto next = rowsOf(*tables.cdsRecordP);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer saves again and again, until it is killed.
        try {
            for (;;)
                file().savePrivateFile(target);
        } catch (...) {
        }
        ::_exit(3);
    }

    // Wait until a replacement is being written: a temporary file that already holds a few megabytes.
    bool writing = false;
    for (int polls = 0; !writing && polls < 600'000; ++polls) {
        for (const auto& name : temporaryFiles()) {
            std::error_code ec;
            if (std::filesystem::file_size(path(name), ec) > (4u << 20)) writing = true;
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(writing) << "the writer was never seen writing";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    // The file is one whole version, the previous one or a complete later one.
    PrivateTables loaded;
    ASSERT_TRUE(PrivateCatalogueFile(loaded, prompt).loadPrivateFile(target));
    const auto rows = rowsOf(*loaded.cdsRecordP);
    EXPECT_TRUE(rows == previous || rows == next) << rows.size() << " rows";

    // A half-written file stays aside under its own name (unless the kill came between two saves); the next
    // save neither takes it nor leaves another one.
    const auto leftovers = temporaryFiles();
    EXPECT_LE(leftovers.size(), 1u);
    tables.cdsRecordP->emptyDataset();
    ASSERT_TRUE(file().savePrivateFile(target));
    EXPECT_EQ(temporaryFiles(), leftovers);
    PrivateTables again;
    ASSERT_TRUE(PrivateCatalogueFile(again, prompt).loadPrivateFile(target));
    EXPECT_EQ(again.cdsRecordP->rowCount(), 0);
    EXPECT_EQ(again.cdsTreeP->rowCount(), 3);
}

} // namespace
} // namespace kivo::testing
