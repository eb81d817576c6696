#pragma once

// The syntax tree of a filter expression, private to the expression sources: the parser and the `where`
// builders produce it, the compiler turns it into an Expression.

#include "expression.h"
#include "value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

enum class Cmp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct AstNode {
    enum class Op : std::uint8_t {
        Const,
        Field,
        And,
        Or,
        Not,
        Compare,
        Like,
        IsNull,
        In,
        Arith,
        Negate,
        Func
    };
    Op op = Op::Const;
    Value value;
    std::string name; // field or function name
    Cmp cmp = Cmp::Eq;
    char arith = '+';
    bool negated = false;
    std::string escape;
    std::vector<std::shared_ptr<const AstNode>> kids;
};

using AstPtr = std::shared_ptr<const AstNode>;

} // namespace kivo
