#include "client/mainwindow/mail_into_record.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/data/dm_base_kivo.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/mainwindow/team_main.h"
#include "client/memo/memo_codec.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "common/dataset.h"

namespace kivo {
namespace {

// Inserts text at the end of the document, as typing would: the first line continues the last
// paragraph, every line break starts a new one.
void insertAtEnd(memo::Document& document, const std::string& inserted, bool bold) {
    memo::Document lines = memo::fromPlainText(inserted);
    if (document.paragraphs.empty()) document.paragraphs.emplace_back();
    memo::CharFormat format = document.paragraphs.back().mark;
    if (format.font < 0 && !document.fonts.empty()) format.font = 0;
    format.bold = bold;
    for (std::size_t i = 0; i < lines.paragraphs.size(); ++i) {
        if (i > 0) {
            memo::Paragraph next;
            next.format = document.paragraphs.back().format;
            next.mark = format;
            document.paragraphs.push_back(std::move(next));
        }
        for (const memo::Run& run : lines.paragraphs[i].runs)
            if (const auto* piece = std::get_if<memo::TextRun>(&run))
                document.paragraphs.back().runs.push_back(memo::TextRun{format, piece->text});
        document.paragraphs.back().mark = format;
    }
}

// At most `count` characters of UTF-8 text, never cutting one in two.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < count; ++characters) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

void insertRichAtEnd(memo::Document& document, const std::string& rtf) {
    // The body begins where the cursor stands: an empty last paragraph is where it goes.
    if (!document.paragraphs.empty() && document.paragraphs.back().runs.empty())
        document.paragraphs.pop_back();
    memo::append(document, memo::readRtf(rtf));
}

} // namespace

bool MailIntoRecord::writeMemo(const ImportedMail& mail) {
    Dataset& records = dm_.recordTable();
    std::string inserted = mail.header + "\r\n";
    memo::Document memo;
    if (mail.newRecord) {
        records.last();
        if (main_.newRecord() == 0) return false;
        records.edit();
        records.setValue("TOPIC", firstCharacters(mail.subject, 120));
        records.post();
        inserted = formatMessage(std::string("#%d:  %s / %s : %s\r\n"),
                                 static_cast<int>(records.value("ID_NR").toInt()),
                                 records.value("TOPIC").toString(), records.value("ORIGINATOR").toString(),
                                 records.displayText(records.fieldIndex("CREATIONDATE"), records.current())) +
                   inserted;
    } else {
        inserted = "\r\n\r\n" + inserted;
        memo = memo::readMemoText(memo::decode(records.value("MEMO").toString()));
    }
    insertAtEnd(memo, inserted, true);
    if (memo::isRichText(mail.body))
        insertRichAtEnd(memo, mail.body);
    else
        insertAtEnd(memo, mail.body, false);
    records.edit();
    records.setValue("MEMO", memo::encode(memo::writeRtf(memo)));
    records.post();
    // The memo pane shows the new text: an edit there must not write the old one back.
    main_.recordChanged();
    main_.refreshMemo();
    return true;
}

bool MailIntoRecord::writeMail(MailImport& import, const ImportedMail& mail) {
    // Appending to the memo or attaching needs a record the user may change.
    if ((!mail.newRecord || mail.attachmentsOnly) && (dm_.recordTable().isEmpty() || !main_.memoEditable())) {
        statusWarning(tr(Msg::strrstrUnsufficentRightsForAction));
        return false;
    }
    if (!mail.attachmentsOnly && !writeMemo(mail)) return false;
    for (int i = 0; i < mail.attachmentCount; ++i) {
        const MailImport::SavedAttachment saved = import.saveAttachment(i);
        if (!saved.saved) continue;
        if (!dm_.attachToCurrent(saved.path(), "MAIL"))
            errorBox(tr(Msg::strrstrErrorWhileAttaching) + "\r\n" + saved.path());
    }
    if (attachments_) attachments_->refreshView();
    main_.pendingChanges();
    return true;
}

} // namespace kivo
