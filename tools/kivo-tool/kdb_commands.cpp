// kdb info and kdb dump: private catalogue files.
#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/platform.h"
#include "client/offline/gsf_storage.h"
#include "client/offline/kivo_lock.h"
#include "client/offline/private_file.h"
#include "client/offline/private_tables.h"
#include "client/offline/version_mark.h"
#include "command.h"
#include "common/text.h"
#include "console_password.h"
#include "file_io.h"
#include "tsv.h"
#include "version_text.h"

#include <ostream>

namespace kivo::tool {
namespace {

constexpr const char* passwordOption = "--password-stdin";

// Keeps the last box the file reader would show, for the error line.
class LastBox : public UserFeedback {
public:
    // Registers itself as the feedback sink for its lifetime and unregisters in the destructor,
    // which also runs when loading throws.
    LastBox() { setUserFeedback(this); }
    ~LastBox() override { setUserFeedback(nullptr); }
    LastBox(const LastBox&) = delete;
    LastBox& operator=(const LastBox&) = delete;

    const std::string& text() const { return text_; }
    // Beeps and focus moves are ignored; each message or error box replaces the text kept from the
    // previous one.
    void beep() override {}
    void messageBox(const std::string& text) override { text_ = text; }
    void errorBox(const std::string& text) override { text_ = text; }
    void focusNextControl() override {}

private:
    std::string text_;
};

// Opens the container read-only and denies others write access while it is open; storage errors
// become ToolErrors with the storage's own message.
std::unique_ptr<GsfRootStorage> openFile(const std::string& path) {
    requireFile(path);
    try {
        StorageMode mode;
        mode.access = StorageAccess::Read;
        mode.share = StorageShare::DenyWrite;
        return GsfRootStorage::open(path, mode);
    } catch (const std::exception& e) {
        throw ToolError(e.what());
    }
}

// Corrupt, and any value outside the listed ones, is reported as "damaged".
const char* lockText(LockMode mode) {
    switch (mode) {
    case LockMode::None:
        return "none";
    case LockMode::Password:
        return "password";
    case LockMode::Password2:
        return "password (older protection)";
    case LockMode::Corrupt:
        break;
    }
    return "damaged";
}

// Reads the five tables the way the program opens the file, with its own lock (never the run's).
void loadTables(const std::string& path, PrivateTables& tables, bool passwordFromStdin) {
    // The box is registered before the file is loaded, so boxes the loader would show are captured
    // here instead.
    LastBox box;
    KivoLock lock;
    ConsolePasswordPrompt prompt(path, passwordFromStdin);
    PrivateCatalogueFile file(tables, prompt, lock);
    try {
        // A false result means the loader gave up, and its reason is then found only in the last
        // box.
        if (file.loadPrivateFile(path)) return;
    } catch (const EKivoError& e) {
        // When the prompt could not find a terminal, its own reason is reported rather than the
        // error the loader throws afterwards.
        throw ToolError(prompt.problem().empty() ? e.what() : prompt.problem());
    }
    const auto shown = text::trim(box.text());
    throw ToolError(path + ": " + (shown.empty() ? "the file cannot be read" : std::string(shown)));
}

// The order here is the order in which info lists the tables and dump names them in its error.
std::vector<Dataset*> readTables(const PrivateTables& tables) {
    return {tables.cdsRecordP.get(), tables.cdsTreeP.get(), tables.cdsAttachmentP.get(),
            tables.cdsAttachP.get(), tables.cdsStatusP.get()};
}

void info(const Invocation& invocation, std::ostream& out) {
    const std::string& path = invocation.operands[0];
    bool accepted = false;
    {
        auto root = openFile(path);
        const std::int64_t version = version_mark::read(*root);
        accepted = version_mark::accepted(version);
        writeTsvLine(out,
                     {"version mark", version == version_mark::none ? "none" : productVersionText(version)});
        writeTsvLine(out, {"accepted", accepted ? "yes" : "no"});
        if (root->hasStream(KivoLock::streamName)) {
            KivoLock lock;
            lock.read(*root);
            writeTsvLine(out, {"lock", lockText(lock.mode())});
            // A damaged lock record gets no owner line.
            if (lock.mode() != LockMode::Corrupt) writeTsvLine(out, {"owner", tsvText(lock.owner())});
        } else {
            writeTsvLine(out, {"lock", "none (no lock record)"});
        }
        const auto streams = root->streamNames();
        writeTsvLine(out, {"streams", std::to_string(streams.size())});
        writeTsvLine(out, {"name", "bytes"});
        for (const auto& name : streams)
            writeTsvLine(out, {tsvText(name), std::to_string(root->streamSize(name))});
    }
    // Tables are read only for accepted versions; otherwise info ends after the stream list.
    if (!accepted) {
        writeTsvLine(out, {"tables", "not read: the version is not accepted"});
        return;
    }
    PrivateTables tables;
    loadTables(path, tables, invocation.has(passwordOption));
    const auto read = readTables(tables);
    writeTsvLine(out, {"tables", std::to_string(read.size())});
    writeTsvLine(out, {"name", "rows"});
    for (const Dataset* table : read)
        writeTsvLine(out, {table->name(), std::to_string(table->rowCount())});
}

void dump(const Invocation& invocation, std::ostream& out) {
    const std::string& path = invocation.operands[0];
    const std::string& name = invocation.operands[1];
    openFile(path); // a missing or broken file is told before any password is asked for
    PrivateTables tables;
    // The table names are matched against the tables before anything is loaded, so a wrong TABLE
    // fails before any password is asked for.
    const auto read = readTables(tables);
    // A table by its own name or by its stream's.
    const auto found = std::find_if(read.begin(), read.end(), [&](const Dataset* table) {
        return table->name() == name || PrivateCatalogueFile::streamName(table->name(), false) == name;
    });
    if (found == read.end()) {
        std::string names;
        for (const Dataset* table : read)
            names += (names.empty() ? "" : ", ") + table->name();
        throw ToolError("no table '" + name + "' in a private file (tables: " + names + ")");
    }
    loadTables(path, tables, invocation.has(passwordOption));
    std::vector<int> columns;
    // Only columns of kind Data are written; every other kind is left out of the dump.
    for (int c = 0; c < (*found)->fieldCount(); ++c)
        if ((*found)->schema()[c].def.kind == FieldKind::Data) columns.push_back(c);
    writeTsvTable(out, *(*found)->table(), columns);
}

} // namespace

// Both commands take --password-stdin, and each takes its file as the first operand; dump also
// takes TABLE as the second.
std::vector<Command> kdbCommands() {
    return {
        {"kdb",
         "info",
         "FILE",
         {passwordOption},
         "a private catalogue file: version, lock, streams, rows",
         "Tells of a private catalogue file (.KDB): the version in its mark and whether this program reads\n"
         "files of that version, the lock record (protection and owner), the streams with their sizes, and\n"
         "the rows of each table. A protected file asks for its password on the terminal.\n"
         "  --password-stdin  read the password as one line from standard input instead\n",
         info},
        {"kdb",
         "dump",
         "FILE TABLE",
         {passwordOption},
         "one table of a private catalogue file as TSV",
         "Writes one table of a private catalogue file as tab-separated text: the column names, then the\n"
         "rows. TABLE is cdsRecordP, cdsTreeP, cdsAttachmentP, cdsAttachP or cdsStatusP (or the stream\n"
         "name without the last letter). Null is \\N; tabs, line breaks, the backslash and control bytes\n"
         "are escaped, blob bytes outside printable ASCII as \\xHH. A protected file asks for its password\n"
         "on the terminal.\n"
         "  --password-stdin  read the password as one line from standard input instead\n",
         dump},
    };
}

} // namespace kivo::tool
