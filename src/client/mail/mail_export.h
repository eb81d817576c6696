#pragma once

#include "client/mail/address_book.h"
#include "client/memo/rich_text.h"
#include "client/plugins/plugin_api.h"

#include <optional>
#include <string>
#include <vector>

namespace kivo {

class KivoMapper;
class MailClient;

// What the compose model needs of the compose window.
class MailExportView {
public:
    virtual ~MailExportView() = default;
    virtual void contentChanged() = 0; // addresses, subject, lookup, body, attachments
    virtual void infoBox(const std::string& text) = 0;
    virtual void errorBox(const std::string& text) = 0;
    virtual bool askYesNo(const std::string& text) = 0;
    // The memo editor, modal, over the body with the subject as caption; true when the text was changed.
    virtual bool editBody(std::string& richText, const std::string& caption) = 0;
    virtual void showAddressBook() = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void closeWindow() = 0;
};

// A record as the compose window takes it.
struct MailRecord {
    std::string topic;
    std::string memo; // decoded memo text (rich or plain)
    struct Attachment {
        std::string fileName;
        std::string note;
        std::string filePath;
    };
    std::vector<Attachment> attachments;
};

// The compose window without its widgets: records become the body and the attachment list, the address
// book fills the address fields, and the mail goes to the mail system or its drafts folder.
class MailExport {
public:
    enum class Receiver { To, Cc };
    struct Attachment {
        std::string fileName;
        std::string note;
        std::string filePath;
        bool checked = true;
        // FILENAME, tab, NOTE + "_", tab, FILEPATH: the "_" keeps the note field from being empty.
        std::string line() const { return fileName + "\t" + note + "_\t" + filePath; }
    };

    MailExport(MailClient& client, MailExportView& view, const KivoMapper* mapper);

    // Connects the mail system (false, with a trace line, when it cannot: the window closes) and appends
    // the records: their memos to the body, their attachments to the list. The subject is the current
    // record's title (the first record's when none is given).
    bool start(const std::vector<MailRecord>& records, const std::string& currentTopic = {});
    void newMail();
    bool send();
    bool draft();
    void editBody();

    std::string to;
    std::string cc;
    std::string subject;
    std::string lookup;
    bool keepCopy = true; // "Save"
    bool plainText = false;

    const memo::Document& body() const { return body_; }
    void setBody(memo::Document body) { body_ = std::move(body); }
    std::vector<Attachment>& attachments() { return attachments_; }
    void setChecked(int index, bool checked);

    // ---- addresses
    AddressBook& addressBook() { return book_; }
    Receiver receiver() const { return receiver_; }
    // "TO.." / "CC..": the address book is loaded and shown; picked addresses go to that field.
    void chooseReceiver(Receiver receiver);
    void pickAddress(int row);
    // Typing in the lookup edit: the nearest name; the completed text and where its completion starts.
    struct Completion {
        std::string text;
        std::size_t typedLength = 0;
        int row = -1;
    };
    Completion lookupTyped(const std::string& typed);
    // Enter in the lookup edit: the current entry's address goes to the receiving field.
    void lookupEnter();

    // The mail as it is handed to the plug-in, after the question about missing attachments; nothing
    // when the user stops there.
    std::optional<plugin::MailItemData> buildMail();

private:
    bool handOver(bool asDraft);
    void appendAddress(const std::string& address);

    MailClient& client_;
    MailExportView& view_;
    const KivoMapper* mapper_;
    memo::Document body_;
    std::vector<Attachment> attachments_;
    AddressBook book_;
    Receiver receiver_ = Receiver::To;
    int lookupRow_ = -1;
};

} // namespace kivo
