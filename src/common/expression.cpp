/*
 * Parses SQL-like filter text into an immutable tree of shared AstNodes with a one-token-lookahead
 * recursive-descent Parser, filling each '?' from a list of values in order; Predicate operators
 * and the where helpers build the same trees without parsing. Expression::compile binds that tree
 * to a Schema as a tree of Expression::Node, converting constants to their field's type, moving
 * fields to the left of comparisons, marking integer fast paths and compiling LIKE patterns once.
 * Evaluation uses three-valued logic in which null gives unknown, and a row passes only on true.
 * test and evaluate walk the tree for one row, while testMany evaluates a batch node by node and
 * runs trees of AND, OR, NOT and integer comparisons as a small postfix program.
 */
#include "expression.h"

#include "engine_error.h"
#include "row.h"
#include "table_data.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kivo {

// The order matters: the mirrored table in Compiler::compile is indexed by these underlying
// values, so reordering them breaks comparisons whose operands get swapped.
enum class Cmp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

// The fields used depend on op: value for Const, name for Field and Func, cmp for Compare, arith
// for Arith, negated for Like, In and IsNull, escape for Like. Compare, Arith, And and Or have two
// kids; In has the tested value and then each list item; Like has the value and then the pattern.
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

namespace {

// Nodes are const and shared, so copies and combinations of Predicates reuse subtrees instead of
// copying them.
AstPtr node(AstNode n) {
    return std::make_shared<const AstNode>(std::move(n));
}
AstPtr constant(Value v) {
    AstNode n;
    n.value = std::move(v);
    return node(std::move(n));
}
AstPtr fieldRef(std::string name) {
    AstNode n;
    n.op = AstNode::Op::Field;
    n.name = std::move(name);
    return node(std::move(n));
}
AstPtr binary(AstNode::Op op, AstPtr a, AstPtr b) {
    AstNode n;
    n.op = op;
    n.kids = {std::move(a), std::move(b)};
    return node(std::move(n));
}
AstPtr compare(Cmp c, AstPtr a, AstPtr b) {
    AstNode n;
    n.op = AstNode::Op::Compare;
    n.cmp = c;
    n.kids = {std::move(a), std::move(b)};
    return node(std::move(n));
}
AstPtr negate(AstPtr a) {
    AstNode n;
    n.op = AstNode::Op::Not;
    n.kids = {std::move(a)};
    return node(std::move(n));
}

// ---------------------------------------------------------------- parser

struct Token {
    // Double-quoted and bracketed names come out as Ident, single-quoted text as String, and each
    // '?' as Param.
    enum Kind { End, Ident, Number, String, Symbol, Param } kind = End;
    std::string text;
    std::size_t pos = 0;
};

// Precedence from loosest to tightest is OR, AND, NOT, then one comparison, LIKE, IN or IS, then +
// and -, then * and /, then unary signs, then operands. tok_ always holds the next unconsumed
// token.
class Parser {
public:
    // Reading the first token here means a bad first character throws from the constructor. src_
    // is only a view, so the text has to outlive the parser.
    Parser(std::string_view src, std::vector<Value> params) : src_(src), params_(std::move(params)) {
        advance();
    }

    // The whole text has to be consumed and every value used: "A = ?" given two values throws, and
    // "A = 1 B" throws at 'B'.
    AstPtr parseAll() {
        if (tok_.kind == Token::End) throw error("Empty filter expression");
        auto e = parseOr();
        if (tok_.kind != Token::End) throw error("Unexpected '" + tok_.text + "'");
        if (nextParam_ != params_.size()) throw error("More values than '?' in the expression");
        return e;
    }

private:
    // The reported position is 1-based and points at the start of the current token.
    EngineError error(const std::string& what) const {
        return EngineError("Filter expression: " + what + " at position " + std::to_string(tok_.pos + 1));
    }

    bool isKeyword(const char* kw) const {
        return tok_.kind == Token::Ident && text::equalsNoCase(tok_.text, kw);
    }
    bool isSymbol(const char* s) const { return tok_.kind == Token::Symbol && tok_.text == s; }

    // Skips whitespace, then classifies by the first character. Bytes of 0x80 and above start and
    // continue identifiers, so UTF-8 field names need no quotes.
    void advance() {
        while (i_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[i_])))
            ++i_;
        tok_ = Token{};
        tok_.pos = i_;
        if (i_ >= src_.size()) return;
        const char c = src_[i_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
            static_cast<unsigned char>(c) >= 0x80) {
            const auto start = i_;
            while (i_ < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[i_])) ||
                                        src_[i_] == '_' || static_cast<unsigned char>(src_[i_]) >= 0x80))
                ++i_;
            tok_.kind = Token::Ident;
            tok_.text = std::string(src_.substr(start, i_ - start));
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i_ + 1 < src_.size() &&
                    std::isdigit(static_cast<unsigned char>(src_[i_ + 1])))) {
            // Reached on a digit, or on a '.' followed by a digit so ".5" reads as a number.
            // Digits and dots are consumed, then an optional exponent such as "e-3".
            const auto start = i_;
            while (i_ < src_.size() &&
                   (std::isdigit(static_cast<unsigned char>(src_[i_])) || src_[i_] == '.'))
                ++i_;
            if (i_ < src_.size() && (src_[i_] == 'e' || src_[i_] == 'E')) {
                ++i_;
                if (i_ < src_.size() && (src_[i_] == '+' || src_[i_] == '-')) ++i_;
                while (i_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i_])))
                    ++i_;
            }
            tok_.kind = Token::Number;
            tok_.text = std::string(src_.substr(start, i_ - start));
        } else if (c == '\'' || c == '"' || c == '[') {
            // Double quotes and brackets give a field name, which may contain spaces or keywords.
            // A doubled quote stands for one quote: 'it''s' reads as it's. Brackets have no such
            // escape, so the first ']' ends the name.
            const char close = c == '[' ? ']' : c;
            ++i_;
            std::string s;
            for (;;) {
                if (i_ >= src_.size()) throw error("Unterminated quoted text");
                if (src_[i_] == close) {
                    if (close != ']' && i_ + 1 < src_.size() && src_[i_ + 1] == close) {
                        s.push_back(close);
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                s.push_back(src_[i_++]);
            }
            tok_.kind = c == '\'' ? Token::String : Token::Ident;
            tok_.text = std::move(s);
        } else if (c == '?') {
            ++i_;
            tok_.kind = Token::Param;
            tok_.text = "?";
        } else {
            // Two-character operators are tried first, so that "<=" is not read as '<' followed by
            // '='.
            static const char* two[] = {"<>", "<=", ">=", "!=", "=="};
            for (const char* t : two) {
                if (src_.substr(i_, 2) == t) {
                    tok_.kind = Token::Symbol;
                    tok_.text = t;
                    i_ += 2;
                    return;
                }
            }
            // Any other character, such as ';' or a lone '.', is an error.
            if (std::string_view("=<>()+-*/,").find(c) == std::string_view::npos)
                throw error(std::string("Unexpected character '") + c + "'");
            tok_.kind = Token::Symbol;
            tok_.text = std::string(1, c);
            ++i_;
        }
    }

    // Left-associative: "a OR b OR c" becomes Or(Or(a, b), c). parseAnd does the same, so AND
    // binds tighter than OR.
    AstPtr parseOr() {
        auto left = parseAnd();
        while (isKeyword("OR")) {
            advance();
            left = binary(AstNode::Op::Or, left, parseAnd());
        }
        return left;
    }
    AstPtr parseAnd() {
        auto left = parseNot();
        while (isKeyword("AND")) {
            advance();
            left = binary(AstNode::Op::And, left, parseNot());
        }
        return left;
    }
    // Recursion handles "NOT NOT a". Because NOT sits above comparisons, "NOT a = 1" negates the
    // whole comparison.
    AstPtr parseNot() {
        if (isKeyword("NOT")) {
            advance();
            return negate(parseNot());
        }
        return parseComparison();
    }
    // At most one comparison operator is taken, so "a < b < c" leaves the second '<' unconsumed
    // and parseAll rejects it.
    AstPtr parseComparison() {
        auto left = parseAdditive();
        if (tok_.kind == Token::Symbol) {
            static const std::pair<const char*, Cmp> ops[] = {
                {"=", Cmp::Eq}, {"==", Cmp::Eq}, {"<>", Cmp::Ne}, {"!=", Cmp::Ne},
                {"<", Cmp::Lt}, {"<=", Cmp::Le}, {">", Cmp::Gt},  {">=", Cmp::Ge}};
            for (const auto& [sym, c] : ops) {
                if (tok_.text == sym) {
                    advance();
                    return compare(c, left, parseAdditive());
                }
            }
        }
        // Handles the infix forms "x NOT LIKE p" and "x NOT IN (...)". Any other word after this
        // NOT is an error.
        bool negated = false;
        if (isKeyword("NOT")) {
            advance();
            negated = true;
            if (!isKeyword("LIKE") && !isKeyword("IN")) throw error("LIKE or IN expected after NOT");
        }
        if (isKeyword("LIKE")) {
            advance();
            AstNode n;
            n.op = AstNode::Op::Like;
            n.negated = negated;
            n.kids = {left, parseAdditive()};
            // The escape may be a quoted literal or a '?'. It must be exactly one character as
            // counted by text::charCount.
            if (isKeyword("ESCAPE")) {
                advance();
                if (tok_.kind != Token::String && tok_.kind != Token::Param)
                    throw error("Escape text expected");
                // A '?' here consumes the value after the one used by the pattern, because values
                // are taken in text order.
                n.escape = tok_.kind == Token::Param ? takeParam().toString() : tok_.text;
                if (text::charCount(n.escape) != 1) throw error("The escape text must be one character");
                advance();
            }
            return node(std::move(n));
        }
        // The list needs at least one item: "IN ()" reaches parsePrimary on ')' and fails there.
        // Each item is a full additive expression.
        if (isKeyword("IN")) {
            advance();
            if (!isSymbol("(")) throw error("'(' expected after IN");
            advance();
            AstNode n;
            n.op = AstNode::Op::In;
            n.negated = negated;
            n.kids.push_back(left);
            for (;;) {
                n.kids.push_back(parseAdditive());
                if (isSymbol(",")) {
                    advance();
                    continue;
                }
                if (!isSymbol(")")) throw error("')' expected");
                advance();
                break;
            }
            return node(std::move(n));
        }
        // Accepts IS NULL and IS NOT NULL. Its negation comes only from the NOT after IS.
        if (isKeyword("IS")) {
            advance();
            AstNode n;
            n.op = AstNode::Op::IsNull;
            if (isKeyword("NOT")) {
                n.negated = true;
                advance();
            }
            if (!isKeyword("NULL")) throw error("NULL expected after IS");
            advance();
            n.kids = {left};
            return node(std::move(n));
        }
        return left;
    }
    // Left-associative: "a - b - c" becomes (a - b) - c. The operator character is stored for
    // eval.
    AstPtr parseAdditive() {
        auto left = parseTerm();
        while (isSymbol("+") || isSymbol("-")) {
            AstNode n;
            n.op = AstNode::Op::Arith;
            n.arith = tok_.text[0];
            advance();
            n.kids = {left, parseTerm()};
            left = node(std::move(n));
        }
        return left;
    }
    AstPtr parseTerm() {
        auto left = parseUnary();
        while (isSymbol("*") || isSymbol("/")) {
            AstNode n;
            n.op = AstNode::Op::Arith;
            n.arith = tok_.text[0];
            advance();
            n.kids = {left, parseUnary()};
            left = node(std::move(n));
        }
        return left;
    }
    // Unary minus nests, so "--5" negates twice. Unary plus leaves no node.
    AstPtr parseUnary() {
        if (isSymbol("-")) {
            advance();
            AstNode n;
            n.op = AstNode::Op::Negate;
            n.kids = {parseUnary()};
            return node(std::move(n));
        }
        if (isSymbol("+")) {
            advance();
            return parseUnary();
        }
        return parsePrimary();
    }
    // Values are consumed in order. Running out here is the mirror of the check in parseAll.
    Value takeParam() {
        if (nextParam_ >= params_.size()) throw error("Fewer values than '?' in the expression");
        return params_[nextParam_++];
    }
    AstPtr parsePrimary() {
        switch (tok_.kind) {
        case Token::End:
            throw error("Operand expected");
        // Text without '.', 'e' or 'E' becomes an int64 when it fits. "9223372036854775808" sets
        // ERANGE and becomes a double, as does "1e3", which gives 1000.0.
        case Token::Number: {
            const std::string t = tok_.text;
            advance();
            if (t.find_first_of(".eE") == std::string::npos) {
                errno = 0;
                const long long v = std::strtoll(t.c_str(), nullptr, 10);
                if (errno != ERANGE) return constant(Value(static_cast<std::int64_t>(v)));
            }
            return constant(Value(std::strtod(t.c_str(), nullptr)));
        }
        case Token::String: {
            auto v = constant(Value(tok_.text));
            advance();
            return v;
        }
        case Token::Param: {
            advance();
            return constant(takeParam());
        }
        // Among symbols only '(' can start an operand. The inner expression restarts at the OR
        // level.
        case Token::Symbol: {
            if (!isSymbol("(")) throw error("Unexpected '" + tok_.text + "'");
            advance();
            auto e = parseOr();
            if (!isSymbol(")")) throw error("')' expected");
            advance();
            return e;
        }
        // Unquoted TRUE, FALSE and NULL, in any case, are constants, while a quoted name such as
        // [True] stays a field. A function call needs an unquoted name followed by '(' and takes
        // one argument; only UPPER, LOWER and TRIM are accepted.
        case Token::Ident: {
            const std::string name = tok_.text;
            const bool quoted = src_[tok_.pos] == '"' || src_[tok_.pos] == '[';
            advance();
            if (!quoted) {
                if (text::equalsNoCase(name, "TRUE")) return constant(Value(true));
                if (text::equalsNoCase(name, "FALSE")) return constant(Value(false));
                if (text::equalsNoCase(name, "NULL")) return constant(Value());
                if (isSymbol("(")) {
                    advance();
                    AstNode n;
                    n.op = AstNode::Op::Func;
                    n.name = text::upper(name);
                    if (n.name != "UPPER" && n.name != "LOWER" && n.name != "TRIM")
                        throw error("Unknown function '" + name + "'");
                    n.kids = {parseOr()};
                    if (!isSymbol(")")) throw error("')' expected");
                    advance();
                    return node(std::move(n));
                }
            }
            return fieldRef(name);
        }
        }
        throw error("Operand expected");
    }

    // src_ views the text given to parse, i_ is the scan position, and nextParam_ indexes the next
    // value that '?' will take.
    std::string_view src_;
    std::size_t i_ = 0;
    Token tok_;
    std::vector<Value> params_;
    std::size_t nextParam_ = 0;
};

// ---------------------------------------------------------------- LIKE

struct LikeItem {
    // One unit of a compiled pattern: Literal holds the bytes of one UTF-8 character, One comes
    // from '_' and Any from '%'.
    enum Kind : std::uint8_t { Literal, One, Any } kind;
    std::string bytes; // one character, for Literal
};

// Gives the byte length of the UTF-8 character whose lead byte is at i, e.g. 0xC3 gives 2 and 0xE2
// gives 3. Continuation bytes and other bytes count as 1, and the result is clipped so that a
// cut-off sequence at the end stays inside s.
std::size_t charLength(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80             ? 1
                    : (b & 0xE0) == 0xC0 ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                                         : 1;
    return std::min(n, s.size() - i);
}

// The escape character makes the next character a literal: with escape '\', "50\%" gives the
// literals 5, 0 and %. An escape as the last character has nothing to quote and is handled as an
// ordinary character. Runs of '%' collapse into one Any, so "%%a" gives Any followed by a.
std::vector<LikeItem> compileLike(std::string_view pattern, std::string_view escape) {
    std::vector<LikeItem> items;
    for (std::size_t i = 0; i < pattern.size();) {
        const auto n = charLength(pattern, i);
        const auto ch = pattern.substr(i, n);
        i += n;
        if (!escape.empty() && ch == escape && i < pattern.size()) {
            const auto m = charLength(pattern, i);
            items.push_back({LikeItem::Literal, std::string(pattern.substr(i, m))});
            i += m;
        } else if (ch == "%") {
            if (items.empty() || items.back().kind != LikeItem::Any) items.push_back({LikeItem::Any, {}});
        } else if (ch == "_") {
            items.push_back({LikeItem::One, {}});
        } else {
            items.push_back({LikeItem::Literal, std::string(ch)});
        }
    }
    return items;
}

// Most patterns are a literal with % at one or both ends: those are matched with plain text search.
struct LikeShape {
    enum Kind : std::uint8_t { General, Exact, Prefix, Suffix, Contains } kind = General;
    std::string literal;
};

// Strips one Any from each end and joins the rest when all of it is literal. "abc%" gives Prefix
// "abc", "%abc%" gives Contains, and "a_c" stays General. "%" alone gives Suffix "", which every
// string matches; an empty pattern gives Exact "", which only the empty string matches.
LikeShape shapeOf(const std::vector<LikeItem>& items) {
    LikeShape shape;
    std::size_t begin = 0, end = items.size();
    const bool leading = end > 0 && items[0].kind == LikeItem::Any;
    if (leading) ++begin;
    const bool trailing = end > begin && items[end - 1].kind == LikeItem::Any;
    if (trailing) --end;
    for (std::size_t i = begin; i < end; ++i) {
        if (items[i].kind != LikeItem::Literal) return shape;
        shape.literal += items[i].bytes;
    }
    shape.kind = leading && trailing ? LikeShape::Contains
                 : leading           ? LikeShape::Suffix
                 : trailing          ? LikeShape::Prefix
                                     : LikeShape::Exact;
    return shape;
}

// A greedy match that, on a mismatch, returns to the last Any and lets it absorb one more
// character. starP is that Any's index and starS the string position it has reached. It steps
// through whole UTF-8 characters, so '_' matches one multibyte character. Example: "abcbd" against
// "%bd" retries the Any at 'c' and then at 'b', and succeeds.
bool likeMatch(std::string_view s, const std::vector<LikeItem>& p) {
    std::size_t si = 0, pi = 0;
    std::size_t starP = std::string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi].kind != LikeItem::Any) {
            const auto n = charLength(s, si);
            if (p[pi].kind == LikeItem::One || s.substr(si, n) == p[pi].bytes) {
                si += n;
                ++pi;
                continue;
            }
        } else if (pi < p.size()) {
            starP = pi++;
            starS = si;
            continue;
        }
        if (starP == std::string::npos) return false;
        pi = starP + 1;
        starS += charLength(s, starS);
        si = starS;
    }
    // Trailing Any items match the empty rest of the string.
    while (pi < p.size() && p[pi].kind == LikeItem::Any)
        ++pi;
    return pi == p.size();
}

// The values 0, 1 and 2 index andTable, orTable and notTable and are written as bytes by
// truthMany, so this order must not change.
enum class Tri : std::uint8_t { False, True, Unknown };

} // namespace

// ---------------------------------------------------------------- predicate builders

Predicate Predicate::parse(std::string_view text, std::vector<Value> params) {
    return Predicate(Parser(text, std::move(params)).parseAll());
}

// An empty predicate is the identity for && and ||, which lets all() and any() start from an empty
// Predicate. Negating an empty predicate leaves it empty.
Predicate Predicate::operator&&(const Predicate& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return Predicate(binary(AstNode::Op::And, root_, o.root_));
}
Predicate Predicate::operator||(const Predicate& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return Predicate(binary(AstNode::Op::Or, root_, o.root_));
}
Predicate Predicate::operator!() const {
    return empty() ? *this : Predicate(negate(root_));
}

// Puts a backslash before %, _ and \, for patterns compiled with escape "\": "50%_off" becomes
// "50\%\_off".
std::string escapeLike(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

namespace where {
// Builds the same tree as parsed text, with the field on the left and the value as a constant, so
// field names need no quoting.
Predicate eq(std::string f, Value v) {
    return Predicate(compare(Cmp::Eq, fieldRef(std::move(f)), constant(std::move(v))));
}
Predicate ne(std::string f, Value v) {
    return Predicate(compare(Cmp::Ne, fieldRef(std::move(f)), constant(std::move(v))));
}
Predicate lt(std::string f, Value v) {
    return Predicate(compare(Cmp::Lt, fieldRef(std::move(f)), constant(std::move(v))));
}
Predicate le(std::string f, Value v) {
    return Predicate(compare(Cmp::Le, fieldRef(std::move(f)), constant(std::move(v))));
}
Predicate gt(std::string f, Value v) {
    return Predicate(compare(Cmp::Gt, fieldRef(std::move(f)), constant(std::move(v))));
}
Predicate ge(std::string f, Value v) {
    return Predicate(compare(Cmp::Ge, fieldRef(std::move(f)), constant(std::move(v))));
}
Predicate isNull(std::string f) {
    AstNode n;
    n.op = AstNode::Op::IsNull;
    n.kids = {fieldRef(std::move(f))};
    return Predicate(node(std::move(n)));
}
// With an empty list the node holds only the field: it never matches, and it gives unknown when
// the field is null.
Predicate in(std::string f, std::vector<Value> values) {
    AstNode n;
    n.op = AstNode::Op::In;
    n.kids.push_back(fieldRef(std::move(f)));
    for (auto& v : values)
        n.kids.push_back(constant(std::move(v)));
    return Predicate(node(std::move(n)));
}
// An empty escape means the pattern has no escape character.
static Predicate likeWithEscape(std::string f, std::string pattern, std::string escape) {
    AstNode n;
    n.op = AstNode::Op::Like;
    n.escape = std::move(escape);
    n.kids = {fieldRef(std::move(f)), constant(Value(pattern))};
    return Predicate(node(std::move(n)));
}
Predicate like(std::string f, std::string pattern) {
    return likeWithEscape(std::move(f), std::move(pattern), {});
}
// Wraps the escaped text in '%', so shapeOf classifies it as Contains and matching becomes a plain
// search. contains("Name", "a%b") gives "%a\%b%", whose literal is "a%b".
Predicate contains(std::string f, std::string_view t) {
    std::string pattern(1, '%');
    pattern.append(escapeLike(t)).push_back('%');
    return likeWithEscape(std::move(f), std::move(pattern), "\\");
}
Predicate startsWith(std::string f, std::string_view t) {
    return likeWithEscape(std::move(f), escapeLike(t) + "%", "\\");
}
// An empty list gives an empty predicate, which Expression::compile refuses.
Predicate all(const std::vector<Predicate>& parts) {
    Predicate p;
    for (const auto& q : parts)
        p = p && q;
    return p;
}
Predicate any(const std::vector<Predicate>& parts) {
    Predicate p;
    for (const auto& q : parts)
        p = p || q;
    return p;
}
} // namespace where

// ---------------------------------------------------------------- compiled form

struct Expression::Node {
    // column indexes the schema for Field nodes. lookupColumn sends reads through row.value
    // instead of the stored slot. intFastPath and intConst apply to Compare, and like and
    // likeShape to Like.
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
    std::vector<LikeItem> like;
    LikeShape likeShape;

    // The shaped cases skip character-by-character matching. For Prefix, substr clips to s, so a
    // shorter s compares unequal.
    bool matchesLike(std::string_view s) const {
        switch (likeShape.kind) {
        case LikeShape::Exact:
            return s == likeShape.literal;
        case LikeShape::Prefix:
            return s.substr(0, likeShape.literal.size()) == likeShape.literal;
        case LikeShape::Suffix:
            return s.size() >= likeShape.literal.size() &&
                   s.substr(s.size() - likeShape.literal.size()) == likeShape.literal;
        case LikeShape::Contains:
            return s.find(likeShape.literal) != std::string_view::npos;
        default:
            return likeMatch(s, like);
        }
    }
    // Evaluates the condition for many rows at once, node by node: tight loops instead of a walk of the
    // tree per row. out gets 0 (false), 1 (true) or 2 (unknown) per row.
    void truthMany(const TableData& table, RowData* const* rows, const Value* const* values, std::size_t n,
                   std::uint8_t* out) const;
    // Owned uniquely, in the tree's order, except that compile may swap the two operands of a
    // Compare.
    std::vector<std::unique_ptr<Node>> kids;

    Value eval(const RowRef& row) const;
    Tri truth(const RowRef& row) const;
};

namespace {

// Null becomes Unknown; anything else goes through toBool.
Tri toTri(const Value& v) {
    if (v.isNull()) return Tri::Unknown;
    return v.toBool() ? Tri::True : Tri::False;
}

Value fromTri(Tri t) {
    return t == Tri::Unknown ? Value() : Value(t == Tri::True);
}

// r is the sign of a three-way comparison: negative, zero or positive.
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

// Either side null gives Unknown. A number against text parses the trimmed text as a whole number;
// if it doesn't parse, the result is False for every operator, including <>. So 5 = ' 5 ' is True
// and 5 <> 'abc' is False. noCase applies only when both sides have the same kind.
Tri compareTri(Cmp c, const Value& a, const Value& b, bool noCase) {
    if (a.isNull() || b.isNull()) return Tri::Unknown;
    if (a.isText() != b.isText()) {
        // A number against text: compare as numbers when the text reads as one.
        const Value& t = a.isText() ? a : b;
        char* end = nullptr;
        const std::string s(text::trim(t.rawText()));
        const double d = std::strtod(s.c_str(), &end);
        if (s.empty() || *end != '\0') return Tri::False;
        const Value n(d);
        return applyCmp(c, a.isText() ? compareValues(n, b) : compareValues(a, n)) ? Tri::True : Tri::False;
    }
    return applyCmp(c, compareValues(a, b, noCase)) ? Tri::True : Tri::False;
}

} // namespace

// Produces a node's value for one row. Logical nodes go through truth and become a bool Value, or
// null for unknown.
Value Expression::Node::eval(const RowRef& row) const {
    using Op = AstNode::Op;
    switch (op) {
    case Op::Const:
        return constant;
    case Op::Field:
        return lookupColumn ? row.value(column) : row.stored(column);
    // A null operand gives null. '+' with any text operand concatenates the toString forms. '/'
    // always divides as floating point, and division by zero gives null. Integer results are
    // computed in uint64 and cast back, so INT64_MAX + 1 wraps to INT64_MIN.
    case Op::Arith: {
        const Value a = kids[0]->eval(row), b = kids[1]->eval(row);
        if (a.isNull() || b.isNull()) return {};
        if (arith == '+' && (a.isText() || b.isText())) return Value(a.toString() + b.toString());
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
    // Uses the same wrapping: negating INT64_MIN gives INT64_MIN.
    case Op::Negate: {
        const Value a = kids[0]->eval(row);
        if (a.isNull()) return {};
        if (a.kind() == Value::Kind::Float) return Value(-a.rawFloat());
        return Value(static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a.toInt())));
    }
    // The argument is converted with toString. LOWER uses text::fold, and any other name takes the
    // TRIM branch; the parser admits only these three.
    case Op::Func: {
        const Value a = kids[0]->eval(row);
        if (a.isNull()) return {};
        const std::string s = a.toString();
        if (func == "UPPER") return Value(text::upper(s));
        if (func == "LOWER") return Value(text::fold(s));
        return Value(text::trim(s));
    }
    default:
        return fromTri(truth(row));
    }
}

// Three-valued logic with short-circuiting: And stops on a False left side and Or on a True one.
// Unknown AND False is False, while Unknown AND True stays Unknown.
Tri Expression::Node::truth(const RowRef& row) const {
    using Op = AstNode::Op;
    switch (op) {
    case Op::And: {
        const Tri a = kids[0]->truth(row);
        if (a == Tri::False) return Tri::False;
        const Tri b = kids[1]->truth(row);
        if (b == Tri::False) return Tri::False;
        return (a == Tri::True && b == Tri::True) ? Tri::True : Tri::Unknown;
    }
    case Op::Or: {
        const Tri a = kids[0]->truth(row);
        if (a == Tri::True) return Tri::True;
        const Tri b = kids[1]->truth(row);
        if (b == Tri::True) return Tri::True;
        return (a == Tri::False && b == Tri::False) ? Tri::False : Tri::Unknown;
    }
    case Op::Not: {
        const Tri a = kids[0]->truth(row);
        return a == Tri::Unknown ? a : (a == Tri::True ? Tri::False : Tri::True);
    }
    case Op::Compare: {
        // Compares the stored slot's raw integer with intConst directly, skipping Value
        // conversions. compile sets intFastPath only for a non-lookup integer or boolean field on
        // the left against an Int constant.
        if (intFastPath) {
            const Value& v = row.stored(kids[0]->column);
            if (v.isNull()) return Tri::Unknown;
            const auto x = v.rawInt();
            const int r = x < intConst ? -1 : (x > intConst ? 1 : 0);
            return applyCmp(cmp, r) ? Tri::True : Tri::False;
        }
        return compareTri(cmp, kids[0]->eval(row), kids[1]->eval(row), noCase);
    }
    // In case-insensitive mode the value is folded, as the pattern was at compile time. Non-text
    // values are converted with toString, so 123 LIKE '12%' matches. Null gives Unknown even for
    // NOT LIKE.
    case Op::Like: {
        const Value v = kids[0]->eval(row);
        if (v.isNull()) return Tri::Unknown;
        bool match;
        if (noCase) {
            match = matchesLike(text::fold(v.toString()));
        } else if (v.isText()) {
            match = matchesLike(v.rawText());
        } else {
            match = matchesLike(v.toString());
        }
        return match != negated ? Tri::True : Tri::False;
    }
    // Never Unknown: a null value is exactly what this tests.
    case Op::IsNull: {
        const bool isNull = kids[0]->eval(row).isNull();
        return isNull != negated ? Tri::True : Tri::False;
    }
    // A null tested value gives Unknown. Items are compared with Eq, so null items never match,
    // and NOT IN with no match is True even when the list holds a null.
    case Op::In: {
        const Value v = kids[0]->eval(row);
        if (v.isNull()) return Tri::Unknown;
        for (std::size_t k = 1; k < kids.size(); ++k) {
            if (compareTri(Cmp::Eq, v, kids[k]->eval(row), noCase) == Tri::True)
                return negated ? Tri::False : Tri::True;
        }
        return negated ? Tri::True : Tri::False;
    }
    default:
        return toTri(eval(row));
    }
}

namespace {

// A condition made only of AND, OR, NOT and integer comparisons, as a postfix program: evaluated row by
// row in one pass, so that each row's values are fetched from memory once.
struct FlatOp {
    // A Leaf compares a column's raw integer with constant and pushes a Tri; And and Or pop two
    // and push one; Not replaces the top.
    enum Kind : std::uint8_t { Leaf, And, Or, Not } kind;
    Cmp cmp = Cmp::Eq;
    int column = -1;
    std::int64_t constant = 0;
};

// Caps the length of a program, and with it the fixed stack in truthMany, which can never be
// deeper than the number of ops.
constexpr std::size_t maxFlatOps = 32;
constexpr auto triF = static_cast<std::uint8_t>(Tri::False), triT = static_cast<std::uint8_t>(Tri::True),
               triU = static_cast<std::uint8_t>(Tri::Unknown);
// Indexed [left][right] by Tri value: andTable[True][Unknown] is Unknown and
// orTable[Unknown][True] is True.
constexpr std::uint8_t andTable[3][3] = {{triF, triF, triF}, {triF, triT, triU}, {triF, triU, triU}};
constexpr std::uint8_t orTable[3][3] = {{triF, triT, triU}, {triT, triT, triT}, {triU, triT, triU}};
constexpr std::uint8_t notTable[3] = {triT, triF, triU};

bool flatten(const Expression::Node& n, std::vector<FlatOp>& ops);

} // namespace

// First tries to run the whole AND/OR/NOT subtree as a flat program, evaluating every leaf with no
// short-circuit; the tables give the same result. Otherwise And and Or evaluate each side over all
// rows and combine them, and the same attempt is repeated at every level, so pure integer subtrees
// still run flat. Integer comparisons loop directly; anything else evaluates row by row through
// truth.
void Expression::Node::truthMany(const TableData& table, RowData* const* rows, const Value* const* values,
                                 std::size_t n, std::uint8_t* out) const {
    using Op = AstNode::Op;
    constexpr auto U = triU;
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
                        // (x > c) - (x < c) yields -1, 0 or 1 without branches.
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
                // A valid program leaves exactly one entry, the whole condition's truth.
                out[i] = stack[0];
            }
            return;
        }
    }
    switch (op) {
    case Op::And:
    case Op::Or: {
        kids[0]->truthMany(table, rows, values, n, out);
        // The left side's results go straight into out, so only the right side needs a buffer.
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
                // A GCC/Clang cache hint for the values 16 rows ahead; it has no effect on
                // results.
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
    // The general case builds a RowRef per row from the table, that row's values and its RowData.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(truth(RowRef(&table, values[i], rows[i])));
}

namespace {
// Emits in post-order, which yields postfix: "(A=1 AND B<2) OR NOT C=3" becomes A, B, And, C, Not,
// Or. Returns false on any node other than And, Or, Not or a fast-path Compare, or when the
// program exceeds maxFlatOps. ops may be partly filled then, and the caller drops it.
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

// Collects each row's current value array so that nodes can index values[i][column] directly. pass
// serves as truthMany's output and is then reduced to 1 for True and 0 for both False and Unknown.
void Expression::testMany(const TableData& table, RowData* const* rows, std::size_t n,
                          std::uint8_t* pass) const {
    std::vector<const Value*> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = rows[i]->cur.get();
    root_->truthMany(table, rows, values.data(), n, pass);
    for (std::size_t i = 0; i < n; ++i)
        pass[i] = pass[i] == static_cast<std::uint8_t>(Tri::True);
}

namespace {

// Binds a parsed tree to a schema. options.caseInsensitive is copied into every node's noCase.
struct Compiler {
    const Schema& schema;
    ExpressionOptions options;

    // Gives a definition only for Field nodes.
    const FieldDef* fieldOf(const Expression::Node& n) const {
        return n.op == AstNode::Op::Field ? &schema[n.column].def : nullptr;
    }

    // Reads a text constant the way the field on the other side stores values.
    void alignConstant(Expression::Node& fieldSide, Expression::Node& constSide) const {
        // Does nothing unless one side is a field and the other a non-null constant. For a text
        // field the constant becomes text, so Name = 5 compares with "5". A non-whole float, or
        // one of magnitude 9e18 or more, against an integer field stays a float. Otherwise
        // coerceToField converts it, and a failure becomes an error naming the field.
        const FieldDef* f = fieldOf(fieldSide);
        if (!f || constSide.op != AstNode::Op::Const || constSide.constant.isNull()) return;
        if (isTextType(f->type)) {
            if (!constSide.constant.isText()) constSide.constant = Value(constSide.constant.toString());
            return;
        }
        if (isIntegerType(f->type) && constSide.constant.kind() == Value::Kind::Float) {
            // "N > 2.5" compares with 2.5 itself: rounding it to an integer would change the condition.
            const double d = constSide.constant.rawFloat();
            if (!(std::trunc(d) == d && std::fabs(d) < 9.0e18)) return;
        }
        // A number beyond a narrow integer field's range still compares as a number.
        if ((f->type == FieldType::Int16 || f->type == FieldType::Int32) &&
            constSide.constant.kind() == Value::Kind::Int)
            return;
        try {
            constSide.constant = coerceToField(constSide.constant, *f);
        } catch (const EngineError&) {
            throw EngineError("Filter expression: '" + constSide.constant.toString() +
                              "' does not match the type of field '" + f->name + "'");
        }
    }

    // Children are compiled first, so the per-op steps below see compiled operands with resolved
    // columns.
    std::unique_ptr<Expression::Node> compile(const AstNode& a) const {
        auto n = std::make_unique<Expression::Node>();
        n->op = a.op;
        n->cmp = a.cmp;
        n->arith = a.arith;
        n->negated = a.negated;
        n->noCase = options.caseInsensitive;
        n->constant = a.value;
        n->func = a.name;
        for (const auto& k : a.kids)
            n->kids.push_back(compile(*k));
        switch (a.op) {
        case AstNode::Op::Field: {
            // If the name is not in the schema and options.selfColumn is set, the name "X", in any
            // case, stands for that column. A real field named X is found first.
            int col = schema.find(a.name);
            if (col < 0 && options.selfColumn >= 0 && text::equalsNoCase(a.name, "X"))
                col = options.selfColumn;
            if (col < 0) throw EngineError("Filter expression: field '" + a.name + "' not found");
            n->column = col;
            // Non-stored Lookup fields are read through row.value.
            n->lookupColumn = !schema[col].stored() && schema[col].def.kind == FieldKind::Lookup;
            break;
        }
        case AstNode::Op::Compare: {
            // Converts in both directions, then moves a constant on the left to the right and
            // mirrors the operator, so "5 < N" becomes "N > 5". mirrored keeps Eq and Ne and swaps
            // Lt with Gt and Le with Ge.
            alignConstant(*n->kids[0], *n->kids[1]);
            alignConstant(*n->kids[1], *n->kids[0]);
            if (n->kids[1]->op == AstNode::Op::Field && n->kids[0]->op == AstNode::Op::Const) {
                std::swap(n->kids[0], n->kids[1]);
                static const Cmp mirrored[] = {Cmp::Eq, Cmp::Ne, Cmp::Gt, Cmp::Ge, Cmp::Lt, Cmp::Le};
                n->cmp = mirrored[static_cast<int>(n->cmp)];
            }
            const auto* f = fieldOf(*n->kids[0]);
            // Needs an Int constant after conversion, so "N > 2.5" keeps the general path because
            // 2.5 stays a float.
            if (f && !n->kids[0]->lookupColumn && (isIntegerType(f->type) || f->type == FieldType::Boolean) &&
                n->kids[1]->op == AstNode::Op::Const && n->kids[1]->constant.kind() == Value::Kind::Int) {
                n->intFastPath = true;
                n->intConst = n->kids[1]->constant.rawInt();
            }
            break;
        }
        case AstNode::Op::In:
            // Each list item is converted to the tested field's type.
            for (std::size_t k = 1; k < n->kids.size(); ++k)
                alignConstant(*n->kids[0], *n->kids[k]);
            break;
        // The pattern must be a constant, whether literal or '?'. A number is turned into text,
        // e.g. 12 becomes "12". The pattern is folded in case-insensitive mode and compiled once
        // here.
        case AstNode::Op::Like: {
            if (n->kids[1]->op != AstNode::Op::Const)
                throw EngineError("Filter expression: LIKE needs a text pattern");
            const std::string pattern = n->kids[1]->constant.toString();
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

// Follows only the chain of top-level ANDs; OR and NOT subtrees add nothing. Takes Eq comparisons
// and non-negated IN lists on a stored, non-lookup field whose values are all non-null constants
// that are text exactly when the field is a text field. Each term holds the field's column and the
// values it is compared equal with. Text fields are skipped in case-insensitive mode, where
// equality is not byte equality.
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
    if (isTextType(type) && noCase) return;
    Expression::KeyTerm term{f.column, {}};
    for (std::size_t k = 1; k < n.kids.size(); ++k) {
        const auto& c = *n.kids[k];
        if (c.op != Op::Const || c.constant.isNull()) return;
        if (isTextType(type) != c.constant.isText()) return;
        term.values.push_back(c.constant);
    }
    out.push_back(std::move(term));
}

} // namespace

// Refuses an empty predicate. Key terms are collected from the compiled tree, so they see
// converted and swapped constants: "5 = N" gives a term on N. Unknown fields, mismatched constants
// and non-constant LIKE patterns throw EngineError.
std::shared_ptr<Expression> Expression::compile(const Predicate& p, const Schema& schema,
                                                ExpressionOptions options) {
    if (p.empty()) throw EngineError("Empty filter expression");
    std::shared_ptr<Expression> e(new Expression());
    e->options_ = options;
    e->root_ = Compiler{schema, options}.compile(*p.root());
    collectKeyTerms(*e->root_, schema, options.caseInsensitive, e->keyTerms_);
    return e;
}

// The text form is parsed with no values, so any '?' throws "Fewer values".
std::shared_ptr<Expression> Expression::compile(std::string_view text, const Schema& schema,
                                                ExpressionOptions options) {
    return compile(Predicate::parse(text), schema, options);
}

// Only True passes. If N is null, "N > 5" is Unknown and is rejected, and so is "NOT N > 5".
bool Expression::test(const RowRef& row) const {
    return root_->truth(row) == Tri::True;
}

// Conditions give a bool, or null for unknown; other expressions give their computed value.
Value Expression::evaluate(const RowRef& row) const {
    return root_->eval(row);
}

} // namespace kivo
