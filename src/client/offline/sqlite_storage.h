#pragma once

#include "client/offline/storage.h"

#include <memory>
#include <string>

namespace kivo {

class SqliteContainer;

// The storage container in one SQLite file: named storages and streams in one table. The file is held
// exclusively from opening to closing (a second process cannot open it), and everything written between
// two commits is one transaction, so that a crash leaves the content of the last commit.
class SqliteRootStorage : public RootStorage {
public:
    // Opens the file, or with mode.create makes it (emptying an existing container). Throws
    // ECDStorageError: "root storage open failed" / "root storage create failed" (also when another
    // process holds the file), "not a storage file".
    static std::unique_ptr<SqliteRootStorage> open(const std::string& fileName, StorageMode mode);
    ~SqliteRootStorage() override; // commits

    std::unique_ptr<Storage> openStorage(const std::string& name, StorageMode mode) override;
    std::unique_ptr<StorageStream> openStream(const std::string& name, StorageMode mode) override;
    bool hasStorage(const std::string& name) override;
    bool hasStream(const std::string& name) override;
    void deleteElement(const std::string& name) override;
    std::vector<std::string> storageNames() override;
    std::vector<std::string> streamNames() override;
    void commit() override;
    // Forgets everything written since the last commit.
    void rollback();

private:
    SqliteRootStorage(std::string fileName, std::shared_ptr<SqliteContainer> container);
    std::shared_ptr<SqliteContainer> container_;
};

} // namespace kivo
