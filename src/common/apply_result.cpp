/*
 * Encodes refused rows as a varint count followed by each row's zigzag position and code and its
 * two texts. It decodes the same layout and rejects anything out of shape through the reader's
 * fail.
 */
#include "apply_result.h"

#include "byte_writer.h"
#include "wire_message.h"

namespace kivo {

std::string encodeRefusedRows(const std::vector<RefusedRow>& rows) {
    ByteWriter w;
    w.varint(rows.size());
    for (const auto& row : rows) {
        w.zigzag(row.row);
        w.zigzag(row.code);
        w.text(row.message);
        w.text(row.currentRow);
    }
    return w.take();
}

std::vector<RefusedRow> decodeRefusedRows(const std::string& bytes) {
    std::vector<RefusedRow> rows;
    if (bytes.empty()) return rows;
    WireReader r(bytes);
    const auto count = r.varint("refused rows");
    // Every row takes several bytes, so a count above the byte count is refused before any
    // looping.
    if (count > bytes.size()) r.fail("more refused rows than bytes");
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto row = r.zigzag("row"), code = r.zigzag("code");
        if (row < INT32_MIN || row > INT32_MAX || code < INT32_MIN || code > INT32_MAX)
            r.fail("number beyond 32 bits");
        RefusedRow refused{
            static_cast<std::int32_t>(row), static_cast<std::int32_t>(code), r.text("message"), {}};
        refused.currentRow = r.text("current row");
        rows.push_back(std::move(refused));
    }
    if (!r.done()) r.fail("bytes after the refused rows");
    return rows;
}

} // namespace kivo
