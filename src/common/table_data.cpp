/*
 * Holds a table's rows in a pool with a free list and keeps natural_ (serial order) and the other
 * RowIndexes in step through rowChanged. A change log lives in the row states and in pending_,
 * which maps logSeq to rows in the order of their first pending change; the orig arrays keep the
 * values before the change until accept or cancel settles the row. savePoint starts recording undo
 * entries that rollbackTo replays backwards, and an unlogged write while recording drops every
 * save point instead. Observers are told after each change, and discarded rows are freed only once
 * no undo is recorded and the outermost notification is over.
 */
#include "table_data.h"

#include "engine_error.h"
#include "text.h"

#include <algorithm>
#include <exception>

namespace kivo {

Value RowRef::value(int column) const {
    // Lookup columns are resolved through the owning table's lookupValue from this row's values;
    // every other column is returned as stored.
    const auto& col = table_->schema()[column];
    if (col.def.kind == FieldKind::Lookup) return table_->lookupValue(column, values_);
    return values_[column];
}

Value RowRef::value(std::string_view name) const {
    return value(table_->schema().require(name));
}

TableData::TableData(std::string name) : name_(std::move(name)) {}

TableData::~TableData() = default;

int TableData::addColumn(Column column) {
    const int index = schema_.add(std::move(column));
    const auto n = static_cast<std::size_t>(schema_.size());
    // The new column's slot starts as a default Value, and the first n-1 values move across
    // unchanged.
    auto widen = [n](std::unique_ptr<Value[]>& values) {
        if (!values) return;
        auto wider = std::make_unique<Value[]>(n);
        for (std::size_t i = 0; i + 1 < n; ++i)
            wider[i] = std::move(values[i]);
        values = std::move(wider);
    };
    for (auto& row : pool_) {
        // Freed slots have serial 0 and hold no values, so they are skipped.
        if (row.serial == 0) continue;
        widen(row.cur);
        widen(row.orig);
    }
    for (auto& u : undo_) {
        widen(u.cur);
        widen(u.orig);
    }
    invalidateSavePoints();
    resetObservers();
    return index;
}

std::unique_ptr<Value[]> TableData::newValues() const {
    return std::make_unique<Value[]>(static_cast<std::size_t>(schema_.size()));
}

std::unique_ptr<Value[]> TableData::copyValues(const Value* values) const {
    auto out = newValues();
    std::copy(values, values + schema_.size(), out.get());
    return out;
}

// A freed slot is reused before the pool grows. The serial always comes fresh from nextSerial_, so
// a reused slot gets a new identity. The caller fills in cur.
RowData* TableData::allocRow() {
    RowData* row;
    if (!free_.empty()) {
        row = free_.back();
        free_.pop_back();
    } else {
        row = &pool_.emplace_back();
    }
    row->serial = nextSerial_++;
    row->logSeq = 0;
    row->state = RowState::Unmodified;
    return row;
}

// Serial 0 is what marks a free slot: pool scans skip it, and accept, cancel and releaseDiscarded
// refuse it.
void TableData::freeRow(RowData* row) {
    row->serial = 0;
    row->logSeq = 0;
    row->state = RowState::Discarded;
    row->cur.reset();
    row->orig.reset();
    free_.push_back(row);
}

void TableData::releaseDiscarded() {
    // While undo is recorded, entries may point at discarded rows that a rollback brings back.
    // While observers are being told, they may still hold the row.
    if (recordingUndo_ || notifyDepth_ > 0) return;
    for (RowData* r : discarded_)
        if (r->state == RowState::Discarded && r->serial != 0) freeRow(r);
    discarded_.clear();
}

void TableData::markPending(RowData* row) {
    // Only the first pending change gets a log sequence number, so later edits keep the row's
    // place in pending_.
    if (row->logSeq == 0) {
        row->logSeq = nextLogSeq_++;
        pending_.emplace(row->logSeq, row);
    }
}

void TableData::unmarkPending(RowData* row) {
    if (row->logSeq != 0) {
        pending_.erase(row->logSeq);
        row->logSeq = 0;
    }
}

// The snapshot holds the state, logSeq and value copies from before the change. No cur copy is
// taken for a discarded row, and rollbackTo then keeps the row's values as they are.
void TableData::recordUndo(RowData* row) {
    if (!recordingUndo_) return;
    UndoEntry e{row, row->state, row->logSeq, nullptr, nullptr};
    if (row->cur && row->state != RowState::Discarded) e.cur = copyValues(row->cur.get());
    if (row->orig) e.orig = copyValues(row->orig.get());
    undo_.push_back(std::move(e));
}

// Bumping generation_ makes every SavePoint handed out so far fail in rollbackTo. Recording stops
// until the next savePoint, and discarded rows can be freed because no undo entry names them any
// more.
void TableData::invalidateSavePoints() {
    ++generation_;
    undo_.clear();
    savePoints_.clear();
    recordingUndo_ = false;
    releaseDiscarded();
}

void TableData::rowChanged(RowData* row, const Value* oldValues, bool wasVisible) {
    const bool visible = row->visible();
    // A row that stays visible keeps its serial, so natural_ is untouched and only the indexes
    // whose key columns changed move it.
    if (wasVisible && visible && oldValues) {
        for (auto& idx : indexes_) {
            if (idx->built() && idx->keysDiffer(oldValues, row->cur.get())) {
                idx->remove(row, oldValues);
                idx->insert(row);
            }
        }
    } else {
        // The row is taken out under its old values, because the indexes sorted it by them.
        if (wasVisible) {
            const Value* old = oldValues ? oldValues : row->cur.get();
            natural_.remove(row, old);
            for (auto& idx : indexes_)
                if (idx->built()) idx->remove(row, old);
        }
        if (visible) {
            natural_.insert(row);
            for (auto& idx : indexes_)
                if (idx->built()) idx->insert(row);
        }
    }
    // Queued for freeing once the outermost notification is over.
    if (row->state == RowState::Discarded) discarded_.push_back(row);
    notifyObservers([&](TableObserver* o) { o->rowChanged(row, oldValues, wasVisible); });
}

// Observers may change the table again while they are told (a listener that deletes a row): rows are
// freed only when the outermost notification is over, every observer is told even when one throws, and
// an observer that went away meanwhile is skipped.
template <typename Tell> void TableData::notifyObservers(Tell tell) {
    ++notifyDepth_;
    std::exception_ptr failure;
    // Iterating over a copy lets an observer add or remove observers while being told; the find
    // check skips those removed meanwhile. Only the first exception is rethrown.
    for (auto* o : std::vector<TableObserver*>(observers_)) {
        if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) continue;
        try {
            tell(o);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (--notifyDepth_ == 0) releaseDiscarded();
    if (failure) std::rethrow_exception(failure);
}

RowData* TableData::insertRow(std::unique_ptr<Value[]> values) {
    RowData* row = allocRow();
    row->cur = std::move(values);
    if (logChanges_) {
        // The undo entry is recorded with state Discarded, so a rollback makes the row disappear
        // again.
        row->state = RowState::Discarded;
        recordUndo(row);
        row->state = RowState::Inserted;
        markPending(row);
    } else if (recordingUndo_) {
        // An unlogged change cannot be undone, so the save points taken before it are dropped.
        invalidateSavePoints();
    }
    rowChanged(row, nullptr, false);
    return row;
}

void TableData::updateRow(RowData* row, std::unique_ptr<Value[]> values) {
    if (!row->visible()) throw EngineError("Record not found or deleted");
    bool dataChanged = false;
    for (int c = 0; c < schema_.size() && !dataChanged; ++c)
        dataChanged = schema_[c].sent() && row->cur[c] != values[c];
    std::unique_ptr<Value[]> old = std::move(row->cur);
    if (!logChanges_ || !dataChanged) {
        if (recordingUndo_ && dataChanged) invalidateSavePoints();
    } else {
        // The old values are put back briefly so that recordUndo copies the values from before the
        // change.
        row->cur = std::move(old);
        recordUndo(row);
        old = std::move(row->cur);
        // An Inserted row stays Inserted, and a Modified row keeps the orig copy from its first
        // change.
        if (row->state == RowState::Unmodified) {
            row->orig = copyValues(old.get());
            row->state = RowState::Modified;
            markPending(row);
        }
    }
    // The original follows every write that is no logged change: client-only and calculated columns
    // always; with logging off, the columns this write changes (earlier logged changes stay pending).
    if (row->orig) {
        for (int c = 0; c < schema_.size(); ++c)
            if (!schema_[c].sent() || (!logChanges_ && old[c] != values[c])) row->orig[c] = values[c];
    }
    row->cur = std::move(values);
    rowChanged(row, old.get(), true);
}

void TableData::deleteRow(RowData* row) {
    if (!row->visible()) throw EngineError("Record not found or deleted");
    // A row inserted since the last accept is simply discarded because it never reached the saved
    // data. A Modified row keeps its orig copy and its place in the log.
    if (logChanges_) {
        recordUndo(row);
        switch (row->state) {
        case RowState::Inserted:
            unmarkPending(row);
            row->state = RowState::Discarded;
            break;
        case RowState::Unmodified:
            row->orig = copyValues(row->cur.get());
            row->state = RowState::Deleted;
            markPending(row);
            break;
        default:
            row->state = RowState::Deleted;
            break;
        }
    } else {
        if (recordingUndo_) invalidateSavePoints();
        unmarkPending(row);
        row->state = RowState::Discarded;
    }
    // The values are unchanged, and they are passed so that the indexes find the row under them.
    rowChanged(row, row->cur.get(), true);
}

// No undo entry or log change is made. The value is mirrored into orig so that delta never reports
// it, and an equal value returns without telling observers.
void TableData::setClientValue(RowData* row, int column, Value value) {
    if (schema_[column].sent())
        throw EngineError("Field '" + schema_[column].def.name + "' is not a client-only field");
    if (row->cur[column] == value) return;
    auto old = copyValues(row->cur.get());
    row->cur[column] = value;
    if (row->orig) row->orig[column] = std::move(value);
    rowChanged(row, old.get(), row->visible());
}

// A row whose key columns equal those of a row already in the table, including one added earlier
// in the same batch, is skipped. With no key columns, every row is added. Returns the number of
// rows added.
std::size_t TableData::appendUnlogged(std::vector<std::unique_ptr<Value[]>> rows,
                                      const std::vector<int>& keyColumns) {
    std::vector<IndexPart> parts;
    for (int c : keyColumns)
        parts.push_back({c});
    RowIndex* keyIndex = parts.empty() ? nullptr : &index(parts);
    std::vector<Value> key(keyColumns.size());
    std::size_t added = 0;
    struct LoggingOff { // logging comes back on also when a notification throws
        bool& flag;
        bool saved;
        ~LoggingOff() { flag = saved; }
    } loggingOff{logChanges_, logChanges_};
    logChanges_ = false;
    if (recordingUndo_) invalidateSavePoints();
    for (auto& values : rows) {
        if (keyIndex) {
            for (std::size_t i = 0; i < keyColumns.size(); ++i)
                key[i] = values[keyColumns[i]];
            auto [lo, hi] = keyIndex->equalRange(key.data(), key.size());
            if (lo != hi) continue;
        }
        RowData* row = allocRow();
        row->cur = std::move(values);
        rowChanged(row, nullptr, false);
        ++added;
    }
    return added;
}

void TableData::replaceAll(std::vector<LoadedRow> rows) {
    ++replacements_;
    // Every live row is freed first, so no earlier RowData pointer stays valid.
    for (auto& r : pool_)
        if (r.serial != 0) freeRow(&r);
    discarded_.clear();
    pending_.clear();
    std::vector<std::pair<std::uint64_t, RowData*>> logOrder;
    for (auto& loaded : rows) {
        RowData* row = allocRow();
        row->state = loaded.state;
        row->cur = std::move(loaded.cur);
        row->orig = std::move(loaded.orig);
        if (row->pending()) logOrder.emplace_back(loaded.logRank, row);
    }
    // The stable sort on logRank rebuilds the log order, and rows with equal rank keep their load
    // order. Each pending row gets a fresh logSeq.
    std::stable_sort(logOrder.begin(), logOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [rank, row] : logOrder)
        markPending(row);
    invalidateSavePoints();
    rebuildIndexes();
    resetObservers();
}

void TableData::clear() {
    replaceAll({});
}

std::vector<RowData*> TableData::rowsForSaving() const {
    // The visible rows in serial order are merged with the pending deleted rows by serial, so a
    // deleted row keeps its place of arrival. Discarded rows are left out.
    std::vector<RowData*> out(natural_.rows());
    std::vector<RowData*> deleted;
    for (const auto& [seq, row] : pending_)
        if (row->state == RowState::Deleted) deleted.push_back(row);
    if (!deleted.empty()) {
        std::sort(deleted.begin(), deleted.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
        std::vector<RowData*> merged;
        merged.reserve(out.size() + deleted.size());
        std::merge(out.begin(), out.end(), deleted.begin(), deleted.end(), std::back_inserter(merged),
                   [](auto* a, auto* b) { return a->serial < b->serial; });
        out.swap(merged);
    }
    return out;
}

std::vector<DeltaRow> TableData::delta() const {
    std::vector<DeltaRow> out;
    out.reserve(pending_.size());
    // Yields one entry per pending row in log order: an insert carries only current values, a
    // delete only original values, and a modify both plus the sent columns that differ.
    for (const auto& [seq, row] : pending_) {
        DeltaRow d{row, UpdateKind::Insert, nullptr, row->cur.get(), {}};
        if (row->state == RowState::Modified) {
            d.kind = UpdateKind::Modify;
            d.original = row->orig.get();
            for (int c = 0; c < schema_.size(); ++c)
                if (schema_[c].sent() && row->orig[c] != row->cur[c]) d.changedColumns.push_back(c);
        } else if (row->state == RowState::Deleted) {
            d.kind = UpdateKind::Delete;
            d.original = row->orig.get();
            d.current = nullptr;
        }
        out.push_back(std::move(d));
    }
    return out;
}

void TableData::accept(const std::vector<RowHandle>& rows) {
    for (RowHandle h : rows) {
        auto* row = const_cast<RowData*>(h);
        // Null handles, freed rows and rows no longer pending are skipped, so a handle listed
        // twice is settled only once.
        if (!row || row->serial == 0 || !row->pending()) continue;
        unmarkPending(row);
        // Visibility does not change (Inserted or Modified become Unmodified, Deleted becomes
        // Discarded), so the indexes need no update.
        if (row->state == RowState::Deleted) {
            row->state = RowState::Discarded;
            discarded_.push_back(row);
        } else {
            row->state = RowState::Unmodified;
            row->orig.reset();
        }
    }
    invalidateSavePoints();
    resetObservers(); // views that mark changed rows redraw
}

void TableData::acceptAll() {
    // The handles are collected first because accept erases entries from pending_.
    std::vector<RowHandle> rows;
    for (const auto& [seq, row] : pending_)
        rows.push_back(row);
    accept(rows);
}

void TableData::cancel(const std::vector<RowHandle>& rows) {
    for (RowHandle h : rows) {
        auto* row = const_cast<RowData*>(h);
        if (!row || row->serial == 0 || !row->pending()) continue;
        const bool wasVisible = row->visible();
        unmarkPending(row);
        // An inserted row gets its values back so that the indexes can find it while removing it.
        // For other rows, the old current values are passed as oldValues.
        auto old = std::move(row->cur);
        if (row->state == RowState::Inserted) {
            row->cur = std::move(old);
            row->state = RowState::Discarded;
            rowChanged(row, row->cur.get(), wasVisible);
            continue;
        }
        // A Deleted row was invisible, so rowChanged only inserts it again under its original
        // values.
        row->cur = std::move(row->orig);
        row->state = RowState::Unmodified;
        rowChanged(row, old.get(), wasVisible);
    }
    invalidateSavePoints();
}

void TableData::cancelAll() {
    std::vector<RowHandle> rows;
    for (const auto& [seq, row] : pending_)
        rows.push_back(row);
    cancel(rows);
}

SavePoint TableData::savePoint() {
    // The position is the length of the undo log at this moment, and the point's own serial tells
    // it apart from points taken at the same position.
    recordingUndo_ = true;
    const SavePoint point{generation_, undo_.size(), nextSavePoint_++};
    savePoints_.emplace_back(point.serial, point.position);
    return point;
}

void TableData::rollbackTo(SavePoint point) {
    const bool live = std::any_of(savePoints_.begin(), savePoints_.end(),
                                  [&](const auto& p) { return p.first == point.serial; });
    if (point.generation != generation_ || point.position > undo_.size() || !live)
        throw EngineError(
            "The save point is no longer valid: the change log was accepted, cancelled, emptied or rolled "
            "back past it since");
    // Save points taken after this one are rolled back over.
    std::erase_if(savePoints_, [&](const auto& p) { return p.second > point.position; });
    // The entries are undone newest first, each restoring state, orig, cur and log place as they
    // were before that change.
    while (undo_.size() > point.position) {
        UndoEntry e = std::move(undo_.back());
        undo_.pop_back();
        RowData* row = e.row;
        const bool wasVisible = row->visible();
        auto old = std::move(row->cur);
        unmarkPending(row);
        row->state = e.state;
        row->orig = std::move(e.orig);
        if (e.cur) {
            row->cur = std::move(e.cur);
        } else {
            row->cur = std::move(old); // an undone insert keeps its values for the views to find it
            // old becomes a copy, so the index removal below searches with the same values the row
            // keeps.
            old = copyValues(row->cur.get());
        }
        // The row regains its old logSeq, so pending_ shows the same order as before the change.
        if (e.logSeq != 0) {
            row->logSeq = e.logSeq;
            pending_.emplace(e.logSeq, row);
        }
        if (row->state == RowState::Discarded) discarded_.push_back(row);
        // rowChanged would free a discarded row: the undo log may still name it further down.
        const bool visible = row->visible();
        // Every built index takes the row out and puts it back, without the key-difference check
        // rowChanged makes.
        if (wasVisible) {
            natural_.remove(row, old.get());
            for (auto& idx : indexes_)
                if (idx->built()) idx->remove(row, old.get());
        }
        if (visible) {
            natural_.insert(row);
            for (auto& idx : indexes_)
                if (idx->built()) idx->insert(row);
        }
        notifyObservers([&](TableObserver* o) { o->rowChanged(row, old.get(), wasVisible); });
    }
}

void TableData::defineIndex(const IndexDef& def) {
    // Index names are compared without regard to case. The index itself is not built until index()
    // or checkUnique asks for it.
    if (def.name.empty()) throw EngineError("An index needs a name");
    if (findIndexDef(def.name)) throw EngineError("Duplicate index name '" + def.name + "'");
    partsOf(def); // checks the field names
    indexDefs_.push_back(def);
}

const IndexDef* TableData::findIndexDef(std::string_view name) const {
    for (const auto& d : indexDefs_)
        if (text::equalsNoCase(d.name, name)) return &d;
    return nullptr;
}

std::vector<IndexPart> TableData::partsOf(const IndexDef& def) const {
    std::vector<IndexPart> parts;
    // A field is descending when the whole index is descending or when it is named in descFields,
    // matched without regard to case. For example, fields "A;B" with descFields "b" give A
    // ascending and B descending. noCase is decided the same way.
    const auto desc = splitFieldList(def.descFields);
    const auto noCase = splitFieldList(def.caseInsFields);
    auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& n) { return text::equalsNoCase(n, name); });
    };
    for (const auto& name : splitFieldList(def.fields)) {
        const int col = schema_.require(name);
        if (!schema_[col].stored())
            throw EngineError("Field '" + name + "' is not stored and cannot be indexed");
        parts.push_back(
            {col, def.descending || listed(desc, name), def.caseInsensitive || listed(noCase, name)});
    }
    if (parts.empty()) throw EngineError("Index '" + def.name + "' has no fields");
    return parts;
}

RowIndex& TableData::index(const std::vector<IndexPart>& parts, bool unique) {
    // Empty parts mean natural order, that is, serial order.
    if (parts.empty()) return natural_;
    for (auto& idx : indexes_) {
        // A unique index also serves a non-unique request, but not the other way round. A stale
        // index is rebuilt from natural_ when it is reused.
        if (idx->parts() == parts && (idx->unique() || !unique)) {
            if (!idx->built()) idx->build(natural_.rows());
            return *idx;
        }
    }
    auto idx = std::make_unique<RowIndex>(parts, unique);
    idx->build(natural_.rows());
    indexes_.push_back(std::move(idx));
    return *indexes_.back();
}

// Passing the row being updated as self lets an update keep its own key. Keys are compared as the
// index compares them, so a noCase part also clashes on a case-only difference.
void TableData::checkUnique(const Value* values, RowHandle self) {
    for (const auto& def : indexDefs_) {
        if (!def.unique) continue;
        auto& idx = index(partsOf(def), true);
        std::vector<Value> key;
        for (const auto& p : idx.parts())
            key.push_back(values[p.column]);
        auto [lo, hi] = idx.equalRange(key.data(), key.size());
        for (auto i = lo; i < hi; ++i) {
            if (idx.rows()[i] != self) {
                std::string k;
                for (const auto& v : key)
                    k += (k.empty() ? "" : ";") + v.toString();
                throw EngineError("Key violation: index '" + def.name + "' already holds " + k);
            }
        }
    }
}

void TableData::rebuildIndexes() {
    std::vector<RowData*> visible;
    for (auto& r : pool_)
        if (r.serial != 0 && r.visible()) visible.push_back(&r);
    // The pool is scanned in slot order, and build then sorts the rows by serial.
    natural_.build(visible);
    // Only the orders that cursors show are sorted now; the others when they are next asked for.
    for (auto& idx : indexes_) {
        const bool shown = std::any_of(observers_.begin(), observers_.end(),
                                       [&](const TableObserver* o) { return o->activeOrder() == idx.get(); });
        if (shown) {
            idx->build(natural_.rows());
        } else {
            idx->markStale();
        }
    }
}

void TableData::resetObservers() {
    for (auto* o : std::vector<TableObserver*>(observers_))
        o->tableReset();
}

Value TableData::lookupValue(int column, const Value* values) const {
    const auto& col = schema_[column];
    // Null is returned when the column has no lookup table or key column, or when the key is null.
    if (!col.lookupTable || col.keyColumn < 0) return {};
    const Value& key = values[col.keyColumn];
    if (key.isNull()) return {};
    auto& table = *col.lookupTable;
    auto& idx = table.index({IndexPart{col.lookupKeyColumn}});
    auto [lo, hi] = idx.equalRange(&key, 1);
    // If several rows match, the one with the lowest serial is used, since equal keys are ordered
    // by serial.
    if (lo == hi) return {};
    return idx.rows()[lo]->cur[col.lookupResultColumn];
}

// Adding the same observer twice registers it twice, and removeObserver erases every copy.
void TableData::addObserver(TableObserver* o) {
    observers_.push_back(o);
}

void TableData::removeObserver(TableObserver* o) {
    std::erase(observers_, o);
}

} // namespace kivo
