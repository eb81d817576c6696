/*
 * Writes rows of the tree table through a Dataset, looking up the field positions by name on every
 * call. updateTreeRow compares the current row with the wanted values and opens an edit only when
 * something differs, then writes the recomposed ID and the changed fields alone. insertTreeRow
 * appends a complete row stamped with the session user. Both methods post their own edit.
 */
#include "client/data/tree_rows.h"

#include "common/composite_id.h"
#include "common/dataset.h"

namespace kivo {

namespace {
struct Columns {
    // Field indexes of the tree table's columns, filled by name in the initialiser below.
    int id, kdb, origId, idNr, name, level, sortNr, leaf, dataset, parent, flags;
    explicit Columns(const Dataset& t)
        : id(t.fieldIndex("ID")), kdb(t.fieldIndex("KDB_ID")), origId(t.fieldIndex("ORIG_ID")),
          idNr(t.fieldIndex("ID_NR")), name(t.fieldIndex("NAME")), level(t.fieldIndex("TREE_LEVEL")),
          sortNr(t.fieldIndex("SORT_NR")), leaf(t.fieldIndex("LEAF")), dataset(t.fieldIndex("DATASET")),
          parent(t.fieldIndex("PARENT")), flags(t.fieldIndex("FLAGS")) {}
};

// A null value never equals a number, so a null field always counts as changed and is rewritten.
bool sameInt(const Value& v, std::int64_t n) {
    return !v.isNull() && v.toInt() == n;
}
} // namespace

bool DatasetTreeRows::updateTreeRow(int idNr, int kdb, int parent, std::int64_t dataset, int level,
                                    const std::string& name) {
    const Columns c(tree_);
    const Value kdbNow = tree_.value(c.kdb), idNrNow = tree_.value(c.idNr), nameNow = tree_.value(c.name),
                levelNow = tree_.value(c.level), datasetNow = tree_.value(c.dataset),
                parentNow = tree_.value(c.parent);
    // The name follows the same rule: a null name counts as different.
    const bool sameName = !nameNow.isNull() && nameNow.toString() == name;
    if (sameInt(kdbNow, kdb) && sameInt(idNrNow, idNr) && sameName && sameInt(levelNow, level) &&
        sameInt(datasetNow, dataset) && sameInt(parentNow, parent))
        return false;
    const Value orig = tree_.value(c.origId);
    tree_.edit();
    // ID is always recomposed from the wanted KDB and number together with the row's stored
    // ORIG_ID (0 when null), so the user who made the row stays part of it.
    tree_.setValue(c.id, composeTreeRowId(kdb, orig.isNull() ? 0 : static_cast<int>(orig.toInt()), idNr));
    if (!sameInt(kdbNow, kdb)) tree_.setValue(c.kdb, kdb);
    if (!sameInt(idNrNow, idNr)) tree_.setValue(c.idNr, idNr);
    if (!sameName) tree_.setValue(c.name, name);
    if (!sameInt(levelNow, level)) tree_.setValue(c.level, level);
    if (!sameInt(datasetNow, dataset)) tree_.setValue(c.dataset, dataset);
    if (!sameInt(parentNow, parent)) tree_.setValue(c.parent, parent);
    tree_.post();
    return true;
}

int DatasetTreeRows::insertTreeRow(int idNr, int kdb, int parent, std::int64_t dataset, int sortNr, int level,
                                   const std::string& name, bool leaf) {
    const Columns c(tree_);
    // Without a session-user function the new row is stamped with user 0.
    const int user = sessionUser_ ? sessionUser_() : 0;
    tree_.append();
    // The same user goes into ID and ORIG_ID, so a later updateTreeRow recomposes the same ID.
    tree_.setValue(c.id, composeTreeRowId(kdb, user, idNr));
    tree_.setValue(c.kdb, kdb);
    tree_.setValue(c.origId, user);
    tree_.setValue(c.idNr, idNr);
    tree_.setValue(c.name, name);
    tree_.setValue(c.level, level);
    tree_.setValue(c.sortNr, sortNr);
    tree_.setValue(c.leaf, leaf ? 1 : 0);
    tree_.setValue(c.dataset, dataset);
    tree_.setValue(c.parent, parent);
    tree_.setValue(c.flags, 0);
    tree_.post();
    // The count is read after the post, so it includes the new row.
    return tree_.recordCount();
}

} // namespace kivo
