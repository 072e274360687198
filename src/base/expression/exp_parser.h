// The parser front of the expression language.
//
// ExpressionParser::parse turns a whole text into a new Expression (owned by the
// caller) or raises ExpressionException of type 0. Every call builds its own grammar;
// no state survives a call. Parse_parseExpression reads one expression from the front
// of a byte range for grammars that embed expressions.
//
// Nesting (parentheses, prefix operators, conditions, call arguments) is limited to
// MAXIMUM_NESTING_DEPTH levels of the grammar's recursion, so that hostile or broken
// texts end in a parse error instead of exhausting the stack.
#pragma once

#include <QString>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace Kiv {
namespace Expression {

class Expression;

// The owner of the Expression under construction; the grammar's handle is a
// boost::shared_ptr to it.
class ExpressionRef {
public:
    ExpressionRef();
    ~ExpressionRef();
    ExpressionRef(ExpressionRef const&) = delete;
    ExpressionRef& operator=(ExpressionRef const&) = delete;

    // The owned expression; a ProgError once it was released.
    Expression* get();
    // Hands the expression (possibly null) to the caller.
    Expression* release();

private:
    Expression* expression;
};

class ExpressionParser {
public:
    // Recursion levels of the grammar (each parenthesis costs two).
    static constexpr int MAXIMUM_NESTING_DEPTH = 256;

    ExpressionParser() = default;
    ExpressionParser(ExpressionParser const&) = default;
    ExpressionParser& operator=(ExpressionParser const&) = default;
    virtual ~ExpressionParser();

    Expression* parse(QString const& text);
};

// Reads one expression from `first` on; on success `first` stands after it and the
// whitespace that follows. `result` receives the handle in every case.
bool Parse_parseExpression(std::string::iterator& first, std::string::iterator const& last,
                           boost::shared_ptr<ExpressionRef>* result);

// The bytes decoded as UTF-8 up to the first zero byte.
QString toQString(std::string const& bytes);
QString joinStrings(std::vector<QString> const& parts);

} // namespace Expression
} // namespace Kiv
