/*
 * Opens a cache file on a copy of its own: the file, and its "-wal" log when one exists, are
 * copied into a new temporary folder, and the copy is opened read-only as SQLite root storage. If
 * any step fails, the constructor removes the folder again and rethrows the error as a ToolError
 * that names the original file. The destructor closes the storage before it removes the folder.
 */
#include "cache_snapshot.h"

#include "command.h"
#include "file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kivo::tool {

namespace {

// mkdtemp fills in the six X's in place and creates the folder, so the pattern string itself
// becomes the path that is returned.
std::filesystem::path makeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-tool-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw ToolError(std::string("no temporary folder can be made: ") + std::strerror(errno));
    return pattern;
}

// An error about the copy as one about the file.
std::string aboutTheFile(std::string message, const std::string& copy, const std::string& file) {
    bool named = false;
    // The next search starts after the file name that was just inserted, so a file name that
    // contains the copy's path is never matched again.
    for (auto at = message.find(copy); at != std::string::npos; at = message.find(copy, at + file.size())) {
        message.replace(at, copy.size(), file);
        named = true;
    }
    // If the message never names the copy, the file name is put in front instead: "locked" for
    // file c.db becomes "c.db: locked".
    return named ? message : file + ": " + message;
}

} // namespace

CacheSnapshot::CacheSnapshot(const std::string& fileName) {
    // The file is checked before the folder is made, so a missing file leaves no folder behind.
    requireFile(fileName);
    folder_ = makeTemporaryFolder();
    const auto copy = folder_ / "cache";
    try {
        std::filesystem::copy_file(fileName, copy);
        const std::filesystem::path log = fileName + "-wal";
        // The log copy is named after the copy so that SQLite finds it beside the database it
        // belongs to.
        if (std::filesystem::is_regular_file(log)) std::filesystem::copy_file(log, copy.string() + "-wal");
        StorageMode mode;
        mode.access = StorageAccess::Read;
        root_ = SqliteRootStorage::open(copy.string(), mode);
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw ToolError(aboutTheFile(e.what(), copy.string(), fileName));
    }
}

CacheSnapshot::~CacheSnapshot() {
    // The storage is closed first, so its files are no longer open when the folder is removed.
    root_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace kivo::tool
