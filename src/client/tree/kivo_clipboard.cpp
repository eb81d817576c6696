/*
 * Writes tree branches and record lists into KivoClipboard's byte stream and reads them back. Each
 * writer appends its fields in a fixed order and sets the mode. Each reader checks the mode and
 * takes the fields in the same order from a read position that only moves forward. Numbers are
 * copied byte for byte in the host's representation. On a short read a helper moves the position
 * to the end, so every later read fails too. recordEntryFrom fills a RecordEntry from the record
 * table's current row.
 */
#include "client/tree/kivo_clipboard.h"

#include "client/memo/memo_codec.h"
#include "common/dataset.h"

#include <cstring>

namespace kivo {

namespace {
// This is the fewest bytes that must remain before an entry read is attempted at all. Example:
// with 9 bytes left, the reader refuses without moving.
constexpr std::size_t minimumEntry = 10;

double dateOf(Dataset& records, const char* field) {
    const Value v = records.value(field);
    // A null date becomes 0, the empty date; any other value is converted by datetime::toDays1899.
    return v.isNull() ? 0.0 : datetime::toDays1899(v.toInt());
}
} // namespace

RecordEntry recordEntryFrom(Dataset& records) {
    RecordEntry e;
    e.id = static_cast<std::int32_t>(records.value("ID").toInt());
    e.originator = records.value("ORIGINATOR").toString();
    e.topic = records.value("TOPIC").toString();
    e.memo = memo::decode(records.value("MEMO").toString());
    e.note = records.value("NOTEDUEDATE").toString();
    e.dueDate = dateOf(records, "DUEDATE");
    e.creationDate = dateOf(records, "CREATIONDATE");
    e.lastChange = dateOf(records, "LASTCHANGEDATE");
    const Value status = records.value("STATUS");
    // A null status reads as 0 instead of failing.
    e.status = status.isNull() ? 0 : static_cast<std::int32_t>(status.toInt());
    return e;
}

void KivoClipboard::clear() {
    stream_.clear();
    position_ = 0;
}

template <typename T> void KivoClipboard::putRaw(const T& v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    stream_.append(b, sizeof(T));
}

void KivoClipboard::putInt(std::int32_t v) {
    putRaw(v);
}

void KivoClipboard::putText(const std::string& text) {
    putInt(static_cast<std::int32_t>(text.size()));
    stream_.append(text);
}

template <typename T> bool KivoClipboard::readRaw(T& v) {
    // position_ never passes the stream's size, so this subtraction cannot wrap. Moving to the end
    // on a short read makes atEnd true and stops the reader.
    if (stream_.size() - position_ < sizeof(T)) {
        position_ = stream_.size();
        return false;
    }
    std::memcpy(&v, stream_.data() + position_, sizeof(T));
    position_ += sizeof(T);
    return true;
}

bool KivoClipboard::readInt(std::int32_t& v) {
    return readRaw(v);
}

bool KivoClipboard::readBytes(std::string& out, std::size_t n) {
    if (stream_.size() - position_ < n) {
        position_ = stream_.size();
        return false;
    }
    out.assign(stream_, position_, n);
    position_ += n;
    return true;
}

bool KivoClipboard::readText(std::string& out) {
    std::int32_t n = 0;
    if (!readInt(n)) return false;
    // A negative length cannot belong to a text, so the stream is treated as broken from here on.
    if (n < 0) {
        position_ = stream_.size();
        return false;
    }
    return readBytes(out, static_cast<std::size_t>(n));
}

// ------------------------------------------------------------------ branch entries

void KivoClipboard::writeBranchEntry(const BranchEntry& e) {
    mode_ = Mode::Branch;
    putInt(e.offset);
    putText(e.text);
    putInt(e.level);
    putInt(e.position);
    putInt(e.distance);
    // The leaf flag takes a single byte, 1 or 0, not a 32-bit integer. A branch entry with text
    // "ab" is therefore 4+4+2+4+4+4+1+8 = 31 bytes.
    stream_.push_back(e.leaf ? '\1' : '\0');
    putRaw(e.value);
}

bool KivoClipboard::readBranchEntry(BranchEntry& e) {
    e = {};
    // The entry is cleared first, so any refusal leaves all zeros. Reading a branch entry while
    // the content is records fails here.
    if (mode_ != Mode::Branch || stream_.size() - position_ < minimumEntry) return false;
    std::uint8_t leaf = 0;
    // The chain stops at the first short read. Fields read up to that point keep their values and
    // the rest stay zero; leaf is still copied from its local, which stays 0 when it was not
    // reached.
    const bool whole = readInt(e.offset) && readText(e.text) && readInt(e.level) && readInt(e.position) &&
                       readInt(e.distance) && readRaw(leaf) && readRaw(e.value);
    e.leaf = leaf != 0;
    return whole;
}

BranchEntry KivoClipboard::readBranchEntry() {
    BranchEntry e;
    readBranchEntry(e);
    return e;
}

// ------------------------------------------------------------------ record entries

void KivoClipboard::writeRecordEntry(const RecordEntry& e) {
    mode_ = Mode::Records;
    putInt(e.id);
    putText(e.originator);
    putText(e.topic);
    putText(e.memo);
    putText(e.note);
    // Dates go as 8-byte doubles. A record entry is 48 bytes plus the lengths of its four texts.
    putRaw(e.dueDate);
    putRaw(e.creationDate);
    putRaw(e.lastChange);
    putInt(e.status);
}

bool KivoClipboard::readRecordEntry(RecordEntry& e) {
    e = {};
    if (mode_ != Mode::Records || stream_.size() - position_ < minimumEntry) return false;
    // The fields are read in the order writeRecordEntry wrote them; any change to one side must be
    // made to the other.
    return readInt(e.id) && readText(e.originator) && readText(e.topic) && readText(e.memo) &&
           readText(e.note) && readRaw(e.dueDate) && readRaw(e.creationDate) && readRaw(e.lastChange) &&
           readInt(e.status);
}

RecordEntry KivoClipboard::readRecordEntry() {
    RecordEntry e;
    readRecordEntry(e);
    return e;
}

} // namespace kivo
