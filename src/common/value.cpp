/*
 * Implements the conversions, equality and ordering of Value, its reference-counted text storage
 * and the date and time helpers. Text lives either in one heap block, with the header followed by
 * its bytes, or as a slice pointing into a SharedBuffer; each slice holds a buffer reference,
 * which it drops when its last reference goes. Dates count milliseconds from 1970-01-01 and whole
 * days from the same date; toDays1899 and fromDays1899 convert these to and from fractional day
 * numbers.
 */
#include "value.h"

#include "text.h"
#include "wall_clock.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <sys/mman.h>

namespace kivo {

Value::TextRep* Value::TextRep::make(std::string_view s) {
    if (s.size() > UINT32_MAX) throw std::length_error("text value larger than 4 GiB");
    void* mem = std::malloc(sizeof(TextRep) + s.size());
    if (!mem) throw std::bad_alloc();
    // The caller receives the first reference; a null buffer marks text that owns its own block.
    auto* rep = new (mem) TextRep{{1}, static_cast<std::uint32_t>(s.size()), nullptr, nullptr};
    char* data = reinterpret_cast<char*>(rep + 1);
    if (!s.empty()) std::memcpy(data, s.data(), s.size());
    rep->ptr = data;
    return rep;
}

void Value::TextRep::release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (buffer) {
        // Slice headers sit inside the buffer's chunks and are never freed one by one; the last
        // release of a slice instead drops the buffer reference that newSlice took.
        buffer->release(); // the slice's header belongs to the buffer
        return;
    }
    this->~TextRep();
    std::free(this);
}

// No bytes are copied: the value points into the buffer, which the slice keeps alive.
Value Value::slice(SharedBuffer& buffer, std::string_view within) {
    Value v;
    v.kind_ = Kind::Text;
    v.t_ = buffer.newSlice(within);
    return v;
}

SharedBuffer* SharedBuffer::create(std::string bytes) {
    auto* b = new SharedBuffer();
    b->owned_ = std::move(bytes);
    b->data_ = b->owned_.data();
    b->size_ = b->owned_.size();
    return b;
}

SharedBuffer* SharedBuffer::create(std::size_t size) {
    auto* b = new SharedBuffer();
    b->size_ = size;
    // Large buffers are mapped at once, with huge pages where the system has them: far fewer page
    // faults than touching a fresh heap block page by page.
    constexpr std::size_t mapThreshold = 4u << 20;
    // Requests of 4 MiB or more are mapped; if the mapping fails, the code falls back to the heap
    // block below.
    if (size >= mapThreshold) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            madvise(p, size, MADV_HUGEPAGE);
            b->mapped_ = p;
            b->data_ = static_cast<char*>(p);
            return b;
        }
    }
    // At least one byte, so data_ is never null, even for size 0.
    b->bytes_.reset(new char[size == 0 ? 1 : size]);
    b->data_ = b->bytes_.get();
    return b;
}

SharedBuffer::~SharedBuffer() {
    if (mapped_) munmap(mapped_, size_);
}

void SharedBuffer::release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Slices are made while one thread loads the buffer; they may be released from any thread.
Value::TextRep* SharedBuffer::newSlice(std::string_view within) {
    // Headers are handed out from arrays of 4096; because each array is a separate allocation,
    // earlier headers keep their address as chunks_ grows, and the 4097th slice opens a second
    // chunk.
    constexpr std::size_t chunkSize = 4096;
    if (within.size() > UINT32_MAX) throw std::length_error("text value larger than 4 GiB");
    if (chunks_.empty() || used_ == chunkSize) {
        chunks_.push_back(std::make_unique<Value::TextRep[]>(chunkSize));
        used_ = 0;
    }
    Value::TextRep* rep = &chunks_.back()[used_++];
    rep->refs.store(1, std::memory_order_relaxed);
    rep->size = static_cast<std::uint32_t>(within.size());
    rep->ptr = within.data();
    rep->buffer = this;
    retain();
    return rep;
}

std::int64_t Value::toInt() const {
    switch (kind_) {
    case Kind::Null:
        return 0;
    case Kind::Int:
    case Kind::Bool:
        return i_;
    case Kind::Float:
        // Rounds halfway cases away from zero: 2.5 gives 3 and -2.5 gives -3.
        return static_cast<std::int64_t>(std::llround(d_));
    case Kind::Text: {
        const auto t = text::trim(rawText());
        std::int64_t v = 0;
        // Parses the leading integer and leaves v at 0 on failure: " 42x " gives 42, while "abc"
        // and "+5" give 0.
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    }
    return 0;
}

double Value::toFloat() const {
    switch (kind_) {
    case Kind::Null:
        return 0;
    case Kind::Int:
    case Kind::Bool:
        return static_cast<double>(i_);
    case Kind::Float:
        return d_;
    case Kind::Text:
        // Copies the text because strtod needs a terminating null; text that is not a number gives
        // 0.
        return std::strtod(std::string(text::trim(rawText())).c_str(), nullptr);
    }
    return 0;
}

bool Value::toBool() const {
    switch (kind_) {
    case Kind::Null:
        return false;
    case Kind::Int:
    case Kind::Bool:
        return i_ != 0;
    case Kind::Float:
        return d_ != 0;
    case Kind::Text: {
        const auto t = text::trim(rawText());
        // Only "1" and any case of "true" count; "yes" and "2" are false.
        return text::equalsNoCase(t, "true") || t == "1";
    }
    }
    return false;
}

std::string Value::toString() const {
    switch (kind_) {
    case Kind::Null:
        return {};
    case Kind::Int:
        return std::to_string(i_);
    case Kind::Bool:
        return i_ ? "True" : "False";
    case Kind::Float: {
        char buf[64];
        // Writes the shortest text that reads back to the same double; if that fails, the result
        // is empty.
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d_);
        return ec == std::errc() ? std::string(buf, p) : std::string();
    }
    case Kind::Text:
        return std::string(rawText());
    }
    return {};
}

bool Value::operator==(const Value& o) const {
    // Kinds must match, so Int 1, Bool true and Float 1.0 all differ from one another.
    if (kind_ != o.kind_) return false;
    switch (kind_) {
    case Kind::Null:
        return true;
    case Kind::Int:
    case Kind::Bool:
        return i_ == o.i_;
    case Kind::Float:
        // Two NaNs count as equal here, unlike the built-in comparison of doubles.
        return d_ == o.d_ || (std::isnan(d_) && std::isnan(o.d_));
    case Kind::Text:
        // The same representation is equal without reading the bytes; otherwise the bytes decide.
        return t_ == o.t_ || rawText() == o.rawText();
    }
    return false;
}

int compareValues(const Value& a, const Value& b, bool noCase) {
    using K = Value::Kind;
    // Null sorts before every other value, and two nulls are equal.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (a.kind() == K::Text && b.kind() == K::Text) {
        if (noCase) return text::compareNoCase(a.rawText(), b.rawText());
        const int c = a.rawText().compare(b.rawText());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.kind() == K::Text) return 1; // numbers before text
    if (b.kind() == K::Text) return -1;
    // Int and Bool are compared as exact 64-bit integers; only a Float on either side sends both
    // through doubles.
    if (a.kind() != K::Float && b.kind() != K::Float) {
        return a.rawInt() < b.rawInt() ? -1 : (a.rawInt() > b.rawInt() ? 1 : 0);
    }
    const double x = a.toFloat(), y = b.toFloat();
    // NaN sorts after every number, so that the order stays total.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

namespace datetime {

// Howard Hinnant's civil-date algorithms.
std::int64_t daysFromCivil(int y, int m, int d) {
    // Counts the year from March, so that the leap day falls at the end of it. Example: 1970-01-01
    // becomes year 1969, era 4, yoe 369, doy 306 and doe 135080, giving 4*146097 + 135080 - 719468
    // = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy =
        (153 * static_cast<unsigned>(m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil: day 0 gives 1970-01-01.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

namespace {
constexpr double unixEpochIn1899Days = 25569.0;
}

// ms 0 gives 25569.0 and ms 43200000, which is noon, gives 25569.5.
double toDays1899(std::int64_t ms) {
    return static_cast<double>(ms) / msPerDay + unixEpochIn1899Days;
}

std::int64_t fromDays1899(double days) {
    // Rounds to the nearest millisecond, so small floating-point errors in the day fraction
    // vanish.
    return static_cast<std::int64_t>(std::llround((days - unixEpochIn1899Days) * msPerDay));
}

std::int64_t make(int year, int month, int day, int hour, int minute, int second, int ms) {
    // No field is range-checked; each is simply added in, so hour 25 moves the result into the
    // next day.
    return daysFromCivil(year, month, day) * msPerDay + ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
}

// Rounds toward negative infinity: floorDiv(-1, 86400000) is -1, where plain division gives 0.
static std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::string formatDate(std::int64_t days) {
    int y, m, d;
    civilFromDays(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

std::string formatTime(std::int64_t ms) {
    const auto s = ms / 1000;
    char buf[32];
    // Milliseconds are printed only when they are nonzero, and the hours are not wrapped at 24.
    if (ms % 1000)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", static_cast<int>(s / 3600),
                      static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), static_cast<int>(ms % 1000));
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                      static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buf;
}

std::string formatDateTime(std::int64_t ms) {
    // The floor keeps times before 1970 on the right day: -1 ms becomes day -1 with 86399999 ms
    // left, which prints as "1969-12-31 23:59:59.999". Midnight prints as the date alone.
    const auto days = floorDiv(ms, msPerDay);
    const auto rest = ms - days * msPerDay;
    if (rest == 0) return formatDate(days);
    return formatDate(days) + " " + formatTime(rest);
}

namespace {
struct Scanner {
    std::string_view s;
    std::size_t i = 0;
    // Reads at most maxDigits digits and succeeds when it has read at least minDigits; on failure
    // the digits stay consumed and out holds the partial value.
    bool number(int& out, int minDigits, int maxDigits) {
        int n = 0, v = 0;
        while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9')
            v = v * 10 + (s[i++] - '0'), ++n;
        out = v;
        return n >= minDigits;
    }
    bool take(char c) {
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    }
    bool done() const { return i == s.size(); }
};

bool validDate(int y, int m, int d) {
    if (m < 1 || m > 12 || d < 1 || y < 1 || y > 9999) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Accepts H:MM or HH:MM, then optionally :SS and a fraction of one to three digits after '.' or
// ','. The fraction is padded on the right, so ".5" gives 500 ms and ".05" gives 50 ms.
std::optional<std::int64_t> timePart(Scanner& sc) {
    int h = 0, mi = 0, s = 0, ms = 0;
    if (!sc.number(h, 1, 2) || !sc.take(':') || !sc.number(mi, 2, 2)) return std::nullopt;
    if (sc.take(':')) {
        if (!sc.number(s, 2, 2)) return std::nullopt;
        if (sc.take('.') || sc.take(',')) {
            const auto start = sc.i;
            if (!sc.number(ms, 1, 3)) return std::nullopt;
            for (auto k = sc.i - start; k < 3; ++k)
                ms *= 10;
        }
    }
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    return ((h * 60 + mi) * 60 + s) * 1000LL + ms;
}
} // namespace

std::optional<std::int64_t> parseDateTime(std::string_view textIn) {
    Scanner sc{text::trim(textIn)};
    int y = 0, m = 0, d = 0;
    const auto start = sc.i;
    // Four digits followed by '-' select the Y-M-D form; anything else rewinds and tries D.M.YYYY,
    // so "1.2.2024" reads "1" as a failed year and starts again.
    if (sc.number(y, 4, 4) && sc.take('-')) {
        if (!sc.number(m, 1, 2) || !sc.take('-') || !sc.number(d, 1, 2)) return std::nullopt;
    } else {
        sc.i = start;
        if (!sc.number(d, 1, 2) || !sc.take('.') || !sc.number(m, 1, 2) || !sc.take('.') ||
            !sc.number(y, 4, 4))
            return std::nullopt;
    }
    // Rejects dates that do not exist, such as 2023-02-29, and years outside 1 to 9999.
    if (!validDate(y, m, d)) return std::nullopt;
    std::int64_t result = daysFromCivil(y, m, d) * msPerDay;
    if (sc.done()) return result;
    // A date alone is complete; otherwise exactly one space or 'T' must come before the time.
    if (!sc.take(' ') && !sc.take('T')) return std::nullopt;
    auto t = timePart(sc);
    if (!t || !sc.done()) return std::nullopt;
    return result + *t;
}

std::optional<std::int64_t> parseTime(std::string_view textIn) {
    Scanner sc{text::trim(textIn)};
    auto t = timePart(sc);
    if (!t || !sc.done()) return std::nullopt;
    return t;
}

std::int64_t now() {
    return WallClock::current().now();
}

std::int64_t today() {
    // The start of the current day in the same millisecond count; the floor makes this hold for
    // times before 1970 as well.
    return floorDiv(now(), msPerDay) * msPerDay;
}

} // namespace datetime
} // namespace kivo
