/*
 * Keeps the many-to-many links between records and attachments: finding or creating attachment
 * rows, linking and unlinking them, deleting attachments that no longer have a link, and keeping
 * each attachment's Sort and indicator fields in step with the current record. Lookups by key read
 * the underlying table data through its one-field index and leave the cursor where it is. Writes
 * go through the cursor with locate, edit, append and post. Small scope guards switch the filter
 * or change logging off for one piece of work and restore them on exit, including when an
 * exception is thrown.
 */
#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/attachments/attachment_path.h"
#include "client/attachments/indicator.h"
#include "client/attachments/link_forms.h"
#include "client/attachments/mount_table.h"
#include "client/attachments/path_mapper.h"
#include "client/data/dm_base_kivo.h"
#include "common/table_data.h"

#include <algorithm>
#include <optional>

namespace kivo {
namespace {

// Switches a table's filter off for a piece of work and back to what it was afterwards.
class FilterOff {
public:
    // The filter is switched back on only if it was on at construction, so nesting two guards on
    // one table leaves the outer state intact.
    explicit FilterOff(Dataset& table) : table_(table), was_(table.filtered()) {
        if (was_) table_.setFiltered(false);
    }
    ~FilterOff() {
        if (was_) table_.setFiltered(true);
    }
    // Copying is disabled so that each guard restores the state exactly once.
    FilterOff(const FilterOff&) = delete;
    FilterOff& operator=(const FilterOff&) = delete;

private:
    Dataset& table_;
    bool was_;
};

// Writes made for display only (the indicator) stay out of the change log.
class ChangeLogOff {
public:
    // Unlike FilterOff, the destructor puts back whatever setting was there, on or off.
    explicit ChangeLogOff(Dataset& table) : table_(table), was_(table.logChanges()) {
        table_.setLogChanges(false);
    }
    ~ChangeLogOff() { table_.setLogChanges(was_); }
    ChangeLogOff(const ChangeLogOff&) = delete;
    ChangeLogOff& operator=(const ChangeLogOff&) = delete;

private:
    Dataset& table_;
    bool was_;
};

// The rows of a table whose single indexed field equals the key, through the table's own index.
template <typename Fn> void forEachRowWith(Dataset& table, std::string_view field, const Value& key, Fn fn) {
    // equalRange takes a pointer to one key value and the number of key parts (1) and gives the
    // half-open range [lo, hi) of matching positions in index.rows(). An empty range calls fn no
    // times.
    TableData& data = *table.table();
    const RowIndex& index = data.index({IndexPart{data.schema().require(field)}});
    const auto [lo, hi] = index.equalRange(&key, 1);
    for (std::size_t i = lo; i < hi; ++i)
        fn(*index.rows()[i]);
}

// Deletes the row with this key, also when the cursor's filter hides it.
bool deleteRowWithKey(Dataset& table, const std::string& keyField, std::int32_t key) {
    // The cursor's locate is tried first, so a visible row is deleted through the cursor itself.
    if (table.locate(keyField, {Value(key)})) {
        table.deleteRecord();
        return true;
    }
    // The row is not visible to the cursor, so a clone with its filter off does the deletion and
    // the original cursor's filter stays untouched. The result is false when the key is in no row
    // at all.
    auto all = table.cloneCursor();
    all->setFiltered(false);
    if (!all->locate(keyField, {Value(key)})) return false;
    all->deleteRecord();
    return true;
}

// Keys are collected up front because the callers delete rows while they go through the list,
// which would shift recordCount and the positions that rowAt uses.
std::vector<std::int32_t> keysInView(Dataset& table, int keyColumn) {
    std::vector<std::int32_t> keys;
    for (int i = 0; i < table.recordCount(); ++i)
        keys.push_back(static_cast<std::int32_t>(table.rowAt(i).value(keyColumn).toInt()));
    return keys;
}

} // namespace

bool DmBaseKivo::isAttachmentUsed(std::int32_t attachmentId) {
    TableData& links = *linkTable().table();
    const Value key(attachmentId);
    // This counts links from any record, not only from the current one. A non-empty range means at
    // least one link row exists.
    auto [lo, hi] = links.index({IndexPart{links.schema().require("ATTACHMENT_ID")}}).equalRange(&key, 1);
    return lo != hi;
}

// Returns the distinct ids of the records that link to the attachment, in ascending order. Ids of
// links whose record row is gone are left out.
std::vector<std::int32_t> DmBaseKivo::recordsUsing(std::int32_t attachmentId) {
    std::vector<std::int32_t> records;
    const int recordColumn = linkTable().fieldIndex("RECORD_ID");
    forEachRowWith(linkTable(), "ATTACHMENT_ID", Value(attachmentId), [&](const RowData& row) {
        records.push_back(static_cast<std::int32_t>(row.cur[recordColumn].toInt()));
    });
    std::sort(records.begin(), records.end());
    // std::unique needs the sort before it to remove every duplicate, not only adjacent ones.
    // Example: [7, 3, 7] becomes [3, 7].
    records.erase(std::unique(records.begin(), records.end()), records.end());
    std::erase_if(records, [&](std::int32_t id) { return !recordExists(id); });
    return records;
}

bool DmBaseKivo::deleteAttachmentIfUnused(std::int32_t attachmentId) {
    // Returns false when a link remains, and also when no attachment row has this key.
    if (isAttachmentUsed(attachmentId)) return false;
    return deleteRowWithKey(attachmentTable(), keyField_, attachmentId);
}

// The link of the current record to the attachment goes; so does the attachment once nothing links it.
bool DmBaseKivo::unlinkAttachment(std::int32_t attachmentId) {
    Dataset& links = linkTable();
    const std::int32_t record = currentRecordId();
    bool deleted = false;
    // The loop also removes repeated links of the same pair. The result is true if at least one
    // link was deleted, whether or not the attachment row itself went.
    while (links.locate("RECORD_ID;ATTACHMENT_ID", {Value(record), Value(attachmentId)})) {
        links.deleteRecord();
        deleted = true;
        deleteAttachmentIfUnused(attachmentId);
    }
    return deleted;
}

void DmBaseKivo::forgetRecordAttachments() {
    // The record id is kept before the attachments of the current view are unlinked. Unlike
    // unlinkAllFromCurrent, this does not refilter afterwards.
    deletingRecordId_ = currentRecordId();
    Dataset& attachments = attachmentTable();
    for (std::int32_t id : keysInView(attachments, attachments.fieldIndex(keyField_)))
        unlinkAttachment(id);
}

void DmBaseKivo::unlinkAllFromCurrent() {
    Dataset& attachments = attachmentTable();
    for (std::int32_t id : keysInView(attachments, attachments.fieldIndex(keyField_)))
        unlinkAttachment(id);
    // Refiltering drops the now-unlinked attachments from the view.
    attachments.refilter();
}

// ------------------------------------------------------------------ re-ordering

void DmBaseKivo::moveAttachmentDown() {
    // step is +1 for the next row and -1 for the previous one.
    swapAttachmentWithNeighbour(1);
}

void DmBaseKivo::moveAttachmentUp() {
    swapAttachmentWithNeighbour(-1);
}

void DmBaseKivo::swapAttachmentWithNeighbour(int step) {
    Dataset& attachments = attachmentTable();
    attachments.checkBrowseMode();
    const int at = attachments.recNo();
    // recNo is 1-based, and 0 means there is no current row. Example: at 5 of 5 with step +1 gives
    // 6 > 5, so nothing happens. At 3 with step -1 the swap is with row 2.
    if (at == 0 || at + step < 1 || at + step > attachments.recordCount()) return;
    ControlsDisabled quiet(attachments);
    const Value sort1 = attachments.value("Sort");
    const auto id1 = static_cast<std::int32_t>(attachments.value(keyField_).toInt());
    // The bookmark is taken before moving, so the original row can be found again after the
    // neighbour is edited. The cursor ends on that original row.
    const Bookmark first = attachments.bookmark();
    attachments.moveBy(step);
    const Value sort2 = attachments.value("Sort");
    const auto id2 = static_cast<std::int32_t>(attachments.value(keyField_).toInt());
    attachments.edit();
    attachments.setValue("Sort", sort1);
    attachments.post();
    attachments.gotoBookmark(first);
    attachments.edit();
    attachments.setValue("Sort", sort2);
    attachments.post();

    const std::int32_t record = currentRecordId();
    // The link SORTNR values of the current record are swapped crosswise as well. The neighbour
    // gets sort1 and the moved row gets sort2, so applyLinkOrder later reproduces the new order.
    setLinkSortNr(record, id2, sort1);
    setLinkSortNr(record, id1, sort2);
}

void DmBaseKivo::setLinkSortNr(std::int32_t recordId, std::int32_t attachmentId, const Value& sortNr) {
    Dataset& links = linkTable();
    // A missing link is skipped silently.
    if (!links.locate("RECORD_ID;ATTACHMENT_ID", {Value(recordId), Value(attachmentId)})) return;
    links.edit();
    links.setValue("SORTNR", sortNr);
    links.post();
}

// ------------------------------------------------------------------ creating and linking

std::string DmBaseKivo::uncNameOf(const std::string& folder) const {
    // An injected namer, when set, takes precedence over the mount table.
    return uncNamer_ ? uncNamer_(folder) : MountTable::current().uncNameOf(folder);
}

std::int32_t DmBaseKivo::findOrCreateAttachment(const std::string& fileName, const std::string& folder,
                                                const std::string& note) {
    Dataset& attachments = attachmentTable();
    // The filter stays off for the whole function, so an attachment hidden from the current view
    // is reused rather than created a second time. Attachments are matched by the pair of file
    // name and folder.
    FilterOff unfiltered(attachments);
    if (attachments.locate("FILENAME;FILEPATH", {Value(fileName), Value(folder)}))
        return static_cast<std::int32_t>(attachments.value(keyField_).toInt());

    // The one number serves as the new row's key, as the ID_NR fallback and as its Sort value.
    // Example: when highestAttachmentNr() is 41, all three become 42.
    const int number = highestAttachmentNr() + 1;
    attachments.append();
    try {
        setNewRowKeys(number, attachments);
        if (attachments.value("ID_NR").isNull()) attachments.setValue("ID_NR", number);
        attachments.setValue("AMPEL", indicator::AtFolder);
        attachments.setValue("intcAMPEL", std::string(indicator::text(indicator::AtFolder)));
        attachments.setValue("FILENAME", fileName);
        attachments.setValue("FILEPATH", folder);
        // A UNC name is stored only for folders that are not link folders, and only when it is
        // non-empty.
        if (!isLinkFolder(folder)) {
            const std::string unc = uncNameOf(folder);
            if (!unc.empty()) attachments.setValue("UNCNAME", unc);
        }
        attachments.setValue("NOTE", note);
        attachments.setValue("Sort", number);
        attachments.post();
    } catch (...) {
        attachments.cancel();
        throw;
    }
    // This reads the key of the row just posted, which relies on the cursor staying on it.
    return static_cast<std::int32_t>(attachments.value(keyField_).toInt());
}

bool DmBaseKivo::isLinked(std::int32_t recordId, std::int32_t attachmentId) {
    bool linked = false;
    const int attachmentColumn = linkTable().fieldIndex("ATTACHMENT_ID");
    forEachRowWith(linkTable(), "RECORD_ID", Value(recordId), [&](const RowData& row) {
        // All link rows of the record are visited, even after a match.
        linked = linked || row.cur[attachmentColumn].toInt() == attachmentId;
    });
    return linked;
}

std::int32_t DmBaseKivo::highestLinkId() {
    TableData& links = *linkTable().table();
    const int id = links.schema().require("ID");
    // An empty link table gives 0, so the first link gets ID 1.
    std::int64_t highest = 0;
    for (const RowData* row : links.natural().rows())
        highest = std::max(highest, row->cur[id].toInt());
    return static_cast<std::int32_t>(highest);
}

bool DmBaseKivo::linkAttachment(std::int32_t recordId, std::int32_t attachmentId) {
    Dataset& links = linkTable();
    links.checkBrowseMode();
    const int sortColumn = links.fieldIndex("SORTNR");
    // The count and the highest SORTNR are taken over every existing link of the record.
    std::int64_t lastSort = 0, count = 0;
    forEachRowWith(links, "RECORD_ID", Value(recordId), [&](const RowData& row) {
        ++count;
        lastSort = std::max(lastSort, row.cur[sortColumn].toInt());
    });
    // An existing link is not duplicated: the user gets a status warning and the result is false.
    if (isLinked(recordId, attachmentId)) {
        statusWarning(tr(Msg::strrstrAlreadyAttached));
        return false;
    }
    FilterOff unfiltered(links);
    links.append();
    try {
        setNewRowKeys(highestLinkId() + 1, links);
        links.setValue("RECORD_ID", recordId);
        links.setValue("ATTACHMENT_ID", attachmentId);
        // The new SORTNR is one past both the highest value and the number of links, so it comes
        // last even when the numbers have gaps or repeats. Example: SORTNR 1, 2, 7 over three
        // links gives max(7, 3) + 1 = 8.
        links.setValue("SORTNR", std::max(lastSort, count) + 1);
        links.post();
    } catch (...) {
        links.cancel();
        throw;
    }
    return true;
}

bool DmBaseKivo::linkToCurrent(std::int32_t attachmentId) {
    const std::int32_t record = currentRecordId();
    if (!linkAttachment(record, attachmentId)) return false;
    // linkedToRecord is called only after a link was really added.
    linkedToRecord(record, attachmentId);
    // When the attachments are filtered, the view is rebuilt so that the new link shows.
    if (attachmentTable().filtered()) attachmentsOfRecordSet();
    return true;
}

// The hook does nothing here and runs after a link to the current record has been made.
void DmBaseKivo::linkedToRecord(std::int32_t, std::int32_t) {}

bool DmBaseKivo::attachFile(std::int32_t recordId, const std::string& fullPath, const std::string& note) {
    const SplitPath split = splitAttachmentPath(fullPath, note);
    Dataset& attachments = attachmentTable();
    {
        FilterOff unfiltered(attachments);
        const std::int32_t id = findOrCreateAttachment(split.fileName, split.folder, split.note);
        // The hook runs only when the record is the current one. The result stays true even when
        // the file was already linked and only a warning was shown.
        if (linkAttachment(recordId, id) && recordId == currentRecordId()) linkedToRecord(recordId, id);
    }
    // The FilterOff scope has already ended at this point, so filtered() reads the restored state.
    if (attachments.filtered()) attachmentsOfRecordSet();
    return true;
}

bool DmBaseKivo::attachToCurrent(const std::string& fullPath, const std::string& note) {
    return attachFile(currentRecordId(), fullPath, note);
}

std::vector<std::int32_t> DmBaseKivo::linkedAttachmentIds(std::int32_t recordId) {
    const int attachmentColumn = linkTable().fieldIndex("ATTACHMENT_ID");
    const int sortColumn = linkTable().fieldIndex("SORTNR");
    std::vector<std::pair<std::int64_t, std::int32_t>> ordered;
    forEachRowWith(linkTable(), "RECORD_ID", Value(recordId), [&](const RowData& row) {
        ordered.emplace_back(row.cur[sortColumn].toInt(),
                             static_cast<std::int32_t>(row.cur[attachmentColumn].toInt()));
    });
    // stable_sort keeps links with equal SORTNR in index order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::int32_t> ids;
    for (const auto& [sort, id] : ordered)
        ids.push_back(id);
    return ids;
}

std::vector<DmBaseKivo::LinkedAttachment> DmBaseKivo::linkedAttachments(std::int32_t recordId) {
    Dataset& attachments = attachmentTable();
    const int fileName = attachments.fieldIndex("FILENAME");
    const int note = attachments.fieldIndex("NOTE");
    const int folder = attachments.fieldIndex("FILEPATH");
    std::vector<LinkedAttachment> linked;
    // Ids without an attachment row produce no entry, so the result can be shorter than the id
    // list.
    for (std::int32_t id : linkedAttachmentIds(recordId))
        forEachRowWith(attachments, keyField(), Value(id), [&](const RowData& row) {
            linked.push_back(
                {id, row.cur[fileName].toString(), row.cur[note].toString(), row.cur[folder].toString()});
        });
    return linked;
}

void DmBaseKivo::copyLinks(std::int32_t fromRecordId, std::int32_t toRecordId) {
    for (std::int32_t id : linkedAttachmentIds(fromRecordId))
        if (!isLinked(toRecordId, id)) linkAttachment(toRecordId, id);
    if (attachmentTable().filtered()) attachmentsOfRecordSet();
}

// ------------------------------------------------------------------ unlinking and deleting

bool DmBaseKivo::unlinkCurrentAttachment() {
    Dataset& attachments = attachmentTable();
    attachments.checkBrowseMode();
    if (attachments.isEmpty()) return false;
    const int at = attachments.recNo();
    // The position is noted before unlinking, so after refiltering the cursor can stay at the same
    // place in the list.
    const bool wasLast = at == attachments.recordCount();
    const bool deleted = unlinkAttachment(static_cast<std::int32_t>(attachments.value(keyField_).toInt()));
    if (deleted) attachments.refilter();
    // Example: unlinking the 5th of 5 rows moves the cursor to the new last row, 4. Unlinking row
    // 2 of 5 keeps it at 2. min guards the case where the view shrinks by more than one row.
    if (wasLast && !attachments.isEmpty())
        attachments.last();
    else if (!attachments.isEmpty())
        attachments.setRecNo(std::min(at, attachments.recordCount()));
    return deleted;
}

bool DmBaseKivo::deleteAttachmentEverywhere(std::int32_t attachmentId) {
    Dataset& links = linkTable();
    links.checkBrowseMode();
    attachmentTable().checkBrowseMode();
    {
        // Links from every record go, including links hidden by the link filter.
        FilterOff unfiltered(links);
        while (links.locate("ATTACHMENT_ID", {Value(attachmentId)}))
            links.deleteRecord();
    }
    const bool deleted = deleteRowWithKey(attachmentTable(), keyField_, attachmentId);
    // The attachment view is refiltered whether or not a row was deleted.
    attachmentTable().refilter();
    return deleted;
}

// ------------------------------------------------------------------ order and indicators

void DmBaseKivo::applyLinkOrder() {
    Dataset& attachments = attachmentTable();
    Dataset& links = linkTable();
    // Nothing is done while either table is closed.
    if (!attachments.active() || !links.active()) return;
    attachments.checkBrowseMode();
    const std::int32_t record = currentRecordId();
    const int attachmentColumn = links.fieldIndex("ATTACHMENT_ID"), sortColumn = links.fieldIndex("SORTNR");
    std::vector<std::pair<std::int32_t, Value>> order;
    forEachRowWith(links, "RECORD_ID", Value(record), [&](const RowData& row) {
        order.emplace_back(static_cast<std::int32_t>(row.cur[attachmentColumn].toInt()), row.cur[sortColumn]);
    });
    ControlsDisabled quiet(attachments);
    ChangeLogOff unlogged(attachments);
    TableData& data = *attachments.table();
    const int key = data.schema().require(keyField_), sort = data.schema().require("Sort");
    // For each link of the current record, the attachment's Sort is set to the link's SORTNR. Rows
    // that already match are skipped through the key index without an edit, and so are rows the
    // cursor cannot locate. Change logging is off because this only arranges the display.
    for (const auto& [id, sortNr] : order) {
        const Value idValue(id);
        const RowIndex& byKey = data.index({IndexPart{key}});
        const auto [lo, hi] = byKey.equalRange(&idValue, 1);
        if (lo == hi || compareValues(byKey.rows()[lo]->cur[sort], sortNr) == 0) continue;
        if (!attachments.locate(keyField_, {idValue})) continue;
        attachments.edit();
        attachments.setValue("Sort", sortNr);
        attachments.post();
    }
    // The cursor ends on the first row.
    attachments.first();
}

bool DmBaseKivo::checkIndicator(KivoMapper* mapper, int intcIndex) {
    Dataset& attachments = attachmentTable();
    const std::string folder = attachments.value("FILEPATH").toString();
    const std::string fileName = attachments.value("FILENAME").toString();
    int code = indicator::NotFound;
    // An ordinary folder is resolved by the mapper; without a mapper it counts as AtFolder. In a
    // record link folder, the file name must name an existing record. A link name that yields no
    // record key stays NotFound.
    if (!isRecordLinkFolder(folder)) {
        code = mapper ? mapper->resolveLocationOf(folder, fileName, attachments.value("UNCNAME").toString())
                      : indicator::AtFolder;
    } else if (const auto key = recordKeyOfLinkName(fileName)) {
        code = recordExists(*key) ? indicator::AtFolder : indicator::NotFound;
    }
    const Value current = attachments.value("AMPEL");
    // An intcIndex below 1 means there is no text column, so only AMPEL is compared and written.
    // The result is true only when something was written to the current row.
    if (intcIndex < 1) {
        if (!current.isNull() && current.toInt() == code) return false;
        attachments.edit();
        attachments.setValue("AMPEL", code);
        attachments.post();
        return true;
    }
    const std::string text(indicator::text(code));
    if (!current.isNull() && current.toInt() == code && attachments.value(intcIndex).toString() == text)
        return false;
    attachments.edit();
    attachments.setValue("AMPEL", code);
    attachments.setValue(intcIndex, text);
    attachments.post();
    return true;
}

bool DmBaseKivo::recordExists(std::int32_t key) {
    const Value id(key);
    bool found = false;
    forEachRowWith(recordTable(), keyField_, id, [&](const RowData&) { found = true; });
    return found;
}

void DmBaseKivo::refreshIndicators(KivoMapper* mapper) {
    // Without a mapper the indicators are left as they are.
    if (!mapper) return;
    Dataset& attachments = attachmentTable();
    if (!attachments.active() || attachments.isEmpty()) return;
    attachments.checkBrowseMode();
    ControlsDisabled quiet(attachments);
    ChangeLogOff unlogged(attachments);
    const Bookmark remembered = attachments.bookmark();
    const int intcIndex = attachments.findField("intcAMPEL");
    // Each row in the current view is checked. The cursor returns to the remembered row when it
    // still exists.
    for (attachments.first(); !attachments.eof(); attachments.next())
        checkIndicator(mapper, intcIndex);
    if (attachments.bookmarkValid(remembered)) attachments.gotoBookmark(remembered);
}

void DmBaseKivo::setIndicator(int code, bool logged) {
    Dataset& attachments = attachmentTable();
    if (attachments.isEmpty()) return;
    // The optional guard turns change logging off only for unlogged writes and restores it when
    // the function returns.
    std::optional<ChangeLogOff> unlogged;
    if (!logged) unlogged.emplace(attachments);
    attachments.edit();
    // Only the low seven bits of the code are stored. Example: 0x85 is stored as 5.
    attachments.setValue("AMPEL", code & 0x7F);
    // The text column is written only where the table has one.
    if (attachments.findField("intcAMPEL") >= 0)
        attachments.setValue("intcAMPEL", std::string(indicator::text(code & 0x7F)));
    attachments.post();
}

} // namespace kivo
