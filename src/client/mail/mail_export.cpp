/*
 * Holds the compose state behind the mail export window and hands the finished mail to the mail
 * client. start connects and appends the records' memos and attachments to whatever the window
 * already holds. The address book fills the to and cc fields, and editBody passes the body through
 * RTF into the view's editor and back. send and draft both go through handOver, which calls
 * buildMail to attach files, list web addresses and ask about missing files before the client
 * sends or stores the mail.
 */
#include "client/mail/mail_export.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/attachments/attachment_path.h"
#include "client/attachments/path_mapper.h"
#include "client/attachments/shell.h"
#include "client/mail/mail_client.h"
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "common/scope_exit.h"
#include "common/text.h"

#include <algorithm>
#include <filesystem>

namespace kivo {
namespace {

void appendParagraph(memo::Document& document, const std::string& text) {
    memo::append(document, memo::fromPlainText(text));
}

// A document with no paragraphs also counts as empty, as does one whose paragraphs all lack runs.
bool isEmpty(const memo::Document& document) {
    return std::all_of(document.paragraphs.begin(), document.paragraphs.end(),
                       [](const memo::Paragraph& p) { return p.runs.empty(); });
}

// Splits on LF and drops one trailing CR per line, so CRLF and LF text give the same lines. Text
// ending in a newline yields a final empty line, and empty text yields one empty line: "a\r\nb\n"
// gives "a", "b", "".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(std::move(line));
        begin = end + 1;
    }
    return result;
}

} // namespace

MailExport::MailExport(MailClient& client, MailExportView& view, const KivoMapper* mapper)
    : client_(client), view_(view), mapper_(mapper) {}

bool MailExport::start(const std::vector<MailRecord>& records, const std::string& currentTopic) {
    statusInfo(tr(Msg::strrstrMailExportStarts));
    // Only one connection attempt is made; a client still unconnected after it ends the export and
    // closes the window.
    if (!client_.isConnected()) client_.connect();
    if (!client_.isConnected()) {
        trace("Connecting to mailsytem failed");
        view_.closeWindow();
        return false;
    }
    // A non-empty current topic wins; otherwise the first record's topic is used, and with no
    // records the subject stays empty.
    subject = !currentTopic.empty() || records.empty() ? currentTopic : records.front().topic;
    lookup = ">>> Addr. LookUp";
    cc.clear();
    // The to field and any existing body and attachments are kept: records are appended to them.
    for (const MailRecord& record : records) {
        // An empty paragraph separates each memo from the body before it, but none is added ahead
        // of the first.
        if (!isEmpty(body_)) body_.paragraphs.emplace_back();
        memo::append(body_, memo::readMemoText(record.memo));
        for (const MailRecord::Attachment& a : record.attachments)
            attachments_.push_back({a.fileName, a.note, a.filePath, true});
    }
    view_.contentChanged();
    return true;
}

void MailExport::newMail() {
    body_ = {};
    attachments_.clear();
    to.clear();
    cc.clear();
    subject.clear();
    lookup.clear();
    view_.contentChanged();
}

void MailExport::setChecked(int index, bool checked) {
    if (index >= 0 && index < static_cast<int>(attachments_.size()))
        attachments_[static_cast<std::size_t>(index)].checked = checked;
}

void MailExport::editBody() {
    // An empty body goes to the editor as an empty string rather than as RTF; the edited text is
    // read back only when the editor reports a change.
    std::string text = isEmpty(body_) ? std::string() : memo::writeRtf(body_);
    if (view_.editBody(text, subject)) {
        body_ = memo::readMemoText(text);
        view_.contentChanged();
    }
}

std::optional<plugin::MailItemData> MailExport::buildMail() {
    plugin::MailItemData mail;
    // With no to addresses the recipients field is a single space, not empty.
    mail.recipients = to.empty() ? std::string(" ") : to;
    mail.copyRecipients = cc;
    mail.subject = subject;
    // The heading and attachment names go into this copy, so body_ keeps only the user's text and
    // a repeated build does not add them twice.
    memo::Document body = body_;
    // The heading is added whenever the list has entries, even if none is checked.
    if (!attachments_.empty()) {
        body.paragraphs.emplace_back();
        appendParagraph(body, tr(Msg::strrstrAttachmentsHeading));
    }
    std::string missing;
    for (Attachment& attachment : attachments_) {
        if (!attachment.checked) continue;
        const std::string full = joinAttachmentPath(attachment.filePath, attachment.fileName);
        // Without a mapper the joined path is used as it is; the web-address test looks at the
        // unmapped path.
        const std::string resolved = mapper_ ? mapper_->resolvedPath(full) : full;
        std::error_code error;
        // Regular files are attached by their resolved path and named in the body; web addresses
        // are only written into the body; anything else is unchecked and reported.
        if (!isWebAddress(full) && std::filesystem::is_regular_file(resolved, error)) {
            mail.attachments.push_back(resolved);
            appendParagraph(body, attachment.fileName);
        } else if (isWebAddress(full)) {
            appendParagraph(body, full);
        } else {
            // The unchecking stays in attachments_, so the view is refreshed before the question
            // and a later build skips the entry.
            attachment.checked = false;
            missing += "\r\n" + attachment.line();
        }
    }
    if (!missing.empty()) {
        view_.contentChanged();
        if (!view_.askYesNo(tr(Msg::strrstrNotAllAttachmentsFound) + "\r\n" +
                            tr(Msg::strrstrSendWithoutAttachments) + missing)) {
            view_.errorBox(tr(Msg::strrstrAbortedMissingAttachments));
            return std::nullopt;
        }
    }
    // The body goes to the plug-in as lines, either as plain text or as RTF.
    mail.body = lines(plainText ? memo::plainText(body) : memo::writeRtf(body));
    mail.keepCopy = keepCopy;
    return mail;
}

bool MailExport::send() {
    return handOver(false);
}
bool MailExport::draft() {
    return handOver(true);
}

bool MailExport::handOver(bool asDraft) {
    view_.setBusy(true);
    // idle clears the busy state on the early return below; on the paths that show a box, busy is
    // cleared before the box appears.
    auto idle = ScopeExit([this] { view_.setBusy(false); });
    const std::optional<plugin::MailItemData> mail = buildMail();
    if (!mail) return false;
    try {
        // A draft is stored in the drafts folder; otherwise the mail is sent.
        if (asDraft)
            client_.store(*mail, plugin::mail_folder::drafts);
        else
            client_.send(*mail);
    } catch (const std::exception& error) {
        idle.release();
        view_.setBusy(false);
        // The draft failure appends the error after a colon, while the send failure puts it into a
        // message template.
        view_.errorBox(
            asDraft ? tr(Msg::strrstrFailedToHandleEmail) + ": " + error.what()
                    : formatMessage(tr(Msg::strrstrFailedToHandleEmailMsg), std::string(error.what())));
        return false;
    }
    idle.release();
    view_.setBusy(false);
    view_.infoBox(tr(Msg::strrstrEmailHandedOver));
    return true;
}

// ------------------------------------------------------------------ addresses

void MailExport::chooseReceiver(Receiver receiver) {
    // The book is loaded on each choice; later picks go to the field named by receiver_.
    book_.load(client_);
    receiver_ = receiver;
    view_.contentChanged();
    view_.showAddressBook();
}

void MailExport::appendAddress(const std::string& address) {
    // Addresses are joined by a comma: "A" then "B" gives "A,B".
    std::string& field = receiver_ == Receiver::To ? to : cc;
    if (!field.empty()) field += ",";
    field += address;
}

void MailExport::pickAddress(int row) {
    // Rows outside the book are ignored; the lookup text follows only picks for the to field.
    if (row < 0 || row >= static_cast<int>(book_.rows().size())) return;
    const mail_lines::Address& address = book_.rows()[static_cast<std::size_t>(row)];
    appendAddress(AddressBook::addressOf(address));
    if (receiver_ == Receiver::To) lookup = AddressBook::displayName(address);
    view_.contentChanged();
}

MailExport::Completion MailExport::lookupTyped(const std::string& typed) {
    // Without a match the typed text comes back unchanged with row -1, and lookup and lookupRow_
    // keep their old values.
    Completion completion{typed, typed.size(), -1};
    book_.load(client_);
    const int row = book_.nearest(typed);
    if (row < 0) return completion;
    const mail_lines::Address& address = book_.rows()[static_cast<std::size_t>(row)];
    lookupRow_ = row;
    completion.row = row;
    // The display name replaces the typed text only when the typed text occurs anywhere in the
    // name, compared in upper case: typed "mi" completes for the name "Smith", while an empty text
    // never completes.
    if (!typed.empty() && text::upper(address.name).find(text::upper(typed)) != std::string::npos)
        completion.text = AddressBook::displayName(address);
    lookup = completion.text;
    return completion;
}

void MailExport::lookupEnter() {
    book_.load(client_);
    // A row found by typing is used first; otherwise the entry nearest the current lookup text,
    // and with none the fields are left unchanged.
    if (lookupRow_ < 0) lookupRow_ = book_.nearest(lookup);
    if (lookupRow_ < 0) return;
    appendAddress(AddressBook::addressOf(book_.rows()[static_cast<std::size_t>(lookupRow_)]));
    view_.contentChanged();
}

} // namespace kivo
