// The expression grammar and its one instantiation. This is the only translation unit
// that compiles the expression grammar; the parser front (exp_parser.cpp) reaches it
// through parseExpressionGrammar alone.
#include "exp_expression_grammar.h"

#include "exp_expression.h"
#include "exp_functions.h"
#include "exp_operations.h"
#include "exp_parser.h"
#include "exp_parser_primitives.h"
#include "exp_string_rule.h"

#include <boost/phoenix.hpp>
#include <boost/spirit/include/qi.hpp>
#include <sstream>

namespace Kiv {
namespace Expression {

namespace grammar {

namespace qi = boost::spirit::qi;
namespace ascii = boost::spirit::ascii;
namespace phx = boost::phoenix;

using Iterator = std::string::iterator;
using Handle = boost::shared_ptr<ExpressionRef>;
using Skipper = ascii::space_type;
using Access = OperationIndexedVariable::Access::Type_t;
using ParseErrorRecord = std::pair<boost::spirit::info, std::string>;

// Hands out the counter itself by reference, so that a caller can raise and lower it. Being
// thread_local, it keeps parses on different threads from adding up to one depth.
int& nestingDepth()
{
    thread_local int depth = 0;
    return depth;
}

int maximumNestingDepth()
{
    return ExpressionParser::MAXIMUM_NESTING_DEPTH;
}

// Checks the registration before fetching, so getFunction is asked only for names that exist. The
// caller's function is written on success alone; a registered name with another loop mode counts
// as no match, which keeps plain and loop functions apart in the grammar.
template <>
bool recogniseFunction<Function>(QString const& name, int loopMode, Function& function)
{
    if (!Function::isFunctionRegistered(name))
        return false;
    Function const registered = Function::getFunction(name);
    if (static_cast<int>(registered.getLoopMode()) != loopMode)
        return false;
    function = registered;
    return true;
}

// ---- Actions: each builds its operation, then obtains the target, then appends ------

Expression* getExpressionFromRef(Handle handle)
{
    // Lends the expression without giving up ownership: the handle keeps it until someone calls
    // release on it.
    return handle->get();
}

// The operation arrives as a bare pointer and is held by owned at once, so it is freed if
// obtaining the target throws. With release it passes to addOperation.
void append(Handle const& handle, Operation* operation)
{
    std::unique_ptr<Operation> owned(operation);
    Expression* const target = getExpressionFromRef(handle);
    target->addOperation(owned.release());
}

// Serves operations that need nothing but their operands. The operands have already been appended
// when this runs, so an expression is stored in postfix order: 1 + 2 * 3 becomes 1, 2, 3, Mul,
// Add.
template <typename T>
void appendOperation(Handle const& handle)
{
    append(handle, new T());
}

void appendConstant(Handle const& handle, Kiv::Value const& value)
{
    append(handle, new OperationConstant(value));
}

void appendNumber(Handle const& handle, double number)
{
    append(handle, new OperationConstant(Kiv::Value(number, nullptr)));
}

void appendBool(Handle const& handle, bool flag)
{
    append(handle, new OperationConstant(Kiv::Value(flag)));
}

void appendText(Handle const& handle, QString const& text)
{
    append(handle, new OperationConstant(Kiv::Value(text)));
}

void appendVariable(Handle const& handle, QString const& name)
{
    append(handle, new OperationVariable(name));
}

void appendIndexedVariable(Handle const& handle, QString const& name, Access access)
{
    append(handle, new OperationIndexedVariable(name, access));
}

// Copies the source text as written. A range that spans several tokens keeps the blanks between
// them, so a . b is not shortened to a.b.
QString matchedText(boost::iterator_range<Iterator> const& range)
{
    return toQString(std::string(range.begin(), range.end()));
}

void appendUnresolvedVariable(Handle const& handle, boost::iterator_range<Iterator> const& range)
{
    append(handle, new OperationUnresolvedVariable(matchedText(range)));
}

void appendReference(Handle const& handle, boost::iterator_range<Iterator> const& range)
{
    append(handle, new OperationReference(matchedText(range)));
}

void appendAttribute(Handle const& handle, QString const& name)
{
    append(handle, new OperationGetAttribute(name));
}

// Passes only the function's name and the argument names. The argument values are operations that
// the argument rules have already appended to the same expression.
void appendUserDefinedFunction(Handle const& handle, Function const& function,
                               std::vector<QString> const& argumentNames)
{
    append(handle, new OperationUserDefinedFunction(function.getName(), argumentNames));
}

// The handles give up their expressions only once the operation that takes them over
// exists, so that nothing leaks when building it fails.
void addUserDefinedLoopFunction(Expression* target, Function const& function, std::vector<Handle> const& arguments)
{
    // These pointers are only borrowed while the operation is being built. Unlike the arguments of
    // a plain function, those of a loop function are separate expressions, not operations inside
    // the target.
    std::vector<Expression*> expressions;
    expressions.reserve(arguments.size());
    for (Handle const& argument : arguments)
        expressions.push_back(argument->get());
    auto* const operation = new OperationUserDefinedLoopFunction(function.getName(), expressions);
    for (Handle const& argument : arguments)
        argument->release();
    target->addOperation(operation);
}

// Rules taking a Handle give their result by appending to that expression, which is passed down as
// _r1. Such appends are not undone when a rule backtracks, so the order of alternatives and the
// choice between >> and > matter. Rules refer to one another by reference, hence they are all
// members that live as long as the grammar.
struct ExpressionGrammar : qi::grammar<Iterator, Handle(), Skipper> {
    ExpressionGrammar();

    qi::rule<Iterator, bool(), Skipper> boolRule;
    qi::rule<Iterator, double(), Skipper> numberRule;
    qi::rule<Iterator, QString(), qi::locals<std::vector<QString>>, Skipper> joinedStringRule;
    qi::rule<Iterator, QString(), Skipper> identifierRule;
    qi::rule<Iterator, void(Handle), Skipper> constantRule;
    qi::rule<Iterator, void(Handle), Skipper> variableRule;
    // Appends the second index, if there is one, and returns which form of access was read.
    qi::rule<Iterator, Access(Handle), Skipper> indexAccessRule;
    qi::rule<Iterator, void(Handle), Skipper> indexedVariableRule;
    qi::rule<Iterator, void(Handle), Skipper> unresolvedVariableRule;
    qi::rule<Iterator, void(Handle), Skipper> variableAccessRule;
    qi::rule<Iterator, void(Handle), Skipper> referenceRule;
    qi::rule<Iterator, QString(Handle), Skipper> namedArgumentRule;
    qi::rule<Iterator, std::vector<QString>(Handle), Skipper> argumentNameListRule;
    qi::rule<Iterator, std::vector<Handle>(), Skipper> argumentListRule;
    qi::rule<Iterator, void(Handle), Skipper> oneArgumentRule;
    qi::rule<Iterator, void(Handle), Skipper> twoArgumentRule;
    qi::rule<Iterator, void(Handle), Skipper> keywordArgumentRule;
    qi::rule<Iterator, void(Handle), Skipper> functionCallRule;
    qi::rule<Iterator, void(Handle), Skipper> attributeRule;
    qi::rule<Iterator, void(Handle), Skipper> unaryRule;
    qi::rule<Iterator, void(Handle), Skipper> productRule;
    qi::rule<Iterator, void(Handle), Skipper> sumRule;
    qi::rule<Iterator, void(Handle), Skipper> comparisonRule;
    qi::rule<Iterator, void(Handle), Skipper> andRule;
    qi::rule<Iterator, void(Handle), Skipper> orRule;
    qi::rule<Iterator, void(Handle), Skipper> conditionRule;
    qi::rule<Iterator, Handle(), Skipper> startRule;

    QuotedStringRule<Skipper> quotedString;
    // Filled by the error handler of startRule through a reference and read by
    // parseExpressionGrammar after the parse.
    ParseErrorRecord parseErrorRecord;
};

ExpressionGrammar::ExpressionGrammar()
    : ExpressionGrammar::base_type(startRule), parseErrorRecord(boost::spirit::info(""), std::string())
{
    using ascii::no_case;
    using qi::_1;
    using qi::_2;
    using qi::_a;
    using qi::_r1;
    using qi::_val;
    using qi::lexeme;
    using qi::lit;
    using qi::raw;

    // The numbers are values of Access::Type_t and must stay in step with it. As used below, 0 is
    // a[i], 1 is a[i:j], 2 is a[i:], 3 is a[:j] and 4 is a[:].
    auto const access = [](int kind) { return phx::val(static_cast<Access>(kind)); };

    // Lexical level.
    boolRule = no_case[lit("true")][_val = true] | no_case[lit("false")][_val = false];
    numberRule = kiv_number[_val = _1];
    // Quoted strings that follow one another form one text: the local _a gathers the pieces and
    // joinStrings makes the value once the last one has been read.
    joinedStringRule = (+quotedString.rule[phx::push_back(_a, _1)])[_val = phx::bind(&joinStrings, _a)];
    // lexeme switches off the skipping of blanks inside the name; without it, a b would be read as
    // one identifier.
    identifierRule = lexeme[raw[(ascii::alpha | '_') >> *(ascii::alnum | '_')][_val = phx::bind(&matchedText, _1)]];

    // Operands.
    constantRule = boolRule[phx::bind(&appendBool, _r1, _1)]
                   | numberRule[phx::bind(&appendNumber, _r1, _1)]
                   | joinedStringRule[phx::bind(&appendText, _r1, _1)]
                   | no_case[lit("invalid")][phx::bind(&appendConstant, _r1, phx::cref(Kiv::Value::INVALID))]
                   | no_case[lit("unknown")][phx::bind(&appendConstant, _r1, phx::cref(Kiv::Value::UNKNOWN))]
                   | no_case[lit("pi")][phx::bind(&appendNumber, _r1, 3.141592653589793)];
    variableRule = identifierRule[phx::bind(&appendVariable, _r1, _1)];
    // Continues after the first index. For a[1:2], indexedVariableRule has appended 1, this rule
    // appends 2 and returns access 1, and only then is the operation for a appended, behind both
    // indexes.
    indexAccessRule = (lit(':') >> ']')[_val = access(2)]
                      | (lit(':') >> conditionRule(_r1) >> ']')[_val = access(1)]
                      | lit(']')[_val = access(0)];
    indexedVariableRule =
        (identifierRule >> '[' >> ':' >> ']')[phx::bind(&appendIndexedVariable, _r1, _1, access(4))]
        | (identifierRule >> '[' >> ':' >> conditionRule(_r1) >> ']')[phx::bind(&appendIndexedVariable, _r1, _1, access(3))]
        | (identifierRule >> '[' >> conditionRule(_r1) >> indexAccessRule(_r1))[phx::bind(&appendIndexedVariable, _r1, _1, _2)];
    // Keeps a name such as a.b or (a).b as text instead of appending operations that read it. The
    // function description needs this, as it works on the name.
    unresolvedVariableRule =
        raw[lit('(') >> identifierRule >> ')' >> '.' >> identifierRule][phx::bind(&appendUnresolvedVariable, _r1, _1)]
        | raw[identifierRule >> *('.' >> identifierRule)][phx::bind(&appendUnresolvedVariable, _r1, _1)];
    // The indexed form has to come first: variableRule would accept the a of a[1] and leave [1]
    // unread.
    variableAccessRule = indexedVariableRule(_r1) | variableRule(_r1);
    // The whole path is kept as text, including indexes, which may be a quoted text or an integer
    // but no expression. Once an index has been read, the closing bracket is mandatory.
    referenceRule = raw[lit("zel.app") >> *('.' >> identifierRule >> -((lit('[') >> (joinedStringRule | qi::int_)) > ']'))]
                       [phx::bind(&appendReference, _r1, _1)];

    // Arguments.
    namedArgumentRule = (identifierRule >> '=' >> conditionRule(_r1))[_val = _1] | conditionRule(_r1)[_val = QString()];
    // Collects one name per argument, empty for an unnamed one: f(1, x=2) appends 1 and 2 and
    // yields the names "" and "x". An argument such as x == 2 fails the named form at the second
    // equals sign, before anything is appended, and is then read as a condition.
    argumentNameListRule = namedArgumentRule(_r1)[phx::push_back(_val, _1)] % ',';
    // Going through startRule gives each argument a new expression of its own.
    argumentListRule = startRule[phx::push_back(_val, _1)] % ',';
    // The > makes a missing parenthesis an error. Plain backtracking would try further
    // alternatives although the argument has already been appended.
    oneArgumentRule = (lit('(') >> conditionRule(_r1)) > ')';
    twoArgumentRule = (lit('(') >> conditionRule(_r1) >> ',' >> conditionRule(_r1)) > ')';
    keywordArgumentRule = lit('(') >> unresolvedVariableRule(_r1) >> ')';

// The word counts only together with its parenthesised arguments, so a variable named abs still
// falls through to the later alternatives of unaryRule. The operation is appended after its
// arguments.
#define KIV_CALL(word, arguments, operation) \
    (lit(word) >> arguments(_r1))[phx::bind(&appendOperation<operation>, _r1)]
    // The built-in words are tried before the registered functions, and plain functions before
    // loop functions.
    functionCallRule =
        KIV_CALL("abs", oneArgumentRule, OperationAbs) | KIV_CALL("floor", oneArgumentRule, OperationFloor)
        | KIV_CALL("ceil", oneArgumentRule, OperationCeil) | KIV_CALL("round", oneArgumentRule, OperationRound)
        | KIV_CALL("grad", oneArgumentRule, OperationGrad) | KIV_CALL("rad", oneArgumentRule, OperationRad)
        | KIV_CALL("pow", twoArgumentRule, OperationPow) | KIV_CALL("sqr", oneArgumentRule, OperationSqr)
        | KIV_CALL("ln", oneArgumentRule, OperationLn) | KIV_CALL("exp", oneArgumentRule, OperationExp)
        | KIV_CALL("sin", oneArgumentRule, OperationSin) | KIV_CALL("cos", oneArgumentRule, OperationCos)
        | KIV_CALL("tan", oneArgumentRule, OperationTan) | KIV_CALL("asin", oneArgumentRule, OperationASin)
        | KIV_CALL("acos", oneArgumentRule, OperationACos) | KIV_CALL("atan", oneArgumentRule, OperationATan)
        | KIV_CALL("len", oneArgumentRule, OperationLen) | KIV_CALL("norm", oneArgumentRule, OperationNorm)
        | KIV_CALL("tr", oneArgumentRule, OperationTranslate)
        | KIV_CALL("abbr", oneArgumentRule, OperationAbbreviation)
        | KIV_CALL("description", keywordArgumentRule, OperationDescription)
        | KIV_CALL("color", oneArgumentRule, OperationColor) | KIV_CALL("icon", oneArgumentRule, OperationIcon)
        | KIV_CALL("compare_regexp", twoArgumentRule, OperationCompareRegExp)
        | (registered_function >> '(' >> argumentNameListRule(_r1) >> ')')[phx::bind(&appendUserDefinedFunction, _r1, _1, _2)]
        | (registered_loop_function >> '(' >> argumentListRule >> ')')
              [phx::bind(&addUserDefinedLoopFunction, phx::bind(&getExpressionFromRef, _r1), _1, _2)];
#undef KIV_CALL

    // Operators, from the tightest binding to the loosest.
#define KIV_APPEND(operation) phx::bind(&appendOperation<operation>, _r1)
    // After a dot a name must follow. In a.b.c the variable a is appended first, then one
    // operation for b and one for c.
    attributeRule = lit('.') > identifierRule[phx::bind(&appendAttribute, _r1, _1)];
    // The first matching alternative wins: calls and constants come before variables, and
    // references before variables because zel would otherwise be taken as a variable. The sign is
    // its own operation, so -2 becomes 2, Neg, and a leading plus appends nothing. As not takes
    // only a unary operand, not a == b means (not a) == b. The guard sits here and in
    // conditionRule because all recursion passes through these two.
    unaryRule = nesting_guard[(functionCallRule(_r1) >> *attributeRule(_r1))
                              | (lexeme[lit("not") > *ascii::space] > unaryRule(_r1))[KIV_APPEND(OperationNot)]
                              | (lit('-') >> unaryRule(_r1))[KIV_APPEND(OperationNeg)]
                              | (lit('+') >> unaryRule(_r1))
                              | ((lit('(') >> conditionRule(_r1)) > (lit(')') >> *attributeRule(_r1)))
                              | constantRule(_r1)
                              | referenceRule(_r1)
                              | (variableAccessRule(_r1) >> *attributeRule(_r1))];
    // Operators of one level group from the left: 8 / 4 / 2 becomes 8, 4, Div, 2, Div. Once an
    // operator has been read, its right operand is mandatory.
    productRule = unaryRule(_r1) >> *((lit('*') > unaryRule(_r1))[KIV_APPEND(OperationMul)]
                                      | (lit('/') > unaryRule(_r1))[KIV_APPEND(OperationDiv)]
                                      | (lit('%') > unaryRule(_r1))[KIV_APPEND(OperationMod)]);
    sumRule = productRule(_r1) >> *((lit('+') > productRule(_r1))[KIV_APPEND(OperationAdd)]
                                    | (lit('-') > productRule(_r1))[KIV_APPEND(OperationSub)]);
    // <= and >= must stand before < and >. Otherwise < would match the start of <= and the
    // mandatory operand would then fail on the equals sign. Chains group from the left, so 1 < 2 <
    // 3 compares the first result with 3.
    comparisonRule = sumRule(_r1) >> *((lit("<=") > sumRule(_r1))[KIV_APPEND(OperationCompareLessEqual)]
                                       | (lit(">=") > sumRule(_r1))[KIV_APPEND(OperationCompareGreaterEqual)]
                                       | (lit('<') > sumRule(_r1))[KIV_APPEND(OperationCompareLess)]
                                       | (lit('>') > sumRule(_r1))[KIV_APPEND(OperationCompareGreater)]
                                       | (lit("==") > sumRule(_r1))[KIV_APPEND(OperationCompareEqual)]
                                       | (lit("!=") > sumRule(_r1))[KIV_APPEND(OperationCompareNotEqual)]
                                       | (lit("contains") > sumRule(_r1))[KIV_APPEND(OperationContains)]);
    andRule = comparisonRule(_r1) >> *((lit("and") > comparisonRule(_r1))[KIV_APPEND(OperationAnd)]);
    // Binds more loosely than and: a or b and c becomes a, b, c, And, Or.
    orRule = andRule(_r1) >> *((lit("or") > andRule(_r1))[KIV_APPEND(OperationOr)]);
    // OperationCondition follows its three operands. The last branch is again a full condition, so
    // a ? 1 : b ? 2 : 3 becomes a, 1, b, 2, 3, Condition, Condition, which groups from the right.
    conditionRule = nesting_guard[orRule(_r1) >> *((lit('?') > (conditionRule(_r1) >> ':' >> conditionRule(_r1)))
                                                       [KIV_APPEND(OperationCondition)])];
#undef KIV_APPEND
    // The eps action creates the expression before conditionRule runs, since everything below
    // appends to it. It runs anew at each entry, also for the arguments of loop functions.
    startRule = qi::eps[_val = phx::construct<Handle>(phx::new_<ExpressionRef>())] >> conditionRule(_val);

    // Catches a failed > and makes startRule fail instead. _4 describes what was expected; the
    // text from the error position _3 to the end _2 is the rest. Nested uses of startRule write to
    // the same record, so the latest failure stands.
    qi::on_error<qi::fail>(startRule, phx::ref(parseErrorRecord) = phx::construct<ParseErrorRecord>(
                                          qi::_4, phx::construct<std::string>(qi::_3, qi::_2)));
}

// A match does not mean that the whole input was used: for a b it matches a and leaves first at b,
// so the caller has to compare first with last.
GrammarOutcome parseExpressionGrammar(Iterator& first, Iterator const& last, Handle& handle)
{
    // A grammar per call gives each parse its own error record.
    ExpressionGrammar grammar;
    GrammarOutcome outcome;
    try {
        outcome.result = qi::phrase_parse(first, last, grammar, ascii::space, handle) ? GrammarOutcome::MATCHED
                                                                                      : GrammarOutcome::NOT_MATCHED;
    } catch (NestingTooDeep const&) {
        // The error record is not read here, so expected and rest stay empty.
        outcome.result = GrammarOutcome::NESTED_TOO_DEEPLY;
        return outcome;
    }
    // If no expectation failed, the record still holds what the constructor put there.
    if (outcome.result == GrammarOutcome::NOT_MATCHED) {
        std::ostringstream expected;
        expected << grammar.parseErrorRecord.first;
        outcome.expected = expected.str();
        outcome.rest = grammar.parseErrorRecord.second;
    }
    return outcome;
}

} // namespace grammar
} // namespace Expression
} // namespace Kiv
