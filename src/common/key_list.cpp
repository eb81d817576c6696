/*
 * Encodes a list of row keys as a varint count followed by each key in zigzag form, and decodes
 * that form back, rejecting input that does not match it exactly.
 */
#include "common/key_list.h"

#include "common/byte_writer.h"
#include "common/wire_message.h"

namespace kivo {

std::string encodeKeyList(const std::vector<std::int64_t>& keys) {
    ByteWriter w;
    w.varint(keys.size());
    for (const auto key : keys)
        w.zigzag(key);
    return w.take();
}

std::vector<std::int64_t> decodeKeyList(std::string_view bytes) {
    std::vector<std::int64_t> keys;
    // Empty input means no keys rather than an error.
    if (bytes.empty()) return keys;
    WireReader r(bytes);
    const auto count = r.varint("keys");
    // Each key takes at least one byte, so a larger count cannot be valid; checking it before
    // reserve avoids a huge allocation.
    if (count > bytes.size()) r.fail("more keys than bytes");
    keys.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
        keys.push_back(r.zigzag("key"));
    if (!r.done()) r.fail("bytes after the keys");
    return keys;
}

} // namespace kivo
