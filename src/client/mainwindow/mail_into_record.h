#pragma once

#include "client/mail/mail_import.h"

namespace kivo {

class AttachmentCommands;
class DmBaseKivo;
class TeamMain;

// The main window's import callback: an imported mail is written into a record's memo (a new record with
// the subject as title, or appended to the current one) as a bold header and the body, and its checked
// attachments are saved to the detach folder and attached to the record.
class MailIntoRecord : public MailImportTarget {
public:
    MailIntoRecord(TeamMain& main, DmBaseKivo& dm, AttachmentCommands* attachments)
        : main_(main), dm_(dm), attachments_(attachments) {}
    bool writeMail(MailImport& import, const ImportedMail& mail) override;

private:
    bool writeMemo(const ImportedMail& mail);

    TeamMain& main_;
    DmBaseKivo& dm_;
    AttachmentCommands* attachments_;
};

} // namespace kivo
