#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// What one drop (or paste) brought, in the toolkit's terms already taken apart by the window.
struct DropData {
    std::vector<std::string> files;     // local paths
    std::string webAddress;             // one address
    std::vector<std::string> mails;     // whole mails (message/rfc822)
    std::vector<std::string> textLines; // plain text
    std::string sourceApplication = "unkown";
    std::string typeName;
};

// One dropped object. Type 1: a file or folder (target = path); 2: a web address; 3: a mail (the whole
// message in `mail`, its date in `date`).
struct DropEntry {
    int type = 0;
    std::string target;
    std::string note;
    std::string date;
    std::string mail;

    // The tab-separated text form: "type\ttarget\tnote" (and "\tdate" for mails).
    std::string text() const;
};

// The entries of a drop, by the first kind present: files, a web address, mails. Plain text gives none.
// A file's note is its document summary, "ORDNER" for a folder, "no Doc Info" otherwise.
std::vector<DropEntry> buildDropList(const DropData& drop);

// The heads of a mail that a dropped mail's attachment is named and noted by (unfolded, not decoded).
struct MailHeads {
    std::string from;
    std::string subject;
    std::string date;
};
MailHeads readMailHeads(std::string_view mail);

} // namespace kivo
