/*
 * Wraps zlib for whole-buffer compression and bounded decompression. Compression sizes the output
 * by zlib's worst case and trims it; decompression inflates in 16 KiB steps and succeeds only on a
 * complete stream that stays within the limit and uses all the input.
 */
#include "zlib_codec.h"

#include <stdexcept>
#include <zlib.h>

namespace kivo::zlib {

std::string compress(std::string_view data, int level) {
    // compressBound is zlib's worst-case output size, so a single compress2 call always has room.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    const int rc =
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level);
    if (rc != Z_OK) throw std::runtime_error("zlib compression failed");
    out.resize(size);
    return out;
}

std::optional<std::string> decompress(std::string_view data, std::size_t maxSize) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        const auto produced = sizeof buf - zs.avail_out;
        // Checked before appending, so out never grows past maxSize; the forced error makes the
        // result nothing.
        if (out.size() + produced > maxSize) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(buf, produced);
        // No progress with all input used means the stream is truncated; rc is not Z_STREAM_END,
        // so nothing is returned.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || zs.avail_in != 0) return std::nullopt; // bytes after the stream are damage
    return out;
}

} // namespace kivo::zlib
