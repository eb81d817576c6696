#pragma once

#include "client/attachments/drop_list.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class DmBaseKivo;
class KivoClipboard;
class KivoMapper;
class Questions;
class SettingsStore;
class Shell;
class Timer;
class TimerFactory;

// What the attachment commands need of the window that shows the attachment grid.
class AttachmentView {
public:
    virtual ~AttachmentView() = default;
    // A file chosen to attach, the dialog starting in `startFolder`; empty when cancelled.
    virtual std::string chooseAttachFile(const std::string& startFolder) = 0;
    // A folder chosen in the folder picker, offering the recent folders; empty when cancelled.
    virtual std::string chooseFolder(const std::string& startFolder,
                                     const std::vector<std::string>& recent) = 0;
    // The grid shows the attachment view anew (indicators, order, rows).
    virtual void attachmentsChanged() = 0;
    // The grid may not be edited in place while the record has no attachment.
    virtual void setAttachmentsReadOnly(bool readOnly) = 0;
    virtual void setAttachmentCount(const std::string& text) = 0;
    virtual void setSubstituteFolderLabel(const std::string& text) = 0;
    virtual void setBusy(bool busy) = 0;
};

// The attachment commands of the main window without widgets: opening an attachment or its folder,
// attaching files, web addresses, mails and record links (chosen, pasted or dropped), deleting, copying
// and re-ordering, the indicator checks after a record change, the hints of mapped files and the
// substitute folder. The grid forwards its keys, clicks and drops here.
class AttachmentCommands {
public:
    static constexpr int refreshDelayMs = 200;
    static constexpr int recentFolderLimit = 4;

    AttachmentCommands(DmBaseKivo& dm, KivoMapper& mapper, Shell& shell, AttachmentView& view,
                       Questions& questions, TimerFactory& timers);
    ~AttachmentCommands();
    AttachmentCommands(const AttachmentCommands&) = delete;
    AttachmentCommands& operator=(const AttachmentCommands&) = delete;

    // The substitute folder and its recent list ("Path"/"Alternate" and the window's "LRU" list); the
    // mapping table and the UNC search flag.
    void loadSettings(const SettingsStore& settings, const std::string& currentFolder);
    void saveSettings(SettingsStore& settings, const std::string& currentFolder) const;

    // ---- opening
    void open();
    void openFolder();
    // The code the desktop's answer gives for an attachment; also writes nothing.
    int openAttachment(const std::string& folder, const std::string& fileName, const std::string& note,
                       const std::string& uncName);

    // ---- attaching
    void attachNew();
    bool attachWithNote(const std::string& path, const std::string& note);
    // Files, web addresses and mails dropped from other programs; `copyModifier` asks to keep a dropped
    // mail as a file in a chosen folder (mails have no link form here, so they are always kept as files).
    void dropFromOutside(const DropData& drop, bool copyModifier);
    // A record dragged from the tree onto the grid.
    void dropRecord(std::int32_t recordId, const std::string& caption, const std::string& catalogueName);
    // "Paste Attachment": copied attachments, a Notes link or web address on the desktop's clipboard, or
    // one record from the branch clipboard.
    void paste(const std::string& systemClipboardText, KivoClipboard& branchClipboard,
               const std::string& catalogueName);
    void copy();
    const std::vector<std::int32_t>& attachmentClipboard() const { return copied_; }

    // ---- changing
    // Delete without a modifier asks first, then unlinks the attachment from the record.
    bool deleteHere(bool askFirst);
    bool deleteEverywhere();
    void moveUp();
    void moveDown();
    // An in-place edit ended: the row is posted and its indicator checked.
    void editEnded();

    // ---- the view
    // After every change of the current record: the count, and the indicator check 200 ms later when
    // the record is still current then.
    void recordChanged(std::int32_t recordId);
    void refreshView();
    // After a change of language: the labels show their texts anew.
    void relabel();
    void refreshIndicators();
    // The hint of a grid cell of a row whose indicator is 3, 4 or 5; empty for other rows and columns.
    std::string hintFor(const std::string& field, int indicatorCode, const std::string& folder,
                        const std::string& fileName) const;
    // The text a row dragged out of the grid carries, and the file it stands for (empty for links).
    std::string dragText() const;
    std::string dragFilePath() const;

    // ---- the substitute folder
    // `typed`: left the edit with a typed folder, which is taken also when it does not exist (with a
    // warning).
    void setSubstituteFolder(const std::string& folder, bool typed);
    const std::string& substituteFolder() const;
    const std::vector<std::string>& recentSubstituteFolders() const { return recentSubstitutes_; }

    // Told after every change of the attachments or their links (the window's save state follows).
    std::function<void()> changed;
    // The folder of the last mail kept as a file.
    const std::string& detachFolder() const { return detachFolder_; }

    Timer& refreshTimer() { return *refreshTimer_; }
    KivoMapper& mapper() { return mapper_; }

private:
    bool hasAttachments() const;
    std::int32_t currentAttachmentId() const;
    bool attachMail(const DropEntry& entry, bool askFolder, bool& folderChosen);
    void afterAttach(bool markUnchecked, int firstNewRow);
    bool requestDetachFolder(bool useAttachmentFolders);

    DmBaseKivo& dm_;
    KivoMapper& mapper_;
    Shell& shell_;
    AttachmentView& view_;
    Questions& questions_;
    std::unique_ptr<Timer> refreshTimer_;
    std::int32_t refreshRecord_ = 0;
    std::vector<std::int32_t> copied_;
    std::vector<std::string> recentSubstitutes_;
    std::string detachFolder_;
};

} // namespace kivo
