/*
 * Wraps GMime for the plug-in. initMime runs g_mime_init once per process through a
 * std::once_flag. The two parse functions feed a memory or file stream through one whole-message
 * parser. writeObject serialises an object into a memory stream, and streamBytes copies its bytes
 * out. Streams, parsers and messages sit in GPtr holders, so each is unreferenced when its holder
 * leaves scope.
 */
#include "mime_message.h"

#include <fcntl.h>
#include <mutex>

namespace kivo::maildir {

void initMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

MessagePtr parseStream(GMimeStream* stream) {
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return MessagePtr(g_mime_parser_construct_message(parser.get(), nullptr));
}

} // namespace

MessagePtr parseMessage(std::string_view bytes) {
    initMime();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    return parseStream(stream.get());
}

MessagePtr parseMessageFile(const std::filesystem::path& file) {
    initMime();
    // A file that cannot be opened gives nullptr, the same as a file that holds no mail.
    GPtr<GMimeStream> stream(g_mime_stream_fs_open(file.c_str(), O_RDONLY | O_CLOEXEC, 0, nullptr));
    if (!stream) return nullptr;
    return parseStream(stream.get());
}

std::string streamBytes(GMimeStream* memoryStream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(gcast<GMimeStreamMem>(memoryStream));
    if (!bytes || bytes->len == 0) return {};
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

std::string writeObject(GMimeObject* object, LineEnds lineEnds) {
    initMime();
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, lineEnds == LineEnds::CrLf ? GMIME_NEWLINE_FORMAT_DOS
                                                                                 : GMIME_NEWLINE_FORMAT_UNIX);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, options, stream.get());
    // The options are freed with their own free function rather than through GPtr, which only
    // calls g_object_unref.
    g_mime_format_options_free(options);
    return streamBytes(stream.get());
}

} // namespace kivo::maildir
