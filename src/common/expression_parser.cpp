/*
 * Parses filter text into the immutable syntax tree, and builds the same tree from code through
 * Predicate's operators and the where builders. Parser keeps one token of lookahead in tok_,
 * filled by advance, and descends by precedence from OR, AND and NOT through comparisons and + -
 * to * /, unary signs and operands. Each "?" takes the next of the given values in order, and
 * parseAll checks that every value was used. Builders put their values in as constant nodes
 * directly, so nothing given to them passes through the tokenizer.
 */
#include "engine_error.h"
#include "expression.h"
#include "expression_ast.h"
#include "text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

namespace {

// Nodes are held by shared pointers to const, so trees can share subtrees, as the Predicate
// operators do.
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
    // pos is the offset where the token starts, after skipped whitespace; error messages report it
    // counting from 1.
    enum Kind { End, Ident, Number, String, Symbol, Param } kind = End;
    std::string text;
    std::size_t pos = 0;
};

class Parser {
public:
    // Reading the first token here means tok_ is valid before any parse method runs.
    Parser(std::string_view src, std::vector<Value> params) : src_(src), params_(std::move(params)) {
        advance();
    }

    AstPtr parseAll() {
        // Text holding only whitespace counts as empty too.
        if (tok_.kind == Token::End) throw error("Empty filter expression");
        auto e = parseOr();
        if (tok_.kind != Token::End) throw error("Unexpected '" + tok_.text + "'");
        // Values left over after the last "?" are an error; too few are caught in takeParam.
        if (nextParam_ != params_.size()) throw error("More values than '?' in the expression");
        return e;
    }

private:
    EngineError error(const std::string& what) const {
        // During tokenizing, tok_.pos is where the offending token or character starts.
        return EngineError("Filter expression: " + what + " at position " + std::to_string(tok_.pos + 1));
    }

    bool isKeyword(const char* kw) const {
        // Keywords are matched without regard to case, so and, And and AND are the same.
        return tok_.kind == Token::Ident && text::equalsNoCase(tok_.text, kw);
    }
    bool isSymbol(const char* s) const { return tok_.kind == Token::Symbol && tok_.text == s; }

    void advance() {
        while (i_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[i_])))
            ++i_;
        tok_ = Token{};
        tok_.pos = i_;
        if (i_ >= src_.size()) return;
        const char c = src_[i_];
        // Bytes of 0x80 and above count as letters, so UTF-8 names lex as identifiers without
        // quotes.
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
            // Single quotes make a text constant, double quotes and brackets a quoted field name.
            // Inside quotes a doubled closing quote stands for one, as in 'it''s'; brackets have
            // no doubling, so the first ']' ends the name.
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
            // Two-character operators are tried first so that "<=" is not read as "<" followed by
            // "=".
            static const char* two[] = {"<>", "<=", ">=", "!=", "=="};
            for (const char* t : two) {
                if (src_.substr(i_, 2) == t) {
                    tok_.kind = Token::Symbol;
                    tok_.text = t;
                    i_ += 2;
                    return;
                }
            }
            // Any other character, such as a lone '!', is rejected.
            if (std::string_view("=<>()+-*/,").find(c) == std::string_view::npos)
                throw error(std::string("Unexpected character '") + c + "'");
            tok_.kind = Token::Symbol;
            tok_.text = std::string(1, c);
            ++i_;
        }
    }

    AstPtr parseOr() {
        // Left-associative: "a OR b OR c" is (a OR b) OR c, and since each side is parsed by
        // parseAnd, "a OR b AND c" is a OR (b AND c).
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
    AstPtr parseNot() {
        // NOT binds looser than comparisons, so "NOT a = 1" is NOT (a = 1); repeated NOTs nest.
        if (isKeyword("NOT")) {
            advance();
            return negate(parseNot());
        }
        return parseComparison();
    }
    AstPtr parseComparison() {
        auto left = parseAdditive();
        // At most one comparison operator is taken, so "a < b < c" leaves the second '<' for
        // parseAll to reject.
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
        bool negated = false;
        // After an operand, NOT is allowed only before LIKE or IN, as in "a NOT IN (1, 2)".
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
            // The pattern may be any additive expression here; the compiler then requires a
            // constant.
            n.kids = {left, parseAdditive()};
            if (isKeyword("ESCAPE")) {
                advance();
                if (tok_.kind != Token::String && tok_.kind != Token::Param)
                    throw error("Escape text expected");
                // The escape may come from a parameter, and text::charCount must find exactly one
                // character in it.
                n.escape = tok_.kind == Token::Param ? takeParam().toString() : tok_.text;
                if (text::charCount(n.escape) != 1) throw error("The escape text must be one character");
                advance();
            }
            return node(std::move(n));
        }
        if (isKeyword("IN")) {
            advance();
            if (!isSymbol("(")) throw error("'(' expected after IN");
            advance();
            AstNode n;
            n.op = AstNode::Op::In;
            n.negated = negated;
            n.kids.push_back(left);
            // The list needs at least one item; items may be any additive expressions, checked
            // later by the compiler.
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
        if (isKeyword("IS")) {
            advance();
            AstNode n;
            n.op = AstNode::Op::IsNull;
            // negated marks IS NOT NULL.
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
    AstPtr parseAdditive() {
        // Left-associative, so "a - b - c" is (a - b) - c; * and / bind tighter through parseTerm.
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
    AstPtr parseUnary() {
        // Unary signs recurse, so "--5" is the negation of -5; a unary plus leaves no node.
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
    Value takeParam() {
        // Values are consumed in the order their "?" appear in the text.
        if (nextParam_ >= params_.size()) throw error("Fewer values than '?' in the expression");
        return params_[nextParam_++];
    }
    AstPtr parsePrimary() {
        switch (tok_.kind) {
        case Token::End:
            throw error("Operand expected");
        case Token::Number: {
            const std::string t = tok_.text;
            advance();
            // Digits alone are read as int64; a literal that overflows int64 (ERANGE) or holds
            // '.', 'e' or 'E' becomes a double, e.g. 1e3 gives 1000.0.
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
        case Token::Symbol: {
            // A parenthesised group restarts at the lowest precedence.
            if (!isSymbol("(")) throw error("Unexpected '" + tok_.text + "'");
            advance();
            auto e = parseOr();
            if (!isSymbol(")")) throw error("')' expected");
            advance();
            return e;
        }
        case Token::Ident: {
            const std::string name = tok_.text;
            // A quoted name, recognised by its opening character in the source, is always a field,
            // so [TRUE] names a field rather than the constant.
            const bool quoted = src_[tok_.pos] == '"' || src_[tok_.pos] == '[';
            advance();
            if (!quoted) {
                if (text::equalsNoCase(name, "TRUE")) return constant(Value(true));
                if (text::equalsNoCase(name, "FALSE")) return constant(Value(false));
                if (text::equalsNoCase(name, "NULL")) return constant(Value());
                // A bare name followed by '(' is a function call; the name is upper-cased, so
                // lower(x) works, and its single argument is a full expression.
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

    std::string_view src_;
    std::size_t i_ = 0;
    Token tok_;
    std::vector<Value> params_;
    std::size_t nextParam_ = 0;
};

} // namespace

// ---------------------------------------------------------------- predicate builders

Predicate Predicate::parse(std::string_view text, std::vector<Value> params) {
    return Predicate(Parser(text, std::move(params)).parseAll());
}

Predicate Predicate::operator&&(const Predicate& o) const {
    // An empty predicate is the identity for && and ||, so combining can start from an empty
    // Predicate; both subtrees are shared by pointer.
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
    // Negating an empty predicate leaves it empty.
    return empty() ? *this : Predicate(negate(root_));
}

std::string escapeLike(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Example: 50%_off becomes 50\%\_off.
        if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

namespace where {
Predicate eq(std::string f, Value v) {
    // Builders wrap the value in a constant node, so a text value such as "x OR y" stays one text
    // constant.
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
// An empty list gives an In node with no items, which is false for any non-null field.
Predicate in(std::string f, std::vector<Value> values) {
    AstNode n;
    n.op = AstNode::Op::In;
    n.kids.push_back(fieldRef(std::move(f)));
    for (auto& v : values)
        n.kids.push_back(constant(std::move(v)));
    return Predicate(node(std::move(n)));
}
// The pattern is stored as a text constant; the escape text reaches compileLike when the predicate
// is compiled.
static Predicate likeWithEscape(std::string f, std::string pattern, std::string escape) {
    AstNode n;
    n.op = AstNode::Op::Like;
    n.escape = std::move(escape);
    n.kids = {fieldRef(std::move(f)), constant(Value(pattern))};
    return Predicate(node(std::move(n)));
}
// like gives no escape character, while contains and startsWith escape their text and name the
// backslash as escape.
Predicate like(std::string f, std::string pattern) {
    return likeWithEscape(std::move(f), std::move(pattern), {});
}
Predicate contains(std::string f, std::string_view t) {
    // contains("a%b") builds the pattern %a\%b% with escape \.
    std::string pattern(1, '%');
    pattern.append(escapeLike(t)).push_back('%');
    return likeWithEscape(std::move(f), std::move(pattern), "\\");
}
Predicate startsWith(std::string f, std::string_view t) {
    return likeWithEscape(std::move(f), escapeLike(t) + "%", "\\");
}
Predicate all(const std::vector<Predicate>& parts) {
    // Folds left: all({a, b, c}) is (a AND b) AND c; an empty list yields an empty Predicate,
    // which Expression::compile rejects.
    Predicate p;
    for (const auto& q : parts)
        p = p && q;
    return p;
}
Predicate any(const std::vector<Predicate>& parts) {
    // Folds left with OR the same way; an empty list yields an empty Predicate.
    Predicate p;
    for (const auto& q : parts)
        p = p || q;
    return p;
}
} // namespace where

} // namespace kivo
