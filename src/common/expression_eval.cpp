/*
 * Evaluates compiled expression nodes with SQL three-valued logic, one row at a time or over a
 * batch of rows. eval produces a Value and truth a Tri, and each falls back on the other:
 * conditions evaluated as values become true, false or null, and values used as conditions are
 * read with toBool. testMany hands a table's rows to truthMany, which runs AND/OR/NOT trees of
 * integer comparisons as a flat postfix program, runs single integer comparisons in a tight loop,
 * and sends every other node back to truth row by row. Both public tests count only True as a
 * pass.
 */
#include "expression.h"
#include "expression_node.h"
#include "like_pattern.h"
#include "row.h"
#include "table_data.h"
#include "text.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace kivo {

using expression_detail::likeMatch;
using expression_detail::LikeShape;
using expression_detail::Tri;

// Patterns of a plain shape are matched with text search; the rest item by item.
bool Expression::Node::matchesLike(std::string_view s) const {
    // Exact, prefix, suffix and contains shapes compare against the single literal; other shapes
    // go through the item-by-item matcher.
    switch (likeShape.kind) {
    case LikeShape::Exact:
        return s == likeShape.literal;
    case LikeShape::Prefix:
        // substr clamps to the value's length, so a value shorter than the prefix compares
        // unequal.
        return s.substr(0, likeShape.literal.size()) == likeShape.literal;
    case LikeShape::Suffix:
        // The size check comes first because s.size() - literal.size() would wrap around for a
        // shorter value.
        return s.size() >= likeShape.literal.size() &&
               s.substr(s.size() - likeShape.literal.size()) == likeShape.literal;
    case LikeShape::Contains:
        return s.find(likeShape.literal) != std::string_view::npos;
    default:
        return likeMatch(s, like);
    }
}

namespace {

// Null is unknown; any other value uses its toBool reading.
Tri toTri(const Value& v) {
    if (v.isNull()) return Tri::Unknown;
    return v.toBool() ? Tri::True : Tri::False;
}

Value fromTri(Tri t) {
    // Unknown maps back to a null Value, so evaluate() of a condition on a null field returns
    // null.
    return t == Tri::Unknown ? Value() : Value(t == Tri::True);
}

// r is a three-way result: negative, zero or positive.
bool applyCmp(Cmp c, int r) {
    switch (c) {
    case Cmp::Eq:
        return r == 0;
    case Cmp::Ne:
        return r != 0;
    case Cmp::Lt:
        return r < 0;
    case Cmp::Le:
        return r <= 0;
    case Cmp::Gt:
        return r > 0;
    case Cmp::Ge:
        return r >= 0;
    }
    return false;
}

Tri compareTri(Cmp c, const Value& a, const Value& b, bool noCase) {
    if (a.isNull() || b.isNull()) return Tri::Unknown;
    if (a.isText() != b.isText()) {
        // A number against text: compare as numbers when the text reads as one.
        const Value& t = a.isText() ? a : b;
        char* end = nullptr;
        // Surrounding space is trimmed, so ' 42 ' equals 42.
        const std::string s(text::trim(t.rawText()));
        const double d = std::strtod(s.c_str(), &end);
        // Text that is empty or has anything after the number makes every comparison false, <>
        // included: 'abc' <> 5 is false.
        if (s.empty() || *end != '\0') return Tri::False;
        const Value n(d);
        return applyCmp(c, a.isText() ? compareValues(n, b) : compareValues(a, n)) ? Tri::True : Tri::False;
    }
    // noCase applies only here, where both sides are text or both are not.
    return applyCmp(c, compareValues(a, b, noCase)) ? Tri::True : Tri::False;
}

} // namespace

Value Expression::Node::eval(const RowRef& row) const {
    using Op = AstNode::Op;
    switch (op) {
    case Op::Const:
        return constant;
    case Op::Field:
        return lookupColumn ? row.value(column) : row.stored(column);
    case Op::Arith: {
        const Value a = kids[0]->eval(row), b = kids[1]->eval(row);
        // Null on either side makes the result null.
        if (a.isNull() || b.isNull()) return {};
        // '+' with any text operand concatenates string forms: 'a' + 1 gives "a1".
        if (arith == '+' && (a.isText() || b.isText())) return Value(a.toString() + b.toString());
        // Division always uses floating point, so 7 / 2 gives 3.5; dividing by zero gives null.
        const bool floating =
            a.kind() == Value::Kind::Float || b.kind() == Value::Kind::Float || arith == '/';
        if (floating) {
            const double x = a.toFloat(), y = b.toFloat();
            switch (arith) {
            case '+':
                return Value(x + y);
            case '-':
                return Value(x - y);
            case '*':
                return Value(x * y);
            default:
                return y == 0 ? Value() : Value(x / y);
            }
        }
        // Integer arithmetic runs on uint64 so that overflow wraps modulo 2^64 instead of being
        // undefined signed overflow; the result is cast back to int64.
        const auto x = static_cast<std::uint64_t>(a.toInt()), y = static_cast<std::uint64_t>(b.toInt());
        switch (arith) {
        case '+':
            return Value(static_cast<std::int64_t>(x + y));
        case '-':
            return Value(static_cast<std::int64_t>(x - y));
        default:
            return Value(static_cast<std::int64_t>(x * y));
        }
    }
    case Op::Negate: {
        const Value a = kids[0]->eval(row);
        if (a.isNull()) return {};
        if (a.kind() == Value::Kind::Float) return Value(-a.rawFloat());
        // Negation wraps the same way, so the smallest int64 negates to itself.
        return Value(static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a.toInt())));
    }
    case Op::Func: {
        const Value a = kids[0]->eval(row);
        if (a.isNull()) return {};
        const std::string s = a.toString();
        if (func == "UPPER") return Value(text::upper(s));
        if (func == "LOWER") return Value(text::fold(s));
        // Any other name is TRIM; the parser admits only UPPER, LOWER and TRIM.
        return Value(text::trim(s));
    }
    default:
        // Condition nodes produce their Tri as true, false or null.
        return fromTri(truth(row));
    }
}

Tri Expression::Node::truth(const RowRef& row) const {
    using Op = AstNode::Op;
    switch (op) {
    case Op::And: {
        const Tri a = kids[0]->truth(row);
        // False on the left decides the result without evaluating the right; unknown AND false is
        // still false.
        if (a == Tri::False) return Tri::False;
        const Tri b = kids[1]->truth(row);
        if (b == Tri::False) return Tri::False;
        return (a == Tri::True && b == Tri::True) ? Tri::True : Tri::Unknown;
    }
    case Op::Or: {
        const Tri a = kids[0]->truth(row);
        // True on the left decides the result without evaluating the right; unknown OR true is
        // still true.
        if (a == Tri::True) return Tri::True;
        const Tri b = kids[1]->truth(row);
        if (b == Tri::True) return Tri::True;
        return (a == Tri::False && b == Tri::False) ? Tri::False : Tri::Unknown;
    }
    case Op::Not: {
        const Tri a = kids[0]->truth(row);
        // NOT keeps unknown as unknown.
        return a == Tri::Unknown ? a : (a == Tri::True ? Tri::False : Tri::True);
    }
    case Op::Compare: {
        if (intFastPath) {
            // Reads the stored integer without building Values or going through compareTri.
            const Value& v = row.stored(kids[0]->column);
            if (v.isNull()) return Tri::Unknown;
            const auto x = v.rawInt();
            const int r = x < intConst ? -1 : (x > intConst ? 1 : 0);
            return applyCmp(cmp, r) ? Tri::True : Tri::False;
        }
        return compareTri(cmp, kids[0]->eval(row), kids[1]->eval(row), noCase);
    }
    case Op::Like: {
        const Value v = kids[0]->eval(row);
        if (v.isNull()) return Tri::Unknown;
        bool match;
        // The pattern was folded at compile time, so the value is folded too; non-text values are
        // matched by their string form, e.g. 123 LIKE '12%' holds.
        if (noCase) {
            match = matchesLike(text::fold(v.toString()));
        } else if (v.isText()) {
            match = matchesLike(v.rawText());
        } else {
            match = matchesLike(v.toString());
        }
        // negated flips the match for NOT LIKE.
        return match != negated ? Tri::True : Tri::False;
    }
    case Op::IsNull: {
        // IS NULL never yields unknown.
        const bool isNull = kids[0]->eval(row).isNull();
        return isNull != negated ? Tri::True : Tri::False;
    }
    case Op::In: {
        const Value v = kids[0]->eval(row);
        // A null value is unknown, and a null item never compares true, so "N NOT IN (1, NULL)" is
        // true for N = 2.
        if (v.isNull()) return Tri::Unknown;
        for (std::size_t k = 1; k < kids.size(); ++k) {
            if (compareTri(Cmp::Eq, v, kids[k]->eval(row), noCase) == Tri::True)
                return negated ? Tri::False : Tri::True;
        }
        return negated ? Tri::True : Tri::False;
    }
    default:
        // Other nodes, such as a bare boolean field or a constant, are read as values.
        return toTri(eval(row));
    }
}

namespace {

// A condition made only of AND, OR, NOT and integer comparisons, as a postfix program: evaluated row by
// row in one pass, so that each row's values are fetched from memory once.
struct FlatOp {
    // A Leaf is "column cmp constant" and pushes one result; And and Or pop two and push one, Not
    // replaces the top.
    enum Kind : std::uint8_t { Leaf, And, Or, Not } kind;
    Cmp cmp = Cmp::Eq;
    int column = -1;
    std::int64_t constant = 0;
};

// Bounds both the program length and the evaluation stack, whose depth never exceeds the op count.
constexpr std::size_t maxFlatOps = 32;
constexpr auto triF = static_cast<std::uint8_t>(Tri::False), triT = static_cast<std::uint8_t>(Tri::True),
               triU = static_cast<std::uint8_t>(Tri::Unknown);
// Tables are indexed [left][right] in Tri order False, True, Unknown; e.g. andTable[1][2] is
// unknown and orTable[2][1] is true.
constexpr std::uint8_t andTable[3][3] = {{triF, triF, triF}, {triF, triT, triU}, {triF, triU, triU}};
constexpr std::uint8_t orTable[3][3] = {{triF, triT, triU}, {triT, triT, triT}, {triU, triT, triU}};
constexpr std::uint8_t notTable[3] = {triT, triF, triU};

bool flatten(const Expression::Node& n, std::vector<FlatOp>& ops);

} // namespace

void Expression::Node::truthMany(const TableData& table, RowData* const* rows, const Value* const* values,
                                 std::size_t n, std::uint8_t* out) const {
    using Op = AstNode::Op;
    constexpr auto U = triU;
    // Only a logical node tries the flat program; flatten fails if any leaf is not an integer
    // fast-path comparison or the program grows past maxFlatOps.
    if (op == Op::And || op == Op::Or || op == Op::Not) {
        std::vector<FlatOp> ops;
        if (flatten(*this, ops)) {
            std::uint8_t stack[maxFlatOps];
            for (std::size_t i = 0; i < n; ++i) {
                std::size_t sp = 0;
                for (const auto& o : ops) {
                    switch (o.kind) {
                    case FlatOp::Leaf: {
                        const Value& v = values[i][o.column];
                        const std::int64_t x = v.rawInt();
                        // (x > c) - (x < c) gives -1, 0 or 1; a null value pushes unknown.
                        stack[sp++] = v.isNull() ? U
                                                 : static_cast<std::uint8_t>(
                                                       applyCmp(o.cmp, (x > o.constant) - (x < o.constant)));
                        break;
                    }
                    case FlatOp::And:
                        --sp;
                        stack[sp - 1] = andTable[stack[sp - 1]][stack[sp]];
                        break;
                    case FlatOp::Or:
                        --sp;
                        stack[sp - 1] = orTable[stack[sp - 1]][stack[sp]];
                        break;
                    case FlatOp::Not:
                        stack[sp - 1] = notTable[stack[sp - 1]];
                        break;
                    }
                }
                // A complete postfix program leaves exactly one entry, the row's result.
                out[i] = stack[0];
            }
            return;
        }
    }
    switch (op) {
    // Both sides are evaluated for every row, without short-circuiting, and merged through the
    // truth table; each child may itself run as a flat program.
    case Op::And:
    case Op::Or: {
        kids[0]->truthMany(table, rows, values, n, out);
        std::vector<std::uint8_t> right(n);
        kids[1]->truthMany(table, rows, values, n, right.data());
        const auto& table3 = op == Op::And ? andTable : orTable;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = table3[out[i]][right[i]];
        return;
    }
    case Op::Not: {
        kids[0]->truthMany(table, rows, values, n, out);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = notTable[out[i]];
        return;
    }
    case Op::Compare:
        if (intFastPath) {
            const int col = kids[0]->column;
            const std::int64_t c = intConst;
            constexpr std::size_t ahead = 16; // rows' values are scattered: ask for them early
            for (std::size_t i = 0; i < n; ++i) {
                if (i + ahead < n) __builtin_prefetch(values[i + ahead] + col);
                const Value& v = values[i][col];
                const std::int64_t x = v.rawInt();
                const int r = (x > c) - (x < c);
                out[i] = v.isNull() ? U : static_cast<std::uint8_t>(applyCmp(cmp, r));
            }
            return;
        }
        break;
    default:
        break;
    }
    // Any other node falls back to truth for each row, through a RowRef over that row's values.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(truth(RowRef(&table, values[i], rows[i])));
}

namespace {
// Emits operands before their operator: "A = 1 AND NOT B < 2" becomes Leaf A, Leaf B, Not, And.
bool flatten(const Expression::Node& n, std::vector<FlatOp>& ops) {
    using Op = AstNode::Op;
    switch (n.op) {
    case Op::And:
    case Op::Or:
        if (!flatten(*n.kids[0], ops) || !flatten(*n.kids[1], ops)) return false;
        ops.push_back({n.op == Op::And ? FlatOp::And : FlatOp::Or});
        break;
    case Op::Not:
        if (!flatten(*n.kids[0], ops)) return false;
        ops.push_back({FlatOp::Not});
        break;
    case Op::Compare:
        if (!n.intFastPath) return false;
        ops.push_back({FlatOp::Leaf, n.cmp, n.kids[0]->column, n.intConst});
        break;
    default:
        return false;
    }
    return ops.size() <= maxFlatOps;
}
} // namespace

Expression::~Expression() = default;

void Expression::testMany(const TableData& table, RowData* const* rows, std::size_t n,
                          std::uint8_t* pass) const {
    // Each row's current values array is gathered once so that nodes index values[i][column].
    std::vector<const Value*> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = rows[i]->cur.get();
    root_->truthMany(table, rows, values.data(), n, pass);
    // Unknown (2) and false both become 0.
    for (std::size_t i = 0; i < n; ++i)
        pass[i] = pass[i] == static_cast<std::uint8_t>(Tri::True);
}

bool Expression::test(const RowRef& row) const {
    // Unknown counts as not passing.
    return root_->truth(row) == Tri::True;
}

Value Expression::evaluate(const RowRef& row) const {
    return root_->eval(row);
}

} // namespace kivo
