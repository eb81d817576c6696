#pragma once

// The compiled form of an Expression, shared by the compiler that builds it and the evaluation code.

#include "expression.h"
#include "expression_ast.h"
#include "like_pattern.h"
#include "value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

namespace expression_detail {
// The result of a condition: SQL's three-valued logic, where a comparison with null is unknown.
enum class Tri : std::uint8_t { False, True, Unknown };
} // namespace expression_detail

// ---------------------------------------------------------------- compiled form

struct Expression::Node {
    AstNode::Op op = AstNode::Op::Const;
    Cmp cmp = Cmp::Eq;
    char arith = '+';
    bool negated = false;
    bool noCase = false;
    Value constant;
    int column = -1;
    bool lookupColumn = false;
    bool intFastPath = false; // "integer field <op> integer constant"
    std::int64_t intConst = 0;
    std::string func;
    std::vector<expression_detail::LikeItem> like;
    expression_detail::LikeShape likeShape;

    bool matchesLike(std::string_view s) const;
    // Evaluates the condition for many rows at once, node by node: tight loops instead of a walk of the
    // tree per row. out gets 0 (false), 1 (true) or 2 (unknown) per row.
    void truthMany(const TableData& table, RowData* const* rows, const Value* const* values, std::size_t n,
                   std::uint8_t* out) const;
    std::vector<std::unique_ptr<Node>> kids;

    Value eval(const RowRef& row) const;
    expression_detail::Tri truth(const RowRef& row) const;
};

} // namespace kivo
