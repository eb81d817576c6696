/*
 * Turns an outgoing mail into a GMime message with addresses, subject, the current date and a
 * Message-ID, followed by a body nested according to what the mail holds. Plain text alone is a
 * single text part; with HTML, the plain and HTML parts go into multipart/alternative; with
 * attachments, that body becomes the first child of multipart/mixed, followed by one base64 part
 * per file. Text bodies are marked utf-8 and their line ends normalised, and attachment types come
 * from a table keyed by file extension. An unreadable attachment or address list throws MailError.
 */
#include "mime_builder.h"

#include "client/plugins/plugin_api.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>

namespace kivo::maildir {
namespace {

std::string readFile(const std::filesystem::path& file) {
    std::error_code error;
    // Anything but a regular file, including a missing path or a folder, is refused before it is
    // opened.
    if (!std::filesystem::is_regular_file(file, error))
        throw plugin::MailError("The attachment " + file.string() + " is not a file that can be sent.");
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in) throw plugin::MailError("The attachment " + file.string() + " cannot be read.");
    return bytes;
}

// A leaf part holding the bytes with the content encoding given, or the best 7-bit one.
GPtr<GMimePart> makePart(std::string_view type, const std::string& bytes,
                         GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT) {
    const std::size_t slash = type.find('/');
    const std::string media(type.substr(0, slash));
    const std::string subtype(type.substr(slash + 1));
    // Text media get a GMimeTextPart so that textPart() can set a charset on it; other media get a
    // plain part.
    GPtr<GMimePart> part(media == "text"
                             ? gcast<GMimePart>(g_mime_text_part_new_with_subtype(subtype.c_str()))
                             : g_mime_part_new_with_type(media.c_str(), subtype.c_str()));
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), content.get());
    if (encoding == GMIME_CONTENT_ENCODING_DEFAULT)
        encoding = g_mime_part_get_best_content_encoding(part.get(), GMIME_ENCODING_CONSTRAINT_7BIT);
    g_mime_part_set_content_encoding(part.get(), encoding);
    return part;
}

GPtr<GMimePart> textPart(std::string_view subtype, const std::string& text) {
    GPtr<GMimePart> part = makePart("text/" + std::string(subtype), text);
    // The cast holds because makePart() built a text part for the "text/" type.
    g_mime_text_part_set_charset(gcast<GMimeTextPart>(part.get()), "utf-8");
    return part;
}

// Line ends in the text become "\n"; GMime writes them as the output wants.
std::string unixLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A lone carriage return and a CR LF pair each become one "\n", so "a", CR LF, "b", CR, "c"
    // turns into "a\nb\nc".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void addAddresses(GMimeMessage* message, GMimeAddressType type, const std::string& list) {
    // An empty list, or one of only blanks and commas such as " , ", adds nothing instead of
    // failing to parse.
    if (list.find_first_not_of(" \t,") == std::string::npos) return;
    GPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, list.c_str()));
    if (!parsed) throw plugin::MailError("The addresses \"" + list + "\" cannot be read.");
    // The parsed addresses are appended, so repeated calls for the same type extend its list.
    internet_address_list_append(g_mime_message_get_addresses(message, type), parsed.get());
}

std::string domainOf(const std::string& from) {
    const std::size_t at = from.rfind('@');
    if (at == std::string::npos) return "localhost";
    std::string domain;
    for (char c : from.substr(at + 1)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') break;
        domain += c;
    }
    // An address without "@", or with nothing usable after it, falls back to "localhost".
    return domain.empty() ? "localhost" : domain;
}

void setMultipartChildren(GMimeMultipart* multipart, std::initializer_list<GMimeObject*> children) {
    for (GMimeObject* child : children)
        g_mime_multipart_add(multipart, child);
}

} // namespace

std::string mimeTypeFor(const std::filesystem::path& file) {
    struct Known {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Known known[] = {
        {".txt", "text/plain"},
        {".htm", "text/html"},
        {".html", "text/html"},
        {".csv", "text/csv"},
        {".xml", "application/xml"},
        {".json", "application/json"},
        {".pdf", "application/pdf"},
        {".zip", "application/zip"},
        {".gz", "application/gzip"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".webp", "image/webp"},
        {".rtf", "application/rtf"},
        {".ics", "text/calendar"},
        {".vcf", "text/vcard"},
        {".eml", "message/rfc822"},
        {".mp3", "audio/mpeg"},
        {".mp4", "video/mp4"},
        {".doc", "application/msword"},
        {".xls", "application/vnd.ms-excel"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {".odt", "application/vnd.oasis.opendocument.text"},
        {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
    };
    // Only the last extension counts and case is ignored: "REPORT.PDF" gives application/pdf,
    // "a.tar.gz" gives application/gzip, and a name without a listed extension gives
    // application/octet-stream.
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Known& k : known)
        if (k.extension == extension) return std::string(k.type);
    return "application/octet-stream";
}

MessagePtr buildMessage(const OutgoingMail& mail) {
    initMime();
    MessagePtr message(g_mime_message_new(TRUE));
    addAddresses(message.get(), GMIME_ADDRESS_TYPE_FROM, mail.from);
    addAddresses(message.get(), GMIME_ADDRESS_TYPE_TO, mail.to);
    addAddresses(message.get(), GMIME_ADDRESS_TYPE_CC, mail.cc);
    g_mime_message_set_subject(message.get(), mail.subject.c_str(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);
    // The Message-ID takes its domain from the From address.
    char* id = g_mime_utils_generate_message_id(domainOf(mail.from).c_str());
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);

    // body owns whichever part is outermost so far; each wrapping step below releases its new
    // multipart into it.
    GPtr<GMimeObject> body(gcast<GMimeObject>(textPart("plain", unixLines(mail.plain)).release()));
    if (!mail.html.empty()) {
        GPtr<GMimePart> html = textPart("html", unixLines(mail.html));
        GPtr<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
        // The plain part comes first and the HTML part last, the order in which
        // multipart/alternative puts rising preference.
        setMultipartChildren(alternative.get(), {body.get(), gcast<GMimeObject>(html.get())});
        body.reset(gcast<GMimeObject>(alternative.release()));
    }
    if (!mail.attachments.empty()) {
        GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), body.get());
        for (const std::filesystem::path& file : mail.attachments) {
            // Attachments are always base64, whatever their type, and each gets its file name and
            // an attachment disposition.
            GPtr<GMimePart> part = makePart(mimeTypeFor(file), readFile(file), GMIME_CONTENT_ENCODING_BASE64);
            g_mime_object_set_disposition(gcast<GMimeObject>(part.get()), GMIME_DISPOSITION_ATTACHMENT);
            g_mime_part_set_filename(part.get(), file.filename().c_str());
            g_mime_multipart_add(mixed.get(), gcast<GMimeObject>(part.get()));
        }
        body.reset(gcast<GMimeObject>(mixed.release()));
    }
    g_mime_message_set_mime_part(message.get(), body.get());
    return message;
}

} // namespace kivo::maildir
