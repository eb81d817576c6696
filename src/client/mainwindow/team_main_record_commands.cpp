// The team window's record commands: new records, records dropped on the tree, deleting, clearing,
// copying and pasting records, and clearing a field.
#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/attachments/link_forms.h"
#include "client/filter/filter_manager.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/mainwindow/team_main.h"
#include "client/memo/memo_codec.h"
#include "client/memo/rich_text.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "client/team/dm_team.h"
#include "client/tree/kivo_clipboard.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "common/dataset.h"
#include "common/value.h"

#include <algorithm>

namespace kivo {

namespace {
// Reads the ID field of the row the cursor stands on, so callers such as copyRecords first move
// the cursor with locateRecord.
std::int32_t idOf(const Dataset& records) {
    return static_cast<std::int32_t>(records.value("ID").toInt());
}

// A text counts as rich when the "{\rtf" marker appears anywhere in it, not only at its start.
bool isRich(const std::string& text) {
    return text.find("{\\rtf") != std::string::npos;
}

// A pasted record's memo: the catalogue's stencil followed by the copied memo, as rich text when either
// of them is.
std::string pastedMemo(const std::string& stencil, const std::string& copied) {
    // When neither part is rich, the two texts are simply joined: stencil "A" and memo "B" give
    // "AB". Otherwise a plain stencil gets a trailing line break so that the copied memo starts on
    // its own line, and the whole is written out as RTF.
    if (!isRich(stencil) && !isRich(copied)) return stencil + copied;
    memo::Document document =
        isRich(stencil) ? memo::readMemoText(stencil) : memo::fromPlainText(stencil + "\n");
    memo::append(document, memo::readMemoText(copied));
    return memo::writeRtf(document);
}
} // namespace

// The current record always comes first, and the selection is added only when it has at least two
// rows. Duplicates are skipped, so current 7 with selection {3, 7, 9} gives {7, 3, 9}. An empty
// dataset contributes no current id.
std::vector<std::int32_t> TeamMain::currentAndSelected(const std::vector<std::int32_t>& selected) {
    std::vector<std::int32_t> ids;
    const Dataset& records = *dm_.tables().cdsRecord;
    if (!records.isEmpty()) ids.push_back(idOf(records));
    if (selected.size() >= 2)
        for (std::int32_t id : selected)
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return ids;
}

// Every leaf of the record is collected before any is deleted, so the deletions do not disturb the
// pre-order walk. The result is false for ids below 1, when there is no tree, or when no leaf was
// found.
bool TeamMain::unlinkRecordFromTree(std::int32_t recordId) {
    if (recordId < 1 || !tree_) return false;
    std::vector<TreeNode*> leaves;
    for (TreeNode* n = nodes_.first(); n; n = nodes_.nextInPreOrder(n))
        if (isRecordNode(n) && n->value() == recordId) leaves.push_back(n);
    for (TreeNode* leaf : leaves)
        tree_->deleteNode(leaf);
    return !leaves.empty();
}

void TeamMain::dropRecords(TreeNode* target, RecordDrop how, const std::vector<std::int32_t>& selected) {
    Dataset& records = *dm_.tables().cdsRecord;
    if (!target || records.isEmpty()) return;
    nodes_.select(target);
    if (isRecordNode(target)) {
        // A record dropped on another record's leaf links them.
        if (static_cast<std::int32_t>(target->value()) == idOf(records)) {
            statusWarning(tr(Msg::strrstrCantLinkRecordToItself));
            return;
        }
        // The link is attached to the target record and points back at the current record. The
        // current record's topic, or an empty text when the topic is null, goes with it.
        const Value topic = records.value("TOPIC");
        dm_.attachFile(static_cast<std::int32_t>(target->value()),
                       recordLinkText("KDB#", catalogueName_, idOf(records)),
                       topic.isNull() ? std::string() : topic.toString());
        if (attachments_) attachments_->refreshView();
        statusInfo(tr(Msg::strrstrInternalLinkCreated));
        pendingChanges();
        return;
    }
    // While the catalogue list is open only hanging is allowed; copying and moving need an open
    // catalogue.
    if (how != RecordDrop::Hang && catalogueListOpen()) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return;
    }
    if (!structureChange()) return;
    const std::vector<std::int32_t> ids = currentAndSelected(selected);
    // Hanging copies no record. It adds a leaf for each id that locateRecord still finds and skips
    // the rest.
    if (how == RecordDrop::Hang) {
        for (std::int32_t id : ids) {
            if (!locateRecord(id)) continue;
            const Value topic = records.value("TOPIC");
            tree_->insertRecordNode(id, topic.isNull() ? std::string() : topic.toString());
        }
        nodes_.select(target);
        pendingChanges();
        return;
    }
    statusInfo(tr(Msg::strrstrCopyRecordsStart));
    // Copying and moving both go through the record clipboard: copyRecords fills it and
    // pasteRecords creates new records from it. Whatever the clipboard held before is lost.
    copyRecords(selected);
    if (how == RecordDrop::Move) statusInfo(tr(Msg::strrstrMoveRecordsStart));
    view_.clearRecordSelection();
    statusInfo(tr(Msg::strrstrInsertingCopiedRecords));
    std::vector<std::int32_t> made;
    pasteRecords(&made);
    statusInfo(formatMessage(tr(Msg::strrstrRecordsInserted), static_cast<int>(made.size())));
    nodes_.select(target);
    // Leaves are added only for the copies that pasteRecords reported, each with its topic read
    // after locating it.
    for (std::int32_t id : made)
        if (locateRecord(id)) tree_->insertRecordNode(id, records.value("TOPIC").toString());
    // The originals are deleted only after the copies exist. Each original loses its history entry
    // and its tree leaves before its row is deleted.
    if (how == RecordDrop::Move) {
        statusInfo(tr(Msg::strrstrMoveDeletingSourceRecords));
        for (std::int32_t id : ids) {
            if (!locateRecord(id)) continue;
            history_.removed({id});
            unlinkRecordFromTree(id);
            records.deleteRecord();
        }
    }
    // The cursor ends on the first copy, if any copy was made.
    if (!made.empty()) locateRecord(made.front());
    nodes_.select(target);
    pendingChanges();
}

std::int32_t TeamMain::newRecord() {
    // While the catalogue list is open, a new record means a new catalogue, and 0 is returned
    // because no record id exists.
    if (catalogueListOpen()) {
        createCatalogue();
        return 0;
    }
    // The call is refused only when both the record privilege and the view privilege are read-only
    // or lower.
    if (recordPrivilege_ <= privilege::readOnly && viewPrivilege_ <= privilege::readOnly) {
        statusWarning(tr(Msg::strrstrUnsufficentRightsForAction));
        return 0;
    }
    Dataset& records = *dm_.tables().cdsRecord;
    const std::int32_t id = dm_.newRecord();
    // Under a filter the new record is part of the result before it is posted, so it stays shown.
    if (filterManager_ && filterManager_->anyActive()) filterManager_->addToResult(id);
    if (newRecordListener) newRecordListener(id);
    // The filter and the listener already have the id before the insert is posted.
    if (records.state() == DatasetState::Insert) records.post();
    locateRecord(id);
    statusInfo(tr(Msg::strrstrNewRecord));
    pendingChanges();
    return id;
}

bool TeamMain::deleteRecords(const std::vector<std::int32_t>& selected) {
    Dataset& records = *dm_.tables().cdsRecord;
    if (catalogueListOpen()) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return false;
    }
    const std::vector<std::int32_t> ids = currentAndSelected(selected);
    // The last record is never deleted.
    if (records.recordCount() < 2 || static_cast<int>(ids.size()) >= records.recordCount()) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return false;
    }
    if (recordPrivilege_ < privilege::readWriteStructure) {
        statusWarning(tr(Msg::strrstrUnsufficentRightsForAction));
        return false;
    }
    // The question defaults to no, so anything but an explicit yes deletes nothing.
    if (questions_.ask(tr(Msg::strrstrDeleteRecords), false) != Answer::Yes) return false;
    bool treeChanged = false;
    for (std::int32_t id : ids) {
        if (!locateRecord(id)) continue;
        // In the combined view, records belonging to other catalogues are skipped with a warning
        // while the rest are still deleted.
        if (combined() && records.value("KDB_ID").toInt() != dm_.currentCatalogue()) {
            statusWarning(tr(Msg::strrstrNotAllowedInAssoTree));
            continue;
        }
        const bool hung = tree_ && tree_->containsRecord(id);
        // The tree-change right is taken once, and only when a record actually has a leaf. If the
        // right cannot be had, the loop stops, and records deleted before that point stay deleted.
        if (hung && !treeChanged) {
            if (!beginTreeChange()) return false;
            treeChanged = true;
        }
        history_.removed({id});
        unlinkRecordFromTree(id);
        records.deleteRecord();
    }
    view_.clearRecordSelection();
    currentRecordId_ = -1;
    recordChanged();
    pendingChanges();
    return true;
}

void TeamMain::clearRecords(const std::vector<std::int32_t>& selected) {
    if (recordPrivilege_ <= privilege::readOnly) {
        statusWarning(tr(Msg::strrstrUnsufficentRightsForAction));
        return;
    }
    // A failed unlink is only traced, so the remaining records are still cleared. Their leaves are
    // renamed to the cleared text, which carries the record id.
    for (std::int32_t id : currentAndSelected(selected)) {
        if (!locateRecord(id)) continue;
        dm_.clearRecord();
        try {
            dm_.unlinkAllFromCurrent();
        } catch (const std::exception& e) {
            trace(e.what());
        }
        if (tree_) tree_->renameRecordNodes(id, formatMessage(tr(Msg::strrstrClearedRecordNodeText), id));
    }
    pendingChanges();
}

void TeamMain::copyRecords(const std::vector<std::int32_t>& selected) {
    Dataset& records = *dm_.tables().cdsRecord;
    // The clipboard is emptied even when there is nothing to copy, so copying from an empty
    // dataset leaves it empty.
    clipboard_->clear();
    if (records.isEmpty()) return;
    const std::int32_t current = idOf(records);
    for (std::int32_t id : currentAndSelected(selected))
        if (locateRecord(id)) clipboard_->writeRecordEntry(recordEntryFrom(records));
    // The cursor returns to the record that was current before copying.
    locateRecord(current);
}

int TeamMain::pasteRecords(std::vector<std::int32_t>* made) {
    if (clipboard_->mode() != KivoClipboard::Mode::Records) {
        statusInfo(tr(Msg::strrstrInvalidOrEmptyClipboard));
        return 0;
    }
    if (catalogueListOpen()) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return 0;
    }
    Dataset& records = *dm_.tables().cdsRecord;
    const std::string stencil = dm_.memoStencil().text();
    std::vector<std::int32_t> newIds;
    std::string linkError;
    clipboard_->rewind();
    RecordEntry entry;
    // Reading stops at the end of the clipboard, at a failed read, or at an entry whose id is 0 or
    // below.
    while (!clipboard_->atEnd() && clipboard_->readRecordEntry(entry) && entry.id > 0) {
        const std::int32_t id = dm_.newRecord();
        records.setValue("TOPIC", entry.topic);
        records.setValue("MEMO", memo::encode(pastedMemo(stencil, entry.memo)));
        records.setValue("NOTEDUEDATE", entry.note);
        // A due date of 0 means none; other values are converted from the day count since 1899.
        // STATUS is taken over only when lastChange is positive.
        if (entry.dueDate > 0) records.setValue("DUEDATE", datetime::fromDays1899(entry.dueDate));
        if (entry.lastChange > 0) records.setValue("STATUS", entry.status);
        if (filterManager_ && filterManager_->anyActive()) filterManager_->addToResult(id);
        if (newRecordListener) newRecordListener(id);
        records.post();
        newIds.push_back(id);
        try {
            // A failure to copy links keeps the new record. Only the last error message is kept,
            // and it is shown once after the loop.
            dm_.copyLinks(entry.id, id);
        } catch (const std::exception& e) {
            linkError = e.what();
        }
    }
    if (!linkError.empty()) statusWarning(linkError);
    if (!newIds.empty()) locateRecord(newIds.front());
    pendingChanges();
    // made receives the new ids in clipboard order.
    if (made) *made = newIds;
    return static_cast<int>(newIds.size());
}

bool TeamMain::clearField(const std::string& field, bool readOnlyColumn, int selectedRows) {
    Dataset& records = *dm_.tables().cdsRecord;
    if (readOnlyColumn || selectedRows > 1 || records.isEmpty() || recordPrivilege_ <= privilege::readOnly) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return false;
    }
    records.edit();
    // StatusText stands for the STATUS field, and clearing it sets STATUS to 0 instead of null.
    if (field == "StatusText")
        records.setValue("STATUS", 0);
    else
        records.setValue(field, Value());
    records.post();
    pendingChanges();
    return true;
}

} // namespace kivo
