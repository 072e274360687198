// The parser front: the handle of the expression under construction, the text helpers
// and the entry points. The grammar itself is compiled in exp_expression_grammar.cpp.
#include "exp_parser.h"

#include "exp_expression.h"
#include "exp_expression_grammar.h"

#include <KivTranslate.h>

#include <memory>

namespace Kiv {
namespace Expression {

// ---- Handle and text conversions --------------------------------------------------

ExpressionRef::ExpressionRef() : expression(new Expression) {}

ExpressionRef::~ExpressionRef()
{
    delete expression;
}

Expression* ExpressionRef::get()
{
    // The pointer is null only after release(), so a handle that has given up its expression
    // raises a ProgError here instead of handing out null.
    if (!expression)
        throw Kiv::ProgError("Kiv::Expression::ExpressionRef::get", "exp_parser", 305, "Expression already released");
    return expression;
}

Expression* ExpressionRef::release()
{
    // Clearing the member passes ownership on: the destructor then deletes null, which does
    // nothing, and a second release() returns null rather than the same pointer twice.
    Expression* const released = expression;
    expression = nullptr;
    return released;
}

QString toQString(std::string const& bytes)
{
    return QString::fromUtf8(bytes.c_str());
}

QString joinStrings(std::vector<QString> const& parts)
{
    QString joined;
    for (QString const& part : parts)
        joined += part;
    return joined;
}

namespace {

QString formatParseError(grammar::GrammarOutcome const& outcome)
{
    // Both texts go into one arg() call, which substitutes in a single pass. Chained calls would
    // also replace a "%2" that happens to occur in the expected text.
    return Kiv::translate("Expression_Parser_err", "Error: %1 in \"%2\"", "id=26415")
        .arg(QString::fromUtf8(outcome.expected.c_str()), QString::fromUtf8(outcome.rest.c_str()));
}

ExpressionException nestingTooDeep()
{
    return ExpressionException(
        ExpressionException::PARSE_ERROR,
        Kiv::translate("Expression_Parser_err", "The expression is nested too deeply.", "id=26417#draft"));
}

} // namespace

// ---- Entry points -------------------------------------------------------------------

ExpressionParser::~ExpressionParser() = default;

Expression* ExpressionParser::parse(QString const& text)
{
    // The copy is made from a char pointer, so it ends at the first zero byte and anything behind
    // that is not parsed. The iterators below point into this string, which must therefore outlive
    // them and stay unmodified.
    std::string input(text.trimmed().toUtf8().constData());
    boost::shared_ptr<ExpressionRef> handle;
    std::string::iterator first = input.begin();
    std::string::iterator const last = input.end();
    grammar::GrammarOutcome const outcome = grammar::parseExpressionGrammar(first, last, handle);
    if (outcome.result == grammar::GrammarOutcome::NESTED_TOO_DEEPLY)
        throw nestingTooDeep();
    if (outcome.result == grammar::GrammarOutcome::NOT_MATCHED)
        throw ExpressionException(ExpressionException::PARSE_ERROR, formatParseError(outcome));
    // A match may cover just a prefix of the input. The grammar moves first forward, so anything
    // short of last is unread text and fails the whole parse.
    if (first != last)
        throw ExpressionException(ExpressionException::PARSE_ERROR,
                                  Kiv::translate("Expression_Parser_err", "rubbish at end of input", "id=26416#draft"));
    // The expression leaves the handle before the handle's destructor could delete it, and the
    // unique_ptr frees it should optimize() throw. The caller receives it from the last release().
    std::unique_ptr<Expression> parsed(handle->release());
    parsed->optimize();
    return parsed.release();
}

Expression* Expression::parse(QString const& text)
{
    ExpressionParser parser;
    return parser.parse(text);
}

bool Parse_parseExpression(std::string::iterator& first, std::string::iterator const& last,
                           boost::shared_ptr<ExpressionRef>* result)
{
    // Both kinds of failure, no match and too deep nesting, become false here. Unlike
    // ExpressionParser::parse, this neither rejects text left after the expression nor optimizes
    // the result.
    return grammar::parseExpressionGrammar(first, last, *result).result == grammar::GrammarOutcome::MATCHED;
}

} // namespace Expression
} // namespace Kiv
