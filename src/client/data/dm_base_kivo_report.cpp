#include "client/data/dm_base_kivo.h"

#include <utility>

namespace kivo {

void DmBaseKivo::saveViewState() {
    savedViewMode_ = attachmentViewMode_;
    savedAttachmentFiltered_ = attachmentTable().filtered();
    savedRecordChanged_ = recordChanged_;
}

void DmBaseKivo::enterReportMode() {
    attachmentViewMode_ = 1;
    savedRecordChanged_ = recordChanged_;
}

// The module keeps track of the views it suspended, so that a view resumed by a link mode is not resumed a
// second time by enableViews().
void DmBaseKivo::disableViews() {
    for (auto [table, suspended] : {std::pair{&recordTable(), &recordViewSuspended_},
                                    std::pair{&attachmentTable(), &attachmentViewSuspended_},
                                    std::pair{&treeTable(), &treeViewSuspended_}}) {
        if (*suspended) continue;
        table->disableControls();
        *suspended = true;
    }
}

void DmBaseKivo::enableViews() {
    resumeView(recordTable(), recordViewSuspended_);
    resumeView(attachmentTable(), attachmentViewSuspended_);
    resumeView(treeTable(), treeViewSuspended_);
}

void DmBaseKivo::resumeView(Dataset& table, bool& suspended) {
    if (!suspended) return;
    suspended = false;
    table.enableControls();
}

void DmBaseKivo::linkPathToRecord() {
    resumeView(recordTable(), recordViewSuspended_);
    Dataset& path = pathTable();
    path.setIndexFieldNames("DSNR");
    path.setMaster(&recordTable(), keyField_, "DSNR");
}

void DmBaseKivo::linkRecordToPath() {
    Dataset& records = recordTable();
    resumeView(records, recordViewSuspended_);
    Dataset& path = pathTable();
    // The path table cannot stay a detail of the records it now leads.
    if (path.master() == &records) path.clearMaster();
    records.setIndexFieldNames(keyField_);
    records.setMaster(&path, "DSNR", keyField_);
}

// For every attachment its links, for every link its record.
void DmBaseKivo::linkRecordsToAttachments() {
    Dataset& records = recordTable();
    Dataset& attachments = attachmentTable();
    resumeView(records, recordViewSuspended_);
    resumeView(attachments, attachmentViewSuspended_);

    attachments.setFiltered(false);
    attachments.setIndexFieldNames("ID");
    attachments.clearMaster();

    Dataset& links = linkTable();
    links.setFiltered(false);
    links.setIndexFieldNames("Attachment_ID;Record_ID");
    links.setMaster(&attachments, keyField_, "Attachment_ID");

    records.setFiltered(false);
    records.setIndexFieldNames(keyField_);
    records.setMaster(&links, "Record_ID", keyField_);
    recordChanged_ = nullptr;
}

void DmBaseKivo::restoreViewState() {
    attachmentViewMode_ = savedViewMode_;
    Dataset& attachments = attachmentTable();
    attachments.setFiltered(false);
    recordChanged_ = savedRecordChanged_;
    attachments.setFiltered(savedAttachmentFiltered_);
}

} // namespace kivo
