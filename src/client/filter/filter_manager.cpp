/*
 * Keeps one bit per active filter kind and one result set of record IDs, and answers the record
 * table's per-row filter callback from a lookup built from that set. add and remove change the
 * active kinds and run compute, whose helpers add to or narrow result_. computed then gives the
 * lookup the rows that a scan already noted, or marks it stale so the next test rebuilds it. When
 * remove leaves other kinds, the result is cleared and only the first remaining kind in
 * recomputeOrder is computed. saveState and restoreState copy the description, kinds, result and
 * invert flag; branches have a saved copy of their own.
 */
#include "client/filter/filter_manager.h"

#include "client/app/language.h"
#include "client/data/dm_base_kivo.h"
#include "client/filter/branch_records.h"
#include "client/filter/record_status.h"
#include "client/tree/node_tree.h"
#include "common/dataset.h"
#include "common/table_data.h"

namespace kivo {

FilterManager::FilterManager(DmBaseKivo& module, NodeTree& nodes) : module_(module), nodes_(nodes) {
    // The key is column 0, the first record field, so keyColumn_ and keyField_ name the same
    // column; computeLinkedRecords looks this name up in the attachment table.
    keyField_ = records().schema()[0].def.name;
    keyColumn_ = 0;
    // From here on the record table calls passesRow for each row while it is filtered; the
    // destructor clears the callback so the table stops calling into this object once it is gone.
    module_.setRecordFilterListener([this](const RowRef& row) { return passesRow(row); });
}

FilterManager::~FilterManager() {
    module_.setRecordFilterListener(nullptr);
}

Dataset& FilterManager::records() {
    return module_.recordTable();
}

// ------------------------------------------------------------------ branches

void FilterManager::addBranch(TreeNode* node) {
    // Null nodes are ignored, while a node added twice is listed twice.
    if (node) branches_.push_back(node);
}

void FilterManager::clearBranches() {
    branches_.clear();
}

void FilterManager::saveBranches() {
    savedBranches_ = branches_;
}

void FilterManager::restoreBranches() {
    branches_ = savedBranches_;
}

void FilterManager::dropBranches() {
    branches_.clear();
    savedBranches_.clear();
}

// ------------------------------------------------------------------ the filter test

bool FilterManager::passes(std::int32_t recordId) const {
    // With no kind active the result set is ignored, so even an inverted filter shows every
    // record.
    if (!active_.any()) return true;
    // The lookup is rebuilt lazily, on the first test after a change, which is why it and its flag
    // are mutable.
    if (lookupStale_) refreshLookup();
    return lookup_.contains(recordId) != inverted_;
}

bool FilterManager::passesRow(const RowRef& row) const {
    if (!active_.any()) return true;
    if (lookupStale_) refreshLookup();
    return lookup_.containsRow(row, keyColumn_) != inverted_;
}

void FilterManager::refreshLookup() const {
    lookup_.rebuild(result_, *module_.recordTable().table(), keyColumn_);
    lookupStale_ = false;
}

// ------------------------------------------------------------------ result set

void FilterManager::setResult(RecordIdSet recordIds) {
    result_ = std::move(recordIds);
    // A change only marks the lookup stale; the rebuild waits for the next filter test.
    resultChanged();
}

void FilterManager::clearResult() {
    result_.clear();
    resultChanged();
}

void FilterManager::addToResult(std::int32_t recordId) {
    result_.insert(recordId);
    resultChanged();
}

void FilterManager::removeFromResult(std::int32_t recordId) {
    result_.erase(recordId);
    resultChanged();
}

// ------------------------------------------------------------------ kinds

void FilterManager::add(FilterKind kind) {
    if (isActive(kind)) return;
    active_.set(index(kind));
    // The new kind is computed on top of the current result: status and due date test only its
    // records, while the branch, marked and linked kinds add to it.
    compute(kind);
    computed();
}

void FilterManager::remove(FilterKind kind) {
    if (!isActive(kind)) return;
    // This is read before the bit is cleared, and it tells whether other kinds remain.
    const bool several = severalActive();
    active_.reset(index(kind));
    resultChanged();
    // The last kind went, so the filter is emptied rather than recomputed, and the panel text
    // becomes the no-filter message.
    if (!several) {
        branches_.clear();
        result_.clear();
        description_ = tr(Msg::strrstrNoFilterDefined);
        showAllRecords();
        return;
    }
    // Other kinds remain, so the result is rebuilt from an empty set and a narrowing kind tests
    // all records again.
    result_.clear();
    ControlsDisabled quiet(records());
    showAllRecords();
    // Only the first remaining kind is computed; for example, removing Marked while Status and
    // DueDate are on computes Status alone.
    for (FilterKind remaining : recomputeOrder)
        if (isActive(remaining)) {
            compute(remaining);
            computed();
            break;
        }
}

void FilterManager::computed() {
    // narrow and computeNotInTree fill the lookup row by row while they scan, so it only needs the
    // IDs; other kinds leave it stale for a full rebuild.
    if (rowsNoted_) {
        lookup_.takeIds(result_);
        lookupStale_ = false;
        rowsNoted_ = false;
    } else {
        resultChanged();
    }
}

void FilterManager::switchKind(FilterKind kind, bool on) {
    if (on)
        add(kind);
    else
        remove(kind);
}

void FilterManager::clearAll() {
    branches_.clear();
    result_.clear();
    resultChanged();
    // The invert flag and the description keep their values.
    active_.reset();
    showAllRecords();
}

void FilterManager::showAllRecords() {
    Dataset& shown = records();
    // Only an open, filtered dataset is switched off; otherwise nothing happens.
    if (shown.active() && shown.filtered()) shown.setFiltered(false);
}

void FilterManager::setDueDate(std::int64_t date, bool from) {
    dueDate_ = date;
    dueDateFrom_ = from;
}

void FilterManager::setStatusChoice(const std::vector<std::string>& checkedNames) {
    statusChoice_ = StatusChoice(checkedNames, tr(Msg::strrstrWithoutStatus));
}

// ------------------------------------------------------------------ saved copies

void FilterManager::saveState() {
    // Branches are not part of this copy; saveBranches keeps them.
    savedDescription_ = description_;
    savedActive_ = active_;
    savedResult_ = result_;
    savedInverted_ = inverted_;
}

void FilterManager::restoreState() {
    description_ = savedDescription_;
    active_ = savedActive_;
    result_ = savedResult_;
    // The restored result makes the lookup stale, so the next test reads it.
    resultChanged();
    inverted_ = savedInverted_;
}

// ------------------------------------------------------------------ computing the kinds

template <typename Test> void FilterManager::narrow(const Test& test) {
    const TableData& table = *records().table();
    std::vector<std::int32_t> passing;
    // An empty result stands for all records; within a result only its records are tested.
    const bool all = result_.empty();
    resultChanged(); // until the rows are all noted
    // The lookup starts a fresh row list for this table and collects the passing rows as the scan
    // finds them.
    lookup_.startRows(table);
    for (const RowData* row : table.natural().rows()) {
        const Value* values = row->cur.get();
        // With no prior result a failing row is skipped at once; within a result the ID is checked
        // first, so the test runs only on its members.
        if (all && !test(RowRef(&table, values, row))) continue;
        const auto id = static_cast<std::int32_t>(values[keyColumn_].toInt());
        // Example: with result {3,7}, rows 3, 5 and 7, and a test that passes 5 and 7, only 7 is
        // kept.
        if (all || (result_.contains(id) && test(RowRef(&table, values, row)))) {
            passing.push_back(id);
            lookup_.noteRow(row);
        }
    }
    rowsNoted_ = true;
    // The result is replaced as a whole, so IDs that match no table row are dropped.
    result_.clear();
    result_.reserve(passing.size());
    result_.insert(passing.begin(), passing.end());
}

void FilterManager::compute(FilterKind kind) {
    switch (kind) {
    case FilterKind::And:
        computeAnd();
        break;
    case FilterKind::Or:
        computeOr();
        break;
    case FilterKind::NotInTree:
        computeNotInTree();
        break;
    case FilterKind::Marked:
        computeMarked();
        break;
    case FilterKind::Status: {
        // The status test is built again from the table and the current status choice each time
        // this kind is computed.
        const RecordStatusFilter status(*records().table(), statusChoice_);
        narrow([&](const RowRef& row) { return status.passes(row); });
        description_ = tr(Msg::strrstrFilterStatus);
        break;
    }
    case FilterKind::DueDate: {
        // The DUEDATE column is compared with the chosen date, in the direction that dueDateFrom_
        // gives.
        const int due = records().fieldIndex("DUEDATE");
        narrow([&](const RowRef& row) { return dueDatePasses(row.stored(due), dueDate_, dueDateFrom_); });
        description_ = tr(Msg::strrstrFilterDueDate);
        break;
    }
    case FilterKind::FullText:
        // The search filled the result set.
        description_ = tr(Msg::strrstrFilterFulltext);
        break;
    case FilterKind::LinkedRecords:
        // The command describes it.
        computeLinkedRecords();
        break;
    }
}

void FilterManager::computeAnd() {
    // Branch nodes deleted from the tree since they were listed are dropped here; with none left,
    // the result and the description stay as they were.
    const std::vector<TreeNode*> branches = nodesStillInTree(nodes_, branches_);
    if (branches.empty()) return;
    // The first branch's records are added to whatever result_ holds, then each further branch
    // keeps only the IDs it also holds: branches {1,2,3} and {2,3,4} give {2,3}.
    addBranchRecords(branches.front(), result_);
    description_ = branches.front()->text();
    for (std::size_t i = 1; i < branches.size(); ++i) {
        RecordIdSet inBranch;
        addBranchRecords(branches[i], inBranch);
        description_ += " & " + branches[i]->text();
        std::erase_if(result_, [&](std::int32_t id) { return !inBranch.contains(id); });
    }
}

void FilterManager::computeOr() {
    const std::vector<TreeNode*> branches = nodesStillInTree(nodes_, branches_);
    if (branches.empty()) return;
    description_.clear();
    // Each branch's records go into result_, giving their union; the description joins the branch
    // texts with " | ".
    for (TreeNode* branch : branches) {
        addBranchRecords(branch, result_);
        if (!description_.empty()) description_ += " | ";
        description_ += branch->text();
    }
}

void FilterManager::computeNotInTree() {
    // These are the record IDs hung anywhere in the tree.
    const RecordIdTable hung = treeRecords(nodes_);
    const auto isHung = [&](std::int32_t id) { return hung.contains(id); };
    // Hung IDs leave the old result, then each unhung row of the table is added and noted in the
    // lookup.
    std::erase_if(result_, isHung);
    const TableData& table = *records().table();
    resultChanged(); // until the rows are all noted
    lookup_.startRows(table);
    for (const RowData* row : table.natural().rows())
        if (const auto id = static_cast<std::int32_t>(row->cur[keyColumn_].toInt()); !isHung(id)) {
            result_.insert(id);
            lookup_.noteRow(row);
        }
    rowsNoted_ = true;
    description_ = tr(Msg::strrstrFilterNotLinkedRecords);
}

void FilterManager::computeMarked() {
    for (std::int32_t id : marked_)
        if (id > 0) result_.insert(id);
    description_ = tr(Msg::strrstrFilterMarkedRecords);
}

void FilterManager::computeLinkedRecords() {
    const std::int32_t current = module_.currentRecordId();
    // Without a current record (ID zero or less) the result is left unchanged.
    if (current <= 0) return;
    result_.insert(current);

    TableData& links = *module_.linkTable().table();
    const int recordOfLink = links.schema().require("RECORD_ID");
    const int attachmentOfLink = links.schema().require("ATTACHMENT_ID");
    TableData& attachments = *module_.attachmentTable().table();
    // The attachment table is looked up by a column of the same name as the record table's key
    // field.
    const int attachmentKey = attachments.schema().require(keyField_);
    const int path = attachments.schema().require("FILEPATH");
    const int name = attachments.schema().require("FILENAME");

    // Links are found through an index on their record column and attachments through an index on
    // their key; equalRange gives the positions of the matching rows.
    const RowIndex& byRecord = links.index({IndexPart{recordOfLink}});
    const RowIndex& byKey = attachments.index({IndexPart{attachmentKey}});
    const Value record(current);
    const auto [first, last] = byRecord.equalRange(&record, 1);
    for (std::size_t i = first; i < last; ++i) {
        const Value& attachmentId = byRecord.rows()[i]->cur[attachmentOfLink];
        const auto [at, end] = byKey.equalRange(&attachmentId, 1);
        // A link whose attachment row is missing is skipped.
        if (at == end) continue;
        const Value* attachment = byKey.rows()[at]->cur.get();
        // Only attachments whose path marks an internal link count; the linked record's ID is
        // taken from the file name, and IDs of zero or less are ignored.
        if (!isInternalLink(attachment[path].textOrEmpty())) continue;
        const std::int32_t linked = linkedRecordIdOf(attachment[name].textOrEmpty());
        if (linked > 0) result_.insert(linked);
    }
}

} // namespace kivo
