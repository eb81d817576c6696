#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/filter/filter_commands.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/mainwindow/team_main.h"
#include "client/team/dm_team.h"
#include "client/tree/node_kinds.h"
#include "common/table_data.h"

#include <algorithm>

namespace kivo {

void TeamMain::setAttachmentCommands(AttachmentCommands* commands) {
    attachments_ = commands;
    if (!attachments_) return;
    attachments_->accessLevel = [this] { return recordPrivilege_; };
    attachments_->findRecordsUsing = [this](std::int32_t id) { findRecordsUsing(id); };
    attachments_->changed = [this] { pendingChanges(); };
}

void TeamMain::findRecordsUsing(std::int32_t attachmentId) {
    Dataset& records = *dm_.tables().cdsRecord;
    Dataset& attachments = dm_.attachmentTable();
    if (records.isEmpty() || attachments.isEmpty()) return;
    const std::int32_t current = dm_.currentRecordId();
    const Bookmark attachment = attachments.bookmark();

    std::vector<std::int32_t> using_;
    TableData& links = *dm_.linkTable().table();
    const int attachmentColumn = links.schema().require("ATTACHMENT_ID");
    const int recordColumn = links.schema().require("RECORD_ID");
    for (const RowData* row : links.natural().rows())
        if (row->cur[attachmentColumn].toInt() == attachmentId)
            using_.push_back(static_cast<std::int32_t>(row->cur[recordColumn].toInt()));
    std::sort(using_.begin(), using_.end());
    using_.erase(std::unique(using_.begin(), using_.end()), using_.end());
    std::erase_if(using_, [&](std::int32_t id) { return !dm_.recordExists(id); });

    view_.setBusy(true);
    if (using_.empty()) {
        statusWarning(tr(Msg::strrstrRecordNotFound));
    } else {
        if (filterCommands_) filterCommands_->showRecords(using_);
        found_ = using_;
        if (TreeNode* first = nodes_.first()) nodes_.setExpandedAll(first, false);
        for (TreeNode* n = nodes_.first(); n; n = nodes_.nextInPreOrder(n)) {
            if (!isRecordNode(n) ||
                !std::binary_search(using_.begin(), using_.end(), static_cast<std::int32_t>(n->value())))
                continue;
            for (TreeNode* up = n->parent(); up && up != nodes_.holder(); up = up->parent())
                nodes_.setExpanded(up, true);
        }
    }
    view_.setBusy(false);
    locateRecord(current);
    if (attachments.bookmarkValid(attachment)) attachments.gotoBookmark(attachment);
}

} // namespace kivo
