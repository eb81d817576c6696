#pragma once

#include "field.h"
#include "row.h"
#include "row_index.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// The kind of a pending change, numbered as the server protocol counts them.
enum class UpdateKind : std::uint8_t { Modify = 0, Insert = 1, Delete = 2 };

// One pending change: what the change log would send.
struct DeltaRow {
    RowHandle row;
    UpdateKind kind;
    const Value* original;           // null for an insert
    const Value* current;            // null for a delete
    std::vector<int> changedColumns; // data columns whose value differs from the original (modify only)
};

// A position in the change log to roll back to; invalid once the log was accepted, cancelled or emptied.
struct SavePoint {
    std::uint64_t generation = 0;
    std::size_t position = 0;
    std::uint64_t serial = 0; // which save point; one rolled back over is gone for good
};

// Receives every change of a table's rows; the cursors over a table are its observers.
class TableObserver {
public:
    virtual ~TableObserver() = default;
    // A row was inserted, changed, deleted or restored. oldValues are the values it had before (null for a
    // new row); wasVisible tells whether it was visible before.
    virtual void rowChanged(RowData* row, const Value* oldValues, bool wasVisible) = 0;
    // Many rows changed at once (load, accept, cancel, rollback, empty, schema change).
    virtual void tableReset() = 0;
    // The index the observer shows its rows in; kept built when all rows are replaced.
    virtual const RowIndex* activeOrder() const { return nullptr; }
};

// The rows, change log and indexes of one table, shared by every cursor over it.
class TableData {
public:
    explicit TableData(std::string name);
    ~TableData();
    TableData(const TableData&) = delete;
    TableData& operator=(const TableData&) = delete;

    const std::string& name() const { return name_; }
    const Schema& schema() const { return schema_; }
    Schema& schemaForBinding() { return schema_; }
    int columnCount() const { return schema_.size(); }
    // Adds a column; existing rows get null in it.
    int addColumn(Column column);

    // ---- rows
    std::size_t visibleCount() const { return natural_.rows().size(); }
    const RowIndex& natural() const { return natural_; }
    // Visible rows and pending deletes, in arrival order.
    std::vector<RowData*> rowsForSaving() const;
    std::unique_ptr<Value[]> newValues() const;
    std::unique_ptr<Value[]> copyValues(const Value* values) const;
    static bool isValid(RowHandle row, std::uint64_t serial) {
        return row && row->serial == serial && serial != 0;
    }

    RowData* insertRow(std::unique_ptr<Value[]> values);
    void updateRow(RowData* row, std::unique_ptr<Value[]> values);
    void deleteRow(RowData* row);
    // Writes a client-only or calculated value: never logged, never a change.
    void setClientValue(RowData* row, int column, Value value);
    // Adds rows as they come (no log), skipping rows whose key is already present; returns rows added.
    std::size_t appendUnlogged(std::vector<std::unique_ptr<Value[]>> rows,
                               const std::vector<int>& keyColumns);
    // Replaces all rows; used by the packet reader. Rows with a pending state join the change log.
    struct LoadedRow {
        RowState state;
        std::unique_ptr<Value[]> cur;
        std::unique_ptr<Value[]> orig;
        std::uint64_t logRank = 0; // pending rows: position in the change log, from 1
    };
    void replaceAll(std::vector<LoadedRow> rows);
    void clear();
    // Counts replaceAll() and clear(): equal counts mean the rows are the same load, edited at most.
    std::uint64_t replacements() const { return replacements_; }

    // ---- change log
    bool logChanges() const { return logChanges_; }
    void setLogChanges(bool on) { logChanges_ = on; }
    std::size_t pendingCount() const { return pending_.size(); }
    std::vector<DeltaRow> delta() const;
    void acceptAll();
    void cancelAll();
    void accept(const std::vector<RowHandle>& rows);
    void cancel(const std::vector<RowHandle>& rows);
    SavePoint savePoint();
    void rollbackTo(SavePoint point);

    // ---- indexes
    void defineIndex(const IndexDef& def);
    const std::vector<IndexDef>& indexDefs() const { return indexDefs_; }
    const IndexDef* findIndexDef(std::string_view name) const;
    std::vector<IndexPart> partsOf(const IndexDef& def) const;
    // The maintained index for these parts, built on first use.
    RowIndex& index(const std::vector<IndexPart>& parts, bool unique = false);
    RowIndex& naturalIndex() { return natural_; }
    // Throws when a unique index already holds these key values in another row.
    void checkUnique(const Value* values, RowHandle self);

    // ---- lookups and observers
    Value lookupValue(int column, const Value* values) const;
    void addObserver(TableObserver* o);
    void removeObserver(TableObserver* o);

private:
    struct UndoEntry {
        RowData* row;
        RowState state;
        std::uint64_t logSeq;
        std::unique_ptr<Value[]> cur;
        std::unique_ptr<Value[]> orig;
    };

    RowData* allocRow();
    void freeRow(RowData* row);
    void recordUndo(RowData* row);
    void invalidateSavePoints();
    void markPending(RowData* row);
    void unmarkPending(RowData* row);
    void rowChanged(RowData* row, const Value* oldValues, bool wasVisible);
    void rebuildIndexes();
    void resetObservers();
    template <typename Tell> void notifyObservers(Tell tell);
    void releaseDiscarded();

    std::string name_;
    Schema schema_;
    std::deque<RowData> pool_;
    std::vector<RowData*> free_;
    std::vector<RowData*> discarded_;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t nextLogSeq_ = 1;
    bool logChanges_ = true;
    std::map<std::uint64_t, RowData*> pending_; // by order of first change
    std::vector<UndoEntry> undo_;
    std::vector<std::pair<std::uint64_t, std::size_t>> savePoints_; // live save points: serial, position
    std::uint64_t nextSavePoint_ = 1;
    bool recordingUndo_ = false;
    int notifyDepth_ = 0;
    std::uint64_t generation_ = 1;
    std::uint64_t replacements_ = 0;
    RowIndex natural_{{}, false};
    std::vector<IndexDef> indexDefs_;
    std::vector<std::unique_ptr<RowIndex>> indexes_;
    std::vector<TableObserver*> observers_;
};

} // namespace kivo
