/*
 * Turns a group of record leaves into one combined view. loadMarkedCatalogues empties the first
 * top-level node and fills it with a temporary category that has one record leaf per marked entry.
 * It then hands that category to loadCombinedBranch. loadCombinedBranch maps each record leaf to a
 * catalogue through the CombinedCatalogues source and registers it with the MultiTree. It then
 * loads the distinct catalogues as one view and rebuilds the tree. startCombined must come before
 * the addCatalogue calls, so that the leaves are registered into a fresh, empty list.
 */
#include "client/tree/combined_load.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "client/tree/tree_iterator.h"
#include "common/composite_id.h"

#include <algorithm>

namespace kivo {

std::vector<int> loadCombinedBranch(MultiTree& tree, TreeNode* category, CombinedCatalogues& source) {
    if (!category) return {};
    statusInfo(tr(Msg::strrstrLoadingMultiKdbs));
    tree.nodes().select(category);
    tree.startCombined(category); // drops a combined view shown before

    std::vector<TreeNode*> leaves;
    TreeIterator collect([&leaves](TreeNode* n) {
        if (isRecordNode(n)) leaves.push_back(n);
    });
    collect.iterate(category);
    std::vector<int> list;
    for (TreeNode* leaf : leaves) {
        const int kdb = source.catalogueOfRecord(leaf->value());
        // A record that stands for no catalogue is skipped without any message.
        if (kdb < 0) continue;
        const int p = source.privilegeOf(kdb);
        // A privilege of 0 or less means the user may not open the catalogue, so the leaf is not
        // registered.
        if (p <= 0) {
            errorBox(formatMessage(tr(Msg::strrstrInsufficientRightsOpenDbCode), kdb, p));
            continue;
        }
        // A catalogue that sits under several leaves is listed and announced once, but
        // addCatalogue still runs for every leaf and counts each one as another appearance.
        // Example: leaves for catalogues 5, 7 and 5 give the list {5, 7}.
        if (std::find(list.begin(), list.end(), kdb) == list.end()) {
            list.push_back(kdb);
            statusInfo(formatMessage(
                tr(source.inCache(kdb) ? Msg::strrstrKdbAddedFromCache : Msg::strrstrKdbAddedFromServer), kdb,
                p));
        }
        tree.addCatalogue(kdb, p, leaf);
    }
    // This is also raised when every leaf was skipped, so a caller that gets a result always has
    // at least one catalogue.
    if (list.empty() || !source.loadCombined(list))
        throw EKivoError(tr(Msg::strrstrInsufficientRightsMultiDb));
    statusInfo(tr(Msg::strrstrMultiKdbsLoaded));
    tree.rebuild();
    return list;
}

std::vector<int> loadMarkedCatalogues(MultiTree& tree,
                                      const std::vector<std::pair<std::int64_t, std::string>>& marked,
                                      int user, CombinedCatalogues& source) {
    NodeTree& view = tree.nodes();
    TreeNode* root = view.first();
    // With an empty view a fresh top-level node is made; otherwise the existing first node is kept
    // and its children are dropped.
    if (!root) root = view.addChild(nullptr, "");
    view.select(root);
    view.removeChildren(root);
    TreeNode* category = view.addChild(root, temporaryCombinedCategory);
    view.setValue(category, composeId(0, user, 0));
    for (const auto& [id, topic] : marked) {
        TreeNode* leaf = view.addChild(category, topic);
        view.setValue(leaf, id);
        view.setImage(leaf, tree_icon::record);
    }
    view.select(category);
    return loadCombinedBranch(tree, category, source);
}

} // namespace kivo
