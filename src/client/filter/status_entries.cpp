/*
 * Builds the status filter dialog's entries from a status table: the translated without-status
 * text, then each usable status name once.
 */
#include "client/filter/status_entries.h"

#include "client/app/language.h"
#include "common/dataset.h"

#include <unordered_set>

namespace kivo {

std::vector<std::string> statusFilterEntries(const Dataset& statuses) {
    std::vector<std::string> entries{tr(Msg::strrstrWithoutStatus)};
    const int named = statuses.findField("StatusName");
    // StatusName is used when the table has it, otherwise NAME.
    const int name = named >= 0 ? named : statuses.fieldIndex("NAME");
    const int number = statuses.fieldIndex("ID_NR");
    std::unordered_set<std::string> listed;
    for (int i = 0; i < statuses.recordCount(); ++i) {
        const RowRef row = statuses.rowAt(i);
        std::string text = row.value(name).toString();
        // listed.insert fails for a name seen before, which skips the repeat; the without-status
        // text is never put into listed.
        if (row.value(number).toInt() <= 0 || text.empty() || !listed.insert(text).second) continue;
        entries.push_back(std::move(text));
    }
    return entries;
}

} // namespace kivo
