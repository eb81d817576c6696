// packet dump: a table packet's columns, rows and pending change log.
#include "command.h"
#include "common/dataset.h"
#include "common/packet.h"
#include "file_io.h"
#include "tsv.h"

#include <ostream>

namespace kivo::tool {
namespace {

// Gives "required", "client-only", "required,client-only" or an empty string.
std::string attributes(const FieldDef& def) {
    std::string text = def.required ? "required" : "";
    if (def.kind == FieldKind::ClientOnly) text += text.empty() ? "client-only" : ",client-only";
    return text;
}

// Modify, and any value not listed, is named "modify".
const char* changeName(UpdateKind kind) {
    switch (kind) {
    case UpdateKind::Insert:
        return "insert";
    case UpdateKind::Delete:
        return "delete";
    case UpdateKind::Modify:
        break;
    }
    return "modify";
}

void dump(const Invocation& invocation, std::ostream& out) {
    const std::string& path = invocation.operands[0];
    const std::string bytes = readFile(path);
    PacketSummary summary;
    Dataset table;
    // Both the summary and the table are parsed from the same bytes, and any parse error is
    // reported with the path in front.
    try {
        summary = inspectPacket(bytes);
        readPacket(table, bytes);
    } catch (const std::exception& e) {
        throw ToolError(path + ": " + e.what());
    }
    const TableData& data = *table.table();

    writeTsvLine(out, {"table", tsvText(summary.tableName)});
    writeTsvLine(out, {"columns", std::to_string(table.fieldCount())});
    writeTsvLine(out, {"name", "type", "size", "attributes"});
    std::vector<int> columns;
    for (int c = 0; c < table.fieldCount(); ++c) {
        const FieldDef& def = table.schema()[c].def;
        writeTsvLine(out, {tsvText(def.name), std::string(fieldTypeName(def.type)), std::to_string(def.size),
                           attributes(def)});
        columns.push_back(c);
    }

    // The count comes from visibleCount, and writeTsvTable then writes the rows in natural order
    // with their current values.
    writeTsvLine(out, {"rows", std::to_string(data.visibleCount())});
    writeTsvTable(out, data, columns);

    // Changes in the order they are applied; a modified row is followed by its original values.
    const auto changes = table.delta();
    writeTsvLine(out, {"changes", std::to_string(changes.size())});
    // With no changes, only the count of 0 is written and no header follows.
    if (changes.empty()) return;
    // The header's lead column is "change", and it holds insert, delete, modify or original.
    writeTsvLine(out, tsvHeader(data, columns, "change"));
    for (const DeltaRow& change : changes) {
        // A delete shows the row's original values; an insert or a modify shows its current
        // values.
        const Value* values = change.kind == UpdateKind::Delete ? change.original : change.current;
        writeTsvLine(out, tsvCells(data, values, columns, changeName(change.kind)));
        // A modify gets a second row with the original values, so both states can be compared
        // column by column.
        if (change.kind == UpdateKind::Modify)
            writeTsvLine(out, tsvCells(data, change.original, columns, "original"));
    }
}

} // namespace

std::vector<Command> packetCommands() {
    return {
        {"packet",
         "dump",
         "FILE",
         {},
         "a table packet: columns, rows and pending changes",
         "Writes a table packet (docs/packet-format.md) as tab-separated text: the table name, the columns\n"
         "(name, type, size, attributes), the rows with their current values in arrival order, and the\n"
         "pending change log in the order it is applied: insert and delete with the row's values, modify\n"
         "with the current values followed by an \"original\" line. Null is \\N; tabs, line breaks, the\n"
         "backslash and control bytes are escaped, blob bytes outside printable ASCII as \\xHH.\n",
         dump}};
}

} // namespace kivo::tool
