#pragma once

#include "client/filter/record_id_set.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class Dataset;

// What the full-text filter needs of the search dialog: it searches the records (and their attachments)
// for a text and fills the filter's result set with the IDs of the records found.
class FullTextSearch {
public:
    virtual ~FullTextSearch() = default;

    // Forgets the last search, ready for a new one.
    virtual void resetSearch() = 0;
    virtual void setSearchText(const std::string& text) = 0;
    virtual std::string searchText() const = 0;
    // Shown modally to take the search text; false when the user did not confirm it.
    virtual bool confirm() = 0;
    // The list of hits, shown beside the window, or hidden.
    virtual void showHits(bool visible) = 0;

    // What to search.
    virtual void setSources(Dataset& records, const std::string& keyField, Dataset& attachments,
                            Dataset& links) = 0;
    // Searches without showing the dialog and adds the IDs of the records found to the result.
    virtual void run(RecordIdSet& result) = 0;
    // Whether the hits are worth showing in the list.
    virtual bool hasHitsToShow() const = 0;
    // The IDs of the attachments whose file matched.
    virtual std::vector<std::int32_t> attachmentHits() const = 0;
};

} // namespace kivo
