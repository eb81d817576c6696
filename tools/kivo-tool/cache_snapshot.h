#pragma once

#include "client/offline/sqlite_storage.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kivo::tool {

// A cache file (or a recovery file) opened on a copy of its own in a temporary folder: opening the
// container takes it exclusively and may write to it, so the file itself is never opened. The write-ahead
// log of a program that holds the cache is copied with it. The copy is removed with the snapshot.
class CacheSnapshot {
public:
    // Throws ToolError when the file is missing or no storage container.
    explicit CacheSnapshot(const std::string& fileName);
    ~CacheSnapshot();
    CacheSnapshot(const CacheSnapshot&) = delete;
    CacheSnapshot& operator=(const CacheSnapshot&) = delete;

    SqliteRootStorage& root() { return *root_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<SqliteRootStorage> root_;
};

} // namespace kivo::tool
