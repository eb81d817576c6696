#pragma once

#include "common/dataset.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::test {

// What the tests compare: the values of one field down the view.
using Ids = std::vector<std::int64_t>;
using Texts = std::vector<std::string>;

using FieldValues = std::initializer_list<std::pair<std::string_view, Value>>;

// Inserts and posts one row.
inline void addRow(Dataset& ds, FieldValues values) {
    ds.append();
    for (const auto& [name, v] : values)
        ds.setValue(name, v);
    ds.post();
}

// Edits the current row and posts.
inline void editRow(Dataset& ds, FieldValues values) {
    ds.edit();
    for (const auto& [name, v] : values)
        ds.setValue(name, v);
    ds.post();
}

// The integer values of one field over the dataset's view, in view order.
inline std::vector<std::int64_t> ints(const Dataset& ds, std::string_view field) {
    const int col = ds.fieldIndex(field);
    std::vector<std::int64_t> out;
    for (int i = 0; i < ds.recordCount(); ++i)
        out.push_back(ds.rowAt(i).value(col).toInt());
    return out;
}

// The text of one field over the dataset's view, in view order.
inline std::vector<std::string> texts(const Dataset& ds, std::string_view field) {
    const int col = ds.fieldIndex(field);
    std::vector<std::string> out;
    for (int i = 0; i < ds.recordCount(); ++i)
        out.push_back(ds.rowAt(i).value(col).toString());
    return out;
}

// The rows of the view, in view order.
inline std::vector<RowHandle> viewRows(const Dataset& ds) {
    std::vector<RowHandle> out;
    for (int i = 0; i < ds.recordCount(); ++i)
        out.push_back(ds.rowAt(i).row());
    return out;
}

// A records table: ID (required), KDB_ID, ID_NR, SORT_NR, TOPIC string(40), STATUS.
inline void defineRecords(Dataset& ds) {
    ds.addField(FieldDef::integer("ID", true));
    ds.addField(FieldDef::smallint("KDB_ID"));
    ds.addField(FieldDef::integer("ID_NR"));
    ds.addField(FieldDef::integer("SORT_NR"));
    ds.addField(FieldDef::string("TOPIC", 40));
    ds.addField(FieldDef::integer("STATUS"));
}

// Five records: IDs 10..50 with topics Alpha..Epsilon, posted and accepted (no pending changes).
inline void fillRecords(Dataset& ds) {
    const char* topics[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
    for (int i = 0; i < 5; ++i)
        addRow(ds, {{"ID", (i + 1) * 10},
                    {"KDB_ID", i % 2 + 1},
                    {"ID_NR", 5 - i},
                    {"SORT_NR", i},
                    {"TOPIC", topics[i]},
                    {"STATUS", i % 3}});
    ds.mergeChangeLog();
    ds.first();
}

// Builds index definitions: Idx("Name", "A;B").descending().unique().
struct Idx {
    Idx(std::string name, std::string fields) {
        def.name = std::move(name);
        def.fields = std::move(fields);
    }
    Idx& descending() {
        def.descending = true;
        return *this;
    }
    Idx& caseInsensitive() {
        def.caseInsensitive = true;
        return *this;
    }
    Idx& unique() {
        def.unique = true;
        return *this;
    }
    Idx& descFields(std::string fields) {
        def.descFields = std::move(fields);
        return *this;
    }
    Idx& caseInsFields(std::string fields) {
        def.caseInsFields = std::move(fields);
        return *this;
    }
    operator IndexDef() const { return def; }
    IndexDef def;
};

} // namespace kivo::test
