#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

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
    std::string_view rawText() const { return {t_->data(), t_->size}; }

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
    struct TextRep {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
        char* data() { return reinterpret_cast<char*>(this + 1); }
        static TextRep* make(std::string_view s);
        void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
        void release();
    };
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
std::int64_t now();
std::int64_t today();
} // namespace datetime

} // namespace kivo
