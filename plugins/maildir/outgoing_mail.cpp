/*
 * Turns the program's mail item into an OutgoingMail. Addresses and subject are copied, and the
 * body lines are joined. A body that is RTF is read into a document, and both a plain-text and an
 * HTML body are made from it.
 */
#include "outgoing_mail.h"

#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "html_writer.h"

namespace kivo::maildir {
namespace {

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += lines[i];
    }
    return out;
}

bool isRtf(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Leading blanks and line ends are skipped; an empty or all-blank body is not RTF.
    return first != std::string::npos && text.compare(first, 5, "{\\rtf") == 0;
}

} // namespace

OutgoingMail outgoingMail(const plugin::MailItemData& mail, const std::string& from) {
    OutgoingMail out;
    out.from = from;
    out.to = mail.recipients;
    out.cc = mail.copyRecipients;
    out.subject = mail.subject;
    const std::string body = joinLines(mail.body);
    out.plain = body;
    // If reading fails, plain keeps the joined RTF source and html stays empty.
    if (isRtf(body)) {
        try {
            const memo::Document document = memo::readRtf(body);
            out.plain = memo::plainText(document);
            out.html = writeHtml(document);
        } catch (const memo::RtfError&) {
            // Too large to read as rich text: it goes as the text it is.
        }
    }
    out.attachments.assign(mail.attachments.begin(), mail.attachments.end());
    return out;
}

} // namespace kivo::maildir
