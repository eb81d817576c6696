#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kivo {

class Dataset;

// Writes one tree-table row for the tree writer: the current row is updated in place, new rows are
// appended. The writer walks the table's rows in their order (KDB_ID, ID_NR) and moves the cursor itself.
class TreeRowWriter {
public:
    virtual ~TreeRowWriter() = default;
    virtual Dataset& treeTable() = 0;
    // Changes the current row when any of the values differs; true when it did.
    virtual bool updateTreeRow(int idNr, int kdb, int parent, std::int64_t dataset, int level,
                               const std::string& name) = 0;
    // Appends a row; returns the table's row count.
    virtual int insertTreeRow(int idNr, int kdb, int parent, std::int64_t dataset, int sortNr, int level,
                              const std::string& name, bool leaf) = 0;
};

// The rows of a tree dataset, new rows stamped with the session's user.
class DatasetTreeRows : public TreeRowWriter {
public:
    DatasetTreeRows(Dataset& tree, std::function<int()> sessionUser)
        : tree_(tree), sessionUser_(std::move(sessionUser)) {}

    Dataset& treeTable() override { return tree_; }
    bool updateTreeRow(int idNr, int kdb, int parent, std::int64_t dataset, int level,
                       const std::string& name) override;
    // LEAF holds whether the node had no children when its row was made; it is never updated later.
    int insertTreeRow(int idNr, int kdb, int parent, std::int64_t dataset, int sortNr, int level,
                      const std::string& name, bool leaf) override;

private:
    Dataset& tree_;
    std::function<int()> sessionUser_;
};

} // namespace kivo
