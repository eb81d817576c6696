#pragma once

#include "client/offline/storage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kivo {

class ReplacementFile;
struct GsfWriteNode;

// The storage container as an OLE2 compound file (libgsf). A file is either read (access Read) or made
// anew (create, write-only): a made file's storages and streams are held in memory and written out whole
// at commit into a temporary file in the same folder, which then replaces the file. So the file on disk is
// always the old one or the new one whole, whatever happens in between. Names are stored as given, at most
// 31 characters. Opening an existing file for writing and deleting elements are not supported.
class GsfRootStorage : public RootStorage {
public:
    // Throws ECDStorageError: "root storage open failed" (missing file, an open for writing),
    // "root storage create failed" (folder takes no file), "not a storage file".
    static std::unique_ptr<GsfRootStorage> open(const std::string& fileName, StorageMode mode);
    // A made file is committed, unless it is destroyed by an exception leaving the scope that made it or
    // was discarded; then the file stays as it was and the temporary file is removed.
    ~GsfRootStorage() override;

    std::unique_ptr<Storage> openStorage(const std::string& name, StorageMode mode) override;
    std::unique_ptr<StorageStream> openStream(const std::string& name, StorageMode mode) override;
    bool hasStorage(const std::string& name) override;
    bool hasStream(const std::string& name) override;
    void deleteElement(const std::string& name) override;
    std::vector<std::string> storageNames() override;
    std::vector<std::string> streamNames() override;
    // Reading: nothing to do. Making: writes the file (ECDStorageError "storage failed to commit").
    void commit() override;
    // Making: forgets what was written and removes the temporary file; the file stays as it was.
    void discard();
    bool making() const { return top_ != nullptr && tree_ != nullptr; }

private:
    GsfRootStorage(std::string fileName, std::unique_ptr<Storage> top, std::shared_ptr<GsfWriteNode> tree,
                   std::unique_ptr<ReplacementFile> replacement);

    std::unique_ptr<Storage> top_;       // the elements at the root
    std::shared_ptr<GsfWriteNode> tree_; // making: the content to write
    std::unique_ptr<ReplacementFile> replacement_;
    std::uint64_t committedRevision_ = 0;
    int exceptionsAtOpen_ = 0;
    bool discarded_ = false;
};

} // namespace kivo
