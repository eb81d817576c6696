/*
 * Holds the mail plug-in's address book as rows sorted by upper-cased name and first name. load()
 * asks the client once, setLines() builds the sorted rows, and nearest() finds the row for typed
 * text. addressOf and displayName format one row.
 */
#include "client/mail/address_book.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/mail/mail_client.h"
#include "common/text.h"

#include <algorithm>
#include <tuple>

namespace kivo {
void AddressBook::load(MailClient& client) {
    // A failed request still runs setLines with no lines, which sets loaded_, so the plug-in is
    // not asked again.
    if (loaded_) return;
    statusInfo(tr(Msg::strrstrLoadingAddressBook));
    std::vector<std::string> lines;
    try {
        lines = client.addressBook("*");
    } catch (const std::exception& error) {
        trace(std::string("Mail client: ") + error.what());
    }
    setLines(lines);
    statusInfo(tr(Msg::strrstrAddressBookLoaded));
}

void AddressBook::setLines(const std::vector<std::string>& lines) {
    rows_.clear();
    for (const std::string& line : lines) {
        mail_lines::Address row = mail_lines::parseAddress(line);
        if (row.name.empty() && row.email.empty()) continue;
        auto key = [](const mail_lines::Address& a) {
            return std::tuple(text::upper(a.name), text::upper(a.preName));
        };
        // A binary search for the first row not below the new key keeps rows_ sorted. A row equal
        // in name and first name, compared without case, is dropped, so the first one read stays.
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), row,
                                         [&](const auto& a, const auto& b) { return key(a) < key(b); });
        if (at != rows_.end() && key(*at) == key(row)) continue; // the unique index refuses it
        rows_.insert(at, std::move(row));
    }
    loaded_ = true;
}

int AddressBook::nearest(const std::string& name) const {
    if (rows_.empty()) return -1;
    const std::string wanted = text::upper(name);
    const auto at = std::find_if(rows_.begin(), rows_.end(),
                                 [&](const auto& row) { return text::upper(row.name) >= wanted; });
    // With rows ASH and MOSS, "b" gives 1; "z" finds no row at or above it and gives the last
    // index, 1.
    return at == rows_.end() ? static_cast<int>(rows_.size()) - 1 : static_cast<int>(at - rows_.begin());
}

std::string AddressBook::addressOf(const mail_lines::Address& row) {
    return row.email.empty() ? row.name : row.email;
}

std::string AddressBook::displayName(const mail_lines::Address& row) {
    return row.name + " " + row.preName;
}

} // namespace kivo
