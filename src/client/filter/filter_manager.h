#pragma once

#include "client/filter/filter_kind.h"
#include "client/filter/record_id_set.h"
#include "client/filter/record_rules.h"
#include "client/filter/result_lookup.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class Dataset;
class DmBaseKivo;
class NodeTree;
class RowRef;
class TreeNode;

// Computes which records of the open catalogue pass the active filter kinds, and answers the record
// table for every row while it is filtered: the manager installs itself as the data module's record
// filter when it is made and takes itself out again when it goes.
//
// The branch list holds nodes of the tree view. Nodes that were deleted since they were listed are
// skipped when a filter is computed; when the whole tree is rebuilt the window calls dropBranches().
class FilterManager {
public:
    FilterManager(DmBaseKivo& module, NodeTree& nodes);
    ~FilterManager();
    FilterManager(const FilterManager&) = delete;
    FilterManager& operator=(const FilterManager&) = delete;

    // The first field of the record table, the key the result set holds.
    const std::string& keyField() const { return keyField_; }

    // ---- branches
    void addBranch(TreeNode* node);
    void clearBranches();
    int branchCount() const { return static_cast<int>(branches_.size()); }
    const std::vector<TreeNode*>& branches() const { return branches_; }
    void saveBranches();
    void restoreBranches();
    // The tree was rebuilt: the branch list and its saved copy are forgotten.
    void dropBranches();

    // ---- kinds
    bool isActive(FilterKind kind) const { return active_.test(index(kind)); }
    bool anyActive() const { return active_.any(); }
    bool severalActive() const { return active_.count() > 1; }
    // Adds the kind and computes it; nothing when it is active already.
    void add(FilterKind kind);
    // Removes the kind; the first remaining kind is computed again from scratch.
    void remove(FilterKind kind);
    void switchKind(FilterKind kind, bool on);
    // Empties branch list and result set, clears the active kinds and shows every record again.
    void clearAll();

    // ---- the filter test
    // With no kind active every record passes; else (in the result set) XOR (inverted).
    bool passes(std::int32_t recordId) const;
    bool passesRow(const RowRef& row) const;

    // ---- result set
    const RecordIdSet& result() const { return result_; }
    // What the full-text search found.
    void setResult(RecordIdSet recordIds);
    void clearResult();
    void addToResult(std::int32_t recordId);
    void removeFromResult(std::int32_t recordId);

    // ---- what the kinds are computed from
    const std::string& description() const { return description_; }
    void setDescription(std::string text) { description_ = std::move(text); }
    bool inverted() const { return inverted_; }
    void setInverted(bool on) { inverted_ = on; }
    std::int64_t dueDate() const { return dueDate_; }
    bool dueDateFrom() const { return dueDateFrom_; }
    void setDueDate(std::int64_t date, bool from);
    // The record IDs of the rows selected in the grid, for the marked filter.
    void setMarked(std::vector<std::int32_t> recordIds) { marked_ = std::move(recordIds); }
    const std::vector<std::int32_t>& marked() const { return marked_; }
    // The entries checked in the status filter dialog.
    void setStatusChoice(const std::vector<std::string>& checkedNames);
    const StatusChoice& statusChoice() const { return statusChoice_; }

    // ---- saved copies: description, active kinds, result set and invert flag
    void saveState();
    void restoreState();

private:
    using Kinds = std::bitset<filterKindCount>;
    static std::size_t index(FilterKind kind) { return static_cast<std::size_t>(kind); }

    void compute(FilterKind kind);
    void computeAnd();
    void computeOr();
    void computeNotInTree();
    void computeMarked();
    void computeLinkedRecords();
    // Status and due date: from all records when the result set is empty, else within it.
    template <typename Test> void narrow(const Test& test);
    void showAllRecords();
    Dataset& records();
    // The result changed: the filter test reads it anew.
    void resultChanged() { lookupStale_ = true; }
    void refreshLookup() const;
    // A kind was computed: the filter test takes the rows it noted, or reads the result anew.
    void computed();

    DmBaseKivo& module_;
    NodeTree& nodes_;
    std::string keyField_;
    int keyColumn_ = 0;

    Kinds active_;
    std::string description_;
    std::vector<TreeNode*> branches_;
    RecordIdSet result_;
    // The result as the filter test reads it for every row, made anew after a change.
    mutable ResultLookup lookup_;
    mutable bool lookupStale_ = true;
    bool rowsNoted_ = false; // the last computation noted every row in the lookup
    bool inverted_ = false;
    std::int64_t dueDate_ = 0;
    bool dueDateFrom_ = false;
    std::vector<std::int32_t> marked_;
    StatusChoice statusChoice_;

    Kinds savedActive_;
    std::string savedDescription_;
    std::vector<TreeNode*> savedBranches_;
    RecordIdSet savedResult_;
    bool savedInverted_ = false;
};

} // namespace kivo
