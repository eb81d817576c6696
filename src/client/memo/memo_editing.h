#pragma once

#include "common/privilege.h"

#include <string>

namespace kivo {

class Dataset;

// What editing a memo needs of the memo editor window.
class MemoEditorWindow {
public:
    virtual ~MemoEditorWindow() = default;
    // Shows the text, as rich text when it holds "{\rtf", else as plain text.
    virtual void load(const std::string& text) = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void clearModified() = 0;
    virtual void showModal() = 0;
    virtual bool modified() const = 0;
    // The content as rich text when the window closed; empty when it held no text.
    virtual std::string resultText() const = 0;
};

namespace memo_editing {

// Edits the memo of the record table's current record: read-only below ReadWrite; a modified memo is
// stored compressed on the record it was opened for. True when the record was changed.
bool editRecordMemo(Dataset& records, int privilege, MemoEditorWindow& editor);

// Edits an attachment's memo (stored uncompressed; an emptied memo becomes null). True when changed.
bool editAttachmentMemo(Dataset& attachments, const std::string& caption, MemoEditorWindow& editor);

} // namespace memo_editing
} // namespace kivo
