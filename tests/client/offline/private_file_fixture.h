#pragma once

#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/platform.h"
#include "client/offline/kivo_lock.h"
#include "client/offline/password_prompt.h"
#include "client/offline/private_file.h"
#include "client/offline/private_tables.h"

#include <QTemporaryDir>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace kivo::testing {

// What the program would have shown in boxes.
// Types the given texts one after the other, as a user re-asked after a wrong password would; gives up
// (Cancel) when none is taken.
struct TypingPrompt : PasswordPrompt {
    std::vector<std::string> typed;
    int asked = 0;
    bool askPassword(const KivoLock& lock) override {
        for (const auto& text : typed) {
            ++asked;
            if (lock.checkPassword(text)) return true;
        }
        return false;
    }
};

// A temporary folder, the private tables, the run's lock made fresh, and boxes recorded.
class PrivateFileFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ShownBoxes feedback;
    ExceptionMonitor monitor{&feedback};
    PrivateTables tables;
    TypingPrompt prompt;

    void SetUp() override { KivoLock::resetInstance(); }
    void TearDown() override { KivoLock::resetInstance(); }

    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    PrivateCatalogueFile file() { return PrivateCatalogueFile(tables, prompt); }
    // Names of the files in the folder.
    std::vector<std::string> folderFiles() const;
    // Replaces the rows of every private table with a sample: text, dates, booleans, blobs and nulls.
    void fillSample();
    // The five tables a file is read into.
    std::vector<Dataset*> readTables() const;
};

// The rows of a table in their natural order: each data column's value with its kind, joined.
std::vector<std::string> rowsOf(const Dataset& table);
// The table as a private file stores it.
std::string tablePacket(const Dataset& table);
// A version mark stream with this version, written by "test@host".
std::string versionMarkBytes(std::int64_t version);
// Makes a compound file holding exactly these streams.
void writeStreams(const std::string& file, const std::map<std::string, std::string>& streams);
std::map<std::string, std::string> readStreams(const std::string& file);

} // namespace kivo::testing
