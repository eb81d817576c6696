/*
 * Hooks the window's attachment commands to the pending-changes state and finds the records that
 * use one attachment. The filter is narrowed to those records and their tree places are opened,
 * then the record and attachment cursors go back where they were.
 */
#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/filter/filter_commands.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/mainwindow/team_main.h"
#include "client/team/dm_team.h"
#include "client/tree/node_kinds.h"

#include <algorithm>

namespace kivo {

void TeamMain::setAttachmentCommands(AttachmentCommands* commands) {
    attachments_ = commands;
    if (!attachments_) return;
    attachments_->changed = [this] { pendingChanges(); };
}

void TeamMain::findRecordsUsing(std::int32_t attachmentId) {
    Dataset& records = *dm_.tables().cdsRecord;
    Dataset& attachments = dm_.attachmentTable();
    if (records.isEmpty() || attachments.isEmpty()) return;
    const std::int32_t current = dm_.currentRecordId();
    const Bookmark attachment = attachments.bookmark();

    const std::vector<std::int32_t> using_ = dm_.recordsUsing(attachmentId);
    view_.setBusy(true);
    if (using_.empty()) {
        statusWarning(tr(Msg::strrstrRecordNotFound));
    } else {
        if (filterCommands_) filterCommands_->showRecords(using_);
        showInTree(using_);
    }
    view_.setBusy(false);
    // The search may move both cursors, so the earlier current record is located again, and the
    // attachment row only while its bookmark is still valid.
    locateRecord(current);
    if (attachments.bookmarkValid(attachment)) attachments.gotoBookmark(attachment);
}

} // namespace kivo
