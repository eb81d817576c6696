#pragma once

#include <array>

namespace kivo {

// The kinds of record filter, numbered as the program counts them.
enum class FilterKind : int {
    And = 0,           // records hung into every branch of the branch list
    Or = 1,            // records hung into at least one branch
    NotInTree = 2,     // records hung nowhere in the tree
    Marked = 3,        // the rows selected in the record grid
    DueDate = 4,       // records due up to (or from) a date
    Status = 5,        // records whose status is checked in the status filter dialog
    FullText = 6,      // records the full-text search found
    LinkedRecords = 7, // the current record and the records it links internally
};

inline constexpr int filterKindCount = 8;

// The kinds that have a toolbar button of their own; the linked-records filter shows on the AND button.
inline constexpr std::array<FilterKind, 7> filterButtons{
    FilterKind::And,     FilterKind::Or,     FilterKind::NotInTree, FilterKind::Marked,
    FilterKind::DueDate, FilterKind::Status, FilterKind::FullText};

// When one of several kinds is removed, the first of these that is still active is computed again. The
// linked-records filter comes last: it only ever shares the grid with a status or due-date filter.
inline constexpr std::array<FilterKind, 8> recomputeOrder{
    FilterKind::And,    FilterKind::Or,      FilterKind::NotInTree, FilterKind::Marked,
    FilterKind::Status, FilterKind::DueDate, FilterKind::FullText,  FilterKind::LinkedRecords};

// The button that shows the kind.
constexpr FilterKind buttonOf(FilterKind kind) {
    return kind == FilterKind::LinkedRecords ? FilterKind::And : kind;
}

} // namespace kivo
