#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/data/dm_base_kivo.h"
#include "common/table_data.h"

namespace kivo {
namespace {

[[noreturn]] void notAvailableYet() {
    throw EKivoWarning(tr(Msg::strrstrFunctionNotAvailableYet));
}

// Deletes the row with this key, also when the cursor's filter hides it.
bool deleteRowWithKey(Dataset& table, const std::string& keyField, std::int32_t key) {
    if (table.locate(keyField, {Value(key)})) {
        table.deleteRecord();
        return true;
    }
    auto all = table.cloneCursor();
    all->setFiltered(false);
    if (!all->locate(keyField, {Value(key)})) return false;
    all->deleteRecord();
    return true;
}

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
    auto [lo, hi] = links.index({IndexPart{links.schema().require("ATTACHMENT_ID")}}).equalRange(&key, 1);
    return lo != hi;
}

bool DmBaseKivo::deleteAttachmentIfUnused(std::int32_t attachmentId) {
    if (isAttachmentUsed(attachmentId)) return false;
    return deleteRowWithKey(attachmentTable(), keyField_, attachmentId);
}

// The link of the current record to the attachment goes; so does the attachment once nothing links it.
bool DmBaseKivo::unlinkAttachment(std::int32_t attachmentId) {
    Dataset& links = linkTable();
    const std::int32_t record = currentRecordId();
    bool deleted = false;
    while (links.locate("RECORD_ID;ATTACHMENT_ID", {Value(record), Value(attachmentId)})) {
        links.deleteRecord();
        deleted = true;
        deleteAttachmentIfUnused(attachmentId);
    }
    return deleted;
}

void DmBaseKivo::forgetRecordAttachments() {
    deletingRecordId_ = currentRecordId();
    Dataset& attachments = attachmentTable();
    for (std::int32_t id : keysInView(attachments, attachments.fieldIndex(keyField_)))
        unlinkAttachment(id);
}

void DmBaseKivo::unlinkAllFromCurrent() {
    Dataset& attachments = attachmentTable();
    for (std::int32_t id : keysInView(attachments, attachments.fieldIndex(keyField_)))
        unlinkAttachment(id);
    attachments.refilter();
}

// ------------------------------------------------------------------ re-ordering

void DmBaseKivo::moveAttachmentDown() {
    swapAttachmentWithNeighbour(1);
}

void DmBaseKivo::moveAttachmentUp() {
    swapAttachmentWithNeighbour(-1);
}

void DmBaseKivo::swapAttachmentWithNeighbour(int step) {
    Dataset& attachments = attachmentTable();
    attachments.checkBrowseMode();
    const int at = attachments.recNo();
    if (at == 0 || at + step < 1 || at + step > attachments.recordCount()) return;
    ControlsDisabled quiet(attachments);
    const Value sort1 = attachments.value("Sort");
    const auto id1 = static_cast<std::int32_t>(attachments.value(keyField_).toInt());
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
    setLinkSortNr(record, id2, sort1);
    setLinkSortNr(record, id1, sort2);
}

void DmBaseKivo::setLinkSortNr(std::int32_t recordId, std::int32_t attachmentId, const Value& sortNr) {
    Dataset& links = linkTable();
    if (!links.locate("RECORD_ID;ATTACHMENT_ID", {Value(recordId), Value(attachmentId)})) return;
    links.edit();
    links.setValue("SORTNR", sortNr);
    links.post();
}

// ------------------------------------------------------------------ attachment rules still to come

void DmBaseKivo::refreshIndicators(KivoMapper*) {
    notAvailableYet();
}

bool DmBaseKivo::isLinked(std::int32_t, std::int32_t) {
    notAvailableYet();
}

void DmBaseKivo::applyLinkOrder() {
    notAvailableYet();
}

bool DmBaseKivo::attachFile(std::int32_t, const std::string&, const std::string&) {
    notAvailableYet();
}

bool DmBaseKivo::attachToCurrent(const std::string&, const std::string&) {
    notAvailableYet();
}

bool DmBaseKivo::linkToCurrent(std::int32_t) {
    notAvailableYet();
}

std::int32_t DmBaseKivo::findOrCreateAttachment(const std::string&, const std::string&, const std::string&) {
    notAvailableYet();
}

bool DmBaseKivo::unlinkCurrentAttachment() {
    notAvailableYet();
}

void DmBaseKivo::copyLinks(std::int32_t, std::int32_t) {
    notAvailableYet();
}

bool DmBaseKivo::checkIndicator(KivoMapper*, int) {
    notAvailableYet();
}

bool DmBaseKivo::linkAttachment(std::int32_t, std::int32_t) {
    notAvailableYet();
}

bool DmBaseKivo::deleteAttachmentEverywhere(std::int32_t) {
    notAvailableYet();
}

} // namespace kivo
