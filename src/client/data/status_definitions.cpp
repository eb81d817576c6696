/*
 * Applies the status-window rules to the module's status table. The constructor detects the layout
 * by whether a StatusName field exists, picks the column names to match, filters to numbers of 0
 * and up, orders by number and records the highest number. The destructor removes the filter
 * again. insert numbers each new row one above the last row, and deleteCurrent resets the deleted
 * status on every record that used it.
 */
#include "client/data/status_definitions.h"

#include "client/app/format.h"
#include "client/app/language.h"
#include "client/data/dm_base_kivo.h"
#include "common/dataset.h"

namespace kivo {

namespace {
int numberOf(const Dataset& statuses, const std::string& column) {
    // An empty table and a null number both count as 0, so the first status inserted into an empty
    // table gets number 1.
    if (statuses.isEmpty()) return 0;
    const Value v = statuses.value(column);
    return v.isNull() ? 0 : static_cast<int>(v.toInt());
}
} // namespace

StatusDefinitions::StatusDefinitions(DmBaseKivo& module) : module_(module), statuses_(module.statusTable()) {
    privateLayout_ = statuses_.findField("StatusName") >= 0;
    numberColumn_ = privateLayout_ ? "ID_Nr" : "ID_NR";
    nameColumn_ = privateLayout_ ? "StatusName" : "NAME";
    // For the private layout the filter reads "ID_Nr >= 0".
    statuses_.setFilter(numberColumn_ + " >= 0");
    statuses_.setFiltered(true);
    statuses_.setIndexFieldNames(numberColumn_);
    // With the rows ordered by number, the last row holds the highest one.
    statuses_.last();
    highestNumber_ = numberOf(statuses_, numberColumn_);
    statuses_.first();
}

StatusDefinitions::~StatusDefinitions() {
    try {
        statuses_.setFiltered(false);
        statuses_.setFilter(std::string_view{});
    } catch (const std::exception&) {
        // A status row the user left half-edited keeps the table in its state; the filter goes with it.
    }
}

int StatusDefinitions::insert() {
    // A pending edit is posted first so the new number is taken from stored rows.
    if (statuses_.editing()) statuses_.post();
    statuses_.last();
    // With the last row numbered 4, the new status gets 5.
    const int number = numberOf(statuses_, numberColumn_) + 1;
    statuses_.append();
    module_.setNewRowKeys(number, statuses_);
    // In the team layout the number column is not set here; setNewRowKeys receives the number.
    if (privateLayout_) statuses_.setValue(numberColumn_, number);
    statuses_.setValue(nameColumn_, formatMessage(tr(Msg::strrstrStatusNameFormat), number));
    if (number > highestNumber_) highestNumber_ = number;
    return number;
}

int StatusDefinitions::deleteCurrent() {
    if (statuses_.isEmpty()) return 0;
    // A row still in insert state is only cancelled; no record can refer to it yet, so 0 records
    // changed.
    if (statuses_.state() == DatasetState::Insert) {
        statuses_.cancel();
        return 0;
    }
    // Team records refer to a status by its row key, private records by its number.
    const Value key = statuses_.value(privateLayout_ ? numberColumn_ : std::string("ID"));
    statuses_.deleteRecord();
    Dataset& records = module_.recordTable();
    const int statusColumn = records.fieldIndex("STATUS");
    ControlsDisabled quiet(records);
    // The record cursor is saved before the scan walks from the first record to the end, and
    // restored afterwards when it pointed at a record.
    const int position = records.recNo();
    int changed = 0;
    for (records.first(); !records.eof(); records.next()) {
        const Value status = records.value(statusColumn);
        if (status.isNull() || compareValues(status, key) != 0) continue;
        records.edit();
        // Each matching record gets status 0 in its own edit and post.
        records.setValue(statusColumn, 0);
        records.post();
        ++changed;
    }
    if (position > 0) records.setRecNo(position);
    return changed;
}

} // namespace kivo
