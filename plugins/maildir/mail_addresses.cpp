/*
 * Extracts bare addresses from address lists with the MIME library's parser. blankAddressList()
 * lets mailAddresses() skip parsing, and it lets callers tell an empty list from one that cannot
 * be read.
 */
#include "mail_addresses.h"

#include "mime_message.h"

namespace kivo::maildir {
namespace {

// Recurses into groups, so members of nested groups are added in order; mailboxes with no address,
// or an empty one, are left out.
void appendMailboxes(std::vector<std::string>& out, InternetAddressList* list) {
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            appendMailboxes(out, internet_address_group_get_members(gcast<InternetAddressGroup>(address)));
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const char* addr = internet_address_mailbox_get_addr(gcast<InternetAddressMailbox>(address));
            if (addr && *addr) out.emplace_back(addr);
        }
    }
}

} // namespace

std::vector<std::string> mailAddresses(std::string_view list) {
    std::vector<std::string> out;
    // A blank list returns at once, before the MIME library is set up.
    if (blankAddressList(list)) return out;
    initMime();
    const std::string text(list);
    // The parser may return null; in that case the result stays empty.
    GPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, text.c_str()));
    if (parsed) appendMailboxes(out, parsed.get());
    return out;
}

bool blankAddressList(std::string_view list) {
    return list.find_first_not_of(" \t\r\n,;") == std::string_view::npos;
}

} // namespace kivo::maildir
