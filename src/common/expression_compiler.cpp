/*
 * Turns a predicate's syntax tree into the compiled node tree that Expression evaluates, then
 * gathers the equality terms an index could answer. Compiler walks the tree depth first, so
 * children are compiled before their parent. Field names become schema columns, constants are
 * converted to the type of the field they are compared with, comparisons are put in field-first
 * order, and LIKE patterns are compiled once. collectKeyTerms then reads the finished nodes, so it
 * sees constants after their conversion.
 */
#include "engine_error.h"
#include "expression.h"
#include "expression_ast.h"
#include "expression_node.h"
#include "like_pattern.h"
#include "text.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

using expression_detail::compileLike;
using expression_detail::shapeOf;

namespace {

struct Compiler {
    const Schema& schema;
    ExpressionOptions options;

    // Null for any node other than a direct field reference, so constants compared with arithmetic
    // or function results are never converted.
    const FieldDef* fieldOf(const Expression::Node& n) const {
        return n.op == AstNode::Op::Field ? &schema[n.column].def : nullptr;
    }

    // Reads a text constant the way the field on the other side stores values.
    void alignConstant(Expression::Node& fieldSide, Expression::Node& constSide) const {
        const FieldDef* f = fieldOf(fieldSide);
        // Nulls and non-constant sides are left as they are; against a text field any constant is
        // turned into its text form, e.g. 42 becomes "42".
        if (!f || constSide.op != AstNode::Op::Const || constSide.constant.isNull()) return;
        if (isTextType(f->type)) {
            if (!constSide.constant.isText()) constSide.constant = Value(constSide.constant.toString());
            return;
        }
        if (isIntegerType(f->type) && constSide.constant.kind() == Value::Kind::Float) {
            // "N > 2.5" compares with 2.5 itself: rounding it to an integer would change the condition.
            const double d = constSide.constant.rawFloat();
            // Only whole floats within int64 reach the conversion, so 3.0 against an integer field
            // becomes 3 while 2.5 stays a float; the 9e18 bound stays below the int64 limit.
            if (!(std::trunc(d) == d && std::fabs(d) < 9.0e18)) return;
        }
        // A number beyond a narrow integer field's range still compares as a number.
        if ((f->type == FieldType::Int16 || f->type == FieldType::Int32) &&
            constSide.constant.kind() == Value::Kind::Int)
            return;
        // When coerceToField throws, the error is replaced by one naming the constant and the
        // field.
        try {
            constSide.constant = coerceToField(constSide.constant, *f);
        } catch (const EngineError&) {
            throw EngineError("Filter expression: '" + constSide.constant.toString() +
                              "' does not match the type of field '" + f->name + "'");
        }
    }

    std::unique_ptr<Expression::Node> compile(const AstNode& a) const {
        auto n = std::make_unique<Expression::Node>();
        n->op = a.op;
        n->cmp = a.cmp;
        n->arith = a.arith;
        n->negated = a.negated;
        n->noCase = options.caseInsensitive;
        n->constant = a.value;
        n->func = a.name;
        // Children are compiled before the switch, so every case below sees compiled and already
        // aligned children.
        for (const auto& k : a.kids)
            n->kids.push_back(compile(*k));
        switch (a.op) {
        case AstNode::Op::Field: {
            int col = schema.find(a.name);
            // The name X stands for selfColumn only when no real column of that name exists.
            if (col < 0 && options.selfColumn >= 0 && text::equalsNoCase(a.name, "X"))
                col = options.selfColumn;
            if (col < 0) throw EngineError("Filter expression: field '" + a.name + "' not found");
            n->column = col;
            // Marks lookup fields without stored values; eval reads these through row.value and
            // all others through row.stored.
            n->lookupColumn = !schema[col].stored() && schema[col].def.kind == FieldKind::Lookup;
            break;
        }
        case AstNode::Op::Compare: {
            // Called both ways round so the constant is aligned whichever side holds the field.
            alignConstant(*n->kids[0], *n->kids[1]);
            alignConstant(*n->kids[1], *n->kids[0]);
            // A constant on the left is swapped to the right with the operator mirrored: "5 < N"
            // becomes "N > 5".
            if (n->kids[1]->op == AstNode::Op::Field && n->kids[0]->op == AstNode::Op::Const) {
                std::swap(n->kids[0], n->kids[1]);
                static const Cmp mirrored[] = {Cmp::Eq, Cmp::Ne, Cmp::Gt, Cmp::Ge, Cmp::Lt, Cmp::Le};
                n->cmp = mirrored[static_cast<int>(n->cmp)];
            }
            const auto* f = fieldOf(*n->kids[0]);
            // The fast path reads the stored integer directly, so it needs a non-lookup integer or
            // boolean field against an Int constant; a float left unconverted by alignConstant,
            // such as 2.5, keeps the general path.
            if (f && !n->kids[0]->lookupColumn && (isIntegerType(f->type) || f->type == FieldType::Boolean) &&
                n->kids[1]->op == AstNode::Op::Const && n->kids[1]->constant.kind() == Value::Kind::Int) {
                n->intFastPath = true;
                n->intConst = n->kids[1]->constant.rawInt();
            }
            break;
        }
        case AstNode::Op::In:
            // Kid 0 is the tested field; every list item after it is aligned with that field.
            for (std::size_t k = 1; k < n->kids.size(); ++k)
                alignConstant(*n->kids[0], *n->kids[k]);
            break;
        case AstNode::Op::Like: {
            if (n->kids[1]->op != AstNode::Op::Const)
                throw EngineError("Filter expression: LIKE needs a text pattern");
            const std::string pattern = n->kids[1]->constant.toString();
            // Under caseInsensitive the pattern is folded once here, and evaluation folds each
            // value to match.
            n->like = compileLike(options.caseInsensitive ? text::fold(pattern) : pattern, a.escape);
            n->likeShape = shapeOf(n->like);
            break;
        }
        default:
            break;
        }
        return n;
    }
};

// Only the top-level AND chain is searched: an OR or NOT node ends the search for its subtree, and
// any other node adds at most one term.
void collectKeyTerms(const Expression::Node& n, const Schema& schema, bool noCase,
                     std::vector<Expression::KeyTerm>& out) {
    using Op = AstNode::Op;
    if (n.op == Op::And) {
        collectKeyTerms(*n.kids[0], schema, noCase, out);
        collectKeyTerms(*n.kids[1], schema, noCase, out);
        return;
    }
    const bool eq = n.op == Op::Compare && n.cmp == Cmp::Eq;
    const bool in = n.op == Op::In && !n.negated;
    if (!eq && !in) return;
    const auto& f = *n.kids[0];
    if (f.op != Op::Field || f.lookupColumn || !schema[f.column].stored()) return;
    const auto type = schema[f.column].def.type;
    // Case-insensitive text equality is not offered as a key term.
    if (isTextType(type) && noCase) return;
    Expression::KeyTerm term{f.column, {}};
    for (std::size_t k = 1; k < n.kids.size(); ++k) {
        const auto& c = *n.kids[k];
        // One null, non-constant, or text/non-text mismatched item drops the whole term, e.g. "N
        // IN (1, NULL)" gives no term.
        if (c.op != Op::Const || c.constant.isNull()) return;
        if (isTextType(type) != c.constant.isText()) return;
        term.values.push_back(c.constant);
    }
    out.push_back(std::move(term));
}

} // namespace

std::shared_ptr<Expression> Expression::compile(const Predicate& p, const Schema& schema,
                                                ExpressionOptions options) {
    if (p.empty()) throw EngineError("Empty filter expression");
    std::shared_ptr<Expression> e(new Expression());
    e->options_ = options;
    e->root_ = Compiler{schema, options}.compile(*p.root());
    // Collected after compiling, so the term values are the already aligned constants.
    collectKeyTerms(*e->root_, schema, options.caseInsensitive, e->keyTerms_);
    return e;
}

std::shared_ptr<Expression> Expression::compile(std::string_view text, const Schema& schema,
                                                ExpressionOptions options) {
    // No parameter values are passed, so text containing "?" fails to parse.
    return compile(Predicate::parse(text), schema, options);
}

} // namespace kivo
