/*
 * Runs the mail import window's model: it lists a mail folder through the client, or takes
 * prepared list lines, parses them into all_ and derives the filtered, sorted shown_ rows. Making
 * a row current fetches that mail and builds its attachment list with safe, unique names, and the
 * preview and lists are refreshed through the view. import walks the chosen rows, makes each
 * current, checks the detach folder and existing files, and hands an ImportedMail to the target,
 * whose writeMail may call saveAttachment back while current_ and mail_ still name that mail.
 * Detach folders and the two options go to the settings store, and a dropped Maildir folder stays
 * staged until endDrop.
 */
#include "client/mail/mail_import.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/app/settings_store.h"
#include "client/mail/mail_client.h"
#include "client/mail/mail_drop.h"
#include "common/like_pattern.h"
#include "common/text.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace kivo {
namespace {

// Settings sections: the recent detach folders as Item0, Item1 and so on, and the New and AttmOnly
// flags.
constexpr std::string_view recentSection = "LRU/mruAttPath";
constexpr std::string_view optionsSection = "Default/MailImport";

// An empty path never counts as a directory, and a failing filesystem query reports false instead
// of throwing.
bool isDirectory(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// Joins with CR LF and adds no trailing separator: "a" and "b" give "a\r\nb".
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

// Newest first: the date and time as one sortable text.
std::string when(const mail_lines::MailEntry& e) {
    return mail_lines::sortableDate(e.date) + " " + e.time;
}

} // namespace

std::string MailImport::SavedAttachment::path() const {
    return (std::filesystem::path(folder) / name).string();
}

MailImport::MailImport(MailClient& client, MailImportView& view) : client_(client), view_(view) {}

bool MailImport::start(const std::vector<std::string>* lines) {
    statusInfo(tr(Msg::strrstrMailImportStarts));
    if (!client_.isConnected()) client_.connect();
    // The connected state is reported before the check, so the window shows a failed connection
    // before it closes.
    view_.optionsChanged();
    if (!client_.isConnected()) {
        view_.closeWindow();
        return false;
    }
    // The client decides whether New can be chosen; its detach folders are merged ahead of the
    // known ones.
    setAllowNew(client_.allowNew);
    if (!client_.detachFolders.empty()) setDetachFolders(client_.detachFolders);
    // Prepared lines are shown in the incoming view; otherwise the incoming folder is listed.
    if (lines) {
        setView(View::DefaultIn);
        setLines(*lines);
    } else {
        listFolder(plugin::mail_folder::incoming);
    }
    return true;
}

void MailImport::toggleConnection() {
    if (client_.isConnected())
        client_.disconnect();
    else
        client_.connect();
    view_.optionsChanged();
}

bool MailImport::connected() {
    return client_.isConnected();
}

void MailImport::loadSettings(const SettingsStore& settings) {
    std::vector<std::string> folders;
    // Empty and repeated entries are skipped: stored A, B, A give A, B.
    for (int i = 0; i < recentFolderLimit; ++i) {
        const std::string folder = settings.readText(recentSection, "Item" + std::to_string(i), "");
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    // Folders already known, such as the client's, follow the stored ones unless they were stored
    // themselves.
    for (const std::string& folder : detachFolders_)
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    detachFolders_ = folders;
    if (!detachFolders_.empty()) detachFolder_ = detachFolders_.front();
    // Order matters: with both flags stored as 1, setAttachmentsOnly runs last and clears New. New
    // also stays off while allowNew_ is false.
    setNewRecord(settings.readNumber(optionsSection, "New", 0) != 0);
    setAttachmentsOnly(settings.readNumber(optionsSection, "AttmOnly", 0) != 0);
    view_.optionsChanged();
}

void MailImport::saveSettings(SettingsStore& settings) const {
    // At most recentFolderLimit folders are written, in list order.
    for (std::size_t i = 0; i < detachFolders_.size() && i < recentFolderLimit; ++i)
        settings.writeText(recentSection, "Item" + std::to_string(i), detachFolders_[i]);
    settings.writeNumber(optionsSection, "New", new_ ? 1 : 0);
    settings.writeNumber(optionsSection, "AttmOnly", attachmentsOnly_ ? 1 : 0);
}

// ------------------------------------------------------------------ the list

void MailImport::setDroppedFolder(const std::string& folder, const std::string& base) {
    // The plug-in already reads the new folder: only the old one's copies go.
    if (!droppedFolder_.empty() && droppedFolder_ != folder) mail_drop::remove(droppedFolder_, dropBase_);
    droppedFolder_ = folder;
    dropBase_ = base;
}

// The client is pointed at an empty folder and base before the staged copies are removed, and the
// dropped state is cleared last.
void MailImport::endDrop() {
    if (droppedFolder_.empty()) return;
    client_.selectFolder({}, {});
    mail_drop::remove(droppedFolder_, dropBase_);
    droppedFolder_.clear();
}

void MailImport::listFolder(int kind) {
    // Listing any folder ends a drop first.
    endDrop();
    // Outgoing and drafts get their own sort view; every other kind sorts as incoming.
    switch (kind) {
    case plugin::mail_folder::outgoing:
        listView_ = View::DefaultOut;
        break;
    case plugin::mail_folder::drafts:
        listView_ = View::DefaultDraft;
        break;
    default:
        listView_ = View::DefaultIn;
        break;
    }
    view_.setBusy(true);
    std::vector<std::string> lines;
    try {
        lines = client_.listFolder(kind);
    } catch (const std::exception& error) {
        view_.setBusy(false);
        errorBox(error.what());
        return;
    }
    view_.setBusy(false);
    setLines(lines);
}

void MailImport::setLines(const std::vector<std::string>& lines) {
    all_.clear();
    for (const std::string& line : lines)
        if (auto entry = mail_lines::parseMailEntry(line)) all_.push_back(std::move(*entry));
    mail_ = {};
    attachments_.clear();
    // Resetting shownNumber_ and shownAux_ makes the next current row fetch its mail even if its
    // id matches the last one.
    shownNumber_ = -1;
    shownAux_.clear();
    view_.showBody({});
    view_.attachmentsChanged();
    rebuild();
    // The empty-folder message comes after the rebuild, so the view already shows no rows.
    if (all_.empty()) view_.messageBox(tr(Msg::strrstrMailFolderEmpty));
}

void MailImport::setView(View view) {
    listView_ = view;
    rebuild();
}

void MailImport::setFilter(const std::string& text) {
    // A lone "*" or "*.*" means no filter.
    filter_ = (text == "*" || text == "*.*") ? std::string() : text;
    rebuild();
}

void MailImport::rebuild() {
    shown_.clear();
    std::vector<expression_detail::LikeItem> pattern;
    if (!filter_.empty()) {
        // The typed text is matched against the subject as a pattern ("*" any run, "?" one character);
        // it never becomes part of an expression.
        std::string like = text::fold(filter_) + "*";
        // A trailing "*" is added, so the filter matches the start of the folded subject: typed
        // "inv?ice" becomes the pattern "inv_ice%" when folding leaves it unchanged.
        std::replace(like.begin(), like.end(), '*', '%');
        std::replace(like.begin(), like.end(), '?', '_');
        pattern = expression_detail::compileLike(like, "");
    }
    for (const auto& entry : all_)
        if (pattern.empty() || expression_detail::likeMatch(text::fold(entry.subject), pattern))
            shown_.push_back(entry);

    // A mail without an attachment count sorts as if it had -1 attachments.
    auto count = [](const mail_lines::MailEntry& e) { return e.attachmentCount.value_or(-1); };
    // The stable sort keeps the folder's order among rows whose keys are all equal.
    std::stable_sort(shown_.begin(), shown_.end(), [&](const auto& a, const auto& b) {
        switch (listView_) {
        // The default views put the newest mail first (b's time is compared before a's), then
        // fewer attachments, then partner and subject in ascending order.
        case View::DefaultIn:
            return std::tuple(when(b), count(a), a.from, a.subject) <
                   std::tuple(when(a), count(b), b.from, b.subject);
        case View::DefaultOut:
            return std::tuple(when(b), count(a), a.to, a.subject) <
                   std::tuple(when(a), count(b), b.to, b.subject);
        case View::DefaultDraft:
            return std::tuple(when(b), count(a), a.from, a.to, a.subject) <
                   std::tuple(when(a), count(b), b.from, b.to, b.subject);
        // BySender sorts by sender, then oldest first, then subject.
        case View::BySender:
            return std::tuple(a.from, when(a), a.subject) < std::tuple(b.from, when(b), b.subject);
        // ByDate uses the date without the time, oldest first, then sender and subject.
        case View::ByDate:
            return std::tuple(mail_lines::sortableDate(a.date), a.from, a.subject) <
                   std::tuple(mail_lines::sortableDate(b.date), b.from, b.subject);
        }
        return false;
    });
    // The first row is current before the view shows the rows, so that list and preview agree.
    current_ = -1;
    if (!shown_.empty()) setCurrentRow(0);
    view_.rowsChanged();
}

void MailImport::setCurrentRow(int row) {
    // Out-of-range rows leave the current row and the shown mail unchanged.
    if (row < 0 || row >= static_cast<int>(shown_.size())) return;
    current_ = row;
    showMail(false);
}

void MailImport::showMail(bool force) {
    const mail_lines::MailEntry& entry = shown_[static_cast<std::size_t>(current_)];
    // The mail is fetched again only when the entry's id or aux differ from the shown ones, unless
    // force is set.
    if (!force && entry.id == shownNumber_ && entry.aux == shownAux_) return;
    shownNumber_ = entry.id;
    shownAux_ = entry.aux;
    view_.setBusy(true);
    mail_ = client_.getMail(static_cast<std::uint32_t>(entry.id), entry.aux);
    view_.setBusy(false);
    attachments_.clear();
    for (const std::string& name : mail_.attachments) {
        // Each name is made safe and then unique among the names added before it, so two
        // attachments named "a.pdf" become "a.pdf" and "a (2).pdf".
        const std::string shown = uniqueName(mail_lines::safeAttachmentName(name));
        // An attachment starts checked unless its folded shown name begins with "att".
        attachments_.push_back({name, shown, text::fold(shown).rfind("att", 0) != 0});
    }
    view_.showBody(joinLines(mail_.body));
    view_.attachmentsChanged();
}

void MailImport::setChecked(int index, bool checked) {
    if (index >= 0 && index < static_cast<int>(attachments_.size()))
        attachments_[static_cast<std::size_t>(index)].checked = checked;
}

void MailImport::rename(int index, const std::string& name) {
    if (index < 0 || index >= static_cast<int>(attachments_.size())) return;
    Attachment& attachment = attachments_[static_cast<std::size_t>(index)];
    // Clearing the old name first keeps it from counting as taken, so renaming "x.pdf" to "x.pdf"
    // keeps that name instead of giving "x (2).pdf".
    attachment.shownName.clear();
    attachment.shownName = uniqueName(mail_lines::safeAttachmentName(name));
    view_.attachmentsChanged();
}

// Two attachments of one mail never get one file name: the later one is numbered ("x (2).pdf").
std::string MailImport::uniqueName(const std::string& name) const {
    auto taken = [&](const std::string& candidate) {
        return std::any_of(attachments_.begin(), attachments_.end(),
                           [&](const Attachment& a) { return a.shownName == candidate; });
    };
    if (!taken(name)) return name;
    const std::filesystem::path path(name);
    const std::string stem = path.stem().string(), extension = path.extension().string();
    // Numbers count up from 2 until a free name is found, with stem and extension split at the
    // last dot: with "r.tar.gz" and "r.tar (2).gz" taken, the result is "r.tar (3).gz".
    for (int n = 2;; ++n)
        if (const std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
            !taken(candidate))
            return candidate;
}

// ------------------------------------------------------------------ options

void MailImport::setNewRecord(bool on) {
    // New can be on only while it is allowed, and turning it on clears Attm only, so the two
    // options are never on together.
    new_ = on && allowNew_;
    if (new_) attachmentsOnly_ = false;
    view_.optionsChanged();
}

void MailImport::setAttachmentsOnly(bool on) {
    // Turning Attm only off leaves New as it is.
    attachmentsOnly_ = on;
    if (on) new_ = false;
    view_.optionsChanged();
}

void MailImport::setAllowNew(bool allow) {
    allowNew_ = allow;
    // Withdrawing permission also turns New off.
    if (!allow) new_ = false;
    view_.optionsChanged();
}

void MailImport::chooseDetachFolder(const std::string& folder) {
    if (folder.size() < 3) return;
    // The folder moves to the front without duplicates and the list is cut to recentFolderLimit:
    // with A, B, C, choosing C gives C, A, B.
    detachFolders_.erase(std::remove(detachFolders_.begin(), detachFolders_.end(), folder),
                         detachFolders_.end());
    detachFolders_.insert(detachFolders_.begin(), folder);
    if (detachFolders_.size() > recentFolderLimit) detachFolders_.resize(recentFolderLimit);
    detachFolder_ = folder;
    view_.optionsChanged();
}

void MailImport::setDetachFolders(const std::vector<std::string>& folders) {
    // Walking the given folders backwards while inserting at the front keeps their order: with X
    // known and A, B given, the list becomes A, B, X. Empty and already known folders are skipped,
    // and known ones keep their place.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (!it->empty() &&
            std::find(detachFolders_.begin(), detachFolders_.end(), *it) == detachFolders_.end())
            detachFolders_.insert(detachFolders_.begin(), *it);
    // The current detach folder changes only when none is set.
    if (detachFolder_.empty() && !detachFolders_.empty()) detachFolder_ = detachFolders_.front();
    view_.optionsChanged();
}

std::string MailImport::importHint() const {
    return tr(Msg::strrstrHintImportDetachTo) + " " + detachFolder_;
}

// ------------------------------------------------------------------ importing

void MailImport::import(const std::vector<int>& selectedRows, MailImportTarget& target) {
    // Invalid row indexes are dropped; with none left, a lone listed mail is imported, while two
    // or more need a selection.
    std::vector<int> rows;
    for (int row : selectedRows)
        if (row >= 0 && row < static_cast<int>(shown_.size())) rows.push_back(row);
    if (rows.empty()) {
        if (shown_.size() >= 2) {
            statusInfo(tr(Msg::strrstrNoMailItemSelected));
            return;
        }
        if (shown_.empty()) return;
        rows.push_back(0);
    }
    // Rows are taken off the list only after all are imported, so the indexes stay valid; a mail that
    // was not imported stays listed.
    std::vector<std::pair<std::int32_t, std::string>> imported;
    for (int row : rows) {
        // Making the row current fetches the mail and its attachments, which importCurrent reads
        // through current_ and attachments_.
        setCurrentRow(row);
        const auto& entry = shown_[static_cast<std::size_t>(row)];
        // The id and aux pair is taken before the import so the row can be matched in all_
        // afterwards.
        const std::pair<std::int32_t, std::string> key{entry.id, entry.aux};
        bool cancelled = false;
        if (!importCurrent(target, cancelled)) {
            // Cancel stops the remaining rows; any other failure skips only this one.
            if (cancelled) break;
            continue;
        }
        imported.push_back(key);
    }
    if (imported.empty()) return;
    auto wasImported = [&](const mail_lines::MailEntry& e) {
        return std::find(imported.begin(), imported.end(), std::pair{e.id, e.aux}) != imported.end();
    };
    // Imported mails are removed from all_ by id and aux, and the reset shownNumber_ makes the
    // rebuilt list fetch its new first row.
    all_.erase(std::remove_if(all_.begin(), all_.end(), wasImported), all_.end());
    shownNumber_ = -1;
    rebuild();
}

bool MailImport::importCurrent(MailImportTarget& target, bool& cancelled) {
    const mail_lines::MailEntry entry = shown_[static_cast<std::size_t>(current_)];
    const bool anyChecked =
        std::any_of(attachments_.begin(), attachments_.end(), [](const Attachment& a) { return a.checked; });
    // A valid detach folder is needed only when some attachment is checked.
    if (anyChecked && !isDirectory(detachFolder_)) {
        view_.messageBox(formatMessage(tr(Msg::strrstrDetachPathDoesNotExist), detachFolder_) + "\r\n" +
                         tr(Msg::strrstrChooseValidDetachPath));
        return false;
    }
    for (Attachment& attachment : attachments_) {
        if (!attachment.checked) continue;
        std::error_code error;
        // Only checked attachments whose file already exists in the detach folder prompt a
        // question; a failing check counts as not existing.
        if (!std::filesystem::exists(std::filesystem::path(detachFolder_) / attachment.shownName, error))
            continue;
        const MailAnswer answer = view_.askYesNoCancel(
            formatMessage(tr(Msg::strrstrFileExistsInDetachFolder), attachment.shownName) + "\r\n" +
            tr(Msg::strrstrOverwrite));
        // Cancel ends this mail and the rest of the import, No unchecks just this attachment and
        // Yes keeps it to be overwritten.
        if (answer == MailAnswer::Cancel) {
            cancelled = true;
            return false;
        }
        if (answer == MailAnswer::No) attachment.checked = false;
    }
    // The view is refreshed so that unchecked attachments show before the target runs.
    view_.attachmentsChanged();

    // The mail is fetched again for the import; a mail number of 0 means it was not found.
    const plugin::MailItemData mail = client_.getMail(static_cast<std::uint32_t>(entry.id), entry.aux);
    if (mail.mailNumber == 0) {
        view_.messageBox(tr(Msg::strrstrEmailNotFound));
        return false;
    }
    mail_ = mail;
    ImportedMail imported;
    // headerFormat takes the listing's date and time joined by a space, its sender and its
    // subject; it holds either the import form or the drop form.
    imported.header =
        formatMessage(headerFormat, entry.date + " " + entry.time, entry.from, entry.subject) + "\r\n";
    // The mail's own subject wins, falling back to the listing's.
    imported.subject = mail.subject.empty() ? entry.subject : mail.subject;
    const std::string selection = view_.selectedBody();
    // A selection in the preview replaces the whole body, which otherwise is joined with CR LF.
    imported.body = selection.empty() ? joinLines(mail.body) : selection;
    // The count covers every attachment, checked or not; which ones are written shows in each
    // saveAttachment result.
    imported.attachmentCount = static_cast<int>(attachments_.size());
    imported.newRecord = new_;
    imported.attachmentsOnly = attachmentsOnly_;
    // A mail that could not be written stays listed.
    return target.writeMail(*this, imported);
}

MailImport::SavedAttachment MailImport::saveAttachment(int index) {
    SavedAttachment saved;
    // An out-of-range index returns an unchecked, unsaved result with no folder or name.
    if (index < 0 || index >= static_cast<int>(attachments_.size())) return saved;
    const Attachment& attachment = attachments_[static_cast<std::size_t>(index)];
    saved.checked = attachment.checked;
    saved.folder = detachFolder_;
    saved.name = mail_lines::safeAttachmentName(attachment.shownName);
    // A missing detach folder is reported and the attachment is returned as unchecked, with its
    // folder and safe name still filled in.
    if (!isDirectory(detachFolder_)) {
        view_.messageBox(formatMessage(tr(Msg::strrstrDetachPathDoesNotExist), detachFolder_));
        saved.checked = false;
        return saved;
    }
    if (!saved.checked) return saved;
    // Saving uses the fetched mail's number with the shown entry's aux and the mail's own
    // attachment name; a failure is reported with the number and that name.
    saved.saved = client_.saveAttachment(mail_.mailNumber, shownAux_, saved.path(), attachment.name);
    if (!saved.saved)
        view_.messageBox(
            formatMessage(tr(Msg::strrstrDetachFailed), static_cast<int>(mail_.mailNumber), attachment.name));
    return saved;
}

} // namespace kivo
