/*
 * Runs the modal memo editor on the current record or attachment row and writes the edited text
 * back. Record memos are decoded when loaded and compressed when saved, and only a read-write
 * privilege may save them; attachment memos are passed as plain text. Both answer true only after
 * a changed text was posted.
 */
#include "client/memo/memo_editing.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/memo/memo_codec.h"
#include "common/dataset.h"

namespace kivo::memo_editing {

namespace {
void postIfEditing(Dataset& table) {
    if (table.editing()) table.post();
}
} // namespace

bool editRecordMemo(Dataset& records, int privilege, MemoEditorWindow& editor) {
    if (records.isEmpty()) return false;
    // A row still being edited is posted first, so the later edit() does not meet an open edit.
    postIfEditing(records);
    editor.load(memo::decode(records.value("MEMO").toString()));
    // The ID is kept so that, after the modal editor closes, the write is located back to the row
    // that was opened.
    const Value id = records.value("ID");
    const bool mayWrite = privilege >= privilege::readWrite;
    editor.setReadOnly(!mayWrite);
    editor.clearModified();
    editor.setCaption(records.value("TOPIC").toString());
    editor.showModal();
    if (!editor.modified()) return false;
    // A change made without write rights is dropped, with only a status message.
    if (!mayWrite) {
        statusInfo(tr(Msg::strrstrUnsufficentRightsForAction));
        return false;
    }
    ControlsDisabled quiet(records);
    try {
        if (!records.locate("ID", {id})) throw std::runtime_error("the record is gone");
        records.edit();
        records.setValue("MEMO", memo::encode(editor.resultText()));
        records.post();
    } catch (const std::exception&) {
        // An edit left open by the failure is cancelled so the table is not left in edit state.
        if (records.editing()) records.cancel();
        errorBox(tr(Msg::strrstrErrorEnteringRtfText));
        return false;
    }
    return true;
}

bool editAttachmentMemo(Dataset& attachments, const std::string& caption, MemoEditorWindow& editor) {
    postIfEditing(attachments);
    editor.load(attachments.value("Memo").toString());
    editor.setCaption(caption);
    editor.clearModified();
    editor.showModal();
    if (!editor.modified()) return false;
    const std::string result = editor.resultText();
    attachments.edit();
    // An empty result is stored as a null value rather than an empty string.
    attachments.setValue("Memo", result.empty() ? Value() : Value(result));
    attachments.post();
    return true;
}

} // namespace kivo::memo_editing
