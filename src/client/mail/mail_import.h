#pragma once

#include "client/mail/mail_lines.h"
#include "client/plugins/plugin_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class MailClient;
class MailImport;
class SettingsStore;

enum class MailAnswer { Yes, No, Cancel };

// What the import model needs of the import window.
class MailImportView {
public:
    virtual ~MailImportView() = default;
    virtual void rowsChanged() = 0;
    // The preview shows the mail's body: rich text when it begins with "{\rtf", else plain text.
    virtual void showBody(const std::string& body) = 0;
    virtual void attachmentsChanged() = 0;
    virtual void optionsChanged() = 0; // "New", "Attm only", detach folders, hint, connected state
    virtual void messageBox(const std::string& text) = 0;
    virtual MailAnswer askYesNoCancel(const std::string& text) = 0;
    // The text selected in the preview, as rich text; empty without a selection.
    virtual std::string selectedBody() = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void closeWindow() = 0;
};

// One mail handed to the main window's import callback.
struct ImportedMail {
    std::string header; // "*** MAIL %s, %s: %s" + CR LF
    std::string subject;
    std::string body;
    int attachmentCount = 0;
    bool newRecord = false;
    bool attachmentsOnly = false;
};

// Writes an imported mail into a record (the main window).
class MailImportTarget {
public:
    virtual ~MailImportTarget() = default;
    // False when nothing could be written (no record, no right): the mail stays listed.
    virtual bool writeMail(MailImport& import, const ImportedMail& mail) = 0;
};

// The import window without its widgets: the folder listing with its views and filter, the shown mail
// and its attachments (checked, renamed), the detach folders, "New" and "Attm only", and importing.
class MailImport {
public:
    enum class View { DefaultIn, DefaultOut, DefaultDraft, BySender, ByDate };
    static constexpr int recentFolderLimit = 10;

    struct Attachment {
        std::string name;      // as the mail names it
        std::string shownName; // saved under this name (safe, editable)
        bool checked = true;
    };
    struct SavedAttachment {
        bool checked = false;
        bool saved = false;
        std::string folder;
        std::string name;
        std::string path() const;
    };

    MailImport(MailClient& client, MailImportView& view);

    // Opens on the incoming folder, or on prepared mail list lines. False when the mail system cannot be
    // connected: the window closes itself.
    bool start(const std::vector<std::string>* lines = nullptr);
    void toggleConnection();
    bool connected();

    void loadSettings(const SettingsStore& settings);
    void saveSettings(SettingsStore& settings) const;

    // ---- the list
    void listFolder(int kind);
    void setLines(const std::vector<std::string>& lines);
    void setView(View view);
    View view() const { return listView_; }
    void setFilter(const std::string& text);
    // The rows the view shows, sorted and filtered.
    const std::vector<mail_lines::MailEntry>& rows() const { return shown_; }
    int currentRow() const { return current_; }
    void setCurrentRow(int row);
    const plugin::MailItemData& shownMail() const { return mail_; }

    // ---- the shown mail's attachments
    const std::vector<Attachment>& attachments() const { return attachments_; }
    void setChecked(int index, bool checked);
    void rename(int index, const std::string& name);

    // ---- options
    bool newRecord() const { return new_; }
    bool attachmentsOnly() const { return attachmentsOnly_; }
    bool newEnabled() const { return allowNew_; }
    void setNewRecord(bool on);
    void setAttachmentsOnly(bool on);
    void setAllowNew(bool allow);
    const std::string& detachFolder() const { return detachFolder_; }
    const std::vector<std::string>& detachFolders() const { return detachFolders_; }
    // A folder chosen with the folder button (or in the combo box) becomes the first of the list;
    // a choice shorter than 3 characters is ignored.
    void chooseDetachFolder(const std::string& folder);
    void setDetachFolders(const std::vector<std::string>& folders);
    std::string importHint() const;

    // ---- mails dropped on the program: the plug-in reads their staged Maildir folder until another
    // folder is listed or the drop ends (the staged folder is removed then)
    void setDroppedFolder(const std::string& folder, const std::string& base);
    void endDrop();
    bool showsDroppedMails() const { return !droppedFolder_.empty(); }
    // The memo header's form: "*** MAIL %s, %s: %s" (date, sender, subject); a mail dropped straight on
    // the record grid has "MAIL %s, %s: %s".
    static constexpr const char* importHeaderFormat = "*** MAIL %s, %s: %s";
    static constexpr const char* dropHeaderFormat = "MAIL %s, %s: %s";
    std::string headerFormat = importHeaderFormat;

    // ---- importing: the selected rows (view indexes), or the only row
    void import(const std::vector<int>& selectedRows, MailImportTarget& target);
    // During the callback: saves attachment i of the mail being imported into the detach folder.
    SavedAttachment saveAttachment(int index);

private:
    void rebuild();
    std::string uniqueName(const std::string& name) const;
    void showMail(bool force);
    bool importCurrent(MailImportTarget& target, bool& cancelled);

    MailClient& client_;
    MailImportView& view_;
    std::vector<mail_lines::MailEntry> all_;
    std::vector<mail_lines::MailEntry> shown_;
    View listView_ = View::DefaultIn;
    std::string filter_;
    int current_ = -1;
    std::int64_t shownNumber_ = -1;
    plugin::MailItemData mail_;
    std::string shownAux_;
    std::vector<Attachment> attachments_;
    bool new_ = false;
    bool attachmentsOnly_ = false;
    bool allowNew_ = true;
    std::string detachFolder_;
    std::vector<std::string> detachFolders_;
    std::string droppedFolder_;
    std::string dropBase_;
};

} // namespace kivo
