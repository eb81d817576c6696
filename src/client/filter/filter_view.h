#pragma once

#include "client/filter/filter_kind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// What the filter commands need of the main window: the filter panel of the status line, the filter
// buttons and fields of the record toolbar, the record grid and the search hit marks.
class FilterView {
public:
    virtual ~FilterView() = default;

    // ---- the middle panel of the status line; raised while it describes an active filter
    virtual std::string filterPanelText() const = 0;
    virtual void setFilterPanel(const std::string& text, bool raised) = 0;

    // ---- the record toolbar
    // The buttons of FilterKind::And up to FilterKind::FullText.
    virtual void setButtonDown(FilterKind button, bool down) = 0;
    virtual void setAndActionChecked(bool checked) = 0;
    // The date field of the due-date filter and its ">=" check box.
    virtual std::int64_t dueDateField() const = 0;
    virtual bool fromChecked() const = 0;
    virtual void setFromCheckEnabled(bool enabled) = 0;
    // The search field of the full-text filter.
    virtual std::string searchFieldText() const = 0;
    virtual void setSearchFieldText(const std::string& text) = 0;

    // ---- while a filter is computed
    // The controls bound to the record, attachment and tree tables; a filter command disables them
    // and re-applying the filter enables them.
    virtual void setRecordControlsEnabled(bool enabled) = 0;
    virtual void setWaitCursor(bool on) = 0;

    // ---- the status filter dialog, shown modally with every entry unchecked: the checked entries, or
    // nothing when it was cancelled
    virtual std::optional<std::vector<std::string>>
    askStatusFilter(const std::vector<std::string>& entries) = 0;

    // ---- the record grid
    // The IDs of the selected rows.
    virtual std::vector<std::int32_t> selectedRecords() = 0;
    virtual void clearRecordSelection() = 0;
    virtual std::int32_t currentRecordId() = 0;
    // Moves the grid to the record; nothing when it is not shown.
    virtual void positionOnRecord(std::int32_t recordId) = 0;

    // ---- search hits in the memo, the record grid and the attachment grid
    virtual void removeSearchHitMarks() = 0;
    // The text to mark (without "*"), and the attachments whose folder and name the search found.
    virtual void markSearchHits(const std::string& text, const std::vector<std::int32_t>& attachmentHits) = 0;
};

} // namespace kivo
