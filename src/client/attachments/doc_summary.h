#pragma once

#include <string>

namespace kivo {

// The summary of an office document (title, subject, author, ...), read without changing the file from
// OLE2 documents (summary-information property set) and ODF documents (meta.xml). Anything else, or a file
// that cannot be read, gives a summary that is not valid.
struct DocSummary {
    bool valid = false;
    std::string title;
    std::string subject;
    std::string author;
    std::string lastAuthor;
    std::string templateName;
    std::string lastSaved; // "%d.%d.%d um %d:%d Uhr" in local time, empty when unknown

    static DocSummary read(const std::string& path);

    // The default note of an attachment: "title: subject, author" with a title, "subject, author" without,
    // `fallback` when the summary is not valid.
    std::string note(const std::string& fallback) const;
};

} // namespace kivo
