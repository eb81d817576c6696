#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo {

class Dataset;

// One copied tree node. Offsets and levels count from the copied top node.
struct BranchEntry {
    std::int32_t offset = 0;   // absolute index minus the top node's
    std::string text;          // the node text, as bytes
    std::int32_t level = 0;    // level minus the top node's
    std::int32_t position = 0; // index among the siblings, plus 1
    std::int32_t distance = 0; // 0 for the top node; else the shown rows from the node's parent down to it
    bool leaf = false;         // no children
    std::int64_t value = 0;    // the node value
    bool operator==(const BranchEntry&) const = default;
};

// One copied record, its memo in readable form.
struct RecordEntry {
    std::int32_t id = 0;
    std::string originator, topic, memo, note;
    double dueDate = 0; // date-times as days since 1899-12-30; 0 when empty
    double creationDate = 0;
    double lastChange = 0;
    std::int32_t status = 0;
    bool operator==(const RecordEntry&) const = default;
};

// The record table's current row as a clipboard entry (the memo inflated when it is stored compressed).
RecordEntry recordEntryFrom(Dataset& records);

// The program's own clipboard: one content at a time, a branch or a list of records, in a byte stream
// with a read position. Integers are 32-bit little-endian, values 64-bit.
class KivoClipboard {
public:
    enum class Mode { None = 0, Branch = 1, Records = 3 };

    // Empties the stream; the mode stays.
    void clear();
    bool isEmpty() const { return stream_.empty(); }
    bool atEnd() const { return position_ >= stream_.size(); }
    Mode mode() const { return mode_; }
    void rewind() { position_ = 0; }
    const std::string& bytes() const { return stream_; }
    // Takes a stream as it was written, to be read from its start.
    void assign(std::string bytes, Mode mode) {
        stream_ = std::move(bytes);
        position_ = 0;
        mode_ = mode;
    }

    void writeBranchEntry(const BranchEntry& entry);
    // An all-zero entry unless the content is a branch and at least 10 bytes remain; a stream that ends
    // inside the entry gives what was read and leaves the reader at the end.
    BranchEntry readBranchEntry();
    // As readBranchEntry; false when there was no whole entry to read.
    bool readBranchEntry(BranchEntry& entry);

    void writeRecordEntry(const RecordEntry& entry);
    RecordEntry readRecordEntry();
    bool readRecordEntry(RecordEntry& entry);

private:
    bool readInt(std::int32_t& v);
    bool readBytes(std::string& out, std::size_t n);
    bool readText(std::string& out);
    template <typename T> bool readRaw(T& v);
    void putInt(std::int32_t v);
    template <typename T> void putRaw(const T& v);
    void putText(const std::string& text);

    std::string stream_;
    std::size_t position_ = 0;
    Mode mode_ = Mode::None;
};

} // namespace kivo
