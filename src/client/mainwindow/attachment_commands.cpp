/*
 * Carries out the main window's attachment commands on the current record's attachment table held
 * by DmBaseKivo. KivoMapper resolves stored paths to reachable folders, Shell opens files, folders
 * and web addresses, and AttachmentView and Questions supply the dialogs, grid updates and
 * questions. Commands that add, unlink or reorder attachments redraw the grid through refreshView
 * or attachmentsChanged and then report to the optional changed callback. Opening an attachment
 * yields an indicator code that is written back to the row. recordChanged arms a timer whose tick
 * re-checks indicators only if the same record is still current. loadSettings reads the substitute
 * folder and its recent list, and saveSettings writes them back.
 */
#include "client/mainwindow/attachment_commands.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/app/platform.h"
#include "client/app/settings_store.h"
#include "client/app/timer.h"
#include "client/attachments/attachment_path.h"
#include "client/attachments/doc_summary.h"
#include "client/attachments/indicator.h"
#include "client/attachments/link_forms.h"
#include "client/attachments/mount_table.h"
#include "client/attachments/path_mapper.h"
#include "client/attachments/shell.h"
#include "client/data/dm_base_kivo.h"
#include "client/mainwindow/catalogue_switch.h"
#include "client/memo/memo_codec.h"
#include "client/tree/kivo_clipboard.h"
#include "client/tree/node_kinds.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace kivo {
namespace {

// Settings sections: the substitute and current folders are kept under the first, the recent
// substitute folders under the second as keys Item0, Item1, and so on.
constexpr std::string_view pathSection = "Path";
constexpr std::string_view recentSection = "LRU/mruTempPath";

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A null field reads as an empty string, so callers cannot tell null from empty.
std::string text(const Dataset& table, std::string_view field) {
    const Value v = table.value(field);
    return v.isNull() ? std::string() : v.toString();
}

// The error_code overload keeps a missing or unreadable path from throwing; it simply counts as no
// directory.
bool isDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// A name in the folder that is not taken yet: "name.eml", "name (2).eml", ...
std::filesystem::path freeFileName(const std::filesystem::path& folder, const std::string& stem,
                                   const std::string& extension) {
    // The plain name is tried first, then numbering starts at 2: if "Offer.eml" exists, "Offer
    // (2).eml" is tried next, then "Offer (3).eml". If exists() reports an error, that candidate
    // is taken as free.
    std::filesystem::path candidate = folder / (stem + extension);
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(candidate, ec); ++n)
        candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    return candidate;
}

void showMessage(const std::string& text) {
    // Goes to the registered feedback when there is one, otherwise to the plain error box.
    if (UserFeedback* feedback = userFeedback())
        feedback->messageBox(text);
    else
        errorBox(text);
}

} // namespace

AttachmentCommands::AttachmentCommands(DmBaseKivo& dm, KivoMapper& mapper, Shell& shell, AttachmentView& view,
                                       Questions& questions, TimerFactory& timers)
    : dm_(dm), mapper_(mapper), shell_(shell), view_(view), questions_(questions),
      refreshTimer_(timers.makeTimer()) {
    // The tick stops the timer so it fires once per recordChanged. The refresh runs only while the
    // record table is active and the record named in the last recordChanged call is still current,
    // so a tick left over from an earlier record does nothing.
    refreshTimer_->onTick = [this] {
        refreshTimer_->stop();
        if (dm_.recordTable().active() && dm_.currentRecordId() == refreshRecord_) refreshIndicators();
    };
}

AttachmentCommands::~AttachmentCommands() = default;

// ------------------------------------------------------------------ settings

void AttachmentCommands::loadSettings(const SettingsStore& settings, const std::string& currentFolder) {
    // The list is rebuilt from scratch, reading at most recentFolderLimit keys and skipping empty
    // and repeated entries.
    mapper_.loadFromSettings(settings);
    recentSubstitutes_.clear();
    for (int i = 0; i < recentFolderLimit; ++i) {
        const std::string folder = settings.readText(recentSection, "Item" + std::to_string(i), "");
        if (!folder.empty() && std::find(recentSubstitutes_.begin(), recentSubstitutes_.end(), folder) ==
                                   recentSubstitutes_.end())
            recentSubstitutes_.push_back(folder);
    }
    std::string alternate = settings.readText(pathSection, "Alternate", "");
    // Without a stored folder, TEMP/ under the current folder is used. Passing false means no
    // existence warning, and setSubstituteFolder also puts the folder at the head of the recent
    // list.
    if (alternate.empty()) alternate = withTrailingSeparator(currentFolder) + "TEMP/";
    setSubstituteFolder(alternate, false);
}

void AttachmentCommands::saveSettings(SettingsStore& settings, const std::string& currentFolder) const {
    settings.writeText(pathSection, "Alternate", mapper_.substituteFolder());
    settings.writeText(pathSection, "Current", currentFolder);
    // Written newest first, as setSubstituteFolder orders them, so loadSettings reads them back in
    // the same order.
    for (std::size_t i = 0; i < recentSubstitutes_.size(); ++i)
        settings.writeText(recentSection, "Item" + std::to_string(i), recentSubstitutes_[i]);
}

// ------------------------------------------------------------------ helpers

bool AttachmentCommands::hasAttachments() const {
    Dataset& attachments = dm_.attachmentTable();
    return attachments.active() && !attachments.isEmpty();
}

std::int32_t AttachmentCommands::currentAttachmentId() const {
    // The row's key field, narrowed to 32 bits; callers check hasAttachments first.
    return static_cast<std::int32_t>(dm_.attachmentTable().value(dm_.keyField()).toInt());
}

// ------------------------------------------------------------------ opening

void AttachmentCommands::open() {
    view_.setBusy(true);
    // Resets the busy state on every way out of open(), including the early returns and the caught
    // exception.
    struct NotBusy {
        AttachmentView& view;
        ~NotBusy() { view.setBusy(false); }
    } notBusy{view_};
    try {
        // The throw ends in the catch below, which reports "no attachment selected"; exceptions
        // from the dataset calls end there too.
        if (!hasAttachments()) throw std::runtime_error("no attachment");
        Dataset& attachments = dm_.attachmentTable();
        const std::string fileName = text(attachments, "FILENAME");
        const std::string folder = text(attachments, "FILEPATH");
        const std::string uncName = text(attachments, "UNCNAME");
        const std::string note = text(attachments, "NOTE");
        // Lower-cased so ".KDB" and ".kdb" take the same branch.
        const std::string extension = lowerAscii(std::filesystem::path(fileName).extension().string());
        // Such files are opened at their resolved path. The grid is not redrawn on this path.
        if (extension == ".kdb" && !isLinkFolder(folder)) {
            const std::string resolved = mapper_.resolvedPath(joinAttachmentPath(folder, fileName));
            if (!resolved.empty()) {
                const int code = openAttachment(folderOfPath(resolved), lastPathComponent(resolved), "", "");
                if (code >= 0) dm_.setIndicator(code, false);
            }
            return;
        }
        // A record link jumps to the linked record. A name without a key, or a record that cannot
        // be located, marks the row NotFound.
        if (isRecordLinkFolder(folder)) {
            const auto key = recordKeyOfLinkName(fileName);
            if (!key || !dm_.locateRecord(*key)) {
                statusWarning(tr(Msg::strrstrAttachmentNotFound));
                dm_.setIndicator(indicator::NotFound, true);
                view_.attachmentsChanged();
            }
            return;
        }
        // A negative code means the row's indicator is left as it is.
        const int code = openAttachment(folder, fileName, note, uncName);
        if (code >= 0) dm_.setIndicator(code, false);
        view_.attachmentsChanged();
    } catch (const std::exception&) {
        statusWarning(tr(Msg::strrstrNoAttachmentSelected));
    }
}

int AttachmentCommands::openAttachment(const std::string& folder, const std::string& fileName,
                                       const std::string&, const std::string& uncName) {
    const std::string f = lowerAscii(folder);
    // For web folders the address is folder plus file name, and AtFolder is returned even when
    // opening fails; only a warning is shown then.
    if (startsWith(f, "http://") || startsWith(f, "https://")) {
        if (!shell_.openWebAddress(folder + fileName)) statusWarning(tr(Msg::strrstrUnableToOpenFile));
        return indicator::AtFolder;
    }
    // Checked on the lower-cased folder, so the scheme is found in any case and anywhere in the
    // text.
    if (f.find("notes://") != std::string::npos || f.find("outlook://") != std::string::npos) {
        // No Notes or Outlook connector exists here: the link is kept and its indicator left alone.
        statusWarning(tr(Msg::strrstrFunctionNotAvailableYet));
        return -1;
    }
    const KivoMapper::Location location = mapper_.resolveLocation(joinAttachmentPath(folder, fileName), "");
    // File or path not found becomes NotFound. A general failure warns but keeps the code found by
    // the mapper, and any other answer keeps that code too.
    auto fromAnswer = [](ShellAnswer answer, int found) {
        if (answer == ShellAnswer::FileNotFound || answer == ShellAnswer::PathNotFound)
            return int{indicator::NotFound};
        if (answer == ShellAnswer::Failed) statusWarning(tr(Msg::strrstrUnableToOpenFile));
        return found;
    };
    // Codes from AtFolder upward mean the mapper found a folder to open the file from.
    if (location.code >= indicator::AtFolder)
        return fromAnswer(shell_.openFile(fileName, location.folder), location.code);
    // With UNC search on, the stored UNC name is translated through the current mount table; no
    // local mount gives NotFound without asking the shell.
    if (mapper_.uncSearch() && !uncName.empty()) {
        const std::string local = MountTable::current().localPathOfUnc(uncName);
        if (local.empty()) return indicator::NotFound;
        return fromAnswer(shell_.openFile(fileName, local), indicator::Unc);
    }
    // Remaining folders that merely contain "http" are handed to the browser unchecked, and the
    // result is not looked at.
    if (f.find("http") != std::string::npos) {
        shell_.openWebAddress(folder + fileName);
        return indicator::Unchecked;
    }
    return indicator::NotFound;
}

void AttachmentCommands::openFolder() {
    try {
        if (!hasAttachments()) throw std::runtime_error("no attachment");
        Dataset& attachments = dm_.attachmentTable();
        std::string folder = text(attachments, "FILEPATH");
        // Above AtFolder the stored folder was not the one used, so the folder of the mapper's
        // resolved path is opened instead.
        if (attachments.value("AMPEL").toInt() > indicator::AtFolder)
            folder =
                folderOfPath(mapper_.resolvedPath(joinAttachmentPath(folder, text(attachments, "FILENAME"))));
        // Link folders are never handed to the shell; they get the same warning as a folder that
        // cannot be opened.
        if (isLinkFolder(folder) || !shell_.openFolder(folder))
            statusWarning(tr(Msg::strrstrPathDoesNotExist));
    } catch (const std::exception&) {
        statusWarning(tr(Msg::strrstrNoAttachmentSelected));
    }
}

// ------------------------------------------------------------------ attaching

void AttachmentCommands::attachNew() {
    // The file dialog starts in the current attachment's folder unless that is a link folder.
    std::string start;
    if (hasAttachments()) {
        const std::string folder = text(dm_.attachmentTable(), "FILEPATH");
        if (!isLinkFolder(folder)) start = folder;
    }
    const std::string path = view_.chooseAttachFile(start);
    if (path.empty()) return;
    // The note is taken from the file's document summary.
    attachWithNote(path, DocSummary::read(path).note("no Doc Info"));
}

bool AttachmentCommands::attachWithNote(const std::string& path, const std::string& note) {
    bool attached = false;
    try {
        // Fails without a current record, when the data module refuses, or when it throws; the
        // exception text is only traced.
        attached = !dm_.recordTable().isEmpty() && dm_.attachToCurrent(path, note);
    } catch (const std::exception& e) {
        trace(std::string("attach: ") + e.what());
    }
    // The failing path is shown on its own line under the message.
    if (!attached) {
        showMessage(tr(Msg::strrstrErrorWhileAttaching) + "\r\n" + path);
        return false;
    }
    // On success refreshView moves the cursor to the last row before changed is reported.
    refreshView();
    if (changed) changed();
    return true;
}

void AttachmentCommands::dropFromOutside(const DropData& drop, bool copyModifier) {
    (void)copyModifier; // a mail has no link form here: it is always kept as a file
    if (dm_.recordTable().isEmpty()) return;
    const std::vector<DropEntry> entries = buildDropList(drop);
    if (entries.empty()) {
        statusWarning(tr(Msg::strrstrUnknownAttachmentType));
        return;
    }
    // folderChosen is shared by all entries: only the first mail asks for a folder, so if that
    // dialog is cancelled every later mail in the same drop is skipped without asking again.
    bool folderChosen = true;
    bool firstMail = true;
    for (const DropEntry& entry : entries) {
        // Entries of type 3 go to attachMail, which keeps them as files.
        if (entry.type == 3) {
            attachMail(entry, firstMail, folderChosen);
            firstMail = false;
            continue;
        }
        if (!attachWithNote(entry.target, entry.note) || entry.type != 2) continue;
        // Web addresses are not checked: their indicator says so.
        const SplitPath split = splitAttachmentPath(entry.target, entry.note);
        Dataset& attachments = dm_.attachmentTable();
        // The new row is found again by its split file name and folder before its indicator is
        // set.
        if (attachments.locate("FILENAME;FILEPATH", {Value(split.fileName), Value(split.folder)}))
            dm_.setIndicator(indicator::Unchecked, true);
    }
    // attachWithNote has already redrawn after each entry; this pass also covers the case where
    // nothing was attached.
    refreshView();
}

bool AttachmentCommands::attachMail(const DropEntry& entry, bool askFolder, bool& folderChosen) {
    if (askFolder) folderChosen = requestDetachFolder(true);
    if (!folderChosen) return false;
    const MailHeads heads = readMailHeads(entry.mail);
    // Named after the subject, or "mail" when none is usable, with a free number added if the name
    // is taken.
    const std::filesystem::path file =
        freeFileName(detachFolder_, safeFileName(heads.subject, "mail"), ".eml");
    // The mail is written in binary as the raw text received.
    std::ofstream out(file, std::ios::binary);
    out << entry.mail;
    out.close();
    // Checked after close, so both a failed open and a failed write land here.
    if (!out) {
        statusWarning(tr(Msg::strrstrErrorCreatingMsgFromMail));
        return false;
    }
    // Only the first word of the date header goes into the note; without a space find gives npos
    // and the whole header is kept.
    const std::string dateWord = heads.date.substr(0, heads.date.find(' '));
    return attachWithNote(file.string(), formatMessage(std::string("Msg: %s, %s"), heads.from, dateWord));
}

bool AttachmentCommands::requestDetachFolder(bool useAttachmentFolders) {
    // Starts at the previous detach folder; with useAttachmentFolders the current attachment's
    // folder is preferred when it exists.
    std::string start = detachFolder_;
    std::vector<std::string> recent;
    if (useAttachmentFolders && hasAttachments()) {
        Dataset& attachments = dm_.attachmentTable();
        const std::string current = text(attachments, "FILEPATH");
        if (isDirectory(current)) start = current;
        // Offers up to 10 distinct existing folders taken from the attachment rows in table order.
        for (int i = 0; i < attachments.recordCount() && recent.size() < 10; ++i) {
            const RowRef row = attachments.rowAt(i);
            const Value folder = row.value(attachments.fieldIndex("FILEPATH"));
            if (!folder.isNull() && isDirectory(folder.toString()) &&
                std::find(recent.begin(), recent.end(), folder.toString()) == recent.end())
                recent.push_back(folder.toString());
        }
    }
    const std::string chosen = view_.chooseFolder(start, recent);
    // A cancel keeps the earlier detach folder.
    if (chosen.empty()) return false;
    detachFolder_ = chosen;
    return true;
}

void AttachmentCommands::dropRecord(std::int32_t recordId, const std::string& caption,
                                    const std::string& catalogueName) {
    if (dm_.recordTable().isEmpty()) return;
    // A record cannot be attached to itself.
    if (recordId == dm_.currentRecordId()) {
        statusWarning(tr(Msg::strrstrCantAttachRecordToItself));
        return;
    }
    // Unlike a paste from the branch clipboard, the link text here has an empty prefix.
    attachWithNote(recordLinkText("", catalogueName, recordId), caption);
}

void AttachmentCommands::paste(const std::string& systemClipboardText, KivoClipboard& branchClipboard,
                               const std::string& catalogueName) {
    if (dm_.recordTable().isEmpty()) return;
    // The sources are tried in a fixed order: attachments copied in this grid first, then a Notes
    // link, then a web address, then one record from the branch clipboard. Copied ids are linked
    // once and the list is emptied.
    if (!copied_.empty()) {
        for (std::int32_t id : copied_)
            dm_.linkToCurrent(id);
        copied_.clear();
        if (changed) changed();
    } else if (const NotesLink notes = readNotesLink(systemClipboardText); notes.found) {
        attachWithNote(notes.link, notes.note);
    } else if (isPastedWebAddress(systemClipboardText)) {
        // The address keeps its case: paths and queries of web addresses may depend on it.
        attachWithNote(systemClipboardText, "URL");
    } else if (branchClipboard.isEmpty() || branchClipboard.mode() != KivoClipboard::Mode::Branch) {
        statusWarning(tr(Msg::strrstrInvalidOperation));
    } else {
        // Rewinding before and after leaves the clipboard at its start for other readers. Exactly
        // one entry must be present: a successful read followed by atEnd.
        branchClipboard.rewind();
        BranchEntry entry;
        const bool read = branchClipboard.readBranchEntry(entry);
        const bool single = read && branchClipboard.atEnd();
        branchClipboard.rewind();
        // Only a single leaf whose value is above recordValueLimit is taken as a record.
        if (!single || !entry.leaf || entry.value <= recordValueLimit)
            statusWarning(tr(Msg::strrstrInvalidOperation));
        else if (entry.value == dm_.currentRecordId())
            statusWarning(tr(Msg::strrstrCantAttachRecordToItself));
        else
            attachWithNote(recordLinkText("KDB ", catalogueName, static_cast<std::int32_t>(entry.value)),
                           entry.text);
    }
    refreshView();
}

void AttachmentCommands::copy() {
    if (!hasAttachments()) return;
    // Repeated copies accumulate, and every id in the list is linked on the next paste.
    copied_.push_back(currentAttachmentId());
}

// ------------------------------------------------------------------ changing

bool AttachmentCommands::deleteHere(bool askFirst) {
    if (!hasAttachments()) return false;
    // Only a Yes answer goes on; the question is asked with false as its second argument.
    if (askFirst && questions_.ask(tr(Msg::strrstrDeleteQuestion), false) != Answer::Yes) return false;
    // Unlinks the attachment from the current record only; the grid is redrawn even when nothing
    // was unlinked.
    const bool deleted = dm_.unlinkCurrentAttachment();
    refreshView();
    if (deleted && changed) changed();
    return deleted;
}

bool AttachmentCommands::deleteEverywhere() {
    if (!hasAttachments()) return false;
    Dataset& attachments = dm_.attachmentTable();
    // Posts a pending in-place edit before the row is removed.
    attachments.checkBrowseMode();
    const int at = attachments.recNo();
    const bool deleted = dm_.deleteAttachmentEverywhere(currentAttachmentId());
    if (!deleted) showMessage(tr(Msg::strrstrErrorDeletingAttachment));
    refreshView();
    // refreshView moved to the last row, so the old position is restored, clamped to the new
    // count: deleting row 5 of 5 leaves 4 rows and selects row 4.
    if (!attachments.isEmpty()) attachments.setRecNo(std::min(at, attachments.recordCount()));
    // Reported even when the deletion failed.
    if (changed) changed();
    return deleted;
}

void AttachmentCommands::moveUp() {
    // The grid is redrawn and changed reported whether or not the row could move.
    dm_.moveAttachmentUp();
    view_.attachmentsChanged();
    if (changed) changed();
}

void AttachmentCommands::moveDown() {
    dm_.moveAttachmentDown();
    view_.attachmentsChanged();
    if (changed) changed();
}

void AttachmentCommands::editEnded() {
    Dataset& attachments = dm_.attachmentTable();
    if (!attachments.active()) return;
    // Posts the edit, so the indicator check sees the stored values.
    attachments.checkBrowseMode();
    if (attachments.isEmpty()) return;
    // The grid is redrawn only when checkIndicator returns true; changed is reported either way.
    if (dm_.checkIndicator(&mapper_, attachments.findField("intcAMPEL"))) view_.attachmentsChanged();
    if (changed) changed();
}

// ------------------------------------------------------------------ the view

void AttachmentCommands::recordChanged(std::int32_t recordId) {
    Dataset& attachments = dm_.attachmentTable();
    view_.setAttachmentCount(
        formatMessage(tr(Msg::strrstrAttachmentCount), attachments.active() ? attachments.recordCount() : 0));
    view_.setAttachmentsReadOnly(!hasAttachments());
    // Each call replaces the remembered id, so only the newest record is refreshed when the timer
    // ticks.
    refreshRecord_ = recordId;
    refreshTimer_->start(refreshDelayMs);
}

void AttachmentCommands::refreshView() {
    Dataset& attachments = dm_.attachmentTable();
    if (!attachments.active()) return;
    // Re-sorts by link order before the count is shown and the cursor moved to the last row.
    dm_.applyLinkOrder();
    view_.setAttachmentCount(formatMessage(tr(Msg::strrstrAttachmentCount), attachments.recordCount()));
    if (!attachments.isEmpty()) attachments.last();
    view_.setAttachmentsReadOnly(attachments.isEmpty());
    view_.attachmentsChanged();
}

void AttachmentCommands::relabel() {
    // With no substitute folder the label keeps its text.
    if (!mapper_.substituteFolder().empty())
        view_.setSubstituteFolderLabel(
            formatMessage(tr(Msg::strrstrAlternatePath), mapper_.substituteFolder()));
}

void AttachmentCommands::refreshIndicators() {
    dm_.refreshIndicators(&mapper_);
    view_.attachmentsChanged();
}

std::string AttachmentCommands::hintFor(const std::string& field, int indicatorCode,
                                        const std::string& folder, const std::string& fileName) const {
    // Only the Mapped to Unc range carries a hint; every other code gives an empty text.
    if (indicatorCode < indicator::Mapped || indicatorCode > indicator::Unc) return {};
    const std::string path = joinAttachmentPath(folder, fileName);
    // The path column shows the full resolved path; the indicator column shows a hint text
    // followed by the resolved folder.
    if (field == "FILEPATH") return mapper_.resolvedPath(path);
    if (field != "AMPEL") return {};
    const KivoMapper::Location location = mapper_.resolveLocation(path, "");
    switch (indicatorCode) {
    case indicator::Mapped:
        return tr(Msg::strrstrHintMappedTo) + location.folder;
    case indicator::Substitute:
        return tr(Msg::strrstrHintAlternatePath) + location.folder;
    case indicator::Unc:
        return tr(Msg::strrstrHintUncPath) + location.folder;
    // Codes inside the range other than the three named get the unknown-path hint.
    default:
        return tr(Msg::strrstrHintUnknownPath);
    }
}

std::string AttachmentCommands::dragText() const {
    if (!hasAttachments()) return {};
    Dataset& a = dm_.attachmentTable();
    // The first line joins id, file, folder, note and UNC name with semicolons, for example
    // "17;a.pdf;C:/x/;N;" for an empty UNC name; a CRLF and the decoded memo follow.
    return formatMessage(std::string("%d;%s;%s;%s;%s"), currentAttachmentId(), text(a, "FILENAME"),
                         text(a, "FILEPATH"), text(a, "NOTE"), text(a, "UNCNAME")) +
           "\r\n" + memo::decode(text(a, "MEMO"));
}

std::string AttachmentCommands::dragFilePath() const {
    if (!hasAttachments()) return {};
    Dataset& a = dm_.attachmentTable();
    const std::string folder = text(a, "FILEPATH");
    // Link folders stand for no file, so nothing is dragged as a file.
    if (isLinkFolder(folder)) return {};
    return mapper_.resolvedPath(joinAttachmentPath(folder, text(a, "FILENAME")));
}

// ------------------------------------------------------------------ the substitute folder

void AttachmentCommands::setSubstituteFolder(const std::string& folder, bool typed) {
    // An empty folder is ignored. A typed folder that does not exist still becomes the substitute,
    // with a warning.
    if (folder.empty()) return;
    if (typed && !isDirectory(folder)) statusWarning(tr(Msg::strrstrPathDoesNotExist));
    const std::string withSeparator = withTrailingSeparator(folder);
    mapper_.setSubstituteFolder(withSeparator);
    // The folder moves to the head of the recent list without duplicates, which is capped at
    // recentFolderLimit: with [A, B, C, D], setting C gives [C, A, B, D], and setting E gives [E,
    // A, B, C].
    recentSubstitutes_.erase(std::remove(recentSubstitutes_.begin(), recentSubstitutes_.end(), withSeparator),
                             recentSubstitutes_.end());
    recentSubstitutes_.insert(recentSubstitutes_.begin(), withSeparator);
    if (recentSubstitutes_.size() > recentFolderLimit) recentSubstitutes_.resize(recentFolderLimit);
    view_.setSubstituteFolderLabel(formatMessage(tr(Msg::strrstrAlternatePath), withSeparator));
}

const std::string& AttachmentCommands::substituteFolder() const {
    // Returns a reference to the mapper's own string, so it reflects later changes.
    return mapper_.substituteFolder();
}

} // namespace kivo
