/*
 * Classifies field types, builds field definitions, keeps a table's columns with a name index that
 * ignores case, and converts values into and out of the form a field stores. Every static factory
 * goes through make, and the result is then refined by the rvalue-qualified setters, so a chain
 * such as FieldDef::string("Name", 40).label(...).width(20) moves one object along. Schema::add
 * keeps columns_ and byName_ in step, with each folded name mapped to its column's position, and
 * find, require and requireList resolve names through that map. coerceToField brings incoming
 * values into stored form, and formatValue turns stored values back into text.
 */
#include "field.h"

#include "engine_error.h"
#include "text.h"

#include <cmath>

namespace kivo {

// Date, time and date-time count as integer types because coerceToField stores them as integer
// values, such as a day count for Date.
bool isIntegerType(FieldType t) {
    switch (t) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
    case FieldType::DateTime:
    case FieldType::Date:
    case FieldType::Time:
        return true;
    default:
        return false;
    }
}

bool isTextType(FieldType t) {
    return t == FieldType::String || t == FieldType::Blob;
}

// The range 1..10 matches the enumerators Int16 = 1 through Blob = 10, so a raw byte can be
// checked before it is cast to FieldType.
bool isValidFieldType(std::uint8_t t) {
    return t >= 1 && t <= 10;
}

std::string_view fieldTypeName(FieldType t) {
    switch (t) {
    case FieldType::Int16:
        return "smallint";
    case FieldType::Int32:
        return "integer";
    case FieldType::Int64:
        return "largeint";
    case FieldType::Boolean:
        return "boolean";
    case FieldType::Float:
        return "float";
    case FieldType::DateTime:
        return "date-time";
    case FieldType::Date:
        return "date";
    case FieldType::Time:
        return "time";
    case FieldType::String:
        return "string";
    case FieldType::Blob:
        return "blob";
    }
    // Reached only for a byte outside the enumerators, for example one cast without passing
    // isValidFieldType first.
    return "?";
}

// Sets only name, type, size and required; kind stays Data and the other members keep their
// defaults until a setter changes them.
static FieldDef make(std::string name, FieldType type, int size, bool required) {
    FieldDef f;
    f.name = std::move(name);
    f.type = type;
    f.size = size;
    f.required = required;
    return f;
}

FieldDef FieldDef::integer(std::string n, bool r) {
    return make(std::move(n), FieldType::Int32, 0, r);
}
FieldDef FieldDef::smallint(std::string n, bool r) {
    return make(std::move(n), FieldType::Int16, 0, r);
}
FieldDef FieldDef::int64(std::string n, bool r) {
    return make(std::move(n), FieldType::Int64, 0, r);
}
FieldDef FieldDef::boolean(std::string n, bool r) {
    return make(std::move(n), FieldType::Boolean, 0, r);
}
FieldDef FieldDef::floating(std::string n, bool r) {
    return make(std::move(n), FieldType::Float, 0, r);
}
FieldDef FieldDef::dateTime(std::string n, bool r) {
    return make(std::move(n), FieldType::DateTime, 0, r);
}
FieldDef FieldDef::date(std::string n, bool r) {
    return make(std::move(n), FieldType::Date, 0, r);
}
FieldDef FieldDef::time(std::string n, bool r) {
    return make(std::move(n), FieldType::Time, 0, r);
}
// The only factory that takes a size; every other one passes 0.
FieldDef FieldDef::string(std::string n, int size, bool r) {
    return make(std::move(n), FieldType::String, size, r);
}
FieldDef FieldDef::blob(std::string n, bool r) {
    return make(std::move(n), FieldType::Blob, 0, r);
}

// The && qualifier allows these setters only on temporaries, such as a factory's result. Each
// returns the same object as an rvalue so calls can chain and the result can be moved on. A second
// label call overwrites the "de" and "en" captions.
FieldDef&& FieldDef::label(std::string de, std::string en) && {
    labels["de"] = std::move(de);
    labels["en"] = std::move(en);
    return std::move(*this);
}
// clientOnly, calculated and lookup all write kind, so in a chain the last of them wins.
FieldDef&& FieldDef::clientOnly() && {
    kind = FieldKind::ClientOnly;
    return std::move(*this);
}
FieldDef&& FieldDef::calculated() && {
    kind = FieldKind::Calculated;
    return std::move(*this);
}
FieldDef&& FieldDef::width(int chars) && {
    displayWidth = chars;
    return std::move(*this);
}
FieldDef&& FieldDef::check(std::string expression, std::string message) && {
    constraint = std::move(expression);
    constraintMessage = std::move(message);
    return std::move(*this);
}
FieldDef&& FieldDef::lookup(std::string key, std::string lookupKey, std::string result) && {
    kind = FieldKind::Lookup;
    keyField = std::move(key);
    lookupKeyField = std::move(lookupKey);
    lookupResultField = std::move(result);
    return std::move(*this);
}

int Schema::add(Column column) {
    auto key = text::fold(column.def.name);
    if (column.def.name.empty()) throw EngineError("A field needs a name");
    // Duplicates are detected on the folded name, so names that differ only in case collide.
    if (byName_.count(key)) throw EngineError("Duplicate field name '" + column.def.name + "'");
    // The index is taken before push_back, so it equals the position the new column gets in
    // columns_.
    const int index = size();
    byName_.emplace(std::move(key), index);
    columns_.push_back(std::move(column));
    return index;
}

int Schema::find(std::string_view name) const {
    // Trims and folds the query, so surrounding spaces and differences in case do not matter; an
    // unknown name gives -1 rather than an exception.
    auto it = byName_.find(text::fold(text::trim(name)));
    return it == byName_.end() ? -1 : it->second;
}

int Schema::require(std::string_view name) const {
    const int i = find(name);
    if (i < 0) throw EngineError("Field '" + std::string(name) + "' not found");
    return i;
}

// Names are resolved in list order and duplicates are kept, so "A;A" yields the same index twice;
// the first unknown name throws and nothing is returned.
std::vector<int> Schema::requireList(std::string_view names) const {
    std::vector<int> out;
    for (const auto& n : splitFieldList(names))
        out.push_back(require(n));
    return out;
}

// Example "A; ;B;": the first part gives "A", the blank part is dropped, then "B", and after the
// last ';' the view is empty and the loop ends with {"A","B"}. Empty input gives an empty vector.
std::vector<std::string> splitFieldList(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const auto semi = list.find(';');
        const auto part = text::trim(list.substr(0, semi));
        if (!part.empty()) out.emplace_back(part);
        if (semi == std::string_view::npos) break;
        list.remove_prefix(semi + 1);
    }
    return out;
}

std::string formatValue(const Value& v, FieldType type) {
    // Null shows as empty text for every type, before the type is even looked at.
    if (v.isNull()) return {};
    switch (type) {
    case FieldType::DateTime:
        return datetime::formatDateTime(v.toInt());
    case FieldType::Date:
        return datetime::formatDate(v.toInt());
    case FieldType::Time:
        return datetime::formatTime(v.toInt());
    case FieldType::Boolean:
        return v.toBool() ? "True" : "False";
    default:
        return v.toString();
    }
}

// Null passes through unchanged for every type; required is not checked here.
Value coerceToField(const Value& v, const FieldDef& def) {
    if (v.isNull()) return v;
    // Only builds the error; each caller throws it, and the message quotes the original value's
    // text.
    auto fail = [&] {
        return EngineError("'" + v.toString() + "' is not a valid " + std::string(fieldTypeName(def.type)) +
                           " value for field '" + def.name + "'");
    };
    switch (def.type) {
    case FieldType::String:
    case FieldType::Blob:
        // Strings and blobs accept any non-null value through its text form.
        if (v.isText()) return v;
        return Value(v.toString());
    case FieldType::Boolean:
        if (v.kind() == Value::Kind::Bool) return v;
        // Text is trimmed and must be "true" or "false" in any case, or "1" or "0"; "yes" throws.
        // Non-text kinds go through toBool.
        if (v.isText()) {
            const auto t = text::trim(v.rawText());
            if (text::equalsNoCase(t, "true") || t == "1") return Value(true);
            if (text::equalsNoCase(t, "false") || t == "0") return Value(false);
            throw fail();
        }
        return Value(v.toBool());
    case FieldType::Float:
        if (v.kind() == Value::Kind::Float) return v;
        // strtod has to consume the whole trimmed text: "3.5" passes, while "3.5x" leaves end at
        // 'x' and throws, as does empty text.
        if (v.isText()) {
            const std::string t(text::trim(v.rawText()));
            char* end = nullptr;
            const double d = std::strtod(t.c_str(), &end);
            if (t.empty() || *end != '\0') throw fail();
            return Value(d);
        }
        return Value(v.toFloat());
    case FieldType::DateTime:
    case FieldType::Date:
    case FieldType::Time: {
        // An Int is taken as already being in stored form; a Float is rounded to the nearest
        // integer.
        if (v.kind() == Value::Kind::Int) return v;
        if (v.kind() == Value::Kind::Float)
            return Value(static_cast<std::int64_t>(std::llround(v.rawFloat())));
        if (v.isText()) {
            // Time text goes through parseTime, while Date and DateTime text both go through
            // parseDateTime.
            if (def.type == FieldType::Time) {
                if (auto t = datetime::parseTime(v.rawText())) return Value(*t);
                throw fail();
            }
            auto t = datetime::parseDateTime(v.rawText());
            if (!t) throw fail();
            if (def.type == FieldType::Date) {
                // Days are counted down to the day's start, also before 1970.
                const auto days = *t / datetime::msPerDay - (*t % datetime::msPerDay < 0 ? 1 : 0);
                return Value(days);
            }
            return Value(*t);
        }
        // Any other kind, such as Bool, is rejected for date and time fields.
        throw fail();
    }
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        std::int64_t i = 0;
        // Bool takes its raw integer form, like Int.
        if (v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Bool) {
            i = v.rawInt();
        } else if (v.kind() == Value::Kind::Float) {
            // NaN and infinity are rejected before llround, which cannot give a defined result for
            // them.
            if (!std::isfinite(v.rawFloat())) throw fail();
            i = static_cast<std::int64_t>(std::llround(v.rawFloat()));
        } else {
            const std::string t(text::trim(v.rawText()));
            char* end = nullptr;
            // errno is cleared so that only an overflow from this strtoll call, which sets ERANGE,
            // rejects the text.
            errno = 0;
            const long long parsed = std::strtoll(t.c_str(), &end, 10);
            if (t.empty() || *end != '\0' || errno == ERANGE) throw fail();
            i = parsed;
        }
        // Bounds follow the type: "40000" parses, but for Int16 it exceeds 32767 and throws, while
        // for Int32 it is kept. The Int64 bounds admit every value that parsed.
        const std::int64_t lo = def.type == FieldType::Int16   ? INT16_MIN
                                : def.type == FieldType::Int32 ? INT32_MIN
                                                               : INT64_MIN;
        const std::int64_t hi = def.type == FieldType::Int16   ? INT16_MAX
                                : def.type == FieldType::Int32 ? INT32_MAX
                                                               : INT64_MAX;
        if (i < lo || i > hi) throw fail();
        return Value(i);
    }
    }
    // Reached only when def.type holds a byte outside the enumerators.
    throw fail();
}

} // namespace kivo
