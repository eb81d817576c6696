#pragma once

#include "engine_error.h"
#include "expression.h"
#include "field.h"
#include "row.h"
#include "table_data.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

enum class DatasetState : std::uint8_t { Inactive, Browse, Edit, Insert };

// What to do with a change the server refused.
enum class ReconcileAction : std::uint8_t {
    Skip = 0,    // keep the change in the log and go on
    Abort = 1,   // keep it and stop reconciling this table
    Merge = 2,   // keep the change; the server's values become the row's original values
    Correct = 3, // keep the change with corrected values (ReconcileError::corrections)
    Cancel = 4,  // drop the change from the log
    Refresh = 5, // drop the change and take the server's values
};

// One change the server refused, as the reconcile event sees it.
struct ReconcileError {
    RowHandle row = nullptr;
    UpdateKind kind = UpdateKind::Modify;
    int code = 0;
    std::string message;
    std::vector<Value> serverValues;                // the row as the server has it, when known (by column)
    std::vector<std::pair<int, Value>> corrections; // set by the handler for Correct: column and new value
};

class Dataset;

// A handle to one field of a dataset's current row (or edit buffer).
class Field {
public:
    Field(Dataset& ds, int column) : ds_(&ds), column_(column) {}

    int index() const { return column_; }
    const FieldDef& def() const;
    const std::string& name() const { return def().name; }
    FieldType type() const { return def().type; }
    int size() const { return def().size; }
    bool required() const { return def().required; }
    FieldKind kind() const { return def().kind; }
    std::string displayLabel(std::string_view language = {}) const;

    Value value() const;
    bool isNull() const { return value().isNull(); }
    std::int64_t asInt() const { return value().toInt(); }
    double asFloat() const { return value().toFloat(); }
    bool asBool() const { return value().toBool(); }
    std::string asString() const;
    std::string displayText() const;

    void set(Value v);
    void clear() { set(Value()); }
    Field& operator=(Value v) {
        set(std::move(v));
        return *this;
    }

private:
    Dataset* ds_;
    int column_;
};

struct Bookmark {
    RowHandle row = nullptr;
    std::uint64_t serial = 0;
    bool empty() const { return row == nullptr; }
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false; // a text value matches fields that begin with it
};

// Writes the calculated fields of one row from the calculate event.
class CalcRow {
public:
    CalcRow(Dataset& ds, Value* values) : ds_(ds), values_(values) {}
    Value get(std::string_view name) const;
    void set(std::string_view name, Value v);

private:
    Dataset& ds_;
    Value* values_;
};

// A cursor over a table: order, filter, master link, position, edit buffer and events. Clones share the
// table (rows and change log) and keep their own order, filter and position.
class Dataset : private TableObserver {
public:
    explicit Dataset(std::string name = {});
    ~Dataset() override;
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    // ---- definition
    const std::string& name() const { return name_; }
    int addField(FieldDef def); // also on a filled table: existing rows get null
    void addIndex(IndexDef def);
    void bindLookup(std::string_view field, const Dataset& lookupTable);
    void setDisplayText(std::string_view field, DisplayTextFn fn);
    const Schema& schema() const { return table_->schema(); }
    int fieldIndex(std::string_view name) const { return schema().require(name); }
    int findField(std::string_view name) const { return schema().find(name); }
    int fieldCount() const { return schema().size(); }
    Field field(std::string_view name) { return Field(*this, fieldIndex(name)); }
    Field field(int column) { return Field(*this, column); }
    Field operator[](std::string_view name) { return field(name); }
    std::string displayLabel(int column, std::string_view language = {}) const;
    void setLanguage(std::string language) { language_ = std::move(language); }
    const std::string& language() const { return language_; }
    const std::shared_ptr<TableData>& table() const { return table_; }

    // ---- state
    void open();
    void close(); // drops rows and change log, keeps the definition
    bool active() const { return state_ != DatasetState::Inactive; }
    DatasetState state() const { return state_; }
    bool editing() const { return state_ == DatasetState::Edit || state_ == DatasetState::Insert; }

    // ---- navigation
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool isEmpty() const { return viewSize() == 0; }
    int recNo() const; // 1-based position in the view; 0 when there is no current row
    void setRecNo(int recNo);
    int recordCount() const { return static_cast<int>(viewSize()); }          // with filter and master range
    int rowCount() const { return static_cast<int>(table_->visibleCount()); } // filter and range off
    RowHandle currentRow() const;
    RowRef current() const;        // the current row, or the edit buffer while editing
    RowRef rowAt(int index) const; // 0-based, in view order; for grids
    UpdateKind updateStatusOf(RowHandle row) const;
    RowState rowState() const;

    // ---- values of the current row
    Value value(int column) const;
    Value value(std::string_view name) const { return value(fieldIndex(name)); }
    void setValue(int column, Value v);
    void setValue(std::string_view name, Value v) { setValue(fieldIndex(name), std::move(v)); }
    // Writes a client-only or calculated field of the current row without edit state and without a change.
    void setClientValue(std::string_view name, Value v);
    std::string displayText(int column) const;
    std::string displayText(int column, const RowRef& row) const;

    // ---- editing
    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    void checkBrowseMode(); // posts a pending edit

    // ---- search
    bool locate(std::string_view fields, const std::vector<Value>& values, LocateOptions options = {});
    Value lookup(std::string_view keyFields, const std::vector<Value>& keyValues,
                 std::string_view resultField) const;
    bool findKey(const std::vector<Value>& key);
    void findNearest(const std::vector<Value>& key);

    // ---- bookmarks
    Bookmark bookmark() const;
    bool bookmarkValid(const Bookmark& b) const;
    void gotoBookmark(const Bookmark& b);

    // ---- order; an index name and a field list exclude each other
    void setIndexName(std::string_view name);
    void setIndexFieldNames(std::string_view fields);
    const std::string& indexName() const { return indexName_; }
    const std::string& indexFieldNames() const { return indexFieldNames_; }
    std::vector<std::string> indexNames() const;
    bool hasIndex(std::string_view name) const { return table_->findIndexDef(name) != nullptr; }
    // The "Asc_FIELD" / "Desc_FIELD" index a grid sorts by; made when missing. Returns its name.
    std::string sortIndexFor(std::string_view field, bool descending);

    // ---- filter: expression and callback, combined by AND, active while filtered
    void setFilter(std::string_view text);
    void setFilter(const Predicate& predicate);
    const std::string& filterText() const { return filterText_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }
    void setCaseInsensitiveFilter(bool on);
    void setFilterRecord(std::function<bool(const RowRef&)> fn);
    void refilter();

    // ---- master-detail: this dataset shows the rows whose detail fields equal the master's current
    // values of masterFields. detailFields defaults to the leading fields of the active order.
    void setMaster(Dataset* master, std::string_view masterFields, std::string_view detailFields = {});
    void clearMaster();
    Dataset* master() const { return master_; }

    // ---- change log (shared with clones)
    int changeCount() const { return static_cast<int>(table_->pendingCount()); }
    bool logChanges() const { return table_->logChanges(); }
    void setLogChanges(bool on) { table_->setLogChanges(on); }
    std::vector<DeltaRow> delta() const { return table_->delta(); }
    void mergeChangeLog();
    void cancelUpdates();
    void revertRecord();
    void acceptChanges(const std::vector<RowHandle>& rows);
    void cancelChanges(const std::vector<RowHandle>& rows);
    SavePoint savePoint();
    void rollback(SavePoint point);
    void emptyDataset();

    // ---- copying
    enum class CopyBy { Name, Position };
    // Copies the rows of source's view into this table (logged when logging is on); returns rows copied.
    int copyRowsFrom(const Dataset& source, CopyBy by = CopyBy::Name);
    // Adds rows without logging, skipping those whose keyFields already exist.
    std::size_t appendUnlogged(std::vector<std::unique_ptr<Value[]>> rows, std::string_view keyFields);

    // ---- clones
    std::unique_ptr<Dataset> cloneCursor(std::string name = {}) const;

    // ---- view notifications (nestable)
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disableCount_ > 0; }
    using DataChangeFn = std::function<void(Dataset&, int column)>; // column -1: the whole row or view
    int addDataChangeListener(DataChangeFn fn);
    void removeDataChangeListener(int id);
    // Told after afterScroll when another row became current; for views, which come and go in any order
    // (afterScroll itself belongs to the dataset's owner).
    using ScrollFn = std::function<void(Dataset&)>;
    int addScrollListener(ScrollFn fn);
    void removeScrollListener(int id);

    // ---- events; an exception thrown by a before-event aborts the operation
    std::function<void(Dataset&)> beforeInsert, afterInsert, beforeEdit, beforePost, afterPost, beforeCancel,
        afterCancel, beforeDelete, afterDelete, afterScroll;
    std::function<void(Dataset&, int column)> onFieldChange;
    std::function<void(CalcRow&)> onCalcFields;
    bool autoCalcFields = true;
    // Asked for each refused change by reconcile(); without a handler the change is skipped.
    std::function<ReconcileAction(Dataset&, ReconcileError&)> onReconcileError;

    // ---- refused changes
    struct ReconcileResult {
        int kept = 0;    // changes still pending (skipped, aborted, merged, corrected)
        int dropped = 0; // changes cancelled or refreshed
        bool aborted = false;
    };
    // Runs the reconcile event for each refused change and carries out the action it answers.
    ReconcileResult reconcile(std::vector<ReconcileError> errors);

private:
    enum class ViewMode : std::uint8_t { Whole, Range, Owned };

    explicit Dataset(std::string name, std::shared_ptr<TableData> table);
    void rowChanged(RowData* row, const Value* oldValues, bool wasVisible) override;
    void tableReset() override;
    const RowIndex* activeOrder() const override { return order_; }

    RowIndex& order() const { return *order_; }
    std::size_t viewSize() const;
    RowData* viewAt(std::size_t i) const;
    void ensureRange() const;
    bool passes(const RowData* row) const;
    bool inRange(const Value* values) const;
    std::size_t positionOf(const RowData* row, const Value* values) const; // lower bound in the view
    void rebuildView();
    void resolveCurrent() const;
    void setCurrentAt(std::size_t pos);
    void afterMove();
    void notifyDataChange(int column);
    void syncDetails();
    void masterChanged();
    void applyOrder(RowIndex* index);
    void recalc(Value* values);
    void validate(const Value* values, const Value* before) const;
    void checkActive() const;
    void compileFilter();

    std::string name_;
    std::shared_ptr<TableData> table_;
    DatasetState state_ = DatasetState::Inactive;
    std::string language_;

    RowIndex* order_;
    std::string indexName_, indexFieldNames_;

    Predicate filterPredicate_;
    std::string filterText_;
    std::shared_ptr<Expression> filterExpr_;
    bool filtered_ = false;
    bool filterNoCase_ = false;
    std::function<bool(const RowRef&)> filterRecord_;

    Dataset* master_ = nullptr;
    std::vector<int> masterColumns_, detailColumns_;
    std::vector<Value> masterKey_;
    bool masterHasRow_ = false;
    std::vector<Dataset*> details_;

    ViewMode mode_ = ViewMode::Whole;
    mutable std::size_t rangeLo_ = 0, rangeHi_ = 0;
    mutable std::uint64_t rangeVersion_ = ~0ULL;
    std::vector<RowData*> owned_;

    mutable RowData* cur_ = nullptr;
    mutable std::uint64_t curSerial_ = 0;
    mutable std::size_t pos_ = 0;
    bool bof_ = true, eof_ = true;

    std::unique_ptr<Value[]> buffer_; // edit or insert buffer
    int bufferColumns_ = 0;
    RowData* editRow_ = nullptr; // the row being edited (Edit state)
    std::uint64_t editSerial_ = 0;

    bool selfChanging_ = false; // this cursor is the one changing the table
    int disableCount_ = 0;
    bool pendingNotify_ = false;
    bool pendingDetailSync_ = false;
    std::vector<std::pair<int, DataChangeFn>> dataChangeListeners_;
    std::vector<std::pair<int, ScrollFn>> scrollListeners_;
    int nextListenerId_ = 1;
};

// Keeps an event handler detached for a scope (e.g. to delete rows without the usual question).
template <typename Handler> class ScopedDetach {
public:
    explicit ScopedDetach(Handler& slot) : slot_(slot), saved_(std::move(slot)) { slot_ = nullptr; }
    ~ScopedDetach() { slot_ = std::move(saved_); }
    ScopedDetach(const ScopedDetach&) = delete;
    ScopedDetach& operator=(const ScopedDetach&) = delete;

private:
    Handler& slot_;
    Handler saved_;
};

// Keeps a dataset's view notifications suspended for a scope.
class ControlsDisabled {
public:
    explicit ControlsDisabled(Dataset& ds) : ds_(ds) { ds_.disableControls(); }
    ~ControlsDisabled() { ds_.enableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    Dataset& ds_;
};

} // namespace kivo
