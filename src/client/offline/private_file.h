#pragma once

#include <string>
#include <vector>

namespace kivo {

class Dataset;
class KivoLock;
class PasswordPrompt;
class Storage;
struct PrivateTables;

// The file side of the conversion between team and private catalogues: a private catalogue file (".KDB")
// is an OLE2 compound file with one table packet stream per private table, the version mark and the lock
// record (docs/private-files.md).
class PrivateCatalogueFile {
public:
    PrivateCatalogueFile(PrivateTables& tables, PasswordPrompt& prompt);
    PrivateCatalogueFile(PrivateTables& tables, PasswordPrompt& prompt, KivoLock& lock);

    // Reads the file into the five private tables (records, tree, attachments, links, statuses) and leaves
    // the record and attachment tables on their first rows. Throws EKivoError when the file is missing,
    // too old, no readable compound file, or its password was not given. Shows an error box and returns
    // false when the lock record is damaged or a table cannot be read; the tables are then empty.
    bool loadPrivateFile(const std::string& fileName);
    // Writes the seven private tables, the version mark and the lock record into a new file that replaces
    // fileName whole (or leaves it as it was). Pending changes of the five tables are merged first; the
    // link list and the import table are emptied. Throws EKivoError when a table cannot be stored.
    bool savePrivateFile(const std::string& fileName);

    // The stream of a table: its name without the last character, after "S_" in a protected file.
    static std::string streamName(const std::string& tableName, bool protectedFile);
    // The names a reader tries for a table, the current one first.
    static std::vector<std::string> streamNamesToRead(const std::string& tableName, bool protectedFile);

    // Reads one table stream into a private table: all rows at once when the stream's columns are the
    // table's stored columns (types and sizes in the same places), else row by row with columns matched by
    // name, skipping rows the table refuses. Throws on an unreadable stream or packet.
    static void readTable(Storage& root, const std::string& stream, Dataset& table);

private:
    std::vector<Dataset*> readTables() const;
    void emptyReadTables();

    PrivateTables& tables_;
    PasswordPrompt& prompt_;
    KivoLock& lock_;
};

} // namespace kivo
