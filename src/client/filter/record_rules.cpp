/*
 * Small record tests for the filters: the due-date comparison by whole days, recognising and
 * reading internal links, and the set of checked status names.
 */
#include "client/filter/record_rules.h"

#include "common/text.h"
#include "common/value.h"

#include <charconv>

namespace kivo {
namespace {

std::int64_t dayOf(std::int64_t ms) {
    std::int64_t day = ms / datetime::msPerDay;
    // Rounds toward minus infinity: -1 ms gives day -1, where division alone would give day 0.
    if (ms % datetime::msPerDay < 0) --day;
    return day;
}

} // namespace

bool dueDatePasses(const Value& dueDate, std::int64_t filterDate, bool from) {
    const std::int64_t due = dueDate.toInt();
    // A due date of 0 means none, and such a record never passes in either direction.
    if (due == 0) return false;
    return from ? dayOf(due) >= dayOf(filterDate) : dayOf(due) <= dayOf(filterDate);
}

bool isInternalLink(std::string_view filePath) {
    // Links are filed under a lower-case folder, so the mark is compared without regard to case.
    return text::upper(filePath).find("KIVO://") != std::string::npos;
}

std::int32_t linkedRecordIdOf(std::string_view fileName) {
    if (fileName.size() < 2) return 0;
    const std::string_view digits = fileName.substr(1, 10);
    std::int32_t id = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    // from_chars takes no leading '+', so it is skipped here. Any character left over, or a value
    // outside int32, gives 0. So "#0000001234" reads 1234 and "#12.x" reads 0.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, id);
    if (error != std::errc() || end != last) return 0;
    return id;
}

StatusChoice::StatusChoice(const std::vector<std::string>& checkedNames, const std::string& withoutStatus)
    : names_(checkedNames) {
    for (const auto& name : checkedNames) {
        if (name == withoutStatus) withoutStatus_ = true;
        // The set is transparent, so passes() searches it with a string_view without building a
        // string.
        checked_.insert(name);
    }
}

bool StatusChoice::passes(std::string_view statusText) const {
    if (statusText.empty()) return withoutStatus_;
    return checked_.contains(statusText);
}

} // namespace kivo
