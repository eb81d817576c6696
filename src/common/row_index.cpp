/*
 * Keeps the visible rows of a table as a vector of row pointers sorted by the index parts, with
 * the row serial as the last tie-breaker, so a binary search finds any row or key. build sorts a
 * fresh snapshot, while insert and remove keep the order one row at a time, and every change bumps
 * version_ so holders can tell the order moved. sortRows tries, in turn, a serial-only order, a
 * flat integer sort, a folded-text sort and finally the general comparator. compare orders whole
 * rows including their serials; compareKey orders a row against a key without the serial, which is
 * what equalRange searches with.
 */
#include "row_index.h"

#include "text.h"

#include <algorithm>
#include <array>
#include <climits>

namespace kivo {

// Each part is compared with compareValues, honouring noCase, and the result is negated for a
// descending part. Only when every part ties does the serial decide, and it is never negated, so
// two rows with distinct serials never compare equal.
int RowIndex::compare(const Value* a, std::uint64_t serialA, const Value* b, std::uint64_t serialB) const {
    for (const auto& p : parts_) {
        int c = compareValues(a[p.column], b[p.column], p.noCase);
        if (c != 0) return p.descending ? -c : c;
    }
    return serialA < serialB ? -1 : (serialA > serialB ? 1 : 0);
}

// Only the first keyCount parts are compared, capped at the number of parts, and no serial is
// involved. Every row whose leading values equal the key therefore gives 0. With partialText, a
// key "ab" on the last part matches rows "ab", "abc" and "abz", because each row text is cut to
// two bytes before the comparison; a row "a" stays below it.
int RowIndex::compareKey(const Value* row, const Value* key, std::size_t keyCount, bool partialText) const {
    for (std::size_t i = 0; i < keyCount && i < parts_.size(); ++i) {
        const auto& p = parts_[i];
        const Value& v = row[p.column];
        int c;
        if (partialText && i + 1 == keyCount && v.isText() && key[i].isText()) {
            // The last key part matches rows whose text begins with it.
            const auto prefix = v.rawText().substr(0, key[i].rawText().size());
            c = compareValues(Value(prefix), key[i], p.noCase);
        } else {
            c = compareValues(v, key[i], p.noCase);
        }
        if (c != 0) return p.descending ? -c : c;
    }
    return 0;
}

// Uses plain inequality on the indexed columns and ignores noCase, so a change of case alone also
// counts as a key change.
bool RowIndex::keysDiffer(const Value* a, const Value* b) const {
    for (const auto& p : parts_)
        if (a[p.column] != b[p.column]) return true;
    return false;
}

// Empties the rows but leaves built_ as it is; the version bump tells holders of positions that
// the order changed.
void RowIndex::clear() {
    rows_.clear();
    ++version_;
}

// Setting built_ puts an index that markStale emptied back under maintenance by the table.
void RowIndex::build(const std::vector<RowData*>& visibleRows) {
    rows_ = visibleRows;
    sortRows(rows_);
    built_ = true;
    ++version_;
}

void RowIndex::sortRows(std::vector<RowData*>& rows) const {
    // Without parts the order is by serial alone, and a list that is already in arrival order is
    // left untouched.
    if (parts_.empty()) {
        const auto bySerial = [](const RowData* a, const RowData* b) { return a->serial < b->serial; };
        if (!std::is_sorted(rows.begin(), rows.end(), bySerial))
            std::sort(rows.begin(), rows.end(), bySerial);
        return;
    }
    // Each fast path returns false when the columns or values do not suit it, and nothing has been
    // changed by then.
    if (tryFastSort(rows) || tryFoldedSort(rows)) return;
    std::sort(rows.begin(), rows.end(), [this](const RowData* a, const RowData* b) {
        return compare(a->cur.get(), a->serial, b->cur.get(), b->serial) < 0;
    });
}

// Integer keys of up to three parts are copied into flat records and sorted there: far fewer cache
// misses than comparing through the rows. Gives exactly the order of compare().
bool RowIndex::tryFastSort(std::vector<RowData*>& rows) const {
    constexpr std::size_t maxParts = 3;
    if (parts_.size() > maxParts) return false;
    for (const auto& p : parts_)
        if (p.noCase) return false;
    struct Entry {
        std::array<std::int64_t, maxParts> key;
        std::uint64_t serial;
        RowData* row;
    };
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    for (RowData* r : rows) {
        // Unused key slots stay 0 in every entry, so they tie and leave the order to the used
        // parts and the serial.
        Entry e{{0, 0, 0}, r->serial, r};
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            const Value& v = r->cur[parts_[i].column];
            std::int64_t k;
            // Null becomes the smallest possible key. A real INT64_MIN would tie with null, so the
            // fast path gives up on such a row.
            if (v.isNull()) {
                k = INT64_MIN;
            } else if (v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Bool) {
                k = v.rawInt();
                if (k == INT64_MIN) return false;
            } else {
                // Any other kind of value, such as text, sends the rows to the general sort.
                return false;
            }
            // ~k equals -k-1, which reverses the order: 5 becomes -6 and 7 becomes -8, so 7 sorts
            // first. Null (INT64_MIN) becomes INT64_MAX and goes last.
            e.key[i] = parts_[i].descending ? ~k : k;
        }
        entries.push_back(e);
    }
    const auto less = [](const Entry& a, const Entry& b) {
        for (std::size_t i = 0; i < maxParts; ++i)
            if (a.key[i] != b.key[i]) return a.key[i] < b.key[i];
        return a.serial < b.serial;
    };
    // Rows often arrive in key order already (a server or cache sends them sorted).
    if (std::is_sorted(entries.begin(), entries.end(), less)) {
        // nothing to do
    } else if (entries.size() >= 4096 &&
               std::is_sorted(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.serial < b.serial; })) {
        // Many rows in arrival order: a stable radix sort on the key parts, last part first, keeps
        // equal keys in arrival order, which is the order less() gives them.
        std::vector<Entry> buffer(entries.size());
        // Each pass uses an 11-bit digit, giving 2048 buckets.
        constexpr int digitBits = 11;
        constexpr std::size_t buckets = std::size_t{1} << digitBits;
        // The parts are processed last to first; because every pass is stable, the first part ends
        // up dominant.
        for (std::size_t part = parts_.size(); part-- > 0;) {
            std::int64_t lo = INT64_MAX, hi = INT64_MIN;
            for (const auto& e : entries) {
                lo = std::min(lo, e.key[part]);
                hi = std::max(hi, e.key[part]);
            }
            // The unsigned difference cannot overflow even when hi - lo would as signed numbers.
            // Digits are taken from the offset above lo, so only the passes the range needs run: a
            // range of 1000 needs one pass, and a range of 0 needs none.
            const auto range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
            for (int shift = 0; shift < 64 && (range >> shift) != 0; shift += digitBits) {
                std::vector<std::size_t> count(buckets + 1, 0);
                const auto digit = [&](const Entry& e) {
                    return ((static_cast<std::uint64_t>(e.key[part]) - static_cast<std::uint64_t>(lo)) >>
                            shift) &
                           (buckets - 1);
                };
                // A counting sort: the counts are shifted by one so that their prefix sums give
                // each bucket's first slot, and the scatter keeps the incoming order within each
                // bucket.
                for (const auto& e : entries)
                    ++count[digit(e) + 1];
                for (std::size_t b = 0; b < buckets; ++b)
                    count[b + 1] += count[b];
                for (const auto& e : entries)
                    buffer[count[digit(e)]++] = e;
                entries.swap(buffer);
            }
        }
    } else {
        // Rows that are neither presorted nor many and in arrival order go through an ordinary
        // comparison sort.
        std::sort(entries.begin(), entries.end(), less);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = entries[i].row;
    return true;
}

// One text part without regard to case: the folded texts are made once and sorted as bytes, which is
// the order compare() gives them.
bool RowIndex::tryFoldedSort(std::vector<RowData*>& rows) const {
    // Fewer than 64 rows, or any other shape of key, goes to the general sort.
    if (parts_.size() != 1 || !parts_[0].noCase || rows.size() < 64) return false;
    const int col = parts_[0].column;
    struct Entry {
        std::string key;
        bool null;
        std::uint64_t serial;
        RowData* row;
    };
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    for (RowData* r : rows) {
        const Value& v = r->cur[col];
        if (!v.isNull() && !v.isText()) return false;
        // Each text is folded once per row rather than once per comparison.
        entries.push_back({v.isNull() ? std::string() : text::fold(v.rawText()), v.isNull(), r->serial, r});
    }
    const bool descending = parts_[0].descending;
    std::sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
        // Null sorts before any text and the rest compare as folded bytes. The result is reduced
        // to -1, 0 or 1 and negated for descending, while the serial tie-break is not negated,
        // just as in compare().
        int c = a.null != b.null ? (a.null ? -1 : 1) : a.key.compare(b.key);
        c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        if (descending) c = -c;
        if (c != 0) return c < 0;
        return a.serial < b.serial;
    });
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = entries[i].row;
    return true;
}

// Returns the first position whose row is not less than the given values and serial, so an
// existing row is found exactly where it stands. Without parts, the rows are in serial order and
// the serial alone is searched for.
std::size_t RowIndex::lowerBound(const Value* values, std::uint64_t serial) const {
    if (parts_.empty()) {
        return static_cast<std::size_t>(
            std::lower_bound(rows_.begin(), rows_.end(), serial,
                             [](const RowData* r, std::uint64_t s) { return r->serial < s; }) -
            rows_.begin());
    }
    // Appending in order is the common case: check the end first.
    if (rows_.empty() || compare(rows_.back()->cur.get(), rows_.back()->serial, values, serial) < 0)
        return rows_.size();
    // The existing comment's end check spares this search for a row that sorts after every other
    // row.
    auto it = std::lower_bound(rows_.begin(), rows_.end(), serial, [&](const RowData* r, std::uint64_t s) {
        return compare(r->cur.get(), r->serial, values, s) < 0;
    });
    return static_cast<std::size_t>(it - rows_.begin());
}

// The vector insert shifts every later pointer by one place.
void RowIndex::insert(RowData* row) {
    const auto pos = lowerBound(row->cur.get(), row->serial);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(pos), row);
    ++version_;
}

// The row is searched for under oldValues because its cur may already hold the new values. A row
// that is not in the index at all is ignored and leaves the version unchanged.
void RowIndex::remove(RowData* row, const Value* oldValues) {
    auto pos = lowerBound(oldValues, row->serial);
    if (pos >= rows_.size() || rows_[pos] != row) {
        // Values changed without this index being told: fall back to a scan rather than corrupt the order.
        auto it = std::find(rows_.begin(), rows_.end(), row);
        if (it == rows_.end()) return;
        pos = static_cast<std::size_t>(it - rows_.begin());
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(pos));
    ++version_;
}

// Two partition points give the half-open range [lo, hi) of rows whose first keyCount parts equal
// the key. For example, key {5} with keyCount 1 on a two-part index spans every row whose first
// part is 5, whatever the second part holds.
std::pair<std::size_t, std::size_t> RowIndex::equalRange(const Value* key, std::size_t keyCount) const {
    auto lo = std::partition_point(rows_.begin(), rows_.end(), [&](const RowData* r) {
        return compareKey(r->cur.get(), key, keyCount) < 0;
    });
    auto hi = std::partition_point(
        lo, rows_.end(), [&](const RowData* r) { return compareKey(r->cur.get(), key, keyCount) <= 0; });
    return {static_cast<std::size_t>(lo - rows_.begin()), static_cast<std::size_t>(hi - rows_.begin())};
}

} // namespace kivo
