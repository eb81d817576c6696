/*
 * Reads and writes private catalogue files: compound storage files that hold a version mark, the
 * lock record and one packet stream per table. Loading checks that the file exists and its
 * version, empties the five tables, and takes over the file's lock record, asking for the password
 * when the file is protected. It then reads each table from the first of its candidate streams.
 * Any failure after the tables were emptied leaves them empty and puts the lock's earlier state
 * back. Saving folds each table's change log into its rows, writes seven table streams and the
 * lock record, and commits; a failed write or commit discards the storage and throws EKivoError.
 */
#include "client/offline/private_file.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/offline/gsf_storage.h"
#include "client/offline/kivo_lock.h"
#include "client/offline/password_prompt.h"
#include "client/offline/private_tables.h"
#include "client/offline/version_mark.h"
#include "common/packet.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace kivo {
namespace {

constexpr const char* protectedPrefix = "S_";

StorageMode reading() {
    StorageMode mode;
    mode.access = StorageAccess::Read;
    mode.share = StorageShare::DenyWrite;
    return mode;
}

StorageMode making() {
    StorageMode mode;
    mode.access = StorageAccess::Write;
    mode.create = true;
    return mode;
}

// The names the tables' streams had before they were named after the tables.
const std::map<std::string, std::string, std::less<>>& olderNames() {
    static const std::map<std::string, std::string, std::less<>> names = {
        {"cdsRecordP", "CDS_Records"}, {"cdsTreeP", "CDS_Kategorien"}, {"cdsAttachmentP", "CDS_Attachments"},
        {"cdsAttachP", "CDS_Attach"},  {"cdsStatusP", "CDS_Status"},
    };
    return names;
}

void showMessage(const std::string& text) {
    const auto* monitor = ExceptionMonitor::current();
    // The current exception monitor's window is preferred, then the general feedback; with
    // neither, nothing is shown.
    UserFeedback* feedback = monitor && monitor->window() ? monitor->window() : userFeedback();
    if (feedback) feedback->messageBox(text);
}

// The columns a table's stream carries: its data columns, in order.
std::vector<int> storedColumns(const Dataset& table) {
    // Columns whose kind is not Data are not stored, so stream column i maps to table column
    // out[i].
    std::vector<int> out;
    for (int c = 0; c < table.fieldCount(); ++c)
        if (table.schema()[c].def.kind == FieldKind::Data) out.push_back(c);
    return out;
}

bool sameLayout(const Dataset& scratch, const Dataset& table, const std::vector<int>& stored) {
    // Only positions, types and sizes are compared, not names.
    if (scratch.fieldCount() != static_cast<int>(stored.size())) return false;
    for (int i = 0; i < scratch.fieldCount(); ++i) {
        const auto& a = scratch.schema()[i].def;
        const auto& b = table.schema()[stored[static_cast<std::size_t>(i)]].def;
        if (a.type != b.type || a.size != b.size) return false;
    }
    return true;
}

// Throws EngineError when rows repeat a key of one of the table's unique indexes.
void checkUniqueKeys(const Dataset& table, const std::vector<TableData::LoadedRow>& rows) {
    const auto& data = *table.table();
    for (const auto& def : data.indexDefs()) {
        if (!def.unique) continue;
        const auto parts = data.partsOf(def);
        auto compare = [&](const Value* a, const Value* b) {
            for (const auto& p : parts)
                if (const int c = compareValues(a[p.column], b[p.column], p.noCase); c != 0) return c;
            return 0;
        };
        // Row pointers are sorted by the index's parts, so equal keys end up next to each other
        // and comparing neighbours finds any repeat; with fewer than two rows nothing is compared.
        std::vector<const Value*> keys;
        keys.reserve(rows.size());
        for (const auto& r : rows)
            keys.push_back(r.cur.get());
        std::sort(keys.begin(), keys.end(),
                  [&](const Value* a, const Value* b) { return compare(a, b) < 0; });
        for (std::size_t i = 1; i < keys.size(); ++i)
            if (compare(keys[i - 1], keys[i]) == 0)
                throw EngineError("Key violation: index '" + def.name + "' holds a key twice");
    }
}

// All rows at once, column i of the stream into the table's i-th stored column.
void replaceRows(const Dataset& scratch, Dataset& table, const std::vector<int>& stored) {
    std::vector<TableData::LoadedRow> rows;
    const auto& source = scratch.table()->natural().rows();
    rows.reserve(source.size());
    for (const RowData* r : source) {
        // Table columns that are not stored keep the defaults of newValues().
        auto values = table.table()->newValues();
        for (std::size_t i = 0; i < stored.size(); ++i)
            values[stored[i]] = r->cur[i];
        // Rows go in as Unmodified, so loading adds no pending changes.
        rows.push_back({RowState::Unmodified, std::move(values), nullptr, 0});
    }
    // Duplicates are found before the table is cancelled or replaced, so a refused stream leaves
    // the table as it was.
    checkUniqueKeys(table, rows);
    table.cancel();
    table.table()->replaceAll(std::move(rows));
}

// Row by row, columns matched by name; rows the table refuses are left out.
void copyRowsByName(Dataset& scratch, Dataset& table, const std::vector<int>& stored) {
    std::vector<std::pair<int, int>> columns; // table column, scratch column
    for (const int c : stored)
        if (const int s = scratch.findField(table.schema()[c].def.name); s >= 0) columns.emplace_back(c, s);
    if (columns.empty()) return;
    // Logging is off so that copied rows do not become pending changes; it is switched back on
    // whether the copy ends normally or by a rethrown failure.
    const bool logging = table.logChanges();
    table.setLogChanges(false);
    ControlsDisabled quiet(table);
    try {
        for (scratch.first(); !scratch.eof(); scratch.next()) {
            try {
                table.append();
                for (const auto& [c, s] : columns)
                    table.setValue(c, scratch.value(s));
                table.post();
            } catch (const EngineError&) {
                table.cancel();
            }
        }
    } catch (...) {
        table.cancel();
        table.setLogChanges(logging);
        throw;
    }
    table.setLogChanges(logging);
}

// A private file's statuses are numbered in the order of their numbers.
void numberStatuses(Dataset& statuses) {
    auto byNumber = statuses.cloneCursor();
    // Numbers follow ID_Nr order: ID_Nr 7, 3, 9 get SortNr 2, 1, 3.
    byNumber->setIndexFieldNames("ID_Nr");
    int sortNr = 0;
    for (byNumber->first(); !byNumber->eof(); byNumber->next())
        byNumber->setClientValue("SortNr", ++sortNr);
}

} // namespace

PrivateCatalogueFile::PrivateCatalogueFile(PrivateTables& tables, PasswordPrompt& prompt)
    : PrivateCatalogueFile(tables, prompt, KivoLock::instance()) {}

PrivateCatalogueFile::PrivateCatalogueFile(PrivateTables& tables, PasswordPrompt& prompt, KivoLock& lock)
    : tables_(tables), prompt_(prompt), lock_(lock) {}

std::string PrivateCatalogueFile::streamName(const std::string& tableName, bool protectedFile) {
    // The table name loses its last character: "cdsRecordP" becomes "cdsRecord", or "S_cdsRecord"
    // in a protected file; an empty name stays empty instead of underflowing substr.
    const std::string name = tableName.empty() ? tableName : tableName.substr(0, tableName.size() - 1);
    return protectedFile ? protectedPrefix + name : name;
}

std::vector<std::string> PrivateCatalogueFile::streamNamesToRead(const std::string& tableName,
                                                                 bool protectedFile) {
    std::vector<std::string> names{streamName(tableName, protectedFile)};
    if (const auto older = olderNames().find(tableName); older != olderNames().end())
        names.push_back(protectedFile ? protectedPrefix + older->second : older->second);
    return names;
}

void PrivateCatalogueFile::readTable(Storage& root, const std::string& stream, Dataset& table) {
    const std::string bytes = root.openStream(stream, reading())->readAll();
    Dataset scratch(table.name());
    readPacket(scratch, bytes);
    const auto stored = storedColumns(table);
    // A stream whose layout matches goes in whole; one that differs, or whose rows repeat a unique
    // key, is copied row by row, matching columns by name.
    if (sameLayout(scratch, table, stored)) {
        try {
            replaceRows(scratch, table, stored);
            return;
        } catch (const EngineError&) {
            // Rows that do not go in whole go in one by one.
        }
    }
    copyRowsByName(scratch, table, stored);
}

std::vector<Dataset*> PrivateCatalogueFile::readTables() const {
    return {tables_.cdsRecordP.get(), tables_.cdsTreeP.get(), tables_.cdsAttachmentP.get(),
            tables_.cdsAttachP.get(), tables_.cdsStatusP.get()};
}

void PrivateCatalogueFile::emptyReadTables() {
    for (Dataset* table : readTables())
        table->emptyDataset();
}

bool PrivateCatalogueFile::loadPrivateFile(const std::string& fileName) {
    std::error_code missing;
    // With the error_code overload, a failed check answers false instead of throwing, so a path
    // that cannot be checked is reported as not found.
    if (!std::filesystem::exists(fileName, missing))
        throw EKivoError(formatMessage(tr(Msg::strrstrKivoDbNotFound), fileName));
    std::unique_ptr<GsfRootStorage> root;
    try {
        root = GsfRootStorage::open(fileName, reading());
    } catch (const ECompDocError& e) {
        throw EKivoError(formatMessage(tr(Msg::strrstrErrorLoadingTable), std::string(e.what())));
    }
    // The version is checked before the tables are emptied, so a rejected file leaves the tables
    // that are open untouched.
    if (!version_mark::accepted(version_mark::read(*root))) {
        root.reset();
        throw EKivoError(formatMessage(tr(Msg::strrstrKivoDbTooOld), fileName));
    }
    // From here on, every failure leaves the five tables empty.
    emptyReadTables();

    // The run's lock takes over the file's record only when the file is opened.
    const KivoLock::State before = lock_.state();
    // The earlier state is kept so that every way out except success can put it back.
    lock_.read(*root);
    if (lock_.mode() == LockMode::Corrupt) {
        lock_.restore(before);
        errorBox(tr(Msg::strrstrCorruptedKivoFile));
        return false;
    }
    // Giving up puts the lock back, shows the message and also throws it.
    if (lock_.isProtected() && !prompt_.askPassword(lock_)) {
        const std::string text = formatMessage(tr(Msg::strrstrInvalidPasswordLoadingAborted), fileName);
        lock_.restore(before);
        showMessage(text);
        root.reset();
        throw EKivoError(text);
    }

    // Taken after the password check, because only a protected file's streams carry the prefix.
    const bool protectedFile = lock_.isProtected();
    for (Dataset* table : readTables()) {
        try {
            const auto names = streamNamesToRead(table->name(), protectedFile);
            const auto found = std::find_if(names.begin(), names.end(),
                                            [&](const std::string& name) { return root->hasStream(name); });
            // The error names the current stream name, the first candidate.
            if (found == names.end())
                throw ECDStreamError(std::string(storage_text::streamOpenFailed) + ": no stream " +
                                     names.front());
            readTable(*root, *found, *table);
        } catch (const std::exception& e) {
            // One failed table empties all five, so a file is loaded whole or not at all.
            emptyReadTables();
            lock_.restore(before);
            errorBox(formatMessage(tr(Msg::strrstrErrorLoadingTable), std::string(e.what())));
            return false;
        }
    }
    // Loaded statuses are numbered again by ID_Nr, which replaces the SortNr values read from the
    // file.
    numberStatuses(*tables_.cdsStatusP);
    tables_.cdsRecordP->first();
    tables_.cdsAttachmentP->first();
    return true;
}

bool PrivateCatalogueFile::savePrivateFile(const std::string& fileName) {
    for (Dataset* table : readTables()) {
        // Edits in progress are closed and change logs merged, so packets written without change
        // logs still hold every change.
        table->checkBrowseMode();
        table->mergeChangeLog();
    }
    // These two tables are emptied and then written, so a saved file always holds them empty.
    tables_.CDS_Links->emptyDataset();
    tables_.CDS_Attachs_Temp->emptyDataset();

    // Named after what the lock writes: a damaged record read before is never written.
    const bool protectedFile = lock_.state().mode != LockMode::None;
    std::unique_ptr<GsfRootStorage> root;
    try {
        root = GsfRootStorage::open(fileName, making());
    } catch (const ECompDocError& e) {
        throw EKivoError(e.what());
    }
    try {
        version_mark::write(*root);
    } catch (const std::exception& e) {
        trace(e.what()); // not fatal: the tables are still stored
    }

    PacketOptions options;
    // Change logs and client-only fields are left out of each packet.
    options.includeChangeLog = false;
    options.includeClientOnly = false;
    // The five tables that loading reads come first, in the same order, then the two emptied ones.
    const Dataset* order[] = {tables_.cdsRecordP.get(),      tables_.cdsTreeP.get(),
                              tables_.cdsAttachmentP.get(),  tables_.cdsAttachP.get(),
                              tables_.cdsStatusP.get(),      tables_.CDS_Links.get(),
                              tables_.CDS_Attachs_Temp.get()};
    for (const Dataset* table : order) {
        try {
            root->openStream(streamName(table->name(), protectedFile), making())
                ->writeAll(writePacket(*table, options));
        } catch (const std::exception& e) {
            // The storage is discarded rather than committed, and the error names the table that
            // failed.
            root->discard();
            trace(e.what());
            throw EKivoError(formatMessage(tr(Msg::strrstrErrorStoringTable), table->name()));
        }
    }
    try {
        // The lock record is the last stream written before the commit.
        lock_.write(*root);
    } catch (const std::exception& e) {
        root->discard();
        trace(e.what());
        throw EKivoError(formatMessage(tr(Msg::strrstrErrorStoringTable), std::string(KivoLock::streamName)));
    }
    try {
        root->commit();
    } catch (const ECompDocError& e) {
        root->discard();
        throw EKivoError(e.what());
    }
    return true;
}

} // namespace kivo
