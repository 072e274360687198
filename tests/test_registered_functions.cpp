// The library's registered functions and the operations that call registered
// functions: plain calls, loop calls over the stages of an object (stages without
// data, invalid stages, no stage object), stored loop results, the stage restored on
// every way out, and each function's argument checks and messages.
#include "IdTranslator.h"
#include "TestObjects.h"

#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_functions.h>
#include <exp_operations_arithmetic.h>
#include <exp_operations_call.h>
#include <exp_operations_logic.h>
#include <exp_operations_token.h>
#include <exp_token_source.h>

#include <KivUnit.h>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <new>

using namespace Kiv::Expression;
using namespace KivTest;
using Kiv::uAngle;
using Kiv::uLength;
using Parameter = Function::Parameter;

namespace {

// A function that records its calls; raises when told to.
struct Probe {
    // Holds a copy of the latest call's parameters. The next call overwrites it, so in nested
    // calls the outer call, which runs last, is the one seen here.
    static inline std::vector<Parameter> parameters;
    static inline int calls = 0;
    // While set, a call throws after it has been counted and recorded.
    static inline bool raise = false;

    // Counting and recording come before the raise check, so a test can tell a function that ran
    // and raised from one that was not reached.
    static Value call(std::vector<Parameter> const& given)
    {
        ++calls;
        parameters = given;
        if (raise)
            throw FunctionException("probe failed");
        // The running count doubles as the result, so a value tells which call produced it: a
        // repeated 1 is a stored result, a 2 is a fresh call.
        return Value(static_cast<int>(calls));
    }
};

// Registers the library's functions and the probes once, with the marking translator.
void setUp()
{
    // A function-local static is initialised once per process. The guard is needed because a
    // second Function::initialize() raises a ProgError, while each test calls setUp() for itself.
    static bool const done = [] {
        // The translator goes in before the registration, so texts translated while functions are
        // being registered are marked as well.
        installIdTranslator();
        Function::initialize();
        Function::registerFunction(Function("probe", "", Function::Category::OTHER, Function::LoopMode::LOOP,
                                            Function::EditMode::STANDARD, {"X"}),
                                   &Probe::call);
        Function::registerFunction(Function("probe_plain", "", Function::Category::OTHER, Function::LoopMode::PLAIN,
                                            Function::EditMode::STANDARD, {"X"}),
                                   &Probe::call);
        return true;
    }();
    (void)done;
    // The probe's state is static and outlives a test, so it is reset here on every setUp(). Tests
    // that expect Value(1) from the first call depend on this.
    Probe::calls = 0;
    Probe::raise = false;
    Probe::parameters.clear();
}

// The functions share this text and differ in the id: min, max, avg, variant and sigma use 30558,
// count uses 31281 and contains uses 39360.
QString wrongCount(char const* id)
{
    return IdTranslator::marked("Expression_err", "The number of function arguments is wrong.", id);
}

// Builds a program whose single operation reads one token. The bare pointer is meant to be handed
// to a loop operation, which owns its argument expressions.
Expression* token(QString const& name)
{
    auto* expression = new Expression();
    expression->addOperation(new OperationVariable(name));
    return expression;
}

// The counterpart of token() for a fixed value. The pointer is handed over in the same way.
Expression* constant(Value const& value)
{
    auto* expression = new Expression();
    expression->addOperation(new OperationConstant(value));
    return expression;
}

// A program of one loop call over the given argument expressions.
std::unique_ptr<Expression> loopCall(QString const& name, std::vector<Expression*> const& arguments)
{
    // The arguments are not pushed as operations of this program. They go into the loop operation
    // itself, which can then run them once per stage.
    auto program = std::make_unique<Expression>();
    program->addOperation(new OperationUserDefinedLoopFunction(name, arguments));
    return program;
}

// Loop results are looked up by the operation that computed them. loopCall() adds just one
// operation, so the last one is the call. The pointer is valid as long as the program lives.
Operation const* loopOperation(Expression const& program)
{
    return program.getOperations().back();
}

// The third constructor argument makes this a loop parameter. The current value is the one at the
// stage the call started from, and it stays an empty Value when a case does not need it.
Parameter loop(std::vector<Value> const& stageValues, Value const& current = Value())
{
    return Parameter(QString(), current, stageValues);
}

// Without stage values the parameter is a plain one, as a PLAIN function receives it.
Parameter plain(Value const& value)
{
    return Parameter(QString(), value);
}

// The value of a call, or the text of the ExpressionException it raised.
struct Result {
    // After an exception this stays an empty Value and the message carries the outcome.
    Value value;
    QString message;
};

// Turns an evaluation error into data, so that value cases and error cases fit into one table.
// Other exception types, such as ProgError, are not caught and fail the test.
Result call(QString const& name, std::vector<Parameter> const& parameters)
{
    try {
        return {Function::executeRegisteredFunction(name, parameters), QString()};
    } catch (ExpressionException const& error) {
        EXPECT_EQ(error.getType(), ExpressionException::EVALUATION_ERROR);
        return {Value(), error.getText()};
    }
}

// Same payload type, number (or payload) and unit object.
::testing::AssertionResult same(Value const& actual, Value const& expected)
{
    // Units are compared as pointers, so two different unit objects do not match even if their
    // names are equal.
    bool equal = actual.userType() == expected.userType() && actual.getUnit() == expected.getUnit();
    // Exact equality is tried first because infinity minus infinity is NaN, which would fail the
    // tolerance test. The tolerance is relative for large numbers and absolute below 1: an
    // expected 7.0 allows 7e-12, an expected 0.5 allows 1e-12.
    if (equal && expected.hasNumericValue())
        equal = actual.getNumericValue() == expected.getNumericValue()
                || std::fabs(actual.getNumericValue() - expected.getNumericValue())
                       <= 1e-12 * std::max(1.0, std::fabs(expected.getNumericValue()));
    else if (equal)
        equal = actual == expected;
    if (equal)
        return ::testing::AssertionSuccess();
    // A value without a unit has a null unit pointer, so the name is read only after a check.
    return ::testing::AssertionFailure() << actual.toString().toStdString() << " (unit "
                                         << (actual.getUnit() ? actual.getUnit()->getName().toStdString() : "none")
                                         << ") != " << expected.toString().toStdString();
}

// One row of a call table. A row expects either a value or a raised text, and an empty message
// selects the value.
struct CallCase {
    char const* name;
    char const* function;
    std::vector<Parameter> parameters;
    Value expected;
    QString message; // the raised text instead of a value
};

// The message is compared in both kinds of row, so an unexpected exception shows its text. The
// value is compared just where no exception is expected.
void runCalls(std::vector<CallCase> const& cases)
{
    for (CallCase const& c : cases) {
        // The parameters go straight to the registered function, without an expression or a
        // context, so these tables cover the functions apart from the loop operation.
        Result const result = call(c.function, c.parameters);
        EXPECT_EQ(result.message, c.message) << c.name;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(same(result.value, c.expected)) << c.name;
        }
    }
}

// The two errors share the code 1 and differ in their text, which is enough to make them different
// errors where a function has to decide whether to pass one on.
Value const error(Value::Error(1, "broken"));
Value const otherError(Value::Error(1, "other"));
// Extremes for min and max: an implementation that starts its search from such a bound could
// mistake a real input for "nothing found yet".
double const infinity = std::numeric_limits<double>::infinity();
double const largest = std::numeric_limits<double>::max();

} // namespace

TEST(RegisteredFunctions, Registrations)
{
    setUp();
    // The expected registration data of one function, compared field by field below.
    struct Row {
        char const* name;
        Function::Category::Type_t category;
        Function::LoopMode::Type_t loopMode;
        std::vector<QString> parameters;
        QString description;
    };
    // The six statistics functions share category, loop mode and parameter list, so a row needs
    // only the name, the text and the id.
    auto const statistic = [](char const* name, char const* text, char const* id) {
        return Row{name,
                   Function::Category::STATISTICS,
                   Function::LoopMode::LOOP,
                   {"EXPRESSION"},
                   IdTranslator::marked("Expression_Function_other", text, id)};
    };
    // The translation context is part of the expected text. The context of as_length_draft is
    // spelled with a small "f" in "function", unlike that of the other rows, so the two spellings
    // must not be unified.
    std::vector<Row> const rows = {
        {"as_length_draft",
         Function::Category::CONVERSION,
         Function::LoopMode::PLAIN,
         {"VALUE"},
         IdTranslator::marked("Expression_function_other", "Interpret value as length", "id=33327")},
        statistic("min", "Minimum", "id=30563"),
        statistic("max", "Maximum", "id=30564"),
        statistic("avg", "Average", "id=30565"),
        statistic("sigma", "Sigma", "id=30566"),
        statistic("variant", "Variant", "id=30567"),
        statistic("count", "Count of fulfilled expressions", "id=30568"),
        {"contains",
         Function::Category::COMPARISON,
         Function::LoopMode::PLAIN,
         {"CONTAINER", "EXPRESSION"},
         IdTranslator::marked("Expression_Function_other", "Container contains element", "id=39362")},
    };
    for (Row const& row : rows) {
        // An ASSERT ends the test here, because the lookup and the comparisons that follow make
        // sense only for a registered name.
        ASSERT_TRUE(Function::isFunctionRegistered(row.name)) << row.name;
        Function const f = Function::getFunction(row.name);
        EXPECT_EQ(f.getCategory(), row.category) << row.name;
        EXPECT_EQ(f.getLoopMode(), row.loopMode) << row.name;
        EXPECT_EQ(f.getEditMode(), Function::EditMode::STANDARD) << row.name;
        EXPECT_EQ(f.getParameters(), row.parameters) << row.name;
        EXPECT_EQ(f.getDescription(), row.description) << row.name;
    }
    // The functions were registered by setUp(), so a further initialisation is refused.
    EXPECT_THROW(Function::initialize(), Kiv::ProgError);
}

TEST(RegisteredFunctions, MinAndMax)
{
    setUp();
    // Two lengths among an invalid value and a text. Both of the latter are skipped, and the
    // chosen number comes back with its unit.
    std::vector<Value> const stages = {Value(3.0, uLength), Value::INVALID, Value(1.0, uLength), Value("x")};
    // One argument is searched over its stage values, two arguments are compared by their current
    // values. So loop({9.0}, 4.0) against loop({}, 2.0) gives 2.0 and the 9.0 plays no part.
    // Without any number, an error is passed on if it is the only distinct one: the same error
    // twice returns it, two different errors give INVALID.
    runCalls({
        {"min over stages", "min", {loop(stages)}, Value(1.0, uLength), {}},
        {"max over stages", "max", {loop(stages)}, Value(3.0, uLength), {}},
        {"first of equal extremes", "min", {loop({Value(1.0, uAngle), Value(1.0, uLength)})}, Value(1.0, uAngle), {}},
        {"whole value kept", "max", {loop({Value(2), Value(1.5)})}, Value(2), {}},
        {"only infinities", "min", {loop({Value(infinity), Value(infinity)})}, Value(infinity), {}},
        {"largest double", "max", {loop({Value(largest)})}, Value(largest), {}},
        {"minus infinity", "max", {loop({Value(-infinity)})}, Value(-infinity), {}},
        {"largest before infinity", "min", {loop({Value(infinity), Value(largest)})}, Value(largest), {}},
        {"NaN skipped", "min", {loop({Value(std::nan("")), Value(2.0)})}, Value(2.0), {}},
        {"no numbers", "max", {loop({Value("x"), Value::INVALID})}, Value::INVALID, {}},
        {"no numbers, one error", "min", {loop({error, Value("x"), error})}, error, {}},
        {"no numbers, two errors", "min", {loop({error, otherError})}, Value::INVALID, {}},
        {"two arguments at the saved stage",
         "min",
         {loop({Value(9.0)}, Value(4.0)), loop({}, Value(2.0))},
         Value(2.0),
         {}},
        {"two plain arguments", "max", {plain(Value(4.0)), plain(Value(2.0))}, Value(4.0), {}},
        {"one of two invalid", "min", {loop({}, Value::INVALID), loop({}, Value(2.0))}, Value::INVALID, {}},
        {"one of two empty", "max", {loop({Value(1.0)}), loop({}, Value(2.0))}, Value::INVALID, {}},
        {"three arguments",
         "min",
         {plain(Value(1.0)), plain(Value(2.0)), plain(Value(3.0))},
         {},
         wrongCount("id=30558")},
        {"no arguments", "max", {}, {}, wrongCount("id=30558")},
    });
}

TEST(RegisteredFunctions, AverageVarianceSigma)
{
    setUp();
    // The numbers that count are 1, 2 and 6, an integer among them. Their units differ, and the
    // result takes the unit of the first one, a length.
    std::vector<Value> const numbers = {Value(1, uLength), Value::INVALID, Value(2.0), Value(6.0, uAngle)};
    // The mean is 9 / 3 = 3. The squared deviations are 4, 1 and 9, and their sum 14 divided by 3
    // - 1 gives the variance 7, so sigma is the root of 7. With a single number that divisor would
    // be zero, hence INVALID for variant and sigma, while avg still returns 5.0.
    runCalls({
        {"avg, unit of the first", "avg", {loop(numbers)}, Value(3.0, uLength), {}},
        {"variant, unit not squared", "variant", {loop(numbers)}, Value(7.0, uLength), {}},
        {"sigma", "sigma", {loop(numbers)}, Value(std::sqrt(7.0), uLength), {}},
        {"avg of two arguments", "avg", {plain(Value(1.0)), plain(Value(2.0))}, Value(1.5), {}},
        {"avg of a single number", "avg", {loop({Value(5.0)})}, Value(5.0), {}},
        {"variant of a single number", "variant", {loop({Value(5.0)})}, Value::INVALID, {}},
        {"sigma of a single number", "sigma", {loop({Value(5.0)})}, Value::INVALID, {}},
        {"sigma passes the error", "sigma", {loop({error})}, error, {}},
        {"avg without numbers", "avg", {loop({Value(true)})}, Value::INVALID, {}},
        {"variant of three arguments", "variant", {plain(1.0), plain(2.0), plain(3.0)}, {}, wrongCount("id=30558")},
        {"sigma of none", "sigma", {}, {}, wrongCount("id=30558")},
        {"avg of three", "avg", {plain(1.0), plain(2.0), plain(3.0)}, {}, wrongCount("id=30558")},
    });
}

TEST(RegisteredFunctions, Count)
{
    setUp();
    // Values that convert to a Boolean take part and the rest are skipped: true, false and "TRUE"
    // convert and two of them are fulfilled, so the count is 2. A lone false gives 0, which
    // differs from INVALID, the result when nothing could be converted. Unlike min, count refuses
    // a second argument.
    runCalls({
        {"fulfilled among the convertible",
         "count",
         {loop({Value(true), Value(false), Value("TRUE"), Value("x")})},
         Value(2),
         {}},
        {"none fulfilled", "count", {loop({Value(false)})}, Value(0), {}},
        {"nothing convertible", "count", {loop({Value("x"), Value::INVALID})}, Value::INVALID, {}},
        {"nothing convertible, an error", "count", {loop({error})}, error, {}},
        {"no values", "count", {loop({})}, Value::INVALID, {}},
        {"two arguments", "count", {loop({}), loop({})}, {}, wrongCount("id=31281")},
    });
}

TEST(RegisteredFunctions, ContainsAndAsLength)
{
    setUp();
    // Three doubles in one list. The unit is not stored with the items but with the Value that
    // wraps the list.
    QVariantList const items = {1.0, 2.0, 3.0};
    // The same list with a length unit, which then applies to each item in a comparison.
    Value const inLength(QVariant(items), uLength);
    QString const noList = IdTranslator::marked("Expression_err", "A list is expected.", "id=39361");
    // This message has a context and wording of its own, and its id carries a suffix, so
    // wrongCount() cannot build it.
    QString const oneParameter = IdTranslator::marked(
        "KivExpression_err", "as_length_draft functions has to have one parameter", "id=33326#draft");
    // An element matches when payload and unit agree. The text "5" does not match 5.0, and 1e-51
    // does not match 0.0 however small the difference. In the list with a length unit, 2.0 as a
    // length is found and a bare 2.0 is not. as_length_draft sets the unit and leaves the payload
    // alone, so even a text passes through with a length unit.
    runCalls({
        {"element found", "contains", {plain(Value(QVariant(items))), plain(Value(2.0))}, Value(true), {}},
        {"no tolerance from a zero element",
         "contains",
         {plain(Value(QVariant(QVariantList{1e-51}))), plain(Value(0.0))},
         Value(false),
         {}},
        {"no conversion", "contains", {plain(Value(QVariant(QVariantList{"5"}))), plain(Value(5.0))}, Value(false), {}},
        {"items take the container's unit", "contains", {plain(inLength), plain(Value(2.0, uLength))}, Value(true), {}},
        {"unit compared", "contains", {plain(inLength), plain(Value(2.0))}, Value(false), {}},
        {"empty list", "contains", {plain(Value(QVariant(QVariantList()))), plain(Value(1.0))}, Value(false), {}},
        {"no list", "contains", {plain(Value(5.0)), plain(Value(5.0))}, {}, noList},
        {"one argument", "contains", {plain(Value(QVariant(items)))}, {}, wrongCount("id=39360")},
        {"length unit", "as_length_draft", {plain(Value(5.0))}, Value(5.0, uLength), {}},
        {"unit replaced", "as_length_draft", {plain(Value(5.0, uAngle))}, Value(5.0, uLength), {}},
        {"payload kept", "as_length_draft", {plain(Value("t"))}, Value(QVariant("t"), uLength), {}},
        {"two arguments", "as_length_draft", {plain(Value(1.0)), plain(Value(2.0))}, {}, oneParameter},
    });
}

TEST(CallOperations, PlainCallHandsNamedArgumentsInSourceOrder)
{
    setUp();
    // The operations run in the order they are added: two values go onto the stack, then the call
    // takes them off.
    Expression program;
    program.addOperation(new OperationConstant(Value(1.0)));
    program.addOperation(new OperationConstant(Value("x")));
    // The length of the name list sets how many values the call takes, and an empty name stands
    // for an unnamed argument.
    program.addOperation(new OperationUserDefinedFunction("probe_plain", {"", "n"}));
    // A plain call needs no execution context, so a null one will do. The result 1 is the probe's
    // call count.
    EXPECT_EQ(program.compute(nullptr), Value(1));
    // The size is asserted before the elements are read, as indexing beyond the vector would be
    // undefined. The order must be that of the source, 1.0 before "x", although a stack gives them
    // back in reverse.
    ASSERT_EQ(Probe::parameters.size(), 2u);
    EXPECT_TRUE(Probe::parameters[0].getName().isEmpty());
    EXPECT_EQ(Probe::parameters[0].getValue(), Value(1.0));
    EXPECT_EQ(Probe::parameters[1].getName(), "n");
    EXPECT_EQ(Probe::parameters[1].getValue(), Value("x"));
    EXPECT_FALSE(Probe::parameters[1].isLoopParameter());

    // Two arguments are named but just one value is on the stack. That must raise an
    // ExpressionException.
    Expression tooFew;
    tooFew.addOperation(new OperationConstant(Value(1.0)));
    tooFew.addOperation(new OperationUserDefinedFunction("probe_plain", {"", ""}));
    EXPECT_THROW(tooFew.compute(nullptr), ExpressionException);
}

// A call built before its function is registered looks the name up at every call: it
// fails while the name is unknown (unless an error argument decides) and calls the
// function once it is registered.
TEST(CallOperations, CallBuiltBeforeRegistrationFindsTheFunctionLater)
{
    setUp();
    // The error argument becomes the result without the function being called, so it does not
    // matter that the name is unknown.
    Expression decided;
    decided.addOperation(new OperationConstant(error));
    decided.addOperation(new OperationUserDefinedFunction("probe_late", {""}));
    Expression program;
    program.addOperation(new OperationConstant(Value(1.0)));
    program.addOperation(new OperationUserDefinedFunction("probe_late", {""}));

    // Both programs run before the registration below. Moved after it, they would no longer
    // exercise the unknown name.
    EXPECT_EQ(decided.compute(nullptr), error);
    EXPECT_THROW(program.compute(nullptr), Kiv::ProgError);
    // The registry is shared by the tests of this process, so another test that needs an unknown
    // name should choose a different one.
    Function::registerFunction(Function("probe_late", "", Function::Category::OTHER, Function::LoopMode::PLAIN,
                                        Function::EditMode::STANDARD, {"X"}),
                               &Probe::call);
    // The very same program object now succeeds, which shows that the earlier failed lookup was
    // not remembered in the operation.
    EXPECT_EQ(program.compute(nullptr), Value(1));
    // Neither the program decided by its error nor the failed lookup reached the probe.
    EXPECT_EQ(Probe::calls, 1);
}

// Stages 1 to 4: 2 has no data, 3 is not valid; g has a value at every stage.
class LoopCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The free function setUp(), not this override: it registers the functions and resets the
        // probe before the stages are prepared.
        setUp();
        // The first flag is the stage's validity, the second tells whether it has data. Stage 2 is
        // valid but without data, stage 3 has data but is not valid, so each condition is tested
        // on its own.
        object.setStage(stage(2), Kiv::StageState{true, false});
        object.setStage(stage(3), Kiv::StageState{false, true});
        for (unsigned s = 1; s <= 4; ++s)
            object.tokens.set("g", Value(10.0 * s, uLength), stage(s));
        // A Boolean operation on t works at stage 1 and raises at stage 4. A loop over t therefore
        // fails late, when values were already collected and the current stage has been moved.
        object.tokens.set("t", Value("maybe"), stage(4));
        object.tokens.set("t", Value(true), stage(1));
    }

    // Declared before the source, which keeps its address: members are built in this order and
    // destroyed in reverse, so the object outlives the source.
    TestStageObject object{nullptr, 4};
    TokenSource source{&object};
};

TEST_F(LoopCall, ArgumentsAtEveryStage)
{
    ExecutionCache cache(&source, stage(4), IndexIdentifier::NO_INDEX);
    // One argument varies with the stage and one does not, to show that both are collected stage
    // by stage.
    auto const program = loopCall("probe", {token("g"), constant(Value(7.0))});
    EXPECT_EQ(program->compute(&cache), Value(1));
    // The loop moves the context through the stages and has to put it back.
    EXPECT_EQ(cache.getCurrentStageId(), stage(4));
    ASSERT_EQ(Probe::parameters.size(), 2u);
    // A reference into the probe's static vector. It must be read before the next call replaces
    // the contents, which is why the later checks index the vector again.
    Parameter const& g = Probe::parameters[0];
    EXPECT_TRUE(g.isLoopParameter());
    EXPECT_EQ(g.getValue(), Value(40.0, uLength));
    // The token has the values 20 and 30 at stages 2 and 3, yet both places hold INVALID: the
    // state of the stage decides, not the token. The places are kept, so position s - 1 belongs to
    // stage s.
    EXPECT_EQ(g.getStageValues(),
              (std::vector<Value>{Value(10.0, uLength), Value::INVALID, Value::INVALID, Value(40.0, uLength)}));
    // Even a constant is INVALID at the two unusable stages.
    EXPECT_EQ(Probe::parameters[1].getStageValues(),
              (std::vector<Value>{Value(7.0), Value::INVALID, Value::INVALID, Value(7.0)}));

    // A new context, because the first one would answer with its stored result and the probe would
    // not run again. The call starts at stage 2, so its current value is INVALID too.
    ExecutionCache atStageWithoutData(&source, stage(2), IndexIdentifier::NO_INDEX);
    program->compute(&atStageWithoutData);
    EXPECT_EQ(Probe::parameters[0].getValue(), Value::INVALID);

    // The object has four stages, so the loop does not come across stage 9. The current value is
    // left empty, and the context still returns to stage 9.
    ExecutionCache atUnknownStage(&source, stage(9), IndexIdentifier::NO_INDEX);
    program->compute(&atUnknownStage);
    EXPECT_FALSE(Probe::parameters[0].getValue().QVariant::isValid()) << "the empty value, not INVALID";
    EXPECT_EQ(atUnknownStage.getCurrentStageId(), stage(9));
}

// An argument that is one token read is read without running its program: its stage
// values must be those of a program that reads the token and leaves it as it is.
TEST_F(LoopCall, LoneTokenArgumentsReadAsTheirProgramWould)
{
    // Two negations cancel out and give back the value that was read. They make the argument more
    // than a lone token, so it has to be run as a program.
    auto const readThroughProgram = [](QString const& name) {
        Expression* e = token(name);
        e->addOperation(new OperationNeg());
        e->addOperation(new OperationNeg());
        return e;
    };
    object.tokens.set("h", Value(-0.5), stage(4));
    std::vector<std::vector<Value>> stageValues[2];
    // Run 0 uses the lone tokens, run 1 the programs. Apart from that both runs are the same.
    for (int run = 0; run < 2; ++run) {
        // The lambda captures nothing, so it converts to a function pointer and both branches have
        // one type. A capture would stop this from compiling.
        auto const argument = run ? readThroughProgram : token;
        auto const program = loopCall("probe", {argument("g"), argument("h"), argument("nothing")});
        ExecutionCache cache(&source, stage(4), IndexIdentifier::NO_INDEX);
        // The count goes from 1 to 2, so the second run really called the probe and did not reuse
        // the first result.
        EXPECT_EQ(program->compute(&cache), Value(run + 1));
        for (Parameter const& parameter : Probe::parameters)
            stageValues[run].push_back(parameter.getStageValues());
    }
    EXPECT_EQ(stageValues[0], stageValues[1]);
    // Index 2 is the token without any value. It reads as UNKNOWN at the usable stages 1 and 4,
    // which must stay distinct from the INVALID of the skipped ones.
    EXPECT_EQ(stageValues[0][2], (std::vector<Value>{Value::UNKNOWN, Value::INVALID, Value::INVALID, Value::UNKNOWN}));
}

// Calls on one thread reuse each other's parameter containers: every call must see
// its own arguments and stages only, after a call on more stages, after one with more
// arguments, after one that raised before its function ran, and after a nested call.
TEST_F(LoopCall, EachCallSeesOnlyItsOwnArguments)
{
    // An object with fewer stages than the fixture's, so values left over from a four-stage call
    // would show up as extra entries.
    TestStageObject twoStages{nullptr, 2};
    twoStages.tokens.set("g", Value(1.0), stage(1));
    twoStages.tokens.set("g", Value(2.0), stage(2));
    TokenSource const twoSource(&twoStages);
    // Reduces the recorded parameters to their stage values: one inner list per argument, one
    // entry per stage.
    auto const stageValuesSeen = [] {
        std::vector<std::vector<Value>> seen;
        for (Parameter const& parameter : Probe::parameters)
            seen.push_back(parameter.getStageValues());
        return seen;
    };
    // Each use has a context of its own, so no stored loop result can stand in for a real call.
    // The temporary program lives until the full call expression ends.
    auto const callAt = [](TokenSource const& s, std::unique_ptr<Expression> const& program) {
        ExecutionCache cache(&s, stage(1), IndexIdentifier::NO_INDEX);
        program->compute(&cache);
    };
    std::vector<std::vector<Value>> const onTwoStages{{Value(1.0), Value(2.0)}};
    std::vector<std::vector<Value>> const onFourStages{
        {Value(10.0, uLength), Value::INVALID, Value::INVALID, Value(40.0, uLength)}};

    // First two arguments on four stages, then one argument on two stages: a container that was
    // not cut back would show a second argument or four entries.
    callAt(source, loopCall("probe", {token("g"), constant(Value(7.0))}));
    callAt(twoSource, loopCall("probe", {token("g")}));
    EXPECT_EQ(stageValuesSeen(), onTwoStages);

    // A text among the stage values, then numbers where it was.
    ExecutionCache atFour(&source, stage(4), IndexIdentifier::NO_INDEX);
    // Fills the places with Booleans and a text, so that the next call has to replace payloads of
    // another type.
    loopCall("probe", {token("t")})->compute(&atFour);
    EXPECT_EQ(stageValuesSeen(),
              (std::vector<std::vector<Value>>{{Value(true), Value::INVALID, Value::INVALID, Value("maybe")}}));
    callAt(source, loopCall("probe", {token("g")}));
    EXPECT_EQ(stageValuesSeen(), onFourStages);

    // The first argument is collected in full before this one raises at stage 4, so the abandoned
    // call leaves partly filled containers behind.
    auto* failing = token("t");
    failing->addOperation(new OperationNot());
    EXPECT_THROW(loopCall("probe", {token("g"), failing})->compute(&atFour), ExpressionException);
    callAt(source, loopCall("probe", {token("g")}));
    EXPECT_EQ(stageValuesSeen(), onFourStages);

    // The argument is itself a probe call, so a second loop call runs while the outer one is still
    // collecting.
    auto* inner = new Expression();
    inner->addOperation(new OperationUserDefinedLoopFunction("probe", {token("g")}));
    // The expected values are taken relative to this count, so calls added further up do not
    // disturb the check.
    int const callsBefore = Probe::calls;
    callAt(twoSource, loopCall("probe", {inner}));
    // The inner call runs once at each of the two stages and returns the next two counts. The
    // outer call comes last, so its parameters are the ones recorded.
    EXPECT_EQ(stageValuesSeen(), (std::vector<std::vector<Value>>{{Value(callsBefore + 1), Value(callsBefore + 2)}}))
        << "the outer call sees the inner call's result at each stage";
    callAt(twoSource, loopCall("probe", {token("g")}));
    EXPECT_EQ(stageValuesSeen(), onTwoStages);

    // A plain call after loop calls must not inherit their stage values, so its parameter has to
    // report that it is no loop parameter.
    Expression plain;
    plain.addOperation(new OperationConstant(Value(5.0)));
    plain.addOperation(new OperationUserDefinedFunction("probe_plain", {""}));
    plain.compute(nullptr);
    ASSERT_EQ(Probe::parameters.size(), 1u);
    EXPECT_FALSE(Probe::parameters[0].isLoopParameter());
    EXPECT_EQ(Probe::parameters[0].getValue(), Value(5.0));
}

// A source of a class of its own answers the reads of a lone token itself.
TEST_F(LoopCall, LoneTokenReadThroughTheSourceOfADerivedClass)
{
    // The override answers for g at any stage and index, and passes other names to the base class.
    // A shortcut that bypassed the virtual function would read 10 and 40 from the object.
    class FixedSource : public TokenSource {
    public:
        using TokenSource::TokenSource;
        Value getValue(QString const& name, IndexIdentifier const& index, StageIdentifier const& s) const override
        {
            return name == "g" ? Value(1.5) : TokenSource::getValue(name, index, s);
        }
    };
    FixedSource const fixed(&object);
    ExecutionCache cache(&fixed, stage(4), IndexIdentifier::NO_INDEX);
    loopCall("probe", {token("g")})->compute(&cache);
    ASSERT_EQ(Probe::parameters.size(), 1u);
    // Stages 2 and 3 stay INVALID although the override would answer 1.5 there, so the loop judges
    // the stage before it asks the source.
    EXPECT_EQ(Probe::parameters[0].getStageValues(),
              (std::vector<Value>{Value(1.5), Value::INVALID, Value::INVALID, Value(1.5)}));
}

TEST_F(LoopCall, ResultStoredAndEvaluatedOncePerContext)
{
    auto const program = loopCall("probe", {token("g")});
    ExecutionCache cache(&source, stage(1), IndexIdentifier::NO_INDEX);
    EXPECT_EQ(program->compute(&cache), Value(1));
    // The same program in the same context: the result comes from the context, and the count stays
    // at 1.
    EXPECT_EQ(program->compute(&cache), Value(1));
    EXPECT_EQ(Probe::calls, 1);
    Value stored;
    // The stored result can be fetched by the operation that computed it.
    ASSERT_TRUE(cache.getLoopResult(loopOperation(*program), &stored));
    EXPECT_EQ(stored, Value(1));

    // Same source, stage and index but another context object, so the call is computed again.
    ExecutionCache other(&source, stage(1), IndexIdentifier::NO_INDEX);
    EXPECT_EQ(program->compute(&other), Value(2));
    // Copied after a result was stored, so a copy that took the results along would return 1
    // instead of 3.
    ExecutionCache copy(cache);
    EXPECT_EQ(program->compute(&copy), Value(3)) << "a copied context has no loop results";
}

TEST_F(LoopCall, NoStageObjectGivesInvalidAndStoresNothing)
{
    TestObject plainObject;
    // The token has a value, so INVALID comes from the lack of stages and not from a token that
    // cannot be read.
    plainObject.tokens.set("g", Value(1.0));
    TokenSource const plainSource(&plainObject);
    TokenSource const nullSource(nullptr);
    auto const program = loopCall("probe", {token("g")});
    // Three ways to have no stage object: an object without stages, a source without an object,
    // and no source. The cast gives the list elements one common type.
    for (TokenSource const* s : {&plainSource, &nullSource, static_cast<TokenSource const*>(nullptr)}) {
        ExecutionCache cache(s, stage(1), IndexIdentifier::NO_INDEX);
        EXPECT_EQ(program->compute(&cache), Value::INVALID);
        Value stored;
        // Nothing is stored, so INVALID from the first compute is not fixed in the context as a
        // result.
        EXPECT_FALSE(cache.getLoopResult(loopOperation(*program), &stored));
    }
    EXPECT_EQ(Probe::calls, 0);
}

TEST_F(LoopCall, StageRestoredWhenAnArgumentOrTheFunctionRaises)
{
    auto* failing = token("t");
    failing->addOperation(new OperationNot()); // "maybe" at stage 4 is no Boolean
    auto const program = loopCall("probe", {token("g"), failing});
    // Starts at stage 2 while the failure happens at stage 4, so a stage that was not restored
    // would be noticed.
    ExecutionCache cache(&source, stage(2), IndexIdentifier::NO_INDEX);
    EXPECT_THROW(program->compute(&cache), ExpressionException);
    EXPECT_EQ(cache.getCurrentStageId(), stage(2));
    // The function runs after the arguments are complete, so an argument that raises keeps it from
    // being called.
    EXPECT_EQ(Probe::calls, 0);

    // Now the arguments succeed and the function itself raises, the second way out of the loop.
    Probe::raise = true;
    auto const raising = loopCall("probe", {token("g")});
    // A try block instead of EXPECT_THROW, because the text has to arrive unchanged as well.
    try {
        raising->compute(&cache);
        ADD_FAILURE() << "the function's exception passes on";
    } catch (ExpressionException const& e) {
        EXPECT_EQ(e.getText(), "probe failed");
    }
    EXPECT_EQ(cache.getCurrentStageId(), stage(2));
    Value stored;
    // A call that raised leaves no result behind for a later compute to pick up.
    EXPECT_FALSE(cache.getLoopResult(loopOperation(*raising), &stored));
}

TEST_F(LoopCall, StatisticsOverStages)
{
    // A number at stage 1 and a text at stage 4: avg skips the text, so the average is 3.0.
    object.tokens.set("h", Value(3.0), stage(1));
    object.tokens.set("h", Value("x"), stage(4));
    ExecutionCache cache(&source, stage(1), IndexIdentifier::NO_INDEX);
    // Stages 2 and 3 are left out, so the minimum is taken from 10 and 40.
    EXPECT_TRUE(same(loopCall("min", {token("g")})->compute(&cache), Value(10.0, uLength)));
    EXPECT_TRUE(same(loopCall("max", {token("g")})->compute(&cache), Value(40.0, uLength)));
    EXPECT_TRUE(same(loopCall("avg", {token("h")})->compute(&cache), Value(3.0)));
    // With two arguments the values at the current stage are compared. At stage 1 that is 10
    // against 5, and the result is the 5.0 without a unit.
    EXPECT_TRUE(same(loopCall("min", {token("g"), constant(Value(5.0))})->compute(&cache), Value(5.0)));
    // At stage 2 both current values are INVALID, the constant's too, so there is no minimum.
    ExecutionCache withoutData(&source, stage(2), IndexIdentifier::NO_INDEX);
    EXPECT_EQ(loopCall("min", {token("g"), constant(Value(5.0))})->compute(&withoutData), Value::INVALID);
    try {
        loopCall("min", {token("g"), token("g"), token("g")})->compute(&cache);
        ADD_FAILURE() << "three arguments are refused";
    } catch (ExpressionException const& e) {
        EXPECT_EQ(e.getText(), wrongCount("id=30558"));
    }
}

// max(min(g, 2)): the inner call runs at every stage of the outer one and must give
// that stage's minimum, not the first stage's.
TEST_F(LoopCall, NestedCallKeepsAResultPerStage)
{
    // All three values sit at usable stages here, so the result depends on the nesting alone.
    TestStageObject stages;
    stages.tokens.set("g", Value(1.0), stage(1));
    stages.tokens.set("g", Value(5.0), stage(2));
    stages.tokens.set("g", Value(3.0), stage(3));
    TokenSource const stagesSource(&stages);
    auto* inner = new Expression();
    inner->addOperation(new OperationUserDefinedLoopFunction("min", {token("g"), constant(Value(2.0))}));
    auto const program = loopCall("max", {inner});
    ExecutionCache cache(&stagesSource, stage(1), IndexIdentifier::NO_INDEX);
    // The inner minima are 1, 2 and 2, so the maximum is 2. If the inner result of stage 1 were
    // reused at the other stages, the maximum would be 1.
    EXPECT_EQ(program->compute(&cache), Value(2.0));
    EXPECT_EQ(cache.getCurrentStageId(), stage(1));
}

TEST_F(LoopCall, ResultsKeptPerIndex)
{
    // One stage with two values that differ by index, so the index is the only thing that changes
    // between the computes.
    object.tokens.set("k", Value(1.0), stage(1), index(0));
    object.tokens.set("k", Value(2.0), stage(1), index(1));
    auto const program = loopCall("max", {token("k")});
    ExecutionCache cache(&source, stage(1), index(0));
    EXPECT_EQ(program->compute(&cache), Value(1.0));
    // The context is kept and just its index changes. A result stored without regard to the index
    // would give 1.0 again.
    cache.setCurrentIndex(index(1));
    EXPECT_EQ(program->compute(&cache), Value(2.0));
    // Back to the first index, whose result must not have been replaced by that of the second.
    cache.setCurrentIndex(index(0));
    EXPECT_EQ(program->compute(&cache), Value(1.0));
}

// A host keeps its context while it frees one expression and parses another: the new
// loop call, also at the freed one's address, computes its own result.
TEST_F(LoopCall, KeptContextDoesNotServeAFreedCallsResult)
{
    ExecutionCache cache(&source, stage(1), IndexIdentifier::NO_INDEX);
    // Runs a single operation without an expression around it. The compute context is new for each
    // run, while the cache with its loop results is kept.
    auto executed = [&cache](Operation const& operation) {
        ComputeContext context(&cache);
        operation.execute(context);
        return context.popValue();
    };
    // Raw storage makes sure that the second operation gets the address of the first, which the
    // heap would not guarantee. The alignment is required for placement new.
    alignas(OperationUserDefinedLoopFunction) unsigned char storage[sizeof(OperationUserDefinedLoopFunction)];
    auto* const minimum = new (storage) OperationUserDefinedLoopFunction("min", {token("g")});
    EXPECT_TRUE(same(executed(*minimum), Value(10.0, uLength)));
    // Objects made by placement new are destroyed by an explicit destructor call. They must not be
    // deleted, as the storage is a local array.
    minimum->~OperationUserDefinedLoopFunction();
    auto* const maximum = new (storage) OperationUserDefinedLoopFunction("max", {token("g")});
    EXPECT_TRUE(same(executed(*maximum), Value(40.0, uLength))) << "a new call at the freed call's address";
    maximum->~OperationUserDefinedLoopFunction();

    // The same situation through the parser and the heap, where reuse of an address is likely but
    // not certain, hence several rounds.
    for (int round = 0; round < 8; ++round) {
        std::unique_ptr<Expression> minimum(Expression::parse("min(g)"));
        EXPECT_TRUE(same(minimum->compute(&cache), Value(10.0, uLength))) << "round " << round;
        // Freed before the next parse, so the allocator may hand out the same memory again.
        minimum.reset();
        std::unique_ptr<Expression> maximum(Expression::parse("max(g)"));
        EXPECT_TRUE(same(maximum->compute(&cache), Value(40.0, uLength))) << "round " << round;
    }
    OperationUserDefinedLoopFunction const original("min", {token("g")});
    std::unique_ptr<Operation> const clone(original.clone());
    // A clone gets a serial of its own, so the two operations can be told apart although their
    // contents are equal.
    EXPECT_NE(clone->getSerial(), original.getSerial());
}

TEST_F(LoopCall, CopiesOwnTheirArguments)
{
    OperationUserDefinedLoopFunction const original("min", {token("g")});
    // Destroying the clone must leave the original's arguments alone.
    delete original.clone();
    {
        OperationUserDefinedLoopFunction const copy(original);
        ASSERT_EQ(copy.getArguments().size(), 1u);
        // The copy constructor has to copy the argument expressions too. A shared pointer value
        // would be freed twice, once by each operation.
        EXPECT_NE(copy.getArguments()[0], original.getArguments()[0]);
    }
    ExecutionCache cache(&source, stage(1), IndexIdentifier::NO_INDEX);
    ComputeContext context(&cache);
    // Runs after the clone and the copy are gone, so the original reads its argument when any
    // damage done by them would show.
    original.execute(context);
    EXPECT_TRUE(same(context.popValue(), Value(10.0, uLength)));
}
