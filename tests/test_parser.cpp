// The parser: text in, program and value out, and the exact parse-error messages.
#include "ExceptionText.h"
#include "TestObjects.h"

#include <exp_evaluation_interface.h>
#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_functions.h>
#include <exp_operations.h>
#include <exp_parser.h>
#include <exp_token_source.h>

#include <KivVector.h>

#include <QStringList>
#include <cmath>
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>

using namespace Kiv::Expression;
using Kiv::Value;

namespace {

// Registered functions the grammar must recognise: one plain, one loop function.
Kiv::Value echoFirst(std::vector<Function::Parameter> const& parameters)
{
    // front() needs at least one parameter. The grammar sees to that, as "f()" is refused in
    // ParseErrors.
    return parameters.front().getValue();
}

// Both functions take the parameters A and B and differ in their loop mode. That decides the
// program: the arguments of f become operations in front of the call, those of g stay inside the
// loop operation.
struct RegisteredFunctions {
    RegisteredFunctions()
    {
        // The registry outlives a single test, while the fixture builds this struct anew for each
        // one. Without the check the second test would register the same name again.
        if (!Function::isFunctionRegistered("f"))
            Function::registerFunction(Function("f", "test", Function::Category::OTHER, Function::LoopMode::PLAIN,
                                                Function::EditMode::STANDARD, {"A", "B"}),
                                       &echoFirst);
        if (!Function::isFunctionRegistered("g"))
            Function::registerFunction(Function("g", "test", Function::Category::OTHER, Function::LoopMode::LOOP,
                                                Function::EditMode::STANDARD, {"A", "B"}),
                                       &echoFirst);
    }
};

// The program as the names of its operation classes, constants with their values.
QString dump(Expression const& expression)
{
    QStringList parts;
    for (Operation const* operation : expression.getOperations()) {
        // Constants are printed as their bare value, without quotes, so the text 'a.*' appears as
        // a.* in the expected programs.
        if (auto const* constant = dynamic_cast<OperationConstant const*>(operation)) {
            parts << constant->getValue().toString();
            continue;
        }
        int status = 0;
        // __cxa_demangle returns a buffer from malloc, so it must be released with std::free and
        // not with delete.
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(typeid(*operation).name(), nullptr, nullptr, &status), std::free);
        QString text = QString::fromLatin1(name.get());
        // Stripping the common prefix turns Kiv::Expression::OperationMul into Mul, the form used
        // in the tables below. Renaming an operation class therefore changes the expected
        // programs.
        text.remove("Kiv::Expression::Operation");
        parts << text;
    }
    return parts.join(' ');
}

// Expression::parse returns a raw pointer that the caller owns. Wrapping it at once keeps the
// tests free of manual deletes.
std::unique_ptr<Expression> parse(QString const& text)
{
    return std::unique_ptr<Expression>(Expression::parse(text));
}

// The trace adds the parsed text to failures reported while the helper runs, which a call inside a
// loop would otherwise not reveal.
QString parseError(QString const& text)
{
    SCOPED_TRACE(text.toStdString());
    return KivTest::parseErrorText([&text] { parse(text); });
}

// GoogleTest creates the fixture before the test body runs, so f and g are registered by the time
// a test parses its first text.
class Parser : public ::testing::Test {
protected:
    RegisteredFunctions functions;
};

} // namespace

// Operands come before their operator, so the order alone shows the grouping: "1 2 3 Mul Add"
// multiplies first. Note that not binds tighter than ==, so "not a == b" negates a and then
// compares. The conditional groups to the right, with the inner Condition ahead of the outer one.
TEST_F(Parser, PostfixOrderAndPrecedence)
{
    // Word operators need no blank after them, so "notes" is the negation of a variable "es". They
    // are case-sensitive, which leaves "Notes" a variable. A built-in name without a parenthesis,
    // such as "abs", is a variable too.
    struct Case {
        char const* text;
        char const* program;
    } const cases[] = {
        {"1 + 2 * 3", "1 2 3 Mul Add"},
        {"(1 + 2) * 3", "1 2 Add 3 Mul"},
        {"2 - 3 - 4", "2 3 Sub 4 Sub"},
        {"a < b < c", "Variable Variable CompareLess Variable CompareLess"},
        {"not a == b", "Variable Not Variable CompareEqual"},
        {"not a and b", "Variable Not Variable And"},
        {"a or b and c", "Variable Variable Variable And Or"},
        {"-3", "3 Neg"},
        {"+3", "3"},
        {"- -a", "Variable Neg Neg"},
        {"-a.b", "Variable GetAttribute Neg"},
        {"a ? b : c ? d : e", "Variable Variable Variable Variable Variable Condition Condition"},
        {"x[1]", "1 IndexedVariable"},
        {"x[1:2]", "1 2 IndexedVariable"},
        {"x[1:]", "1 IndexedVariable"},
        {"x[:2]", "2 IndexedVariable"},
        {"x[:]", "IndexedVariable"},
        {"abs(x).y", "Variable Abs GetAttribute"},
        {"pow(a, 2)", "Variable 2 Pow"},
        {"abs", "Variable"},
        {"absolute", "Variable"},
        {"description(a.b)", "UnresolvedVariable Description"},
        {"description((a).b)", "UnresolvedVariable Description"},
        {"zel.app.x['k'].y", "Reference"},
        {"f(n = 1, 2)", "1 2 UserDefinedFunction"},
        {"f(x == 1)", "Variable 1 CompareEqual UserDefinedFunction"},
        {"g(a + b, c)", "UserDefinedLoopFunction"},
        {"l contains x", "Variable Variable Contains"},
        {"nota", "Variable Not"},
        {"notes", "Variable Not"},
        {"Notes", "Variable"},
        {"a orb", "Variable Variable Or"},
        {"x andy", "Variable Variable And"},
        {"compare_regexp('a.*', t)", "a.* Variable CompareRegExp"},
        {"a % b / c * d", "Variable Variable Mod Variable Div Variable Mul"},
        {"a <= b >= c != d", "Variable Variable CompareLessEqual Variable CompareGreaterEqual Variable CompareNotEqual"},
        {"unknown", "<unknown>"},
        {"INVALID", "<invalid>"},
        {"Pi", "3.141592653589793"},
    };
    // The dump shows class names only, so "x[1:]" and "x[:2]" look alike apart from their
    // constants. Names and access kinds are checked in OperationsCarryTheirNamesAndTexts.
    for (Case const& c : cases)
        EXPECT_EQ(dump(*parse(c.text)), c.program) << c.text;
}

TEST_F(Parser, Literals)
{
    // Numbers beyond the range of a double are no error: 1e400 becomes infinity and 1e-700 becomes
    // zero. An unknown escape such as \q keeps its backslash, and neighbouring strings are joined
    // even across a line break.
    struct Case {
        char const* text;
        Value value;
    } const cases[] = {
        {"  true  ", Value(true)},
        {"TRUE", Value(true)},
        {"fAlSe", Value(false)},
        {"1", Value(1.0)},
        {"1.", Value(1.0)},
        {".5", Value(0.5)},
        {"1.5e3", Value(1500.0)},
        {"1E+3", Value(1000.0)},
        {"1e-3", Value(0.001)},
        {"Infinity", Value(INFINITY)},
        {"1inf", Value(INFINITY)},
        {"01inf", Value(INFINITY)},
        {"1.inf", Value(INFINITY)},
        {"1e400", Value(INFINITY)},
        {"1e-700", Value(0.0)},
        {"\"a\\tb\"", Value("a\tb")},
        {"'a\\rb\\nc'", Value("a\rb\nc")},
        {"'a\\qb'", Value("a\\qb")},
        {"'it\\'s' \"\\\"q\\\"\"", Value("it's\"q\"")},
        {"'\\\\'", Value("\\")},
        {"''", Value("")},
        {"\"x\"\n 'y'", Value("xy")},
        {"'a''b'", Value("ab")},
        {"'größe'", Value(QString::fromUtf8("größe"))},
        {"'%1 %2'", Value("%1 %2")},
    };
    for (Case const& c : cases) {
        auto const expression = parse(c.text);
        // A literal must come out as one constant. For 'a''b' this shows that the parser joins the
        // pieces itself and leaves no Add to the evaluation.
        ASSERT_EQ(expression->getOperations().size(), 1u) << c.text;
        // Constants read nothing from the execution cache, so a null pointer will do here. A
        // program with variables needs a real one, as in Language::evaluate.
        Value const value = expression->compute(nullptr);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(value.getUnit(), nullptr);
    }
    // NaN is checked apart from the table, with isnan, because an ordinary equality comparison
    // fails for it.
    for (char const* text : {"NaN", "nan(123)", "nan"})
        EXPECT_TRUE(std::isnan(parse(text)->compute(nullptr).toDouble())) << text;
}

// The message depends on how far the grammar got. With nothing recognised at the start it names no
// rule and no rest. Once an operator has been read, its operand is mandatory and the message
// quotes the remaining input: "a + * b" reports " * b".
TEST_F(Parser, ParseErrors)
{
    // This message appears when a complete expression is followed by something that cannot
    // continue it. "pow(1)" ends here because pow is then read as a variable with "(1)" left over,
    // whereas "abs(1" has already committed to the call and demands the parenthesis.
    QString const rubbish = "rubbish at end of input";
    struct Case {
        char const* text;
        QString message;
    } const cases[] = {
        {"", "Error: <> in \"\""},
        {"   ", "Error: <> in \"\""},
        {")", "Error: <> in \"\""},
        {"* 2", "Error: <> in \"\""},
        {"()", "Error: <> in \"\""},
        {"2e", "Error: <> in \"\""},
        {"2e+", "Error: <> in \"\""},
        {"1.5E-", "Error: <> in \"\""},
        {"'abc", "Error: <> in \"\""},
        {"'a\\'", "Error: <> in \"\""},
        {"a +", "Error: <unnamed-rule> in \"\""},
        {"a + * b", "Error: <unnamed-rule> in \" * b\""},
        {"a * ) ", "Error: <unnamed-rule> in \")\""},
        {"not", "Error: <unnamed-rule> in \"\""},
        {"a and", "Error: <unnamed-rule> in \"\""},
        {"a <> b", "Error: <unnamed-rule> in \"> b\""},
        {"a < = b", "Error: <unnamed-rule> in \" = b\""},
        {"abs(1", "Error: \")\" in \"\""},
        {"abs(1 2)", "Error: \")\" in \"2)\""},
        {"abs(1, 2)", "Error: \")\" in \", 2)\""},
        {"(a", "Error: <sequence>\")\"<unnamed-rule> in \"\""},
        {"a ? b", "Error: <sequence><unnamed-rule>\":\"<unnamed-rule> in \" b\""},
        {"a.1", "Error: <unnamed-rule> in \"1\""},
        {"zel.app.x[1 2]", "Error: \"]\" in \"2]\""},
        {"f(a +)", "Error: <unnamed-rule> in \")\""},
        {"a + '%1'(", "rubbish at end of input"},
        {"a b", rubbish},
        {"pixel", rubbish},
        {"sqrt(2)", rubbish},
        {"pow(1)", rubbish},
        {"x[1][2]", rubbish},
        {"x.y[1]", rubbish},
        {"(x)[1]", rubbish},
        {"description('a')", rubbish},
        {"f()", rubbish},
        {"g(a +)", rubbish},
        {"g(x = 1)", rubbish},
        {"f2(1)", rubbish},
        {"a = b", rubbish},
        {"true1", rubbish},
        {"1x", rubbish},
        {"infinity2", rubbish},
        {"1.0inf", rubbish},
        {"größe", rubbish},
    };
    // The table holds UTF-8 text, and "größe" needs this conversion to reach the parser as the
    // intended characters.
    for (Case const& c : cases)
        EXPECT_EQ(parseError(QString::fromUtf8(c.text)), c.message) << c.text;
    // A "%1" in the rest of the input is kept literally.
    EXPECT_EQ(parseError("a + * '%1 %2'"), "Error: <unnamed-rule> in \" * '%1 %2'\"");
}

TEST_F(Parser, TextEndsAtItsFirstNulCharacter)
{
    // The NUL is appended as a QChar because a conversion from a C string would stop at it and
    // drop the tail. If the parser read on, "junk" would make the text fail.
    QString text = "1 + 2";
    text += QChar(0);
    text += "junk";
    EXPECT_EQ(dump(*parse(text)), "1 2 Add");
}

TEST_F(Parser, DeepNestingIsAParseErrorNotACrash)
{
    // The depth is far beyond what recursion could take on a normal stack, so the limit has to act
    // while the text is being parsed and not afterwards.
    int const levels = 100000;
    // Each text nests through a different construct: parentheses, not, the minus sign, the
    // conditional, a built-in call and a loop function. A construct that recursed without counting
    // its levels would show up here.
    QString const tooDeep[] = {
        QString(levels, '(') + "1" + QString(levels, ')'),
        QString("not ").repeated(levels) + "1",
        QString(levels, '-') + "1",
        QString("1?").repeated(levels) + "1" + QString(":1").repeated(levels),
        QString("abs(").repeated(levels) + "1" + QString(levels, ')'),
        QString("g(").repeated(levels) + "1" + QString(levels, ')'),
    };
    for (QString const& text : tooDeep) {
        QString const message = parseError(text);
        // Only the first twelve characters are printed, since a failure would otherwise dump
        // hundreds of thousands of them.
        EXPECT_EQ(message, "The expression is nested too deeply.") << text.left(12).toStdString();
    }
    // A parenthesis costs two levels (condition and operand) and the whole expression
    // two more: 127 parentheses are the most that parse.
    auto const parenthesised = [](int count) { return QString(count, '(') + "1" + QString(count, ')'); };
    // By that count, 127 parentheses use 127 * 2 + 2 = 256 levels, and one more makes 258.
    EXPECT_EQ(parse(parenthesised(127))->compute(nullptr), Value(1.0));
    EXPECT_EQ(parseError(parenthesised(128)), "The expression is nested too deeply.");
    // The 50 nested calls appear as a single operation because each loop function holds its
    // argument as an expression of its own, which dump does not enter.
    EXPECT_EQ(dump(*parse(QString("g(").repeated(50) + "1" + QString(50, ')'))), "UserDefinedLoopFunction");
}

// Unlike Expression::parse, this entry point accepts text after the expression and leaves it to
// the caller, who can go on from the iterator.
TEST_F(Parser, ParseOneExpressionFromTheFront)
{
    struct Case {
        char const* text;
        bool matched;
        int stop;  // where `first` stands afterwards
        // Blanks after the expression are consumed: "a + b  )" stops at 7, on the parenthesis, not
        // at 5. On failure the iterator returns to the start, yet the program may hold what was
        // read before, as the Variable for "(a" shows.
        char const* program;
    } const cases[] = {
        {"a + b, 2", true, 5, "Variable Variable Add"},
        {"a + b  )", true, 7, "Variable Variable Add"},
        {", x", false, 0, ""},
        {"(a", false, 0, "Variable"},
    };
    for (Case const& c : cases) {
        std::string input(c.text);
        // The iterator is passed by reference and moved by the call, so it has to be a variable of
        // its own.
        auto first = input.begin();
        boost::shared_ptr<ExpressionRef> handle;
        EXPECT_EQ(Parse_parseExpression(first, input.end(), &handle), c.matched) << c.text;
        EXPECT_EQ(first - input.begin(), c.stop) << c.text;
        // The handle is set even when nothing matched, so callers must go by the return value and
        // not by the handle.
        ASSERT_TRUE(handle) << c.text;
        EXPECT_EQ(dump(*handle->get()), c.program) << c.text;
    }
}

// Nesting past the limit is no exception here either: the expression is not recognised.
TEST_F(Parser, ParseOneExpressionFromTheFrontBoundsNesting)
{
    // One parenthesis more than the 127 that parse, followed by a rest that would be acceptable
    // here, so the nesting alone causes the refusal.
    std::string input = std::string(128, '(') + "1" + std::string(128, ')') + ", 2";
    auto first = input.begin();
    boost::shared_ptr<ExpressionRef> handle;
    EXPECT_FALSE(Parse_parseExpression(first, input.end(), &handle));
    EXPECT_EQ(first - input.begin(), 0);
}

TEST(ExpressionRefTest, ReleaseHandsOverOnce)
{
    // A new reference already owns an expression. release() gives it away and leaves nothing
    // behind, so a second call returns null, while get() treats the same state as a programming
    // error.
    ExpressionRef reference;
    Expression* const expression = reference.release();
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(reference.release(), nullptr);
    KivTest::expectProgError([&] { reference.get(); }, "Kiv::Expression::ExpressionRef::get", "exp_parser", 305,
                             "Expression already released");
    // After release() the test is the owner and has to delete the expression.
    delete expression;
}

TEST(TextConversions, ToQStringStopsAtZeroAndJoinConcatenates)
{
    // The explicit length of 5 keeps the NUL and "cd" in the std::string. Without it the string
    // would already end at "ab" and the conversion would have nothing to cut.
    EXPECT_EQ(toQString(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(toQString("größe"), QString::fromUtf8("größe"));
    EXPECT_EQ(joinStrings({}), "");
    EXPECT_EQ(joinStrings({"a", "", "bc"}), "abc");
}

namespace {

// Resolves "zel.app." references to the text after the prefix, and fails on "zel.app.bad".
class TestEvaluationInterface : public EvaluationInterface {
public:
    // The result has two meanings: the value of the reference when true is returned, and the error
    // text when false is returned. EvaluationErrors expects that text as the message of the
    // exception.
    bool evaluateReference(QString const& reference, Kiv::Trait* result) override
    {
        if (reference.endsWith(".bad")) {
            *result = QVariant(QString("no such element"));
            return false;
        }
        *result = QVariant(reference.mid(8));
        // The prefix "zel.app." has eight characters, so mid(8) turns "zel.app.part['x'].length"
        // into "part['x'].length".
        return true;
    }
};

// Inherits the registration of f and g and adds an object with tokens, so that texts can be
// evaluated and not just parsed.
class Language : public Parser {
protected:
    static void SetUpTestSuite()
    {
        // The comma expression runs initialize() and yields true, and the static variable makes
        // this happen once even if the set-up is entered again.
        static bool const initialized = (Function::initialize(), true);
        (void)initialized;
        // Constructing the object is the only step taken here to put it into use. It is static so
        // that it outlives this function and serves all tests of the suite.
        static TestEvaluationInterface interface;
    }

    Language()
    {
        // Over the stages 1 to 3, h is 1, 2, 3 as a length and g is 1, 4, 9. Evaluation takes
        // place at stage 2, so a plain h is 2 and g is 4, while avg(g) covers all stages and gives
        // 14 / 3.
        for (unsigned s = 1; s <= 3; ++s) {
            object.tokens.set("h", Value(double(s), Kiv::uLength), KivTest::stage(s));
            object.tokens.set("g", Value(double(s * s)), KivTest::stage(s));
        }
        object.tokens.set("t", Value("abcd"));
        // The unit belongs to the list as a whole and passes to its items: l[0] is 1.5 with
        // uLength. A search for a plain 3.5 therefore finds nothing.
        object.tokens.set("l", Value(QVariant(QVariantList{1.5, 2.5, 3.5}), Kiv::uLength));
        object.tokens.set("m", Value(QVariant(QVariantMap{{"k", 7}})));
        object.tokens.set("v", Value::fromPayload(Kiv::Vec3d(3, 4, 0), Kiv::uLength));
        // n has values per index, and only at stage 2, the stage used for evaluation. The
        // subscript in n[1] selects the index and gives 11.
        object.tokens.set("n", Value(10.0), KivTest::stage(2), KivTest::index(0));
        object.tokens.set("n", Value(11.0), KivTest::stage(2), KivTest::index(1));
        object.tokens.set("n", Value(12.0), KivTest::stage(2), KivTest::index(2));
    }

    // The cache refers to the source and the source to the object, so both locals must live until
    // compute returns. Parse errors leave this function as exceptions too.
    Value evaluate(QString const& text, Kiv::IndexIdentifier const& index = Kiv::IndexIdentifier::NO_INDEX)
    {
        TokenSource const source(&object);
        ExecutionCache cache(&source, KivTest::stage(2), index);
        return parse(text)->compute(&cache);
    }

    QString evaluationError(QString const& text)
    {
        try {
            evaluate(text);
        } catch (ExpressionException const& error) {
            // Parse errors use the same exception class, so the type is checked to make sure that
            // the text was parsed and failed during evaluation.
            EXPECT_EQ(error.getType(), ExpressionException::EVALUATION_ERROR) << text.toStdString();
            return error.getText();
        }
        // Returned when nothing was raised, so the comparison in the caller fails with a readable
        // text.
        return "<computed>";
    }

    KivTest::TestStageObject object;
};

} // namespace

TEST_F(Language, TextInValueOut)
{
    // In "max(min(g, 5))" the inner call with two arguments works per stage and gives 1, 4 and 5,
    // and the outer one takes the largest. "1 ? 2 : sqr(-1)" shows that a valid result from the
    // chosen branch keeps the other branch from raising its error.
    struct Case {
        char const* text;
        Value value;
    } const cases[] = {
        {"1 + 2 * 3", Value(7.0)},
        {"(1 + 2) * 3", Value(9.0)},
        {"2 - 3 - 4", Value(-5.0)},
        {"2 * -3", Value(-6.0)},
        {"7 % 4", Value(3.0)},
        {"h * 2", Value(4.0, Kiv::uLength)},
        {"h + g", Value(6.0, Kiv::uLength)},
        {"1 < 2", Value(true)},
        {"not 1 == 2", Value(false)},
        {"1 == 1 and 2 != 3", Value(true)},
        {"false or 1 > 2", Value(false)},
        {"g > 3 ? 'big' : 'small'", Value("big")},
        {"t[1]", Value("b")},
        {"t[-1]", Value("d")},
        {"t[1:3]", Value("bc")},
        {"t[:2]", Value("ab")},
        {"t[2:]", Value("cd")},
        {"t[:]", Value("abcd")},
        {"l[0]", Value(1.5, Kiv::uLength)},
        {"m['k']", Value(7)},
        {"n[1]", Value(11.0)},
        {"v.x", Value(3.0, Kiv::uLength)},
        {"norm(v).y", Value(0.8, Kiv::uLength)},
        {"abs(-h)", Value(2.0, Kiv::uLength)},
        {"pow(2, 10)", Value(1024.0)},
        {"round(2.5)", Value(3.0)},
        {"len(t)", Value(4)},
        {"l contains 2.5", Value(true)},
        {"contains(l, 3.5)", Value(false)},  // items carry the unit and compare exactly
        {"contains(l, as_length_draft(3.5))", Value(true)},
        {"min(h)", Value(1.0, Kiv::uLength)},
        {"max(g)", Value(9.0)},
        {"avg(g)", Value(14.0 / 3.0)},
        {"count(g > 1)", Value(2)},
        {"max(min(g, 5))", Value(5.0)},
        {"as_length_draft(3)", Value(3.0, Kiv::uLength)},
        {"compare_regexp('a.c.', t)", Value(true)},
        {"zel.app.part['x'].length", Value("part['x'].length")},
        {"'a' 'b' + \"c\"", Value("abc")},
        {"1 ? 2 : sqr(-1)", Value(2.0)},
    };
    for (Case const& c : cases) {
        // Catching inside the loop turns an exception into a failure of this one case, and the
        // remaining cases still run.
        try {
            Value const value = evaluate(c.text);
            EXPECT_EQ(value, c.value) << c.text << " gave " << value.toString().toStdString();
            // Checked separately, so that a lost or wrong unit is reported whatever the comparison
            // of the values covers.
            EXPECT_EQ(value.getUnit(), c.value.getUnit()) << c.text;
        } catch (ExpressionException const& error) {
            ADD_FAILURE() << c.text << " raised " << error.getText().toStdString();
        }
    }
}

TEST_F(Language, EvaluationErrors)
{
    // In "true ? invalid : sqr(-1)" the chosen branch is invalid, and then the other one is
    // computed as well and raises its error.
    struct Case {
        char const* text;
        char const* message;
    } const cases[] = {
        {"sqr(-1)", "The square root must not contain a negative number."},
        {"true ? invalid : sqr(-1)", "The square root must not contain a negative number."},
        {"l[3]", "The list index is out of range."},
        {"t[1.5]", "An integer is expected."},
        {"'a' * 2", "A numeric value is expected."},
        {"zel.app.bad", "no such element"},
        {"v.w", "The attribute \"w\" is unknown."},
    };
    for (Case const& c : cases)
        EXPECT_EQ(evaluationError(c.text), c.message) << c.text;
    // Unknown operands and names without a token are no errors: they give the value UNKNOWN, so
    // evaluate is called directly.
    EXPECT_EQ(evaluate("unknown + 1"), Value::UNKNOWN);
    EXPECT_EQ(evaluate("missing"), Value::UNKNOWN);
}

TEST_F(Parser, OperationsCarryTheirNamesAndTexts)
{
    using Access = OperationIndexedVariable::Access;
    // Raw texts run from the first matched character to the end of the last name, inner blanks kept.
    auto const reference = parse("  zel.app.x[ 'k' ]");
    ASSERT_EQ(reference->getOperations().size(), 1u);
    // A dynamic_cast to a reference throws if the operation has another class, so the test fails
    // cleanly instead of reading through a null pointer.
    EXPECT_EQ(dynamic_cast<OperationReference const&>(*reference->getOperations()[0]).getText(), "zel.app.x[ 'k' ]");
    auto const description = parse("description( ( a ) . b )");
    EXPECT_EQ(dynamic_cast<OperationUnresolvedVariable const&>(*description->getOperations()[0]).getName(),
              "( a ) . b");

    struct Case {
        char const* text;
        Access::Type_t access;
    } const kinds[] = {{"x[1]", Access::INDEX},     {"x[1:2]", Access::SLICE}, {"x[1:]", Access::SLICE_FROM},
                       {"x[:2]", Access::SLICE_TO}, {"x[:]", Access::SLICE_ALL}};
    for (Case const& c : kinds) {
        auto const program = parse(c.text);
        // The bounds are pushed first, so the access itself is the last operation of the program.
        auto const& indexed = dynamic_cast<OperationIndexedVariable const&>(*program->getOperations().back());
        EXPECT_EQ(indexed.getName(), "x") << c.text;
        EXPECT_EQ(indexed.getAccess(), c.access) << c.text;
    }

    auto const call = parse("f (1, name = x)");
    auto const& function = dynamic_cast<OperationUserDefinedFunction const&>(*call->getOperations().back());
    EXPECT_EQ(function.getName(), "f");
    // The names run parallel to the arguments, and a positional argument has an empty name.
    EXPECT_EQ(function.getArgumentNames(), (std::vector<QString>{"", "name"}));

    auto const loop = parse("g(a + 1, b)");
    auto const& loopFunction = dynamic_cast<OperationUserDefinedLoopFunction const&>(*loop->getOperations()[0]);
    // The arguments are not part of the outer program but complete expressions held by the
    // operation, so each is dumped on its own.
    ASSERT_EQ(loopFunction.getArguments().size(), 2u);
    EXPECT_EQ(dump(*loopFunction.getArguments()[0]), "Variable 1 Add");
    EXPECT_EQ(dump(*loopFunction.getArguments()[1]), "Variable");
}
