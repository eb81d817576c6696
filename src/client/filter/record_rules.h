#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kivo {

class Value;

// The due-date rule: a record passes when its due date is set (a missing date counts as 0) and falls on
// or before the filter's day, or with "from" on or after it. The date field holds a day, so a due time
// within that day counts as that day.
bool dueDatePasses(const Value& dueDate, std::int64_t filterDate, bool from);

// An attachment whose folder holds "KIVO://" (in any case) links to a record of the catalogue.
bool isInternalLink(std::string_view filePath);
// The record an internal link names: characters 2 to 11 of its file name ("#" and the ID) read as a
// number; 0 when they are not one.
std::int32_t linkedRecordIdOf(std::string_view fileName);

// The statuses checked in the status filter dialog. A record without a status passes when the entry
// "without status" is checked.
class StatusChoice {
public:
    StatusChoice() = default;
    // withoutStatus: the text of the "without status" entry among the checked names.
    StatusChoice(const std::vector<std::string>& checkedNames, const std::string& withoutStatus);

    bool passes(std::string_view statusText) const;
    const std::vector<std::string>& checkedNames() const { return names_; }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::vector<std::string> names_;
    std::unordered_set<std::string, NameHash, std::equal_to<>> checked_;
    bool withoutStatus_ = false;
};

} // namespace kivo
