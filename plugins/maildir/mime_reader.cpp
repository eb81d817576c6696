/*
 * Reads a parsed GMimeMessage for display. collectParts walks the MIME tree once and picks at most
 * one plain and one HTML body part. Every other leaf and every attached mail becomes a named
 * Attachment, and numberDuplicateNames then makes those names unique. readText, attachmentNames
 * and attachmentContent each redo this walk, so names and order agree between calls on one
 * message. That agreement lets attachmentContent find a part by a name attachmentNames returned.
 * The part pointers borrow from the message and are valid only while it lives.
 */
#include "mime_reader.h"

#include <cstdio>
#include <set>
#include <string_view>

namespace kivo::maildir {
namespace {

struct Attachment {
    std::string name;
    GMimeObject* part; // belongs to the message
};

struct Parts {
    GMimeTextPart* plain = nullptr;
    GMimeTextPart* html = nullptr;
    std::vector<Attachment> attachments;
};

std::string_view extensionFor(GMimeContentType* type) {
    struct Known {
        std::string_view type;
        std::string_view extension;
    };
    static constexpr Known known[] = {
        {"text/plain", "txt"},      {"text/html", "htm"},       {"text/calendar", "ics"},
        {"text/vcard", "vcf"},      {"text/x-vcard", "vcf"},    {"message/rfc822", "eml"},
        {"image/png", "png"},       {"image/jpeg", "jpg"},      {"image/gif", "gif"},
        {"application/pdf", "pdf"}, {"application/zip", "zip"}, {"application/pgp-signature", "asc"},
        {"text/xml", "xml"},        {"application/xml", "xml"}, {"application/pkcs7-signature", "p7s"},
    };
    if (type) {
        const std::string full = std::string(g_mime_content_type_get_media_type(type)) + "/" +
                                 g_mime_content_type_get_media_subtype(type);
        // The comparison ignores case, so "IMAGE/PNG" matches "image/png"; a part with no content
        // type or an unlisted one gets "dat".
        for (const Known& k : known)
            if (g_ascii_strcasecmp(full.c_str(), std::string(k.type).c_str()) == 0) return k.extension;
    }
    return "dat";
}

std::string generatedName(std::size_t position, GMimeContentType* type) {
    char number[16];
    // The place is zero-padded to four digits: a third attachment of type image/png is named
    // "att0003.png".
    std::snprintf(number, sizeof number, "att%04zu.", position);
    return number + std::string(extensionFor(type));
}

bool isAttachmentDisposition(GMimeObject* object) {
    const char* disposition = g_mime_object_get_disposition(object);
    return disposition && g_ascii_strcasecmp(disposition, GMIME_DISPOSITION_ATTACHMENT) == 0;
}

void addAttachment(Parts& parts, GMimeObject* object, const char* name) {
    std::string shown =
        name && *name ? std::string(name)
                      : generatedName(parts.attachments.size() + 1, g_mime_object_get_content_type(object));
    parts.attachments.push_back({std::move(shown), object});
}

// A part may be the mail's text when it stands where the text stands: the mail's body itself, any
// alternative of it, or the first part of a mixed, related or signed multipart. Text parts further on are
// attachments that the sender's program showed inline.
void collect(Parts& parts, GMimeObject* object, bool textPlace) {
    if (GMIME_IS_MULTIPART(object)) {
        auto* multipart = gcast<GMimeMultipart>(object);
        const bool alternatives =
            g_mime_content_type_is_type(g_mime_object_get_content_type(object), "multipart", "alternative");
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            collect(parts, g_mime_multipart_get_part(multipart, i), textPlace && (alternatives || i == 0));
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        // An attached mail is always an attachment, named by its disposition's filename parameter
        // or else generated from its content type.
        addAttachment(parts, object, g_mime_object_get_content_disposition_parameter(object, "filename"));
    } else if (GMIME_IS_PART(object)) {
        const char* name = g_mime_part_get_filename(gcast<GMimePart>(object));
        const bool named = name && *name;
        // A body candidate needs no file name, no attachment disposition and a text part; once the
        // first plain and first HTML are taken, later ones fall through to attachments.
        if (textPlace && !named && !isAttachmentDisposition(object) && GMIME_IS_TEXT_PART(object)) {
            GMimeContentType* type = g_mime_object_get_content_type(object);
            if (!parts.plain && g_mime_content_type_is_type(type, "text", "plain")) {
                parts.plain = gcast<GMimeTextPart>(object);
                return;
            }
            if (!parts.html && g_mime_content_type_is_type(type, "text", "html")) {
                parts.html = gcast<GMimeTextPart>(object);
                return;
            }
        }
        addAttachment(parts, object, name);
    }
}

// Two attachments of one mail never share a name: later ones are numbered ("scan (2).pdf"), so that each
// can be found again by its name.
void numberDuplicateNames(std::vector<Attachment>& attachments) {
    std::set<std::string> taken;
    for (Attachment& a : attachments) {
        if (taken.insert(a.name).second) continue;
        const std::size_t dot = a.name.rfind('.');
        // A dot marks an extension only if it is not the first character and no '/' follows it, so
        // ".profile" becomes ".profile (2)" and "a.b/c" becomes "a.b/c (2)".
        const bool hasExtension =
            dot != std::string::npos && dot > 0 && a.name.find('/', dot) == std::string::npos;
        const std::string stem = hasExtension ? a.name.substr(0, dot) : a.name;
        const std::string extension = hasExtension ? a.name.substr(dot) : std::string();
        // Numbering starts at 2 and every new name is also taken: three "scan.pdf" become
        // "scan.pdf", "scan (2).pdf", "scan (3).pdf", and a later real "scan (2).pdf" becomes
        // "scan (2) (2).pdf".
        for (int n = 2;; ++n)
            if (std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
                taken.insert(candidate).second) {
                a.name = std::move(candidate);
                break;
            }
    }
}

Parts collectParts(GMimeMessage* message) {
    Parts parts;
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) collect(parts, body, true);
    numberDuplicateNames(parts.attachments);
    return parts;
}

std::string addressList(InternetAddressList* list) {
    if (!list || internet_address_list_length(list) == 0) return {};
    // FALSE for encode keeps display names decoded instead of RFC 2047 encoded; the C string is
    // freed after the copy.
    char* text = internet_address_list_to_string(list, nullptr, FALSE);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

std::string decodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    // The data wrapper writes the content with its transfer encoding undone, such as base64 or
    // quoted-printable.
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    return streamBytes(stream.get());
}

std::string textOf(GMimeTextPart* part) {
    if (char* text = g_mime_text_part_get_text(part)) {
        std::string result = text;
        g_free(text);
        return result;
    }
    // When GMime returns no converted text, the decoded bytes are returned without charset
    // conversion.
    return decodedContent(gcast<GMimePart>(part));
}

} // namespace

MailHeads readHeads(GMimeMessage* message) {
    MailHeads heads;
    heads.sender = addressList(g_mime_message_get_from(message));
    heads.recipients = addressList(g_mime_message_get_to(message));
    heads.copyRecipients = addressList(g_mime_message_get_cc(message));
    if (const char* subject = g_mime_message_get_subject(message)) heads.subject = subject;
    if (GDateTime* date = g_mime_message_get_date(message))
        heads.date = static_cast<std::time_t>(g_date_time_to_unix(date));
    return heads;
}

MailText readText(GMimeMessage* message) {
    const Parts parts = collectParts(message);
    MailText text;
    if (parts.plain) text.plain = textOf(parts.plain);
    if (parts.html) text.html = textOf(parts.html);
    return text;
}

std::vector<std::string> attachmentNames(GMimeMessage* message) {
    std::vector<std::string> names;
    for (Attachment& a : collectParts(message).attachments)
        names.push_back(std::move(a.name));
    return names;
}

std::optional<std::string> attachmentContent(GMimeMessage* message, const std::string& name) {
    for (const Attachment& a : collectParts(message).attachments) {
        if (a.name != name) continue;
        // An attached mail is written out as MIME text with LF line ends; if GMime holds no
        // message for it the result is an empty string, unlike an unknown name, which gives
        // nullopt.
        if (GMIME_IS_MESSAGE_PART(a.part)) {
            GMimeMessage* attached = g_mime_message_part_get_message(gcast<GMimeMessagePart>(a.part));
            if (!attached) return std::string();
            return writeObject(gcast<GMimeObject>(attached));
        }
        return decodedContent(gcast<GMimePart>(a.part));
    }
    return std::nullopt;
}

} // namespace kivo::maildir
