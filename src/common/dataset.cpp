/*
 * Keeps a cursor over a shared TableData: a position (row, serial and index) into a view of the
 * table's rows, an edit buffer, a filter and an optional master link. The view takes one of three
 * forms: the whole active index, the slice of that index matching the master key, or an owned
 * sorted list of the rows that pass the filter. The table calls rowChanged and tableReset on every
 * cursor registered as its observer, and each cursor then settles its own position. Edits go into
 * a private buffer made by insert or edit and are written to the table only by post, which
 * navigation calls implicitly. Moves and data changes reach listeners and detail datasets through
 * afterMove, notifyDataChange and syncDetails, which disableControls can hold back until
 * enableControls.
 */
#include "dataset.h"

#include "common/scope_exit.h"
#include "text.h"

#include <algorithm>

namespace kivo {

// ------------------------------------------------------------------ Field

const FieldDef& Field::def() const {
    return ds_->schema()[column_].def;
}
std::string Field::displayLabel(std::string_view language) const {
    return ds_->displayLabel(column_, language);
}
Value Field::value() const {
    return ds_->value(column_);
}
std::string Field::asString() const {
    return formatValue(value(), def().type);
}
std::string Field::displayText() const {
    return ds_->displayText(column_);
}
// Goes through Dataset::setValue, so the dataset's edit-mode, lookup and length rules apply to the
// current row or edit buffer.
void Field::set(Value v) {
    ds_->setValue(column_, std::move(v));
}

Value CalcRow::get(std::string_view name) const {
    // Reads from the array the calculation was started on (the edit buffer or a row's current
    // values), not from the dataset's current row.
    return RowRef(ds_.table().get(), values_).value(ds_.fieldIndex(name));
}

void CalcRow::set(std::string_view name, Value v) {
    const int col = ds_.fieldIndex(name);
    const auto& def = ds_.schema()[col].def;
    // Only calculated fields may be written from a calc handler, so the handler cannot change
    // stored data.
    if (def.kind != FieldKind::Calculated)
        throw EngineError("Field '" + def.name + "' is not a calculated field");
    // The value is coerced to the field's type before it lands in the array, so a handler may pass
    // any convertible value.
    values_[col] = coerceToField(v, def);
}

// ------------------------------------------------------------------ construction

Dataset::Dataset(std::string name) : Dataset(name, std::make_shared<TableData>(name)) {}

Dataset::Dataset(std::string name, std::shared_ptr<TableData> table)
    : name_(std::move(name)), table_(std::move(table)), state_(DatasetState::Browse),
      order_(&table_->naturalIndex()) {
    // Registration makes the table call rowChanged and tableReset on this cursor, and the
    // destructor removes it again.
    table_->addObserver(this);
}

Dataset::~Dataset() {
    // Unlinks from the master first, so the master's syncDetails never reaches this object after
    // it is destroyed.
    if (master_) std::erase(master_->details_, this);
    // A detail outliving its master shows all its rows again.
    for (Dataset* d : std::vector<Dataset*>(details_))
        d->clearMaster();
    table_->removeObserver(this);
}

int Dataset::addField(FieldDef def) {
    // The edit buffer is as wide as the column count it was made with, so adding a column in the
    // middle of an edit is refused.
    if (editing()) throw EngineError("Cannot change the fields of '" + name_ + "' while a row is edited");
    Column column;
    column.def = std::move(def);
    // Everything that can fail is checked against the schema as it will be, before the table changes.
    Schema future = schema();
    // The new column's index is known only after it is added to the copy; the constraint needs
    // that index as its own column.
    const int col = future.add(column);
    if (!column.def.constraint.empty()) {
        ExpressionOptions options;
        options.selfColumn = col;
        column.constraint = Expression::compile(column.def.constraint, future, options);
    }
    // Lookup fields need their key field to exist already; require throws before the table is
    // touched.
    if (column.def.kind == FieldKind::Lookup) column.keyColumn = future.require(column.def.keyField);
    return table_->addColumn(std::move(column));
}

void Dataset::addIndex(IndexDef def) {
    // Only a new unique index is checked; a name that is already defined is passed on unchanged.
    if (def.unique && !table_->findIndexDef(def.name)) {
        RowIndex check(table_->partsOf(def), true);
        // The temporary index sorts every row of the table, so equal keys end up next to each
        // other and one pass over neighbours finds any duplicate.
        check.build(table_->natural().rows());
        const auto& rows = check.rows();
        std::vector<Value> key;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            key.clear();
            for (const auto& p : check.parts())
                key.push_back(rows[i]->cur[p.column]);
            // Example: keys sorted as 1, 2, 2 make the third row compare equal to the second, and
            // the error names "2"; parts of a compound key are joined with ";".
            if (check.compareKey(rows[i - 1]->cur.get(), key.data(), key.size()) == 0) {
                std::string text;
                for (const auto& v : key)
                    text += (text.empty() ? "" : ";") + v.toString();
                throw EngineError("Key violation: the rows of '" + name_ + "' already hold " + text +
                                  " more than once, so index '" + def.name + "' cannot be unique");
            }
        }
    }
    table_->defineIndex(def);
    // Builds the unique index right away, so later inserts are checked against it.
    if (def.unique) table_->index(table_->partsOf(def), true);
}

void Dataset::bindLookup(std::string_view field, const Dataset& lookupTable) {
    // The binding is written into the table's schema, not a copy, so it holds for every cursor
    // that reads that schema.
    auto& c = table_->schemaForBinding()[fieldIndex(field)];
    if (c.def.kind != FieldKind::Lookup)
        throw EngineError("Field '" + c.def.name + "' is not a lookup field");
    c.lookupKeyColumn = lookupTable.fieldIndex(c.def.lookupKeyField);
    c.lookupResultColumn = lookupTable.fieldIndex(c.def.lookupResultField);
    // Keeps the lookup dataset's table, not the dataset itself, so the lookup does not depend on
    // that cursor's position or filter.
    c.lookupTable = lookupTable.table();
}

void Dataset::setDisplayText(std::string_view field, DisplayTextFn fn) {
    table_->schemaForBinding()[fieldIndex(field)].displayText = std::move(fn);
}

std::string Dataset::displayLabel(int column, std::string_view language) const {
    const auto& def = schema()[column].def;
    // An empty language falls back to the dataset's own language; a label missing for that
    // language falls back to the field name.
    const std::string lang(language.empty() ? std::string_view(language_) : language);
    auto it = def.labels.find(lang);
    return it == def.labels.end() ? def.name : it->second;
}

// ------------------------------------------------------------------ state

void Dataset::checkActive() const {
    if (state_ == DatasetState::Inactive) throw EngineError("Dataset '" + name_ + "' is not open");
}

void Dataset::open() {
    // An open dataset keeps its state, and first() then posts any pending edit before moving to
    // the first row.
    if (state_ == DatasetState::Inactive) state_ = DatasetState::Browse;
    rebuildView();
    first();
}

void Dataset::close() {
    // The table is cleared, not only this cursor's view, so other cursors over the same table lose
    // their rows too.
    cancel();
    table_->clear();
    state_ = DatasetState::Inactive;
}

// ------------------------------------------------------------------ view

std::size_t Dataset::viewSize() const {
    switch (mode_) {
    case ViewMode::Whole:
        return order_->rows().size();
    case ViewMode::Range:
        // The range is computed lazily and cached until the active index's version changes.
        ensureRange();
        // The result is the count of rows in the slice, e.g. rangeLo_ 10 and rangeHi_ 15 give 5.
        return rangeHi_ - rangeLo_;
    case ViewMode::Owned:
        return owned_.size();
    }
    return 0;
}

RowData* Dataset::viewAt(std::size_t i) const {
    switch (mode_) {
    case ViewMode::Whole:
        return order_->rows()[i];
    case ViewMode::Range:
        ensureRange();
        return order_->rows()[rangeLo_ + i];
    case ViewMode::Owned:
        return owned_[i];
    }
    return nullptr;
}

void Dataset::ensureRange() const {
    // The version check makes repeated calls cheap; any change to the index forces a new
    // equal-range search.
    if (rangeVersion_ == order_->version()) return;
    if (masterHasRow_) {
        auto [lo, hi] = order_->equalRange(masterKey_.data(), masterKey_.size());
        rangeLo_ = lo;
        rangeHi_ = hi;
    } else {
        // A detail whose master has no current row shows no rows at all.
        rangeLo_ = rangeHi_ = 0;
    }
    rangeVersion_ = order_->version();
}

bool Dataset::inRange(const Value* values) const {
    // Without a master every row is in range; with a master but no master row, none is.
    if (!master_) return true;
    if (!masterHasRow_) return false;
    // Compares each detail column with the matching master key value in link order.
    for (std::size_t i = 0; i < detailColumns_.size(); ++i)
        if (compareValues(values[detailColumns_[i]], masterKey_[i]) != 0) return false;
    return true;
}

bool Dataset::passes(const RowData* row) const {
    // The master range is tested before the filter, and the filter only while filtered_ is on;
    // both the expression and the callback must accept the row.
    if (!inRange(row->cur.get())) return false;
    if (!filtered_) return true;
    const RowRef ref(table_.get(), row->cur.get(), row);
    if (filterExpr_ && !filterExpr_->test(ref)) return false;
    return !filterRecord_ || filterRecord_(ref);
}

// Gives the place where a row with the given values would sort, using the serial as tiebreak so
// rows with equal keys stay distinct. The values are passed separately, so a row can be found
// under its old values after its current ones changed.
std::size_t Dataset::positionOf(const RowData* row, const Value* values) const {
    switch (mode_) {
    case ViewMode::Whole:
        return order_->lowerBound(values, row->serial);
    case ViewMode::Range: {
        ensureRange();
        const auto p = order_->lowerBound(values, row->serial);
        // Example: a range of 10 to 15 and an index position of 12 give 2; a position of 20 is
        // clamped to 15 and gives 5, which equals the view size and so matches no row.
        return std::clamp(p, rangeLo_, rangeHi_) - rangeLo_;
    }
    case ViewMode::Owned: {
        auto it =
            std::lower_bound(owned_.begin(), owned_.end(), row, [&](const RowData* r, const RowData* target) {
                return order_->compare(r->cur.get(), r->serial, values, target->serial) < 0;
            });
        return static_cast<std::size_t>(it - owned_.begin());
    }
    }
    return 0;
}

// Const but updates the mutable position members: it brings cur_ and pos_ in line with the view
// after rows moved, vanished or were filtered out.
void Dataset::resolveCurrent() const {
    const std::size_t size = viewSize();
    const bool valid = TableData::isValid(cur_, curSerial_);
    // Fast path: the remembered row is still valid and still at the remembered position.
    if (valid && pos_ < size && viewAt(pos_) == cur_) return;
    if (valid && cur_->visible()) {
        const auto p = positionOf(cur_, cur_->cur.get());
        if (p < size && viewAt(p) == cur_) {
            pos_ = p;
            return;
        }
        // The row is no longer in the view, but its would-be position is kept, so the cursor lands
        // on the neighbour that now holds that place.
        pos_ = p;
    }
    if (size == 0) {
        pos_ = 0;
        cur_ = nullptr;
        curSerial_ = 0;
        return;
    }
    // Clamps to the last row, e.g. a size of 5 and a position of 5 give row 4.
    pos_ = std::min(pos_, size - 1);
    cur_ = viewAt(pos_);
    curSerial_ = cur_->serial;
}

void Dataset::setCurrentAt(std::size_t pos) {
    const std::size_t size = viewSize();
    if (size == 0) {
        cur_ = nullptr;
        curSerial_ = 0;
        pos_ = 0;
        return;
    }
    // A position past the end selects the last row; an empty view clears the current row.
    pos_ = std::min(pos, size - 1);
    cur_ = viewAt(pos_);
    curSerial_ = cur_->serial;
}

// Observer callback from the table. oldValues holds the row's values before the change, when the
// table passes them, and wasVisible tells whether the row was shown before.
void Dataset::rowChanged(RowData* row, const Value* oldValues, bool wasVisible) {
    if (mode_ == ViewMode::Owned) {
        if (wasVisible) {
            // The owned list is sorted by the old values, so the row is looked up under them; the
            // linear erase covers a row that cannot be found at that place.
            const Value* old = oldValues ? oldValues : row->cur.get();
            const auto p = positionOf(row, old);
            if (p < owned_.size() && owned_[p] == row) {
                owned_.erase(owned_.begin() + static_cast<std::ptrdiff_t>(p));
            } else {
                std::erase(owned_, row);
            }
        }
        // The row goes back in at its new sorted place only if it is still visible and passes the
        // master range and the filter.
        if (row->visible() && passes(row)) {
            const auto p = positionOf(row, row->cur.get());
            owned_.insert(owned_.begin() + static_cast<std::ptrdiff_t>(p), row);
        }
    }
    if (row == cur_) {
        // The current row may be freed right after this call: settle the position now.
        const std::size_t size = viewSize();
        const auto p = positionOf(row, row->cur.get());
        // A current row that left the view makes the row now at its place current; one that only
        // moved keeps being current at its new index.
        if (!(row->visible() && p < size && viewAt(p) == row)) {
            setCurrentAt(p);
        } else {
            pos_ = p;
        }
        // The current row moved away or its values changed (a clone's edit, a cancel, a rollback).
        if (!selfChanging_) syncDetails();
    }
    // selfChanging_ is set while this cursor drives the table, because the calling method notifies
    // by itself once it is done.
    if (!selfChanging_) notifyDataChange(-1);
}

void Dataset::tableReset() {
    // The edited row was freed by the reset, so the edit buffer has no row left to write to.
    if (state_ == DatasetState::Edit && !TableData::isValid(editRow_, editSerial_)) {
        buffer_.reset();
        state_ = DatasetState::Browse;
    }
    if (editing() && bufferColumns_ != table_->columnCount()) {
        // The columns changed under the edit buffer (a clone added a field): the edit cannot go on.
        buffer_.reset();
        state_ = DatasetState::Browse;
    }
    rebuildView();
    // The remembered row may have been freed; dropping it makes resolveCurrent start again from
    // position 0.
    if (!TableData::isValid(cur_, curSerial_)) {
        cur_ = nullptr;
        curSerial_ = 0;
        pos_ = 0;
    }
    resolveCurrent();
    // After a reset the cursor is at neither end unless the view is empty.
    bof_ = eof_ = viewSize() == 0;
    if (!selfChanging_) {
        notifyDataChange(-1);
        syncDetails();
    }
}

// ------------------------------------------------------------------ navigation

RowHandle Dataset::currentRow() const {
    // An inactive dataset has no current row, even if the table holds rows.
    if (state_ == DatasetState::Inactive) return nullptr;
    resolveCurrent();
    return cur_;
}

RowRef Dataset::current() const {
    // While editing, the buffer is what is read; in Insert state there is no row handle yet, so
    // the ref carries only values.
    if (editing())
        return RowRef(table_.get(), buffer_.get(), state_ == DatasetState::Edit ? editRow_ : nullptr);
    resolveCurrent();
    if (!cur_) return RowRef(table_.get(), nullptr);
    return RowRef(table_.get(), cur_->cur.get(), cur_);
}

RowRef Dataset::rowAt(int index) const {
    // index is zero-based within the current view, not within the table.
    if (index < 0 || static_cast<std::size_t>(index) >= viewSize())
        throw EngineError("Row index out of range");
    RowData* r = viewAt(static_cast<std::size_t>(index));
    return RowRef(table_.get(), r->cur.get(), r);
}

int Dataset::recNo() const {
    // A row being inserted has no record number yet; an empty view also gives 0, otherwise the
    // number is the 1-based view position.
    if (state_ == DatasetState::Insert) return 0;
    resolveCurrent();
    return cur_ ? static_cast<int>(pos_) + 1 : 0;
}

void Dataset::afterMove() {
    // A row that becomes current is always calculated; autoCalcFields only decides about field changes.
    if (cur_ && onCalcFields) recalc(cur_->cur.get());
    if (afterScroll) afterScroll(*this);
    if (!scrollListeners_.empty()) {
        // Listeners run in this order after the calculated fields: afterScroll, scroll listeners,
        // data-change listeners, then the details follow the new row.
        const auto listeners = scrollListeners_; // a listener may remove itself
        for (const auto& [id, fn] : listeners)
            fn(*this);
    }
    notifyDataChange(-1);
    syncDetails();
}

void Dataset::first() {
    checkActive();
    checkBrowseMode();
    setCurrentAt(0);
    // bof_ is set even when the view has rows, since the cursor is at the start; eof_ only when
    // the view is empty.
    bof_ = true;
    eof_ = viewSize() == 0;
    afterMove();
}

void Dataset::last() {
    checkActive();
    checkBrowseMode();
    const auto size = viewSize();
    // An empty view gives position 0, which setCurrentAt turns into no current row.
    setCurrentAt(size == 0 ? 0 : size - 1);
    eof_ = true;
    bof_ = size == 0;
    afterMove();
}

void Dataset::next() {
    moveBy(1);
}
void Dataset::prior() {
    moveBy(-1);
}

// Moves by up to distance rows and returns how far the cursor actually moved; bof_ and eof_ record
// whether the move tried to go past either end.
int Dataset::moveBy(int distance) {
    checkActive();
    checkBrowseMode();
    resolveCurrent();
    // 64-bit arithmetic keeps from + distance exact for any int distance.
    const auto size = static_cast<std::int64_t>(viewSize());
    if (size == 0) {
        bof_ = eof_ = true;
        return 0;
    }
    const auto from = static_cast<std::int64_t>(pos_);
    const auto target = from + distance;
    bof_ = target < 0;
    eof_ = target >= size;
    // Example: position 3 in 5 rows with distance 4 targets 7, sets eof_, stops at 4 and returns
    // 1; position 0 with distance -1 sets bof_ and returns 0.
    const auto to = std::clamp<std::int64_t>(target, 0, size - 1);
    // No move means no afterMove, so listeners and details are not told about a move that did not
    // happen.
    if (to != from) {
        setCurrentAt(static_cast<std::size_t>(to));
        afterMove();
    }
    return static_cast<int>(to - from);
}

void Dataset::setRecNo(int recNo) {
    checkActive();
    checkBrowseMode();
    // A record number outside 1..viewSize() is ignored without an error and without moving.
    if (recNo < 1 || static_cast<std::size_t>(recNo) > viewSize()) return;
    setCurrentAt(static_cast<std::size_t>(recNo - 1));
    bof_ = eof_ = false;
    afterMove();
}

UpdateKind Dataset::updateStatusOf(RowHandle row) const {
    // Any state other than Inserted or Deleted is reported as a modification.
    switch (row->state) {
    case RowState::Inserted:
        return UpdateKind::Insert;
    case RowState::Deleted:
        return UpdateKind::Delete;
    default:
        return UpdateKind::Modify;
    }
}

RowState Dataset::rowState() const {
    const RowHandle r = currentRow();
    // Discarded stands for "no current row" here.
    return r ? r->state : RowState::Discarded;
}

// ------------------------------------------------------------------ values

Value Dataset::value(int column) const {
    const RowRef row = current();
    // With no current row and no buffer the field reads as an empty Value.
    if (!row.values()) return {};
    return row.value(column);
}

std::string Dataset::displayText(int column) const {
    const RowRef row = current();
    if (!row.values()) return {};
    return displayText(column, row);
}

std::string Dataset::displayText(int column, const RowRef& row) const {
    const auto& col = schema()[column];
    const Value v = row.value(column);
    // A display callback set with setDisplayText replaces the type's default formatting and also
    // sees the whole row.
    if (col.displayText) return col.displayText(v, row);
    return formatValue(v, col.def.type);
}

void Dataset::setValue(int column, Value v) {
    checkActive();
    const auto& col = schema()[column];
    // Lookup fields take their value from the bound table and can never be written.
    if (col.def.kind == FieldKind::Lookup)
        throw EngineError("Field '" + col.def.name + "' cannot be modified");
    if (!editing()) {
        // Outside an edit only fields that are not Data fields may be written, and they take the
        // client-only path.
        if (col.def.kind != FieldKind::Data) {
            setClientValue(col.def.name, std::move(v));
            return;
        }
        throw EngineError("Dataset '" + name_ + "' is not in edit or insert mode");
    }
    Value coerced = coerceToField(v, col.def);
    // The limit counts characters with text::charCount, not bytes, so a multi-byte character
    // counts once.
    if (col.def.type == FieldType::String && coerced.isText() && col.def.size > 0 &&
        text::charCount(coerced.rawText()) > static_cast<std::size_t>(col.def.size))
        throw FieldRuleError(col.def.name, "Text too long for field '" + col.def.name + "' (at most " +
                                               std::to_string(col.def.size) + " characters)");
    // Only the buffer changes; the table sees the value when post runs.
    buffer_[column] = std::move(coerced);
    if (onFieldChange) onFieldChange(*this, column);
    // Calculated fields follow each field change only while autoCalcFields is on.
    if (autoCalcFields && onCalcFields) recalc(buffer_.get());
    notifyDataChange(column);
}

void Dataset::setClientValue(std::string_view name, Value v) {
    checkActive();
    const int column = fieldIndex(name);
    const auto& def = schema()[column].def;
    // Only client-only kinds are accepted, i.e. neither Data nor Lookup.
    if (def.kind == FieldKind::Data || def.kind == FieldKind::Lookup)
        throw EngineError("Field '" + def.name + "' is not a client-only field");
    Value coerced = coerceToField(v, def);
    // During an edit the value goes into the buffer like any other field and is written by post.
    if (editing()) {
        buffer_[column] = std::move(coerced);
        notifyDataChange(column);
        return;
    }
    resolveCurrent();
    if (!cur_) throw EngineError("Dataset '" + name_ + "' has no current row");
    if (def.kind == FieldKind::Calculated) {
        cur_->cur[column] = std::move(coerced); // not indexed, not stored in packets
    } else {
        // The table reports this change back through rowChanged; the flag keeps that callback from
        // notifying, and the ScopeExit clears it even if the table throws.
        selfChanging_ = true;
        const ScopeExit settled([this] { selfChanging_ = false; });
        table_->setClientValue(cur_, column, std::move(coerced));
    }
    notifyDataChange(column);
}

// Clears every calculated column before calling the handler, so a column the handler does not set
// reads as null instead of keeping an old result.
void Dataset::recalc(Value* values) {
    for (int c = 0; c < fieldCount(); ++c)
        if (schema()[c].def.kind == FieldKind::Calculated) values[c] = Value();
    CalcRow row(*this, values);
    onCalcFields(row);
}

// ------------------------------------------------------------------ editing

void Dataset::insert() {
    checkActive();
    // A pending edit is posted first; if that post throws, no insert starts.
    checkBrowseMode();
    if (beforeInsert) beforeInsert(*this);
    buffer_ = table_->newValues();
    // The column count is remembered so tableReset can drop the buffer if the columns change under
    // it.
    bufferColumns_ = table_->columnCount();
    // A new detail row starts with the master's key, so it belongs to the master row shown when it
    // was started.
    if (master_ && masterHasRow_)
        for (std::size_t i = 0; i < detailColumns_.size(); ++i)
            buffer_[detailColumns_[i]] = masterKey_[i];
    state_ = DatasetState::Insert;
    if (autoCalcFields && onCalcFields) recalc(buffer_.get());
    if (afterInsert) afterInsert(*this);
    notifyDataChange(-1);
}

void Dataset::append() {
    checkActive();
    checkBrowseMode();
    const auto size = viewSize();
    // Only the cursor position is moved; after post the new row takes its place from the index
    // order, not from this position.
    if (size > 0) setCurrentAt(size - 1);
    insert();
}

void Dataset::edit() {
    checkActive();
    // A second edit call while editing is a no-op, and an empty view starts an insert instead.
    if (editing()) return;
    resolveCurrent();
    if (!cur_) {
        insert();
        return;
    }
    if (beforeEdit) beforeEdit(*this);
    // The buffer is a copy, so the row in the table stays untouched until post.
    buffer_ = table_->copyValues(cur_->cur.get());
    bufferColumns_ = table_->columnCount();
    // The edited row is kept apart from the position: other cursors may move this one meanwhile.
    editRow_ = cur_;
    editSerial_ = cur_->serial;
    state_ = DatasetState::Edit;
    notifyDataChange(-1);
}

// Checks only stored columns. before holds the row's current values for an edit and is null for a
// new row, in which case every column counts as changed.
void Dataset::validate(const Value* values, const Value* before) const {
    const auto& s = schema();
    for (int c = 0; c < s.size(); ++c) {
        const auto& col = s[c];
        if (!col.stored()) continue;
        const Value& v = values[c];
        const bool changed = !before || before[c] != v;
        // Required fields are checked whether changed or not; an empty text counts as missing only
        // for String fields.
        if (col.def.required &&
            (v.isNull() || (v.isText() && v.rawText().empty() && col.def.type == FieldType::String)))
            throw FieldRuleError(col.def.name, "Field '" + col.def.name + "' must have a value");
        // Length and constraint are checked only for changed columns, so an old row that already
        // breaks them can still be edited elsewhere.
        if (!changed) continue;
        if (col.def.type == FieldType::String && v.isText() && col.def.size > 0 &&
            text::charCount(v.rawText()) > static_cast<std::size_t>(col.def.size))
            throw FieldRuleError(col.def.name, "Text too long for field '" + col.def.name + "' (at most " +
                                                   std::to_string(col.def.size) + " characters)");
        if (col.constraint) {
            const Value ok = col.constraint->evaluate(RowRef(table_.get(), values));
            // A null constraint result is accepted; only an explicit false refuses the value.
            if (!ok.isNull() && !ok.toBool())
                throw FieldRuleError(col.def.name,
                                     col.def.constraintMessage.empty()
                                         ? "Field '" + col.def.name + "' violates " + col.def.constraint
                                         : col.def.constraintMessage);
        }
    }
}

void Dataset::post() {
    checkActive();
    if (!editing()) return;
    const bool editing = state_ == DatasetState::Edit;
    // The edited row may have been deleted through another cursor; the edit stays open with its
    // buffer intact, since the throw comes before the buffer is moved.
    if (editing && !(TableData::isValid(editRow_, editSerial_) && editRow_->visible()))
        throw EngineError("The edited row of '" + name_ + "' no longer exists");
    if (beforePost) beforePost(*this);
    // Validation and the uniqueness check also run before the buffer is moved, so a failure here
    // leaves the edit open for correction.
    validate(buffer_.get(), editing ? editRow_->cur.get() : nullptr);
    table_->checkUnique(buffer_.get(), editing ? editRow_ : nullptr);
    RowData* row = editRow_;
    const bool inserting = state_ == DatasetState::Insert;
    // The table takes the buffer and the row is written: the cursor is back in browse state even when a
    // notification that follows throws.
    auto values = std::move(buffer_);
    state_ = DatasetState::Browse;
    editRow_ = nullptr;
    std::exception_ptr failure;
    selfChanging_ = true;
    try {
        if (inserting) {
            row = table_->insertRow(std::move(values));
        } else {
            table_->updateRow(row, std::move(values));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    selfChanging_ = false;
    // Only a written row that still has a nonzero serial and is visible becomes current; otherwise
    // resolveCurrent keeps the nearest position.
    if (row && row->serial != 0 && row->visible()) {
        if (onCalcFields) recalc(row->cur.get());
        cur_ = row;
        curSerial_ = row->serial;
    }
    resolveCurrent();
    bof_ = eof_ = false;
    // On a failed write, listeners still hear that the data changed, and the error is rethrown
    // without afterPost or a detail sync.
    if (failure) {
        notifyDataChange(-1);
        std::rethrow_exception(failure);
    }
    if (afterPost) afterPost(*this);
    notifyDataChange(-1);
    syncDetails();
}

void Dataset::cancel() {
    if (!editing()) return;
    // beforeCancel can throw and so keep the edit going.
    if (beforeCancel) beforeCancel(*this);
    buffer_.reset();
    editRow_ = nullptr;
    state_ = DatasetState::Browse;
    if (master_) masterChanged(); // the master may have moved while this edit held the detail back
    resolveCurrent();
    if (afterCancel) afterCancel(*this);
    notifyDataChange(-1);
}

void Dataset::checkBrowseMode() {
    // Every navigation and many other calls go through here, so they post a pending edit
    // implicitly and fail if that post fails.
    if (editing()) post();
}

void Dataset::deleteRecord() {
    checkActive();
    // Deleting an unposted new row only drops the buffer.
    if (state_ == DatasetState::Insert) {
        cancel();
        return;
    }
    // In Edit state the unposted changes are dropped before the current row is deleted.
    cancel();
    resolveCurrent();
    if (!cur_) throw EngineError("Cannot delete from an empty view of '" + name_ + "'");
    if (beforeDelete) beforeDelete(*this);
    selfChanging_ = true;
    try {
        table_->deleteRow(cur_);
    } catch (...) {
        // The row may be gone already (a notification after the delete threw): settle the position.
        selfChanging_ = false;
        resolveCurrent();
        notifyDataChange(-1);
        throw;
    }
    selfChanging_ = false;
    resolveCurrent();
    eof_ = bof_ = viewSize() == 0;
    if (afterDelete) afterDelete(*this);
    notifyDataChange(-1);
    syncDetails();
}

// ------------------------------------------------------------------ search

namespace {
// Matches a row against the wanted values column by column. For partial keys on text, the row's
// text must have at least as many characters as the wanted text, and its leading bytes, as many as
// the wanted text holds, must compare equal, e.g. "Hamburg" matches "Ham".
bool keyMatches(const Schema& s, const Value* row, const std::vector<int>& cols,
                const std::vector<Value>& values, LocateOptions options) {
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const Value& v = row[cols[i]];
        const Value& want = values[i];
        if (options.partialKey && v.isText() && want.isText()) {
            if (text::charCount(v.rawText()) < text::charCount(want.rawText())) return false;
            const auto prefix = v.rawText().substr(0, want.rawText().size());
            if (compareValues(Value(prefix), want, options.caseInsensitive) != 0) return false;
            continue;
        }
        // Case is ignored only for text columns, so the flag does not change how numbers or dates
        // compare.
        if (compareValues(v, want, options.caseInsensitive && isTextType(s[cols[i]].def.type)) != 0)
            return false;
    }
    return true;
}
} // namespace

bool Dataset::locate(std::string_view fields, const std::vector<Value>& values, LocateOptions options) {
    checkActive();
    checkBrowseMode();
    const auto cols = schema().requireList(fields);
    // Each field in the list needs exactly one value.
    if (cols.size() != values.size()) throw EngineError("Locate needs one value for each field");
    std::vector<Value> key;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        try {
            key.push_back(coerceToField(values[i], schema()[cols[i]].def));
        } catch (const EngineError&) {
            // A value that cannot be converted to the field's type cannot match any row, so the
            // search ends with false instead of an error.
            return false;
        }
    }
    bool stored = true;
    for (int c : cols)
        stored = stored && schema()[c].stored();
    std::size_t found = viewSize();
    // Exact searches on stored fields use an index; the index covers the whole table, so each hit
    // is checked against the view and the one earliest in view order wins.
    if (stored && !options.caseInsensitive && !options.partialKey) {
        std::vector<IndexPart> parts;
        for (int c : cols)
            parts.push_back({c});
        auto& idx = table_->index(parts);
        auto [lo, hi] = idx.equalRange(key.data(), key.size());
        for (auto i = lo; i < hi; ++i) {
            RowData* r = idx.rows()[i];
            const auto p = positionOf(r, r->cur.get());
            if (p < viewSize() && viewAt(p) == r) found = std::min(found, p);
        }
    } else {
        for (std::size_t i = 0; i < viewSize(); ++i) {
            RowData* r = viewAt(i);
            bool match;
            if (stored) {
                match = keyMatches(schema(), r->cur.get(), cols, key, options);
            } else {
                // Calculated and lookup values are read through a RowRef into an array as wide as
                // the schema, so keyMatches can use the same column numbers as for stored rows.
                std::vector<Value> rowValues(static_cast<std::size_t>(fieldCount()));
                const RowRef ref(table_.get(), r->cur.get(), r);
                for (int c : cols)
                    rowValues[static_cast<std::size_t>(c)] = ref.value(c);
                match = keyMatches(schema(), rowValues.data(), cols, key, options);
            }
            if (match) {
                found = i;
                break;
            }
        }
    }
    // found still equal to viewSize() means no row matched.
    if (found >= viewSize()) return false;
    setCurrentAt(found);
    bof_ = eof_ = false;
    afterMove();
    return true;
}

// Reads one field of the first matching row in view order without moving the cursor; a key that
// cannot be converted or matches nothing gives an empty Value.
Value Dataset::lookup(std::string_view keyFields, const std::vector<Value>& keyValues,
                      std::string_view resultField) const {
    const auto cols = schema().requireList(keyFields);
    const int result = fieldIndex(resultField);
    if (cols.size() != keyValues.size()) throw EngineError("Lookup needs one value for each field");
    std::vector<Value> key;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        try {
            key.push_back(coerceToField(keyValues[i], schema()[cols[i]].def));
        } catch (const EngineError&) {
            return {};
        }
    }
    std::vector<IndexPart> parts;
    for (int c : cols) {
        // Unlike locate, this search has no scan path, so every key field must be stored and
        // indexable.
        if (!schema()[c].stored()) throw EngineError("Lookup on a field that is not stored");
        parts.push_back({c});
    }
    auto& idx = table_->index(parts);
    auto [lo, hi] = idx.equalRange(key.data(), key.size());
    std::size_t best = viewSize();
    RowData* bestRow = nullptr;
    for (auto i = lo; i < hi; ++i) {
        RowData* r = idx.rows()[i];
        const auto p = positionOf(r, r->cur.get());
        if (p < viewSize() && viewAt(p) == r && p < best) {
            best = p;
            bestRow = r;
        }
    }
    if (!bestRow) return {};
    return RowRef(table_.get(), bestRow->cur.get(), bestRow).value(result);
}

bool Dataset::findKey(const std::vector<Value>& key) {
    checkActive();
    checkBrowseMode();
    // Keys are compared in the active index's order, so there must be one.
    if (order_->parts().empty()) throw EngineError("Dataset '" + name_ + "' has no active index");
    // Fewer values than index parts search on the leading parts only, e.g. one value for an index
    // on City;Name finds the first row with that city.
    if (key.size() > order_->parts().size()) throw EngineError("Too many key values for the active index");
    std::vector<Value> k;
    for (std::size_t i = 0; i < key.size(); ++i) {
        try {
            k.push_back(coerceToField(key[i], schema()[order_->parts()[i].column].def));
        } catch (const EngineError&) {
            return false;
        }
    }
    // Binary search for the first view row not below the key; this works because every view form
    // keeps the active index order.
    std::size_t lo = 0, hi = viewSize();
    while (lo < hi) {
        const auto mid = lo + (hi - lo) / 2;
        if (order_->compareKey(viewAt(mid)->cur.get(), k.data(), k.size()) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The row at the lower bound must be equal to the key, otherwise the key is not in the view.
    if (lo >= viewSize() || order_->compareKey(viewAt(lo)->cur.get(), k.data(), k.size()) != 0) return false;
    setCurrentAt(lo);
    bof_ = eof_ = false;
    afterMove();
    return true;
}

void Dataset::findNearest(const std::vector<Value>& key) {
    checkActive();
    checkBrowseMode();
    if (order_->parts().empty()) throw EngineError("Dataset '" + name_ + "' has no active index");
    std::vector<Value> k;
    // Values beyond the index's parts are ignored, and a value that cannot be converted is
    // compared as it was given.
    for (std::size_t i = 0; i < key.size() && i < order_->parts().size(); ++i) {
        const auto& def = schema()[order_->parts()[i].column].def;
        try {
            k.push_back(coerceToField(key[i], def));
        } catch (const EngineError&) {
            k.push_back(key[i]);
        }
    }
    std::size_t lo = 0, hi = viewSize();
    while (lo < hi) {
        const auto mid = lo + (hi - lo) / 2;
        if (order_->compareKey(viewAt(mid)->cur.get(), k.data(), k.size(), true) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const auto size = viewSize();
    // A key past every row lands on the last row, not past the end; an empty view leaves no
    // current row.
    setCurrentAt(lo >= size && size > 0 ? size - 1 : lo);
    bof_ = eof_ = false;
    afterMove();
}

// ------------------------------------------------------------------ bookmarks

Bookmark Dataset::bookmark() const {
    const RowHandle r = currentRow();
    // The serial is stored with the row pointer, so TableData::isValid can refuse a bookmark whose
    // row no longer matches it.
    return r ? Bookmark{r, r->serial} : Bookmark{};
}

bool Dataset::bookmarkValid(const Bookmark& b) const {
    // A bookmark is valid only while its row is in this cursor's current view, not merely in the
    // table.
    if (!TableData::isValid(b.row, b.serial) || !b.row->visible()) return false;
    const auto p = positionOf(b.row, b.row->cur.get());
    return p < viewSize() && viewAt(p) == b.row;
}

void Dataset::gotoBookmark(const Bookmark& b) {
    checkActive();
    checkBrowseMode();
    if (!bookmarkValid(b)) throw EngineError("Record not found");
    setCurrentAt(positionOf(b.row, b.row->cur.get()));
    bof_ = eof_ = false;
    afterMove();
}

// ------------------------------------------------------------------ order

void Dataset::applyOrder(RowIndex* index) {
    // The current row is settled before the order changes, so the second resolveCurrent finds that
    // same row at its place in the new order.
    checkBrowseMode();
    resolveCurrent();
    order_ = index;
    rebuildView();
    resolveCurrent();
    notifyDataChange(-1);
}

void Dataset::setIndexName(std::string_view name) {
    checkActive();
    // An empty name goes back to the table's natural order and also forgets any field-name order.
    if (name.empty()) {
        indexName_.clear();
        indexFieldNames_.clear();
        applyOrder(&table_->naturalIndex());
        return;
    }
    const IndexDef* def = table_->findIndexDef(name);
    if (!def) throw EngineError("Index '" + std::string(name) + "' not found in '" + name_ + "'");
    // The index is built or fetched from the table, so cursors that use the same parts can share
    // it.
    RowIndex& idx = table_->index(table_->partsOf(*def), def->unique);
    indexName_ = def->name;
    // A named index and a field-name order are exclusive; setting one clears the other.
    indexFieldNames_.clear();
    applyOrder(&idx);
}

void Dataset::setIndexFieldNames(std::string_view fields) {
    checkActive();
    std::vector<IndexPart> parts;
    for (int c : schema().requireList(fields)) {
        // Calculated and lookup fields have no stored values, so they cannot be sorted on.
        if (!schema()[c].stored())
            throw EngineError("Field '" + schema()[c].def.name + "' cannot be indexed");
        parts.push_back({c});
    }
    indexFieldNames_ = std::string(fields);
    indexName_.clear();
    applyOrder(&table_->index(parts));
}

std::vector<std::string> Dataset::indexNames() const {
    std::vector<std::string> names;
    for (const auto& d : table_->indexDefs())
        names.push_back(d.name);
    return names;
}

std::string Dataset::sortIndexFor(std::string_view field, bool descending) {
    const auto& def = schema()[fieldIndex(field)].def;
    // Example: ascending on field City gives "Asc_City"; the index is created once and reused by
    // later calls for the same field and direction.
    std::string name = (descending ? "Desc_" : "Asc_") + def.name;
    if (!hasIndex(name)) {
        IndexDef idx;
        idx.name = name;
        idx.fields = def.name;
        idx.descending = descending;
        // Text fields sort without regard to case.
        idx.caseInsensitive = isTextType(def.type);
        addIndex(idx);
    }
    return name;
}

// ------------------------------------------------------------------ filter

void Dataset::compileFilter() {
    // An empty predicate means no filter expression; the filter callback can still filter rows on
    // its own.
    filterExpr_ = filterPredicate_.empty()
                      ? nullptr
                      : Expression::compile(filterPredicate_, schema(), ExpressionOptions{filterNoCase_, -1});
}

void Dataset::setFilter(std::string_view text) {
    // A blank or whitespace-only text clears the filter instead of being parsed.
    Predicate p = text::trim(text).empty() ? Predicate() : Predicate::parse(text);
    setFilter(p);
    // Set after the call because setFilter(Predicate) clears filterText_.
    filterText_ = std::string(text);
}

void Dataset::setFilter(const Predicate& predicate) {
    checkBrowseMode();
    auto saved = std::move(filterPredicate_);
    filterPredicate_ = predicate;
    // If compiling throws, the previous predicate is restored so predicate and expression stay
    // consistent.
    ScopeExit restore([&] { filterPredicate_ = std::move(saved); }); // a filter that does not compile
    compileFilter();
    restore.release();
    filterText_.clear();
    // The view is rebuilt only while filtering is on; otherwise the new filter takes effect when
    // it is switched on.
    if (filtered_) refilter();
}

void Dataset::setCaseInsensitiveFilter(bool on) {
    filterNoCase_ = on;
    compileFilter();
    if (filtered_) refilter();
}

void Dataset::setFiltered(bool on) {
    checkActive();
    if (filtered_ == on) return;
    checkBrowseMode();
    filtered_ = on;
    rebuildView();
    // Turning filtering on or off always moves to the first row of the new view.
    first();
}

void Dataset::setFilterRecord(std::function<bool(const RowRef&)> fn) {
    filterRecord_ = std::move(fn);
    if (filtered_) refilter();
}

void Dataset::refilter() {
    checkBrowseMode();
    // Unlike setFiltered, the current row is kept if it still passes; otherwise the cursor lands
    // on its neighbour.
    resolveCurrent();
    rebuildView();
    resolveCurrent();
    notifyDataChange(-1);
    syncDetails();
}

// ------------------------------------------------------------------ master-detail

void Dataset::setMaster(Dataset* master, std::string_view masterFields, std::string_view detailFields) {
    if (!master) {
        clearMaster();
        return;
    }
    // A refused link keeps the old one: everything is checked before it is dropped.
    for (Dataset* m = master; m; m = m->master_)
        if (m == this) throw EngineError("A master link of '" + name_ + "' would form a cycle");
    auto masterCols = master->schema().requireList(masterFields);
    std::vector<int> detailCols;
    if (detailFields.empty()) {
        // Without detail fields the leading parts of the active index are used, e.g. a master
        // field Id and an index on OrderId;Line link Id to OrderId.
        if (order_->parts().size() < masterCols.size())
            throw EngineError("The active index of '" + name_ + "' has fewer fields than the master link");
        for (std::size_t i = 0; i < masterCols.size(); ++i)
            detailCols.push_back(order_->parts()[i].column);
    } else {
        detailCols = schema().requireList(detailFields);
    }
    if (masterCols.empty() || masterCols.size() != detailCols.size())
        throw EngineError("Master and detail fields of '" + name_ + "' do not pair up");
    // The old link is dropped only after every check has passed.
    clearMaster();
    master_ = master;
    masterColumns_ = std::move(masterCols);
    detailColumns_ = std::move(detailCols);
    master->details_.push_back(this);
    masterHasRow_ = false;
    masterKey_.clear();
    // masterChanged returns early when the master has no row, since that equals the reset key, so
    // the view is rebuilt here in any case.
    masterChanged();
    rebuildView();
    first();
}

void Dataset::clearMaster() {
    if (!master_) return;
    std::erase(master_->details_, this);
    master_ = nullptr;
    masterColumns_.clear();
    detailColumns_.clear();
    masterKey_.clear();
    masterHasRow_ = false;
    rebuildView();
    resolveCurrent();
    notifyDataChange(-1);
}

// Called when the master's current row may have changed; it refilters this detail only if the
// master key really changed, so the detail keeps its position when the master moves between rows
// with the same key.
void Dataset::masterChanged() {
    if (!master_) return;
    const RowRef m = master_->current();
    const bool hasRow = m.values() != nullptr;
    std::vector<Value> key;
    if (hasRow)
        for (int c : masterColumns_)
            key.push_back(m.value(c));
    if (hasRow == masterHasRow_ && key == masterKey_) return;
    checkBrowseMode(); // a pending edit of the detail is posted before the detail follows its master
    masterHasRow_ = hasRow;
    masterKey_ = std::move(key);
    rebuildView();
    first();
}

void Dataset::syncDetails() {
    if (details_.empty()) return;
    if (disableCount_ > 0) {
        pendingDetailSync_ = true;
        return;
    }
    // Runs over a copy and checks each detail is still linked, because a detail's handlers may
    // unlink details while the loop runs.
    for (Dataset* d : std::vector<Dataset*>(details_))
        if (std::find(details_.begin(), details_.end(), d) != details_.end()) d->masterChanged();
}

// ------------------------------------------------------------------ change log

void Dataset::mergeChangeLog() {
    checkBrowseMode();
    // Every pending change in the table is accepted, including those made through other cursors.
    table_->acceptAll();
    notifyDataChange(-1);
}

void Dataset::cancelUpdates() {
    cancel();
    // Drops every pending change in the table, after this cursor's own edit is cancelled.
    table_->cancelAll();
    resolveCurrent();
    notifyDataChange(-1);
}

void Dataset::revertRecord() {
    cancel();
    resolveCurrent();
    // Only a row with pending changes is reverted; the second resolveCurrent settles on a row that
    // may have vanished, e.g. a reverted insert.
    if (cur_ && cur_->pending()) table_->cancel({cur_});
    resolveCurrent();
}

void Dataset::acceptChanges(const std::vector<RowHandle>& rows) {
    // Accepting only changes the log, so no view rebuild or notification follows here.
    checkBrowseMode();
    table_->accept(rows);
}

void Dataset::cancelChanges(const std::vector<RowHandle>& rows) {
    cancel();
    table_->cancel(rows);
    resolveCurrent();
}

SavePoint Dataset::savePoint() {
    checkBrowseMode();
    // A pending edit is posted first, so the save point includes it.
    return table_->savePoint();
}

void Dataset::rollback(SavePoint point) {
    cancel();
    table_->rollbackTo(point);
    resolveCurrent();
    notifyDataChange(-1);
}

void Dataset::emptyDataset() {
    checkActive();
    cancel();
    // Unlike close, the dataset stays open, now with an empty table.
    table_->clear();
}

// ------------------------------------------------------------------ refused changes

Dataset::ReconcileResult Dataset::reconcile(std::vector<ReconcileError> errors) {
    checkActive();
    cancel();
    ReconcileResult result;
    for (auto& e : errors) {
        auto* row = const_cast<RowData*>(e.row);
        // Entries without a row, with a freed row (serial 0) or with no pending change are skipped
        // and not counted.
        if (!row || row->serial == 0 || !row->pending()) continue;
        // After an Abort the remaining rows are counted as kept without asking the handler.
        if (result.aborted) {
            ++result.kept;
            continue;
        }
        // Without a handler every error is skipped, so its change stays pending.
        const ReconcileAction action = onReconcileError ? onReconcileError(*this, e) : ReconcileAction::Skip;
        const auto fits = [&](const std::vector<Value>& v) {
            return v.size() == static_cast<std::size_t>(fieldCount());
        };
        switch (action) {
        case ReconcileAction::Skip:
            ++result.kept;
            break;
        case ReconcileAction::Abort:
            ++result.kept;
            result.aborted = true;
            break;
        case ReconcileAction::Cancel:
            table_->cancel({row});
            ++result.dropped;
            break;
        case ReconcileAction::Refresh: {
            table_->cancel({row});
            ++result.dropped;
            // The server values are written with logging off, so the row shows the server's data
            // without a new pending change; LoggingOff restores the old setting even if updateRow
            // throws.
            if (fits(e.serverValues) && TableData::isValid(row, row->serial) && row->visible()) {
                auto values = table_->newValues();
                for (int c = 0; c < fieldCount(); ++c)
                    values[c] = e.serverValues[static_cast<std::size_t>(c)];
                struct LoggingOff {
                    TableData& table;
                    bool saved;
                    ~LoggingOff() { table.setLogChanges(saved); }
                } loggingOff{*table_, table_->logChanges()};
                table_->setLogChanges(false);
                table_->updateRow(row, std::move(values));
            }
            break;
        }
        case ReconcileAction::Merge:
            // Makes the server's values the original ones, so the row's pending change is now
            // measured against the server.
            if (fits(e.serverValues) && row->orig) {
                for (int c = 0; c < fieldCount(); ++c)
                    row->orig[c] = e.serverValues[static_cast<std::size_t>(c)];
            }
            ++result.kept;
            break;
        case ReconcileAction::Correct:
            if (!e.corrections.empty() && row->visible()) {
                auto values = table_->copyValues(row->cur.get());
                for (const auto& [column, v] : e.corrections) {
                    // A correction for a column that does not exist aborts reconciling for this
                    // row and the rest.
                    if (column < 0 || column >= fieldCount())
                        throw EngineError("Correction for an unknown column");
                    values[column] = coerceToField(v, schema()[column].def);
                }
                // Corrections pass the same rules as an edit and are written as a logged change.
                validate(values.get(), row->cur.get());
                table_->updateRow(row, std::move(values));
            }
            ++result.kept;
            break;
        }
    }
    resolveCurrent();
    notifyDataChange(-1);
    return result;
}

// ------------------------------------------------------------------ copying

int Dataset::copyRowsFrom(const Dataset& source, CopyBy by) {
    checkActive();
    checkBrowseMode();
    // For each stored column, the source column it copies from, or -1 to leave the new row's
    // default.
    std::vector<int> map(static_cast<std::size_t>(fieldCount()), -1);
    for (int c = 0; c < fieldCount(); ++c) {
        if (!schema()[c].stored()) continue;
        int s = -1;
        if (by == CopyBy::Name) {
            s = source.findField(schema()[c].def.name);
        } else if (c < source.fieldCount()) {
            s = c;
        }
        // Calculated source columns are not copied, since their values depend on the source
        // cursor.
        if (s >= 0 && source.schema()[s].def.kind != FieldKind::Calculated)
            map[static_cast<std::size_t>(c)] = s;
    }
    std::vector<RowData*> rows;
    // Rows are collected from the source view first, so rows this loop inserts into a shared table
    // are not copied again.
    for (std::size_t i = 0; i < source.viewSize(); ++i)
        rows.push_back(source.viewAt(i));
    // Notifications are held back until the copy ends; the listeners then hear of it once.
    ControlsDisabled quiet(*this);
    int copied = 0;
    for (RowData* r : rows) {
        const RowRef src(source.table_.get(), r->cur.get(), r);
        auto values = table_->newValues();
        for (int c = 0; c < fieldCount(); ++c) {
            const int s = map[static_cast<std::size_t>(c)];
            if (s >= 0) values[c] = coerceToField(src.value(s), schema()[c].def);
        }
        // Each row is checked like a post; a row that fails throws, and the rows copied before it
        // stay in the table.
        validate(values.get(), nullptr);
        table_->checkUnique(values.get(), nullptr);
        table_->insertRow(std::move(values));
        ++copied;
    }
    return copied;
}

std::size_t Dataset::appendUnlogged(std::vector<std::unique_ptr<Value[]>> rows, std::string_view keyFields) {
    checkActive();
    checkBrowseMode();
    ControlsDisabled quiet(*this);
    // keyFields are resolved by name to columns before the table appends the rows.
    return table_->appendUnlogged(std::move(rows), schema().requireList(keyFields));
}

// ------------------------------------------------------------------ clones

std::unique_ptr<Dataset> Dataset::cloneCursor(std::string name) const {
    // The clone shares the table, so data and pending changes are common to both cursors, while
    // position, edit state, master link and handlers are not copied.
    std::unique_ptr<Dataset> clone(new Dataset(name.empty() ? name_ : std::move(name), table_));
    clone->language_ = language_;
    clone->order_ = order_;
    clone->indexName_ = indexName_;
    clone->indexFieldNames_ = indexFieldNames_;
    clone->filterPredicate_ = filterPredicate_;
    clone->filterText_ = filterText_;
    clone->filterNoCase_ = filterNoCase_;
    clone->filterExpr_ = filterExpr_;
    clone->filtered_ = filtered_;
    clone->rebuildView();
    const RowHandle r = currentRow();
    // The clone starts on this cursor's row if that row is in the clone's view; otherwise on its
    // first row.
    if (r && clone->bookmarkValid(Bookmark{r, r->serial})) {
        clone->cur_ = const_cast<RowData*>(r);
        clone->curSerial_ = r->serial;
        clone->resolveCurrent();
        clone->bof_ = clone->eof_ = false;
    } else {
        clone->setCurrentAt(0);
        clone->bof_ = true;
        clone->eof_ = clone->viewSize() == 0;
    }
    return clone;
}

// ------------------------------------------------------------------ notifications

void Dataset::disableControls() {
    // Calls nest: notifications stay held back until every disableControls has its enableControls.
    ++disableCount_;
}

void Dataset::enableControls() {
    // An extra enableControls is ignored, so the count never goes below zero.
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    // A held-back detail sync also means a notification, since the details' rows may have changed.
    const bool notify = pendingNotify_ || pendingDetailSync_;
    const bool sync = pendingDetailSync_;
    pendingNotify_ = pendingDetailSync_ = false;
    if (sync) syncDetails();
    if (notify) notifyDataChange(-1);
}

int Dataset::addDataChangeListener(DataChangeFn fn) {
    // Scroll and data-change listeners take ids from the same counter, so no two listeners share
    // an id.
    const int id = nextListenerId_++;
    dataChangeListeners_.emplace_back(id, std::move(fn));
    return id;
}

void Dataset::removeDataChangeListener(int id) {
    std::erase_if(dataChangeListeners_, [id](const auto& p) { return p.first == id; });
}

int Dataset::addScrollListener(ScrollFn fn) {
    const int id = nextListenerId_++;
    scrollListeners_.emplace_back(id, std::move(fn));
    return id;
}

void Dataset::removeScrollListener(int id) {
    std::erase_if(scrollListeners_, [id](const auto& p) { return p.first == id; });
}

// column is the changed field, or -1 when the whole row or view may have changed.
void Dataset::notifyDataChange(int column) {
    if (disableCount_ > 0) {
        pendingNotify_ = true;
        return;
    }
    if (dataChangeListeners_.empty()) return;
    // Listeners run from a copy, so one may add or remove listeners during the call.
    const auto listeners = dataChangeListeners_;
    for (const auto& [id, fn] : listeners)
        fn(*this, column);
}

} // namespace kivo
