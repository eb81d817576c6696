/*
 * Implements the shared catalogue logic on tables that a derived module supplies. bindTableEvents
 * installs filters on the link and attachment tables and a data-change listener on the record
 * table. When the current record changes in view mode 0, the link and attachment views are
 * filtered again to show only that record's attachments. The attachment filter reads a cached,
 * sorted list of linked attachment IDs, which is rebuilt only when the current record or a link
 * index changes. The other methods blank a record, append tree rows, empty tables and restore the
 * default indexes, masters and filters.
 */
#include "client/data/dm_base_kivo.h"

#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "common/table_data.h"

#include <algorithm>

namespace kivo {

DmBaseKivo::DmBaseKivo() = default;
DmBaseKivo::~DmBaseKivo() = default;

// ------------------------------------------------------------------ table events

void DmBaseKivo::bindTableEvents() {
    // Unbinding first means that a second call replaces the listener and filters rather than
    // adding to them.
    unbindTableEvents();
    Dataset& records = recordTable();
    linkRecordColumn_ = linkTable().fieldIndex("RECORD_ID");
    recordKeyColumn_ = records.fieldIndex(keyField_);
    attachmentKeyColumn_ = attachmentTable().fieldIndex(keyField_);
    // The lambda reads recordFilter_ each time it runs, so a new listener needs no rebinding; with
    // no listener, every row passes.
    records.setFilterRecord([this](const RowRef& row) { return !recordFilter_ || recordFilter_(row); });
    linkTable().setFilterRecord([this](const RowRef& row) { return acceptLinkRow(row); });
    attachmentTable().setFilterRecord([this](const RowRef& row) { return acceptAttachmentRow(row); });
    recordDataListener_ =
        records.addDataChangeListener([this](Dataset& ds, int column) { recordDataChange(ds, column); });
    // The bound dataset is remembered, so that unbinding removes the listener from the same object
    // it was added to.
    boundRecords_ = &records;
}

void DmBaseKivo::unbindTableEvents() {
    if (!boundRecords_) return;
    boundRecords_->removeDataChangeListener(recordDataListener_);
    boundRecords_->setFilterRecord(nullptr);
    linkTable().setFilterRecord(nullptr);
    attachmentTable().setFilterRecord(nullptr);
    boundRecords_ = nullptr;
    recordDataListener_ = 0;
}

void DmBaseKivo::setRecordFilterListener(RecordFilterFn listener) {
    recordFilter_ = std::move(listener);
    // Refilters at once, but only when filtering is on; otherwise the listener first runs when
    // filtering is switched on.
    if (boundRecords_ && boundRecords_->filtered()) boundRecords_->refilter();
}

void DmBaseKivo::recordDataChange(Dataset& records, int column) {
    Dataset& attachments = attachmentTable();
    ControlsDisabled quiet(attachments);
    Dataset& links = linkTable();
    // Skipped in mode 1, where all attachments show, and while the record is being edited. Turning
    // filtering off and on makes the link table apply acceptLinkRow again for the new current
    // record.
    if (attachmentViewMode_ != 1 && !records.editing() && attachments.active() && links.active()) {
        links.setFiltered(false);
        links.setFiltered(true);
        attachmentsOfRecordSet();
        attachments.first();
    }
    // The outside listener is called in every case, including when the views were not refreshed.
    if (recordChanged_) recordChanged_(records, column);
}

void DmBaseKivo::attachmentsOfRecordSet() {
    // The attachment filter asks the link view, which does not tell the attachment view when it changes.
    attachmentTable().refilter();
}

// ------------------------------------------------------------------ view mode, counts and numbers

std::uint8_t DmBaseKivo::getAttachmentViewMode() const {
    return attachmentViewMode_;
}

// Does not refilter: the new mode takes effect at the next filter pass, such as a record change or
// setDefaultOrder.
void DmBaseKivo::setAttachmentViewMode(std::uint8_t mode) {
    attachmentViewMode_ = mode;
}

int DmBaseKivo::highestRecordNr() {
    return highestRecordNr_;
}

// Walks the ID_NR index from its last row backwards and returns the first non-null value; 0 when
// every ID_NR is null or the table is empty.
int DmBaseKivo::highestAttachmentNr() {
    TableData& table = *attachmentTable().table();
    const int idNr = table.schema().require("ID_NR");
    const auto& rows = table.index({IndexPart{idNr}}).rows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (!(*it)->cur[idNr].isNull()) return static_cast<int>((*it)->cur[idNr].toInt());
    return 0;
}

int DmBaseKivo::countAttachments() {
    // The count is also cached for attachmentCount().
    attachmentCount_ = attachmentTable().rowCount();
    return attachmentCount_;
}

std::int32_t DmBaseKivo::currentRecordId() {
    const RowRef row = recordTable().current();
    // 0 when there is no current row.
    if (!row.values()) return 0;
    return static_cast<std::int32_t>(row.value(recordTable().fieldIndex(keyField_)).toInt());
}

bool DmBaseKivo::locateRecord(std::int32_t id) {
    return recordTable().locate(keyField_, {Value(id)});
}

// Writes the number into column 0 and leaves the row unposted, entering edit state if the table
// was not already in one.
void DmBaseKivo::setNewRowKeys(std::int32_t number, Dataset& table) {
    if (!table.editing()) table.edit();
    table.setValue(0, number);
}

// ------------------------------------------------------------------ filters

// The filters run for every row of large tables: their columns are looked up once, when the tables are
// bound.
bool DmBaseKivo::acceptLinkRow(const RowRef& row) {
    // In any mode other than 0, every link row is shown.
    if (attachmentViewMode_ != 0) return true;
    const RowRef record = recordTable().current();
    // With no current record, only links whose record ID is 0 pass.
    if (!record.values()) return row.value(linkRecordColumn_).toInt() == 0;
    return compareValues(row.value(linkRecordColumn_), record.value(recordKeyColumn_)) == 0;
}

bool DmBaseKivo::acceptAttachmentRow(const RowRef& row) {
    if (attachmentViewMode_ != 0) return true;
    const std::vector<std::int64_t>& linked = attachmentsOfCurrentRecord();
    const Value id = row.value(attachmentKeyColumn_);
    // Null IDs are never shown. binary_search relies on the list being sorted, which is done
    // below.
    return !id.isNull() && std::binary_search(linked.begin(), linked.end(), id.toInt());
}

// The attachment IDs the current record's links name, sorted. They are gathered once per record and
// link table state, not once per attachment row; a table keeps its indexes for as long as it lives.
const std::vector<std::int64_t>& DmBaseKivo::attachmentsOfCurrentRecord() {
    LinkedAttachments& c = linkedAttachments_;
    const std::shared_ptr<TableData>& links = linkTable().table();
    // Both owner_before tests are false only when the pointers share an owner, so the cache is
    // rebuilt for a different or destroyed link table. The all-ones versions force a new gathering
    // below.
    if (c.table.owner_before(links) || links.owner_before(c.table) || c.table.expired()) {
        c.table = links;
        c.attachmentColumn = links->schema().require("ATTACHMENT_ID");
        c.byAttachment = &links->index({IndexPart{c.attachmentColumn}});
        c.byRecord = &links->index({IndexPart{linkRecordColumn_}});
        c.byRecordVersion = c.byAttachmentVersion = ~std::uint64_t{0};
    }
    const RowRef record = recordTable().current();
    // No current record gives key 0, the same rule that acceptLinkRow applies.
    const Value key = record.values() ? record.value(recordKeyColumn_) : Value(std::int64_t{0});
    if (!c.byRecord->built()) links->index({IndexPart{linkRecordColumn_}});
    if (!c.byAttachment->built()) links->index({IndexPart{c.attachmentColumn}});
    // Cache hit: for example, filtering 500 attachment rows for record 7 gathers the IDs once and
    // then reuses them 499 times, until an index version or the record changes.
    if (c.byRecordVersion == c.byRecord->version() && c.byAttachmentVersion == c.byAttachment->version() &&
        compareValues(c.record, key) == 0)
        return c.ids;
    c.byRecordVersion = c.byRecord->version();
    c.byAttachmentVersion = c.byAttachment->version();
    c.record = key;
    c.ids.clear();
    // equalRange on one key part gives the row range [lo, hi) of this record's links.
    const auto [lo, hi] = c.byRecord->equalRange(&key, 1);
    for (std::size_t i = lo; i < hi; ++i)
        c.ids.push_back(c.byRecord->rows()[i]->cur[c.attachmentColumn].toInt());
    std::sort(c.ids.begin(), c.ids.end());
    return c.ids;
}

void DmBaseKivo::beforeAttachmentInsert() {}

// ------------------------------------------------------------------ records

std::string DmBaseKivo::newRecordMemoText() {
    return memoStencil_.apply(recordTable());
}

void DmBaseKivo::clearRecord() {
    Dataset& records = recordTable();
    // An empty table is left alone unless a row is already being edited or inserted.
    if (records.isEmpty() && !records.editing()) return;
    records.edit();
    try {
        records.setValue("TOPIC", tr(Msg::strrstrEmpty));
        records.setValue("MEMO", Value());
        records.setValue("STATUS", 0);
        records.setValue("ORIGINATOR", Value());
        records.setValue("DUEDATE", Value());
        records.setValue("USEDUEDATE", 0);
        records.setValue("NOTEDUEDATE", Value());
        // The creation date restarts at today, and the last-change date is cleared.
        records.setValue("CREATIONDATE", datetime::today());
        records.setValue("LASTCHANGEDATE", Value());
        records.post();
    } catch (...) {
        records.cancel();
        throw;
    }
}

int DmBaseKivo::addCategoryRow(int nodeIndex, const std::string& name, int parentIndex, std::int32_t dataset,
                               int position, int level) {
    Dataset& tree = treeTable();
    tree.append();
    try {
        tree.setValue(keyField_, nodeIndex);
        tree.setValue("NAME", name);
        tree.setValue(levelField_, level);
        tree.setValue("SORT_NR", position);
        tree.setValue(leafField_, 1);
        tree.setValue("DATASET", dataset);
        tree.setValue("PARENT", parentIndex);
        tree.post();
    } catch (...) {
        tree.cancel();
        throw;
    }
    // Counted after the post, so the new row is included.
    return tree.recordCount();
}

// ------------------------------------------------------------------ emptying and resetting

void DmBaseKivo::emptyAll() {
    Dataset& records = recordTable();
    // Only the record table has its index name cleared; the other four tables are emptied only
    // when active.
    if (records.active()) {
        records.emptyDataset();
        records.setIndexName("");
    }
    for (Dataset* table : {&attachmentTable(), &treeTable(), &linkTable(), &statusTable()})
        if (table->active()) table->emptyDataset();
    // The cached counters are reset along with the tables.
    highestRecordNr_ = 0;
    attachmentCount_ = 0;
}

// Removes every master link and filter, and restores key order on records and attachments. Links
// are ordered by a named index.
void DmBaseKivo::resetLinks() {
    Dataset& records = recordTable();
    records.clearMaster();
    records.setFiltered(false);
    records.setIndexFieldNames(keyField_);

    Dataset& links = linkTable();
    links.clearMaster();
    links.setIndexName("cdsAttachIAttID");
    links.setFiltered(false);

    Dataset& attachments = attachmentTable();
    attachments.clearMaster();
    attachments.setFiltered(false);
    attachments.setIndexFieldNames(keyField_);

    Dataset& path = pathTable();
    // The path table is emptied and tied to the record table again only when it is active.
    if (path.active()) {
        path.emptyDataset();
        path.setIndexFieldNames("DSNR");
        path.setMaster(&records, keyField_, "DSNR");
    }
    // Mode 0 makes the link and attachment filters follow the current record once they are turned
    // on again.
    attachmentViewMode_ = 0;
}

void DmBaseKivo::setDefaultOrder() {
    // resetLinks leaves filtering off. Turning it off and on below makes the link and attachment
    // tables apply their filters afresh.
    resetLinks();
    recordTable().setIndexFieldNames(keyField_);
    Dataset& attachments = attachmentTable();
    attachments.setIndexName("cdsAttachment_ISort");
    Dataset& links = linkTable();
    links.setFiltered(false);
    links.setFiltered(true);
    attachments.setFiltered(false);
    attachments.setFiltered(true);
}

} // namespace kivo
