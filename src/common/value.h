#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class SharedBuffer;

// One field value: null, integer (also dates and times), float, boolean, or text (strings and blobs).
// Text is an immutable shared buffer, so copying a row or keeping an original copy is cheap.
class Value {
public:
    enum class Kind : std::uint8_t { Null, Int, Float, Bool, Text };

    Value() noexcept : kind_(Kind::Null), i_(0) {}
    Value(std::int64_t v) noexcept : kind_(Kind::Int), i_(v) {}
    Value(int v) noexcept : kind_(Kind::Int), i_(v) {}
    Value(double v) noexcept : kind_(Kind::Float), d_(v) {}
    Value(bool v) noexcept : kind_(Kind::Bool), i_(v ? 1 : 0) {}
    Value(std::string_view text) : kind_(Kind::Text), t_(TextRep::make(text)) {}
    Value(const std::string& text) : Value(std::string_view(text)) {}
    Value(const char* text) : Value(std::string_view(text)) {}
    // Text that stays inside a shared buffer (no copy); the buffer lives while any such value does.
    static Value slice(SharedBuffer& buffer, std::string_view within);

    Value(const Value& o) noexcept : kind_(o.kind_), i_(o.i_) {
        if (kind_ == Kind::Text) t_->retain();
    }
    Value(Value&& o) noexcept : kind_(o.kind_), i_(o.i_) { o.kind_ = Kind::Null; }
    Value& operator=(const Value& o) noexcept {
        if (this != &o) {
            if (o.kind_ == Kind::Text) o.t_->retain();
            release();
            kind_ = o.kind_;
            i_ = o.i_;
        }
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            release();
            kind_ = o.kind_;
            i_ = o.i_;
            o.kind_ = Kind::Null;
        }
        return *this;
    }
    ~Value() { release(); }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isText() const { return kind_ == Kind::Text; }
    bool isNumeric() const { return kind_ == Kind::Int || kind_ == Kind::Float || kind_ == Kind::Bool; }

    // Raw access; the caller knows the kind.
    std::int64_t rawInt() const { return i_; }
    double rawFloat() const { return d_; }
    std::string_view rawText() const { return {t_->ptr, t_->size}; }

    // Converting access; null converts to 0, false or "".
    std::int64_t toInt() const;
    double toFloat() const;
    bool toBool() const;
    std::string toString() const;
    std::string_view textOrEmpty() const { return kind_ == Kind::Text ? rawText() : std::string_view(); }

    // Same kind and same content (null equals null).
    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
public:
    // Owned text follows its header; a slice points into a shared buffer and keeps that buffer alive.
    struct TextRep {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
        const char* ptr;
        SharedBuffer* buffer;
        static TextRep* make(std::string_view s);
        void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
        void release();
    };

private:
    void release() noexcept {
        if (kind_ == Kind::Text) t_->release();
    }

    Kind kind_;
    union {
        std::int64_t i_;
        double d_;
        TextRep* t_;
    };
};

// An immutable block of bytes (a received or loaded packet) whose text values are sliced out of it
// without copying. Counted references: every slice holds one, and so does each SharedBufferRef.
class SharedBuffer {
public:
    static SharedBuffer* create(std::string bytes);
    static SharedBuffer* create(std::size_t size); // uninitialised bytes, filled through data()
    char* data() { return data_; }
    std::size_t size() const { return size_; }
    void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release();
    Value::TextRep* newSlice(std::string_view within);

private:
    SharedBuffer() = default;
    ~SharedBuffer();
    std::atomic<std::uint64_t> refs_{1};
    std::unique_ptr<char[]> bytes_;
    char* data_ = nullptr;
    void* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::string owned_;
    std::vector<std::unique_ptr<Value::TextRep[]>> chunks_;
    std::size_t used_ = 0; // slices handed out from the last chunk
};

// Owns one reference to a shared buffer.
class SharedBufferRef {
public:
    explicit SharedBufferRef(SharedBuffer* b) : b_(b) {}
    SharedBufferRef(const SharedBufferRef& o) : b_(o.b_) { b_->retain(); }
    SharedBufferRef& operator=(const SharedBufferRef&) = delete;
    ~SharedBufferRef() { b_->release(); }
    SharedBuffer& operator*() const { return *b_; }
    SharedBuffer* operator->() const { return b_; }

private:
    SharedBuffer* b_;
};

// Total order used by indexes and sorting: null first, then numbers by value, then text by bytes.
int compareValues(const Value& a, const Value& b, bool noCase = false);

// Date and time values are integers: a date-time counts milliseconds since 1970-01-01 00:00 (wall-clock
// time, no zone), a date counts days since 1970-01-01, a time counts milliseconds since midnight.
namespace datetime {
constexpr std::int64_t msPerDay = 86'400'000;
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);
std::int64_t make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);
std::string formatDateTime(std::int64_t ms);
std::string formatDate(std::int64_t days);
std::string formatTime(std::int64_t ms);
// Reads "YYYY-MM-DD[ HH:MM[:SS[.mmm]]]" (also with 'T') and "DD.MM.YYYY[ HH:MM[:SS]]".
std::optional<std::int64_t> parseDateTime(std::string_view text);
std::optional<std::int64_t> parseTime(std::string_view text);
// The wall clock's time and date (WallClock::current(); tests set another clock).
std::int64_t now();
std::int64_t today();
// The date-time as a double: days since 1899-12-30, the time as the fraction (the program's stream formats).
double toDays1899(std::int64_t ms);
std::int64_t fromDays1899(double days);
} // namespace datetime

} // namespace kivo
