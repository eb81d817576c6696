#pragma once

#include "client/mail/mail_lines.h"

#include <string>
#include <vector>

namespace kivo {

class MailClient;

// The mail system's address book, one row per name and first name, in name order.
class AddressBook {
public:
    bool loaded() const { return loaded_; }
    // The first time: the plug-in's whole address book ("*"); rows with a name and first name already
    // there are dropped.
    void load(MailClient& client);
    void setLines(const std::vector<std::string>& lines);
    const std::vector<mail_lines::Address>& rows() const { return rows_; }
    // The row whose name is nearest to the text from above (case-insensitive); -1 when the book is empty.
    int nearest(const std::string& name) const;
    // The address to send to: the e-mail address, or the name when there is none.
    static std::string addressOf(const mail_lines::Address& row);
    // "Name PreName", as the lookup edit shows a row.
    static std::string displayName(const mail_lines::Address& row);

private:
    bool loaded_ = false;
    std::vector<mail_lines::Address> rows_;
};

} // namespace kivo
