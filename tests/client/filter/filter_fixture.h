#pragma once

#include "../../support/catalogue_module.h"
#include "../../support/record_rows.h"
#include "../tree/tree_fixture.h"
#include "client/filter/filter_manager.h"
#include "common/composite_id.h"
#include "common/value.h"

#include <optional>
#include <set>
#include <string>

namespace kivo::testing {

constexpr int filterKdb = 1;
inline std::int32_t rec(int nr) {
    return composeId(filterKdb, 1, nr);
}
inline std::int64_t day(int year, int month, int dayOfMonth, int hour = 0) {
    return datetime::make(year, month, dayOfMonth, hour);
}

// A catalogue of eight records with two statuses and due dates, hung into a tree of three branches:
//
//   KDB        A: 1 2 3, and below its collapsed sub-category A1: 4
//              B: 3 5 5 (record 5 hung twice)
//              C: 6
//   not hung:  7 8
//
// Statuses: open 1 4 7, done 2 5, none 3 6 8. Due dates around the filter date June 10, 2024: 1 June 1,
// 2 June 10 at 14:00, 4 June 20, 5 Jan 1 2020, 7 June 11, 8 June 9; 3 and 6 have none.
class FilterFixture : public TreeFixture {
protected:
    FilterFixture() {
        status(1, "open");
        status(2, "done");
        const int statusOf[] = {0, 1, 2, 0, 1, 2, 0, 1, 0};
        const std::optional<std::int64_t> dueOf[] = {std::nullopt, day(2024, 6, 1),  day(2024, 6, 10, 14),
                                                     std::nullopt, day(2024, 6, 20), day(2020, 1, 1),
                                                     std::nullopt, day(2024, 6, 11), day(2024, 6, 9)};
        for (int nr = 1; nr <= 8; ++nr)
            record(nr, statusOf[nr], dueOf[nr]);

        root = kivoTree.addChild(nullptr, "KDB");
        a = kivoTree.addChild(root, "A");
        hang(a, {1, 2, 3});
        a1 = kivoTree.addChild(a, "A1");
        hang(a1, {4});
        nodes.setExpanded(root, true);
        nodes.setExpanded(a, true);
        nodes.setExpanded(a1, false);
        b = kivoTree.addChild(root, "B");
        hang(b, {3, 5, 5});
        c = kivoTree.addChild(root, "C");
        hang(c, {6});
    }

    // Appends a row of the catalogue made by the user, with its keys, and leaves it open.
    static void startRow(Dataset& table, int user, int nr) {
        table.append();
        table.setValue("ID", composeId(filterKdb, user, nr));
        table.setValue("KDB_ID", filterKdb);
        table.setValue("ORIG_ID", user);
        table.setValue("ID_NR", nr);
    }
    void status(int nr, const std::string& name) {
        Dataset& s = m.statusTable();
        startRow(s, 1, nr);
        s.setValue("NAME", name);
        s.post();
    }
    void record(int nr, int statusNr, std::optional<std::int64_t> due) {
        Dataset& r = m.recordTable();
        startRecord(r, filterKdb, nr, "record " + std::to_string(nr));
        if (statusNr) r.setValue("STATUS", composeId(filterKdb, 1, statusNr));
        if (due) r.setValue("DUEDATE", *due);
        r.post();
    }
    void hang(TreeNode* category, std::initializer_list<int> records) {
        for (int nr : records)
            kivoTree.setNodeValue(kivoTree.addChild(category, "record " + std::to_string(nr)), rec(nr));
    }
    TreeNode* leafOf(TreeNode* category, int nr) const {
        for (int i = 0; i < category->childCount(); ++i)
            if (category->child(i)->value() == rec(nr)) return category->child(i);
        return nullptr;
    }
    // An attachment of the record, linked to it.
    void attach(int recordNr, int attachmentNr, const std::string& path, const std::string& name) {
        Dataset& at = m.attachmentTable();
        startRow(at, 2, attachmentNr);
        at.setValue("FILEPATH", path);
        at.setValue("FILENAME", name);
        at.post();
        Dataset& links = m.linkTable();
        links.append();
        links.setValue("ID", attachmentNr);
        links.setValue("KDB_ID", filterKdb);
        links.setValue("RECORD_ID", rec(recordNr));
        links.setValue("ATTACHMENT_ID", composeId(filterKdb, 2, attachmentNr));
        links.post();
    }
    // Record 1 links records 6 and 8 internally (one link filed in lower case), and has a plain file named
    // like a link, a link whose name holds no number and a link to a record of no catalogue.
    void linkRecordOne() {
        attach(1, 1, "kivo://kdb#catalogue\\", "#" + std::to_string(rec(6)));
        attach(1, 2, "KIVO://KDB#catalogue\\", "#" + std::to_string(rec(8)));
        attach(1, 3, "/srv/team/notes", "#" + std::to_string(rec(7)));
        attach(1, 4, "KIVO://KDB#catalogue\\", "#abc");
        attach(2, 5, "KIVO://KDB#catalogue\\", "#" + std::to_string(rec(3)));
    }

    // The record numbers the filtered record table shows.
    std::set<int> shownRecords() {
        Dataset& r = m.recordTable();
        r.setFiltered(false);
        r.setFiltered(true);
        std::set<int> out;
        for (int i = 0; i < r.recordCount(); ++i)
            out.insert(static_cast<int>(r.rowAt(i).value("ID_NR").toInt()));
        return out;
    }
    std::set<int> resultRecords() const {
        std::set<int> out;
        for (std::int32_t id : manager.result())
            out.insert(splitId(id).idNr);
        return out;
    }

    CatalogueModule m;
    FilterManager manager{m, nodes};
    TreeNode* root = nullptr;
    TreeNode* a = nullptr;
    TreeNode* a1 = nullptr;
    TreeNode* b = nullptr;
    TreeNode* c = nullptr;
};

inline const std::set<int> allRecords{1, 2, 3, 4, 5, 6, 7, 8};

} // namespace kivo::testing
