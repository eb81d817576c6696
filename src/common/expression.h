#pragma once

#include "field.h"
#include "value.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

class RowRef;
class TableData;
struct RowData;
struct AstNode;

// A filter condition before it is bound to a table: built from text or with the builders in `where`.
// Values given to the builders are matched as values; they are never read as expression text.
class Predicate {
public:
    Predicate() = default;
    explicit Predicate(std::shared_ptr<const AstNode> root) : root_(std::move(root)) {}
    // Parses a filter text; each "?" takes the next value of params.
    static Predicate parse(std::string_view text, std::vector<Value> params = {});

    bool empty() const { return !root_; }
    const std::shared_ptr<const AstNode>& root() const { return root_; }

    Predicate operator&&(const Predicate& o) const;
    Predicate operator||(const Predicate& o) const;
    Predicate operator!() const;

private:
    std::shared_ptr<const AstNode> root_;
};

namespace where {
Predicate eq(std::string field, Value v);
Predicate ne(std::string field, Value v);
Predicate lt(std::string field, Value v);
Predicate le(std::string field, Value v);
Predicate gt(std::string field, Value v);
Predicate ge(std::string field, Value v);
Predicate isNull(std::string field);
Predicate in(std::string field, std::vector<Value> values);
Predicate like(std::string field, std::string pattern);       // % and _ are wildcards
Predicate contains(std::string field, std::string_view text); // text matched literally
Predicate startsWith(std::string field, std::string_view text);
Predicate all(const std::vector<Predicate>& parts);
Predicate any(const std::vector<Predicate>& parts);
} // namespace where

// Escapes %, _ and the escape character itself so that text is matched literally by LIKE ... ESCAPE '\'.
std::string escapeLike(std::string_view text);

struct ExpressionOptions {
    bool caseInsensitive = false; // string comparisons and LIKE ignore case
    int selfColumn = -1;          // the column that the name X stands for (field constraints)
};

// A predicate bound to a table's columns, ready to be evaluated on rows.
class Expression {
public:
    static std::shared_ptr<Expression> compile(const Predicate& p, const Schema& schema,
                                               ExpressionOptions options = {});
    static std::shared_ptr<Expression> compile(std::string_view text, const Schema& schema,
                                               ExpressionOptions options = {});

    // True when the row satisfies the condition; an unknown result (null involved) is false.
    bool test(const RowRef& row) const;
    // test() for many rows of one table at once: pass[i] becomes 1 or 0.
    void testMany(const TableData& table, RowData* const* rows, std::size_t n, std::uint8_t* pass) const;
    Value evaluate(const RowRef& row) const;

    // Equality terms of the top-level AND chain ("F = const", "F IN (...)") that an index can answer.
    struct KeyTerm {
        int column;
        std::vector<Value> values;
    };
    const std::vector<KeyTerm>& keyTerms() const { return keyTerms_; }
    bool caseInsensitive() const { return options_.caseInsensitive; }

    ~Expression();

    struct Node; // the compiled form, private to the implementation

private:
    Expression() = default;
    std::unique_ptr<Node> root_;
    ExpressionOptions options_;
    std::vector<KeyTerm> keyTerms_;
};

} // namespace kivo
