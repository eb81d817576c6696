/*
 * Writes and reads the table packet: magic, version, flags, table name, column definitions, row
 * count, rows, an end mark and an 8-byte little-endian XXH3 checksum. writePacket encodes a
 * table's chosen stored columns through a ByteWriter. Every reader takes the same path:
 * verifiedBody checks the checksum, readHeader parses and bounds the header, bindColumns maps
 * columns onto an existing dataset, and readRows decodes the rows through a Reader cursor that
 * throws PacketError on any malformed byte. readPacket parses everything before changing the
 * dataset and then replaces all its rows; appendPacket keeps only the current values of rows that
 * are not deleted; inspectPacket decodes without keeping anything and counts.
 */
#include "packet.h"

#include "byte_writer.h"
#include "dataset.h"
#include "table_data.h"
#include "text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <xxhash.h>

namespace kivo {
namespace {

// The magic opens the packet; the end mark closes the row section, just before the checksum.
constexpr char magic[4] = {'K', 'V', 'P', 'K'};
constexpr char endMark[4] = {'K', 'V', 'P', 'E'};
constexpr std::uint8_t formatVersion = 1;
// Flag bits sit in the byte after the version, and readHeader refuses any other bit.
constexpr std::uint8_t flagChangeLog = 1;
constexpr std::uint8_t flagChecksum = 2; // the packet ends with the checksum of every byte before it
constexpr std::size_t checksumSize = 8;
// Bounds the column count on both sides, which sizes the stack bitmaps in writeValues and
// writePacket to 512 bytes.
constexpr std::uint64_t maxColumns = 4096;
constexpr std::uint64_t maxNameLength = 1024;

// ------------------------------------------------------------------ writing

using Writer = ByteWriter;

// A column chosen for output: its index into a row's value array and the type that selects its
// encoding.
struct OutColumn {
    int column;
    FieldType type;
};

// Boolean is one byte 0 or 1, Float is 8 bytes, String and Blob are length-prefixed text (the raw
// text when the value holds text, else its string form), and every other type is a zigzag varint
// of toInt; readValue must decode with the same switch.
void writeValue(Writer& w, const Value& v, FieldType type) {
    switch (type) {
    case FieldType::Boolean:
        w.u8(v.toBool() ? 1 : 0);
        break;
    case FieldType::Float:
        w.f64(v.toFloat());
        break;
    case FieldType::String:
    case FieldType::Blob:
        if (v.isText()) {
            w.text(v.rawText());
        } else {
            w.text(v.toString());
        }
        break;
    default:
        w.zigzag(v.toInt());
        break;
    }
}

// A null bitmap over the given columns, then the non-null values.
void writeValues(Writer& w, const Value* values, const std::vector<OutColumn>& cols) {
    const std::size_t n = cols.size();
    // writePacket refuses more than maxColumns columns before calling, so i / 8 stays inside this
    // buffer. Bit i set means column i is null: with 10 columns 2 bytes are written, and nulls at
    // columns 0 and 9 give 0x01 0x02.
    std::uint8_t bits[(maxColumns + 7) / 8] = {};
    for (std::size_t i = 0; i < n; ++i)
        if (values[cols[i].column].isNull()) bits[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    w.bytes(bits, (n + 7) / 8);
    // Nulls write no value bytes, so the reader relies on the same bitmap to know which values
    // follow.
    for (std::size_t i = 0; i < n; ++i) {
        const Value& v = values[cols[i].column];
        if (!v.isNull()) writeValue(w, v, cols[i].type);
    }
}

// ------------------------------------------------------------------ checksum

// The bytes a packet's checksum covers, once the checksum is found right; packets without one as they are.
std::string_view verifiedBody(std::string_view bytes) {
    // flagsAt is 5: four magic bytes, then the version byte. Bytes that are not a packet, or lack
    // the flag, come back unchanged so that readHeader reports the real problem.
    constexpr std::size_t flagsAt = sizeof magic + 1;
    if (bytes.size() <= flagsAt || std::memcmp(bytes.data(), magic, sizeof magic) != 0 ||
        !(static_cast<std::uint8_t>(bytes[flagsAt]) & flagChecksum))
        return bytes;
    // The flag byte plus the 8 checksum bytes must fit, which needs at least 14 bytes.
    if (bytes.size() < flagsAt + 1 + checksumSize)
        throw PacketError("Malformed table packet: truncated checksum");
    // The checksum is the last 8 bytes, least significant first; it covers everything before them,
    // the header included.
    const auto body = bytes.substr(0, bytes.size() - checksumSize);
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < checksumSize; ++i)
        stored |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[body.size() + i])) << (8 * i);
    if (stored != packetChecksum(body))
        throw PacketError("Malformed table packet: checksum mismatch (the bytes are damaged or incomplete)");
    return body;
}

// ------------------------------------------------------------------ reading

class Reader {
public:
    // A cursor over a byte range. Every read checks the remaining bytes first, and fail throws
    // with the current offset, so a malformed packet never reads past end_.
    explicit Reader(std::string_view data, SharedBuffer* buffer = nullptr)
        : begin_(data.data()), p_(data.data()), end_(data.data() + data.size()), buffer_(buffer) {}
    // Text values are slices of the shared buffer the bytes live in, or copies when there is none.
    Value text(std::string_view s) const { return buffer_ ? Value::slice(*buffer_, s) : Value(s); }

    [[noreturn]] void fail(const std::string& what) const {
        throw PacketError("Malformed table packet: " + what + " (at byte " + std::to_string(offset()) + ")");
    }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    void need(std::size_t n, const char* what) const {
        if (remaining() < n) fail(std::string("truncated ") + what);
    }
    std::uint8_t u8(const char* what) {
        need(1, what);
        return static_cast<std::uint8_t>(*p_++);
    }
    const char* take(std::size_t n, const char* what) {
        need(n, what);
        const char* at = p_;
        p_ += n;
        return at;
    }
    // 7 bits per byte, lowest group first, high bit set when more bytes follow: 0xAC 0x02 gives
    // 0x2C | 2 << 7 = 300. A tenth byte may carry only bit 63, so any number above 64 bits is
    // refused.
    std::uint64_t varint(const char* what) {
        // Fast path: a one-byte number, or a complete number well inside the data.
        if (p_ < end_ && !(static_cast<std::uint8_t>(*p_) & 0x80)) return static_cast<std::uint8_t>(*p_++);
        // Ten bytes hold the longest encoding, so this loop reads without bounds checks: nine
        // groups at shifts 0 to 56, then the tenth byte.
        if (remaining() >= 10) {
            std::uint64_t v = 0;
            for (int shift = 0; shift < 63; shift += 7) {
                const auto b = static_cast<std::uint8_t>(*p_++);
                v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
                if (!(b & 0x80)) return v;
            }
            const auto last = static_cast<std::uint8_t>(*p_++);
            if (last > 1) fail(std::string("oversized number in ") + what);
            return v | (static_cast<std::uint64_t>(last) << 63);
        }
        // Near the end of the data each byte goes through u8, which fails as truncated instead of
        // reading past end_.
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = u8(what);
            if (shift == 63 && b > 1) fail(std::string("oversized number in ") + what);
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        fail(std::string("oversized number in ") + what);
    }
    // Zigzag maps 0, 1, 2, 3 to 0, -1, 1, -2; for u = 3, (3 >> 1) ^ -1 gives -2.
    std::int64_t zigzag(const char* what) {
        const std::uint64_t u = varint(what);
        return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
    }
    std::string_view str(const char* what,
                         std::uint64_t maxLength = std::numeric_limits<std::uint64_t>::max()) {
        const std::uint64_t n = varint(what);
        // Checking the length against the remaining bytes before the size_t casts means a huge
        // length fails as out of range instead of being truncated.
        if (n > remaining() || n > maxLength) fail(std::string("length out of range in ") + what);
        return {take(static_cast<std::size_t>(n), what), static_cast<std::size_t>(n)};
    }
    double f64(const char* what) {
        // The IEEE bits are stored least significant byte first, so the result does not depend on
        // the host's byte order.
        const char* at = take(8, what);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(at[i])) << (8 * i);
        return std::bit_cast<double>(bits);
    }

private:
    const char* begin_;
    const char* p_;
    const char* end_;
    SharedBuffer* buffer_;
};

// A column as the packet declares it, plus where its values go in the destination.
struct PacketColumn {
    FieldDef def;
    int target = -1;                    // column of the destination table, -1 to skip
    const FieldDef* narrower = nullptr; // the destination field when its type holds less than the column's
};

// The parsed header; rowCount is already bounded by the bytes left once readHeader returns.
struct Header {
    std::string name;
    bool changeLog = false;
    std::vector<PacketColumn> columns;
    std::uint64_t rowCount = 0;
};

// The field order here must match what writePacket emits: magic, version, flags, name, columns,
// row count.
Header readHeader(Reader& r) {
    const char* m = r.take(4, "header");
    if (std::memcmp(m, magic, 4) != 0) r.fail("not a table packet");
    const auto version = r.u8("header");
    if (version != formatVersion) r.fail("unsupported version " + std::to_string(version));
    const auto flags = r.u8("header");
    if (flags & ~(flagChangeLog | flagChecksum)) r.fail("unknown flags");
    Header h;
    h.changeLog = flags & flagChangeLog;
    h.name = std::string(r.str("table name", maxNameLength));
    const auto count = r.varint("column count");
    if (count > maxColumns) r.fail("too many columns");
    // Names are compared folded, so two columns whose names differ only in the way fold ignores
    // count as duplicates.
    std::set<std::string> names; // folded, as the table's schema compares them
    for (std::uint64_t i = 0; i < count; ++i) {
        PacketColumn c;
        c.def.name = std::string(r.str("column name", maxNameLength));
        if (c.def.name.empty()) r.fail("empty column name");
        const auto type = r.u8("column type");
        if (!isValidFieldType(type)) r.fail("unknown column type " + std::to_string(type));
        c.def.type = static_cast<FieldType>(type);
        const auto size = r.varint("column size");
        if (size > 0x7FFFFFFF) r.fail("column size out of range");
        c.def.size = static_cast<int>(size);
        const auto attrs = r.u8("column attributes");
        if (attrs & ~0x3u) r.fail("unknown column attributes");
        c.def.required = attrs & 1;
        c.def.kind = (attrs & 2) ? FieldKind::ClientOnly : FieldKind::Data;
        if (!names.insert(text::fold(c.def.name)).second) r.fail("duplicate column '" + c.def.name + "'");
        h.columns.push_back(std::move(c));
    }
    h.rowCount = r.varint("row count");
    // Every row takes at least its null bitmap (and its state byte): a count beyond the bytes left is a lie.
    const std::uint64_t minRowBytes = (h.columns.size() + 7) / 8 + (h.changeLog ? 1 : 0);
    // Rows of a table without columns take no bytes at all: their number is bounded instead.
    constexpr std::uint64_t maxEmptyRows = 65536;
    // With 20 columns and a change log, minRowBytes is 3 + 1 = 4, so 100 bytes left allow at most
    // 25 rows; this also bounds the reserve in readRows.
    if (minRowBytes == 0 ? h.rowCount > maxEmptyRows : h.rowCount > r.remaining() / minRowBytes)
        r.fail("row count beyond the data");
    return h;
}

// Any two integer widths are compatible, and so are any two text types; every other pair must
// match exactly.
bool typesCompatible(FieldType a, FieldType b) {
    if (a == b) return true;
    const auto isInt = [](FieldType t) {
        return t == FieldType::Int16 || t == FieldType::Int32 || t == FieldType::Int64;
    };
    return (isInt(a) && isInt(b)) || (isTextType(a) && isTextType(b));
}

// The range checks refuse values the declared type cannot hold: 40000 in an Int16 column fails.
Value readValue(Reader& r, FieldType type) {
    switch (type) {
    case FieldType::Boolean: {
        const auto b = r.u8("boolean");
        if (b > 1) r.fail("invalid boolean");
        return Value(b == 1);
    }
    case FieldType::Float:
        return Value(r.f64("float"));
    case FieldType::String:
    case FieldType::Blob:
        return r.text(r.str("text"));
    case FieldType::Int16: {
        const auto v = r.zigzag("integer");
        if (v < INT16_MIN || v > INT16_MAX) r.fail("smallint out of range");
        return Value(v);
    }
    case FieldType::Int32: {
        const auto v = r.zigzag("integer");
        if (v < INT32_MIN || v > INT32_MAX) r.fail("integer out of range");
        return Value(v);
    }
    default:
        return Value(r.zigzag("integer"));
    }
}

// Reads a null bitmap and values for `indices` (packet column positions) into `out` (destination columns).
void readValues(Reader& r, const std::vector<PacketColumn>& cols, const std::vector<std::size_t>& indices,
                Value* out) {
    const std::size_t n = indices.size();
    // The bitmap is indexed by position in indices, not by packet column, so for a change mask it
    // covers only the masked columns.
    const char* bits = r.take((n + 7) / 8, "null bitmap");
    for (std::size_t i = 0; i < n; ++i) {
        const bool isNull = static_cast<std::uint8_t>(bits[i / 8]) & (1u << (i % 8));
        if (isNull) continue;
        const auto& c = cols[indices[i]];
        Value v = readValue(r, c.def.type);
        // Values are decoded even for skipped columns or a null out, so the cursor still moves
        // past them and their bytes are still checked.
        if (c.target < 0 || !out) continue;
        // A conversion into a narrower destination field that fails becomes a PacketError carrying
        // the byte offset.
        if (c.narrower) {
            try {
                v = coerceToField(v, *c.narrower);
            } catch (const EngineError& e) {
                r.fail(e.what());
            }
        }
        out[c.target] = std::move(v);
    }
}

// Rows with columnCount destination columns; with keep false (inspection) values are checked and dropped.
std::vector<TableData::LoadedRow> readRows(Reader& r, const Header& h, int columnCount, bool keep = true) {
    // Current values cover every packet column, in packet order.
    std::vector<std::size_t> all(h.columns.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    std::vector<TableData::LoadedRow> rows;
    rows.reserve(static_cast<std::size_t>(h.rowCount));
    // Pairs each pending row's log rank with its index in rows, for the sequence check after all
    // rows are read.
    std::vector<std::pair<std::uint64_t, std::size_t>> ranks; // log rank -> row
    std::vector<std::size_t> masked;
    const auto n = static_cast<std::size_t>(columnCount);
    for (std::uint64_t i = 0; i < h.rowCount; ++i) {
        // Without destination columns (inspection) the values are checked and dropped.
        TableData::LoadedRow row{RowState::Unmodified, keep ? std::make_unique<Value[]>(n) : nullptr, nullptr,
                                 0};
        if (h.changeLog) {
            const auto state = r.u8("row state");
            // A state byte above Deleted is refused; states up to Deleted map straight onto
            // RowState.
            if (state > static_cast<std::uint8_t>(RowState::Deleted)) r.fail("invalid row state");
            row.state = static_cast<RowState>(state);
            if (row.state != RowState::Unmodified) {
                row.logRank = r.varint("log rank");
                ranks.emplace_back(row.logRank, rows.size());
            }
        }
        readValues(r, h.columns, all, row.cur.get());
        // A modified row carries, after its current values, a change mask over all packet columns
        // and then the originals of only the masked columns. The originals start as a copy of the
        // current values.
        if (row.state == RowState::Modified) {
            const char* mask = r.take((h.columns.size() + 7) / 8, "change mask");
            masked.clear();
            for (std::size_t c = 0; c < h.columns.size(); ++c)
                if (static_cast<std::uint8_t>(mask[c / 8]) & (1u << (c % 8))) masked.push_back(c);
            if (keep) {
                row.orig = std::make_unique<Value[]>(n);
                std::copy(row.cur.get(), row.cur.get() + n, row.orig.get());
            }
            // A masked column's original value replaces the current one, null included.
            for (std::size_t c : masked)
                if (h.columns[c].target >= 0) row.orig[h.columns[c].target] = Value();
            readValues(r, h.columns, masked, row.orig.get());
        } else if (row.state == RowState::Deleted && keep) {
            row.orig = std::make_unique<Value[]>(n);
            std::copy(row.cur.get(), row.cur.get() + n, row.orig.get());
        }
        rows.push_back(std::move(row));
    }
    // The end mark must be followed by nothing, since verifiedBody has already removed the
    // checksum.
    const char* end = r.take(4, "end mark");
    if (std::memcmp(end, endMark, 4) != 0) r.fail("missing end mark");
    if (r.remaining() != 0) r.fail("bytes after the end mark");
    // Log ranks are a permutation of 1..pending: they give the change log's order.
    std::sort(ranks.begin(), ranks.end());
    // Sorted ranks 1, 2, 3 pass; 1, 3 or 1, 1 fail.
    for (std::size_t k = 0; k < ranks.size(); ++k)
        if (ranks[k].first != k + 1) r.fail("change log order is not a sequence");
    return rows;
}

} // namespace

// XXH3 reads at memory speed: checking a catalogue's packet costs little next to parsing it.
std::uint64_t packetChecksum(std::string_view bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::string writePacket(const TableData& table, PacketOptions options) {
    const auto& schema = table.schema();
    std::vector<OutColumn> cols;
    Writer w;
    w.bytes(magic, 4);
    w.u8(formatVersion);
    // A delta always carries the change log, since its rows are pending by definition.
    const bool log = options.includeChangeLog || options.onlyPending;
    // Written packets always set the checksum flag.
    w.u8(static_cast<std::uint8_t>((log ? flagChangeLog : 0) | flagChecksum));
    w.text(table.name());
    for (int c = 0; c < schema.size(); ++c) {
        const auto& col = schema[c];
        // Unstored columns never go into a packet; client-only columns go in only when the options
        // ask for them.
        if (!col.stored()) continue;
        if (col.def.kind == FieldKind::ClientOnly && !options.includeClientOnly) continue;
        cols.push_back({c, col.def.type});
    }
    // These checks come after the header bytes are written, but a throw discards the writer, so no
    // partial packet escapes.
    if (table.name().size() > maxNameLength)
        throw PacketError("The name of table '" + table.name() + "' is too long for a table packet");
    if (cols.size() > maxColumns)
        throw PacketError("Table '" + table.name() + "' has " + std::to_string(cols.size()) +
                          " columns; a table packet holds at most " + std::to_string(maxColumns));
    w.varint(cols.size());
    for (const auto& oc : cols) {
        const auto& def = schema[oc.column].def;
        if (def.name.size() > maxNameLength)
            throw PacketError("The name of field '" + def.name + "' is too long for a table packet");
        w.text(def.name);
        w.u8(static_cast<std::uint8_t>(def.type));
        // A negative size is written as 0, since the varint is unsigned.
        w.varint(static_cast<std::uint64_t>(std::max(def.size, 0)));
        w.u8(static_cast<std::uint8_t>((def.required ? 1 : 0) | (def.kind == FieldKind::ClientOnly ? 2 : 0)));
    }
    std::vector<RowData*> rows;
    if (options.onlyPending) {
        for (const auto& d : table.delta())
            rows.push_back(const_cast<RowData*>(d.row));
        // Delta rows are written in serial order.
        std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    } else if (log) {
        rows = table.rowsForSaving();
    } else {
        rows = table.natural().rows();
    }
    // Ranks number the pending rows 1..n in change-log order.
    std::vector<std::pair<std::uint64_t, RowData*>> bySeq;
    // Pending rows sorted by logSeq get ranks 1..n, so logSeq 7, 3, 12 become ranks 2, 1, 3.
    // rankOf is sorted by pointer so that rank finds a row with lower_bound; rank is called only
    // for rows that are not Unmodified.
    if (log)
        for (RowData* r : rows)
            if (r->pending()) bySeq.emplace_back(r->logSeq, r);
    std::sort(bySeq.begin(), bySeq.end());
    std::vector<std::pair<RowData*, std::uint64_t>> rankOf;
    rankOf.reserve(bySeq.size());
    for (std::size_t k = 0; k < bySeq.size(); ++k)
        rankOf.emplace_back(bySeq[k].second, k + 1);
    std::sort(rankOf.begin(), rankOf.end());
    auto rank = [&](RowData* r) {
        return std::lower_bound(rankOf.begin(), rankOf.end(), std::make_pair(r, std::uint64_t{0}))->second;
    };

    // Reserving the whole size up front spares copying large packets while the output grows.
    std::size_t estimate = 64 + cols.size() * 32;
    for (RowData* r : rows) {
        estimate += 12 + cols.size() * 10;
        for (int pass = 0; pass < (r->orig ? 2 : 1); ++pass) {
            const Value* values = pass == 0 ? r->cur.get() : r->orig.get();
            for (const auto& oc : cols)
                if (values[oc.column].isText()) estimate += values[oc.column].rawText().size();
        }
    }
    w.reserve(estimate);
    w.varint(rows.size());
    std::vector<OutColumn> masked;
    for (RowData* r : rows) {
        // Without the change log every row is written as unmodified with its current values.
        const RowState state = log ? r->state : RowState::Unmodified;
        if (log) {
            w.u8(static_cast<std::uint8_t>(state));
            if (state != RowState::Unmodified) w.varint(rank(r));
        }
        // A deleted row carries only its original values, with no mask.
        if (state == RowState::Deleted) {
            writeValues(w, r->orig.get(), cols);
            continue;
        }
        writeValues(w, r->cur.get(), cols);
        if (state == RowState::Modified) {
            masked.clear();
            std::uint8_t mask[(maxColumns + 7) / 8] = {};
            for (std::size_t i = 0; i < cols.size(); ++i) {
                // Only columns whose original differs from the current value are masked, and only
                // their originals are written.
                if (r->orig[cols[i].column] != r->cur[cols[i].column]) {
                    mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
                    masked.push_back(cols[i]);
                }
            }
            w.bytes(mask, (cols.size() + 7) / 8);
            writeValues(w, r->orig.get(), masked);
        }
    }
    w.bytes(endMark, 4);
    // The checksum covers every byte written so far and is appended least significant byte first,
    // as verifiedBody reads it.
    const std::uint64_t sum = packetChecksum(w.view());
    for (std::size_t i = 0; i < checksumSize; ++i)
        w.u8(static_cast<std::uint8_t>(sum >> (8 * i)));
    return w.take();
}

std::string writePacket(const Dataset& ds, PacketOptions options) {
    return writePacket(*ds.table(), options);
}

namespace {

// Maps packet columns to the dataset's, defining the dataset's columns when it has none.
void bindColumns(Dataset& ds, Header& h) {
    // A dataset without fields gets the packet's columns in packet order, and each target is the
    // index addField returns.
    if (ds.fieldCount() == 0) {
        for (auto& c : h.columns)
            c.target = ds.addField(c.def);
        return;
    }
    for (auto& c : h.columns) {
        const int col = ds.findField(c.def.name);
        // Packet columns the dataset lacks, or that map to an unstored field, keep target -1 and
        // are skipped.
        if (col < 0 || !ds.schema()[col].stored()) continue;
        const auto& def = ds.schema()[col].def;
        if (!typesCompatible(def.type, c.def.type))
            throw PacketError("Table packet column '" + c.def.name + "' is " +
                              std::string(fieldTypeName(c.def.type)) + " but the table's field is " +
                              std::string(fieldTypeName(def.type)));
        c.target = col;
        // Only non-text destinations of a different type, that is other integer widths, need
        // conversion; text types take the value as it is.
        if (def.type != c.def.type && !isTextType(def.type)) c.narrower = &def;
    }
}

} // namespace

void readPacket(Dataset& ds, SharedBuffer& buffer) {
    // Passing the buffer makes text values slices of it rather than copies.
    Reader r(verifiedBody(std::string_view(buffer.data(), buffer.size())), &buffer);
    Header h = readHeader(r);
    // Everything is parsed before the dataset is touched, so that bad bytes leave it as it was.
    const bool define = ds.fieldCount() == 0;
    // When defining, the targets are simply packet positions, and the fields are added only after
    // readRows has succeeded.
    if (define) {
        for (std::size_t i = 0; i < h.columns.size(); ++i)
            h.columns[i].target = static_cast<int>(i);
    } else {
        bindColumns(ds, h);
    }
    auto rows = readRows(r, h, define ? static_cast<int>(h.columns.size()) : ds.fieldCount());
    if (define)
        for (const auto& c : h.columns)
            ds.addField(c.def);
    // Pending changes are cancelled before every row is replaced with the packet's.
    ds.cancel();
    ds.table()->replaceAll(std::move(rows));
}

void readPacket(Dataset& ds, std::string_view bytes) {
    // The bytes are copied once into a shared buffer that the text values then slice.
    SharedBufferRef buffer(SharedBuffer::create(std::string(bytes)));
    readPacket(ds, *buffer);
}

void readPacketFile(Dataset& ds, const std::string& path) {
    // Opening at the end makes tellg give the file size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw PacketError("Cannot open the table packet file '" + path + "'");
    const auto size = static_cast<std::size_t>(file.tellg());
    SharedBufferRef buffer(SharedBuffer::create(size));
    file.seekg(0);
    if (!file.read(buffer->data(), static_cast<std::streamsize>(size)))
        throw PacketError("Cannot read the table packet file '" + path + "'");
    readPacket(ds, *buffer);
}

// Without a buffer the text values are copied. Deleted rows are dropped, and so are the originals
// of modified rows; the count returned is whatever appendUnlogged reports.
std::size_t appendPacket(Dataset& ds, std::string_view bytes, std::string_view keyFields) {
    Reader r(verifiedBody(bytes));
    Header h = readHeader(r);
    // This check comes after the header is parsed, so bad bytes are still reported as such.
    if (ds.fieldCount() == 0) throw PacketError("Cannot append a packet to a table without fields");
    bindColumns(ds, h);
    auto rows = readRows(r, h, ds.fieldCount());
    std::vector<std::unique_ptr<Value[]>> visible;
    for (auto& row : rows)
        if (row.state != RowState::Deleted) visible.push_back(std::move(row.cur));
    return ds.appendUnlogged(std::move(visible), keyFields);
}

PacketSummary inspectPacket(std::string_view bytes) {
    // All targets are -1 and keep is false, so every value is decoded and checked but none is
    // stored. Conversions into narrower fields are not tried, since there is no destination.
    Reader r(verifiedBody(bytes));
    Header h = readHeader(r);
    for (std::size_t i = 0; i < h.columns.size(); ++i)
        h.columns[i].target = -1;
    auto rows = readRows(r, h, 0, false);
    PacketSummary s;
    s.tableName = h.name;
    for (const auto& c : h.columns)
        s.columns.push_back(c.def);
    // The row count equals the header's row count once readRows has checked the end mark.
    s.rows = rows.size();
    s.hasChangeLog = h.changeLog;
    s.pending = static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [](const auto& row) { return row.state != RowState::Unmodified; }));
    return s;
}

} // namespace kivo
