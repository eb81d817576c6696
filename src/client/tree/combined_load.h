#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class MultiTree;
class TreeNode;

// What loading a combined view asks of the data module.
class CombinedCatalogues {
public:
    virtual ~CombinedCatalogues() = default;
    // The catalogue a record of the catalogue of catalogues stands for (its ID_NR); -1 when not found.
    virtual int catalogueOfRecord(std::int64_t recordId) = 0;
    // The user's privilege for the catalogue; 0 or less: may not open it.
    virtual int privilegeOf(int kdb) = 0;
    virtual bool inCache(int kdb) = 0;
    // Loads the catalogues into the tables as one view; false when none could be loaded.
    virtual bool loadCombined(const std::vector<int>& catalogues) = 0;
};

// The name of the temporary category that holds the catalogues marked in the catalogue list.
inline constexpr const char* temporaryCombinedCategory = "KIVO! Multi KDB (temporary)";

// Loads every catalogue that a record leaf below the category stands for into one view, hangs each
// catalogue's tree under its leaves and rebuilds the view. A catalogue the user may not open is skipped
// with its error box; when none can be loaded, raises "Insufficient rights for Multi-DB!". Returns the
// catalogues in the order they were added.
std::vector<int> loadCombinedBranch(MultiTree& tree, TreeNode* category, CombinedCatalogues& source);

// The catalogues marked in the list (record ID and title each) as a combined view: a temporary category
// under the root holds one leaf per record and is loaded as above.
std::vector<int> loadMarkedCatalogues(MultiTree& tree,
                                      const std::vector<std::pair<std::int64_t, std::string>>& marked,
                                      int user, CombinedCatalogues& source);

} // namespace kivo
