/*
 * Reads mails from an mbox file with GMime's mbox parser and finds a single mail again by the byte
 * offset of its "From " marker. A file that cannot be opened yields no visits and a null message.
 */
#include "mbox_file.h"

#include <cstring>
#include <fcntl.h>

namespace kivo::maildir {
namespace {

GPtr<GMimeStream> openFile(const std::filesystem::path& file) {
    initMime();
    return GPtr<GMimeStream>(g_mime_stream_fs_open(file.c_str(), O_RDONLY | O_CLOEXEC, 0, nullptr));
}

GPtr<GMimeParser> mboxParser(GMimeStream* stream) {
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MBOX);
    return parser;
}

// A "From " line starts at the offset: at the start of the file or right after a line end.
bool fromLineAt(GMimeStream* stream, std::int64_t offset) {
    if (offset < 0) return false;
    // For offset 120 it reads bytes 119 to 124 and needs byte 119 to be a newline; at offset 0 it
    // reads only the five bytes of "From ".
    const gint64 start = offset == 0 ? 0 : offset - 1;
    if (g_mime_stream_seek(stream, start, GMIME_STREAM_SEEK_SET) != start) return false;
    char buffer[6] = {};
    const std::size_t wanted = offset == 0 ? 5 : 6;
    if (g_mime_stream_read(stream, buffer, wanted) != static_cast<ssize_t>(wanted)) return false;
    const char* line = buffer;
    if (offset > 0) {
        if (buffer[0] != '\n') return false;
        ++line;
    }
    return std::memcmp(line, "From ", 5) == 0;
}

} // namespace

void forEachMboxMessage(const std::filesystem::path& file, const MboxVisitor& visit) {
    GPtr<GMimeStream> stream = openFile(file);
    if (!stream) return;
    GPtr<GMimeParser> parser = mboxParser(stream.get());
    while (!g_mime_parser_eos(parser.get())) {
        MessagePtr message(g_mime_parser_construct_message(parser.get(), nullptr));
        // A message the parser cannot build ends the walk, so the later mails of the file are not
        // visited.
        if (!message) break;
        visit(g_mime_parser_get_mbox_marker_offset(parser.get()), message.get());
    }
}

MessagePtr readMboxMessage(const std::filesystem::path& file, std::int64_t offset) {
    GPtr<GMimeStream> stream = openFile(file);
    if (!stream || !fromLineAt(stream.get(), offset)) return nullptr;
    // A substream from the offset to the end puts the marker at its start, so the parser returns
    // the mail found there.
    GPtr<GMimeStream> rest(g_mime_stream_substream(stream.get(), offset, -1));
    GPtr<GMimeParser> parser = mboxParser(rest.get());
    return MessagePtr(g_mime_parser_construct_message(parser.get(), nullptr));
}

} // namespace kivo::maildir
