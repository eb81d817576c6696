#pragma once

#include "value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

enum class FieldType : std::uint8_t {
    Int16 = 1,
    Int32 = 2,
    Int64 = 3,
    Boolean = 4,
    Float = 5,
    DateTime = 6,
    Date = 7,
    Time = 8,
    String = 9,
    Blob = 10,
};

// Data fields are stored, logged and sent. Client-only fields are stored on the client, kept in cache
// packets, never sent, and their writes are not changes. Calculated fields are filled by the table's
// calculate event and are not stored in packets. Lookup fields read another table and are never stored.
enum class FieldKind : std::uint8_t { Data = 0, ClientOnly = 1, Calculated = 2, Lookup = 3 };

bool isIntegerType(FieldType t);
bool isTextType(FieldType t);
bool isValidFieldType(std::uint8_t t);
std::string_view fieldTypeName(FieldType t);

class TableData;
class RowRef;

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Int32;
    int size = 0; // characters, for strings
    bool required = false;
    FieldKind kind = FieldKind::Data;
    std::map<std::string, std::string> labels; // language code ("de", "en", ...) -> column caption
    int displayWidth = 0;                      // characters; 0 = natural width
    // Constraint: an expression over X, the field's value, that a posted value must satisfy.
    std::string constraint;
    std::string constraintMessage;
    // Lookup: the value of lookupResultField in the row of the lookup table whose lookupKeyField
    // equals this row's keyField.
    std::string keyField;
    std::string lookupKeyField;
    std::string lookupResultField;

    static FieldDef integer(std::string name, bool required = false);
    static FieldDef smallint(std::string name, bool required = false);
    static FieldDef int64(std::string name, bool required = false);
    static FieldDef boolean(std::string name, bool required = false);
    static FieldDef floating(std::string name, bool required = false);
    static FieldDef dateTime(std::string name, bool required = false);
    static FieldDef date(std::string name, bool required = false);
    static FieldDef time(std::string name, bool required = false);
    static FieldDef string(std::string name, int size, bool required = false);
    static FieldDef blob(std::string name, bool required = false);

    FieldDef&& label(std::string de, std::string en) &&;
    FieldDef&& clientOnly() &&;
    FieldDef&& calculated() &&;
    FieldDef&& width(int chars) &&;
    FieldDef&& check(std::string expression, std::string message) &&;
    FieldDef&& lookup(std::string key, std::string lookupKey, std::string result) &&;
};

// Turns a stored value into the text a grid shows.
using DisplayTextFn = std::function<std::string(const Value&, const RowRef&)>;

class Expression;

// A field of a table as the engine keeps it: the definition plus run-time bindings.
struct Column {
    FieldDef def;
    DisplayTextFn displayText;              // overrides the default display text when set
    std::shared_ptr<Expression> constraint; // compiled from def.constraint
    std::shared_ptr<TableData> lookupTable; // bound with Dataset::bindLookup
    int keyColumn = -1;                     // lookup: this table's key column
    int lookupKeyColumn = -1;               // lookup: the lookup table's key column
    int lookupResultColumn = -1;            // lookup: the lookup table's result column
    bool stored() const { return def.kind == FieldKind::Data || def.kind == FieldKind::ClientOnly; }
    bool sent() const { return def.kind == FieldKind::Data; }
};

class Schema {
public:
    int add(Column column);                   // returns the new column's index; throws on a duplicate name
    int find(std::string_view name) const;    // without regard to case; -1 when absent
    int require(std::string_view name) const; // throws EngineError when absent
    std::vector<int> requireList(std::string_view names) const; // "A;B;C"
    int size() const { return static_cast<int>(columns_.size()); }
    const Column& operator[](int i) const { return columns_[static_cast<std::size_t>(i)]; }
    Column& operator[](int i) { return columns_[static_cast<std::size_t>(i)]; }
    const std::vector<Column>& columns() const { return columns_; }

private:
    std::vector<Column> columns_;
    std::map<std::string, int, std::less<>> byName_; // folded name -> index
};

// Splits "A;B;C" into its names, trimmed, empty parts dropped.
std::vector<std::string> splitFieldList(std::string_view list);

// The text a value of this field type shows: dates and times formatted, booleans as True/False, null empty.
std::string formatValue(const Value& v, FieldType type);

// Converts a value to the form a field of this type stores (e.g. text "12" into an integer field).
// Throws EngineError when the value does not fit the type.
Value coerceToField(const Value& v, const FieldDef& def);

} // namespace kivo
