// The function registry: descriptors, parameters and their checks, registration and
// look-up, dispatch with the error-argument rule, the function list and categories.
//
// The registry is process-wide and never emptied, so every test registers names of its
// own, all starting with "user_".
#include "ExceptionText.h"
#include "IdTranslator.h"

#include <exp_expression.h>
#include <exp_functions.h>

#include <algorithm>
#include <gtest/gtest.h>

using namespace Kiv::Expression;
using Kiv::Value;
using KivTest::IdTranslator;
using KivTest::installIdTranslator;
using Parameters = std::vector<Function::Parameter>;

namespace {

// Static initialisers may build functions and register them.
Function const staticDefault;
// Registered below during static initialisation. It serves again as the second implementation for
// a name already taken, where its distinct result would reveal that it had replaced the first.
Value staticImplementation(Parameters const&)
{
    return Value("static");
}
// The comma operator drops the result of the registration and yields true, so the registration
// runs as part of initialising this constant. The registry must therefore work before main()
// starts, independent of the initialisation order of other source files.
bool const staticRegistration =
    (Function::registerFunction(Function("user_static", "", Function::Category::OTHER, Function::LoopMode::PLAIN,
                                         Function::EditMode::STANDARD, {}),
                                staticImplementation),
     true);

// Builds a descriptor in which only the name matters. Since functions are compared by name alone,
// it serves both for registration and as a search key.
Function plain(QString const& name, QString const& description = "d")
{
    return Function(name, description, Function::Category::OTHER, Function::LoopMode::PLAIN,
                    Function::EditMode::STANDARD, {"ARG"});
}

// Counts the runs of countingImplementation(). It is shared by all tests that register that
// function, so a test that checks it has to reset it first.
int calls = 0;
// Returns the number of arguments, so the result shows both that the implementation ran and how
// many arguments reached it.
Value countingImplementation(Parameters const& parameters)
{
    ++calls;
    return Value(int(parameters.size()));
}

QString checkMessage(char const* text, char const* id)
{
    return IdTranslator::marked("Expression_err", text, id);
}

// Installs the translator before running f, because the expected texts are the marked ones. If f
// throws nothing, the result is "<no exception>", which the tables below use as an ordinary
// expected value.
template <typename F> QString functionExceptionOf(F f)
{
    installIdTranslator();
    return KivTest::exceptionText<FunctionException>(f);
}

// Fixes the source name to "exp_functions" and leaves the position, the function and the text to
// the caller.
template <typename F> void expectProgError(F f, unsigned line, char const* function, char const* text)
{
    KivTest::expectProgError(f, function, "exp_functions", line, text);
}

// Both errors have the same code and differ in their text, which is enough to make them unequal.
Value const errorA(Value::Error(1, "a"));
Value const errorB(Value::Error(1, "b"));

} // namespace

TEST(FunctionDescriptor, DefaultIsInvalid)
{
    // staticDefault is built during static initialisation, perhaps before Function::INVALID. It
    // must come out equal to the other two in every field.
    for (Function const& f : {Function(), staticDefault, Function::INVALID}) {
        EXPECT_EQ(f, Function::INVALID);
        EXPECT_TRUE(f.getName().isEmpty());
        EXPECT_EQ(f.getDescription(), "<invalid>");
        EXPECT_EQ(f.getCategory(), Function::Category::GENERAL_MATHEMATICS);
        EXPECT_EQ(f.getLoopMode(), Function::LoopMode::PLAIN);
        EXPECT_EQ(f.getEditMode(), Function::EditMode::STANDARD);
        EXPECT_TRUE(f.getParameters().empty());
    }
}

TEST(FunctionDescriptor, IdentifiedByName)
{
    // Gives each field a value other than its default, so a field forgotten by the assignment
    // below would show.
    Function const a("f", "one", Function::Category::STRING, Function::LoopMode::LOOP, Function::EditMode::FORMAT,
                     {"X", "Y"});
    Function copy = Function::INVALID;
    copy = a;
    EXPECT_EQ(copy.getDescription(), "one");
    EXPECT_EQ(copy.getCategory(), Function::Category::STRING);
    EXPECT_EQ(copy.getLoopMode(), Function::LoopMode::LOOP);
    EXPECT_EQ(copy.getEditMode(), Function::EditMode::FORMAT);
    EXPECT_EQ(copy.getParameters(), (std::vector<QString>{"X", "Y"}));

    // Description, category and parameters play no part in the comparison. Two descriptors with
    // the same name are equal, so tests that care about the other fields have to check them one by
    // one.
    EXPECT_TRUE(a == plain("f", "another description"));
    EXPECT_FALSE(a != plain("f"));
    EXPECT_TRUE(a != plain("g"));
    // QString compares code units, so upper-case letters come before lower-case ones.
    EXPECT_TRUE(plain("F") < plain("f")); // QString order
    EXPECT_FALSE(plain("f") < plain("f"));
}

TEST(FunctionCategories, NamesAndList)
{
    installIdTranslator();
    EXPECT_EQ(Function::getCategoryName(Function::Category::GENERAL_MATHEMATICS),
              IdTranslator::marked("Expression_function_other", "General mathematical functions", "id=1191"));
    EXPECT_EQ(Function::getCategoryName(Function::Category::COMPARISON),
              IdTranslator::marked("Expression_function_other", "Comparison functions", "id=1198"));
    // Values just outside the range on either side give an empty name instead of an error.
    EXPECT_TRUE(Function::getCategoryName(static_cast<Function::Category::Type_t>(8)).isEmpty());
    EXPECT_TRUE(Function::getCategoryName(static_cast<Function::Category::Type_t>(-1)).isEmpty());

    std::vector<Function::Category::Type_t> const all = Function::getAllCategories();
    ASSERT_EQ(all.size(), 8u);
    // The categories come in the order of their enumerators, 0 to 7, so the position in the list
    // equals the value.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(all[i], i);
        EXPECT_FALSE(Function::getCategoryName(all[i]).isEmpty());
    }
}

TEST(FunctionParameter, Fields)
{
    Function::Parameter const positional("", Value(1.0));
    // A parameter built without stage values has none to give, and asking for them is a program
    // error. Callers check isLoopParameter() first.
    EXPECT_FALSE(positional.isLoopParameter());
    EXPECT_EQ(positional.getValue(), Value(1.0));
    expectProgError([&] { positional.getStageValues(); }, 420, "Kiv::Expression::Function::Parameter::getStageValues",
                    "Parameter is not a loop parameter");

    // The copy and the assignment back have to keep the name, the stage values and the loop
    // property.
    Function::Parameter loop("n", Value(2.0), {Value(1.0), Value::INVALID});
    loop = Function::Parameter(loop);
    EXPECT_TRUE(loop.isLoopParameter());
    EXPECT_EQ(loop.getName(), "n");
    EXPECT_EQ(loop.getStageValues(), (std::vector<Value>{Value(1.0), Value::INVALID}));

    // A loop parameter over no stages is still a loop parameter.
    EXPECT_TRUE(Function::Parameter("", Value(), {}).isLoopParameter());

    // Built from the stage values it takes over: its value is a copy of one of them, or
    // the empty value.
    std::vector<Value> stages{Value(1.0), Value("x")};
    // The pointer is taken before the vector is moved. Moving a std::vector hands over its
    // storage, so the pointer still refers to the same element inside the constructor, which
    // copies the value from there. The parameter then no longer depends on the pointer.
    Value const* const second = &stages[1];
    Function::Parameter const taken(std::move(stages), second);
    EXPECT_TRUE(taken.isLoopParameter());
    EXPECT_TRUE(taken.getName().isEmpty());
    EXPECT_EQ(taken.getValue(), Value("x"));
    EXPECT_EQ(taken.getStageValues(), (std::vector<Value>{Value(1.0), Value("x")}));
    // With a null pointer there is no stage value to copy. The qualified call asks the QVariant
    // base directly whether the value is empty.
    Function::Parameter const outside(std::vector<Value>{Value(1.0)}, nullptr);
    EXPECT_FALSE(outside.getValue().QVariant::isValid()) << "the empty value";
}

TEST(FunctionParameter, Checks)
{
    // The two messages have the same text and differ only in their id. That lets the table tell
    // whether a stage value or the value itself was rejected.
    QString const wrongStageType = checkMessage("Wrong argument type.", "id=30560");
    QString const wrongType = checkMessage("Wrong argument type.", "id=30561");
    QString const none = "<no exception>";
    struct Case {
        char const* name;
        Function::Parameter parameter;
        int type;
        QString message;
    } const typeCases[] = {
        {"text", {"", Value("a")}, QMetaType::QString, none},
        {"number for text", {"", Value(1.0)}, QMetaType::QString, wrongType},
        {"loop, all texts", {"", Value("a"), {Value("b"), Value("c")}}, QMetaType::QString, none},
        {"loop, one stage a number", {"", Value("a"), {Value("b"), Value(1.0)}}, QMetaType::QString, wrongStageType},
        // Stage values are checked before the value.
        {"loop, both wrong", {"", Value(1.0), {Value(1.0)}}, QMetaType::QString, wrongStageType},
        {"loop, value wrong", {"", Value(1.0), {Value("b")}}, QMetaType::QString, wrongType},
        {"integer is not double", {"", Value(1)}, QMetaType::Double, wrongType},
    };
    // The type must match exactly: the integer 1 is refused where a double is asked for, with no
    // conversion. For a loop parameter one wrong stage value is enough.
    for (auto const& c : typeCases)
        EXPECT_EQ(functionExceptionOf([&] { c.parameter.checkType(c.type); }), c.message) << c.name;

    EXPECT_EQ(functionExceptionOf([] { Function::Parameter("", Value(1.0)).checkUnnamed(); }), none);
    EXPECT_EQ(functionExceptionOf([] { Function::Parameter("x", Value(1.0)).checkUnnamed(); }),
              checkMessage("An unnamed parameter is expected.", "id=30562"));

    QString const wrongCount = checkMessage("Wrong number of parameters.", "id=30559");
    Function::Parameter const p("", Value(1.0));
    // Both limits are inclusive. With the range 1 to 2, zero and three parameters fail, while one
    // and two pass.
    Parameters const counts[] = {{}, {p}, {p, p}, {p, p, p}};
    QString const expected[] = {wrongCount, none, none, wrongCount};
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(functionExceptionOf([&] { Function::Parameter::checkNumberOfParameters(counts[n], 1, 2); }),
                  expected[n])
            << n << " parameters";
}

TEST(FunctionRegistry, RegisterAndLookUp)
{
    // The registration took place before any test ran, so the function is found and can be called
    // without further preparation.
    EXPECT_TRUE(staticRegistration);
    EXPECT_TRUE(Function::isFunctionRegistered("user_static"));
    EXPECT_EQ(Function::executeRegisteredFunction("user_static", {}), Value("static"));

    Function const f("user_lookup", "described", Function::Category::STATISTICS, Function::LoopMode::LOOP,
                     Function::EditMode::FORMAT, {"EXPRESSION"});
    Function::registerFunction(f, countingImplementation);
    EXPECT_TRUE(Function::isFunctionRegistered("user_lookup"));
    // Names are case-sensitive and have to match in full; a mere beginning such as "user_look" is
    // not found.
    EXPECT_FALSE(Function::isFunctionRegistered("User_lookup"));
    EXPECT_FALSE(Function::isFunctionRegistered("user_look"));
    Function const found = Function::getFunction("user_lookup");
    EXPECT_EQ(found.getDescription(), "described");
    EXPECT_EQ(found.getLoopMode(), Function::LoopMode::LOOP);
    EXPECT_EQ(found.getEditMode(), Function::EditMode::FORMAT);
    EXPECT_EQ(found.getParameters(), (std::vector<QString>{"EXPRESSION"}));

    // Looking up a missing name is a program error and not an invalid descriptor. Code that cannot
    // be sure of a name asks isFunctionRegistered() first.
    expectProgError([] { Function::getFunction("User_lookup"); }, 738, "Kiv::Expression::Function::getFunction",
                    "Function map corrupted");
    // Built-in functions are described but not registered.
    EXPECT_FALSE(Function::isFunctionRegistered("pow"));
}

TEST(FunctionRegistry, DuplicateNameKeepsTheFirstRegistration)
{
    // The second registration is refused with a program error and changes nothing. Description and
    // implementation both remain those of the first: the call without arguments returns the count
    // 0, not "static".
    Function::registerFunction(plain("user_twice", "first"), countingImplementation);
    expectProgError([] { Function::registerFunction(plain("user_twice", "second"), staticImplementation); }, 718,
                    "Kiv::Expression::Function::registerFunction", "Duplicate function name");
    EXPECT_EQ(Function::getFunction("user_twice").getDescription(), "first");
    EXPECT_EQ(Function::executeRegisteredFunction("user_twice", {}), Value(0));
}

TEST(FunctionRegistry, ErrorArgumentsOfPlainCalls)
{
    Function::registerFunction(plain("user_errors"), countingImplementation);
    auto const positional = [](Value const& v) { return Function::Parameter("", v); };
    // If the first argument is an error and each further error equals it, that error is the
    // result. Any other mix that contains an error gives Value::INVALID: {errorA, 1.0, errorA}
    // yields errorA, {errorA, errorB} yields INVALID. In both cases the implementation is not
    // called.
    struct Case {
        char const* name;
        Parameters parameters;
        Value expected;
        bool called;
    } const cases[] = {
        {"first is an error", {positional(errorA), positional(Value(2.0))}, errorA, false},
        {"only the second is an error", {positional(Value(1.0)), positional(errorA)}, Value::INVALID, false},
        {"two different errors", {positional(errorA), positional(errorB)}, Value::INVALID, false},
        {"two equal errors", {positional(errorA), positional(Value(1.0)), positional(errorA)}, errorA, false},
        {"invalid values are no errors", {positional(Value::INVALID), positional(Value::UNKNOWN)}, Value(2), true},
        {"no arguments", {}, Value(0), true},
        // The rule applies to plain calls only: error stage values reach the implementation.
        {"loop call", {Function::Parameter("", errorA, {errorA, errorB})}, Value(1), true},
    };
    for (auto const& c : cases) {
        // Reset for each row, so the check below sees the runs of this call only.
        calls = 0;
        EXPECT_EQ(Function::executeRegisteredFunction("user_errors", c.parameters), c.expected) << c.name;
        EXPECT_EQ(calls, c.called ? 1 : 0) << c.name;
    }
    // The name is not even looked up when an error argument decides the result.
    EXPECT_EQ(Function::executeRegisteredFunction("user_never_registered", {positional(errorA)}), errorA);
    // Without an error argument the name is needed, and an unregistered one is a program error.
    expectProgError([] { Function::executeRegisteredFunction("user_never_registered", {}); }, 759,
                    "Kiv::Expression::Function::executeRegisteredFunction", "User defined function not registered");
}

TEST(FunctionRegistry, ErrorArgumentHelpers)
{
    // For a loop parameter the stage values are collected in place of its own value, so 1.0 does
    // not appear in the list. The old content of the target is discarded.
    Parameters const parameters = {Function::Parameter("", Value(1.0), {errorA, Value(2.0)}),
                                   Function::Parameter("n", Value(3.0))};
    std::vector<Value> values = {Value("stale")};
    collectParameterValues(parameters, &values);
    EXPECT_EQ(values, (std::vector<Value>{errorA, Value(2.0), Value(3.0)}));

    // The search covers stage values too and finds errorA there. Value::UNKNOWN does not count as
    // an error; then the function returns false and the result stays as it was.
    Value result = Value::INVALID;
    EXPECT_TRUE(findErrorArgument(&result, parameters));
    EXPECT_EQ(result, errorA);

    result = Value::INVALID;
    EXPECT_FALSE(findErrorArgument(&result, {Function::Parameter("", Value::UNKNOWN)}));
    EXPECT_EQ(result, Value::INVALID);
}

namespace {
// Throws a FunctionException when called without an argument, the kind that the dispatcher has to
// convert.
Value failingCheck(Parameters const& parameters)
{
    Function::Parameter::checkNumberOfParameters(parameters, 1, 1);
    return Value(1.0);
}
// Throws an ExpressionException itself, with a type other than the one the dispatcher uses for
// converted exceptions. A wrong second conversion would therefore change the type.
Value failingParse(Parameters const&)
{
    throw ExpressionException(ExpressionException::PARSE_ERROR, "parse");
}
} // namespace

TEST(FunctionRegistry, DispatcherTurnsFunctionExceptionsIntoExpressionExceptions)
{
    installIdTranslator();
    Function::registerFunction(plain("user_check"), failingCheck);
    Function::registerFunction(plain("user_parse"), failingParse);
    // Caught by hand because type and text are both of interest. The converted exception is an
    // evaluation error with the text of the original one; ADD_FAILURE covers the case that nothing
    // is thrown.
    try {
        Function::executeRegisteredFunction("user_check", {});
        ADD_FAILURE() << "nothing thrown";
    } catch (ExpressionException const& error) {
        EXPECT_EQ(error.getType(), ExpressionException::EVALUATION_ERROR);
        EXPECT_EQ(error.getText(), checkMessage("Wrong number of parameters.", "id=30559"));
    }
    try {
        Function::executeRegisteredFunction("user_parse", {});
        ADD_FAILURE() << "nothing thrown";
    } catch (ExpressionException const& error) {
        EXPECT_EQ(error.getType(), ExpressionException::PARSE_ERROR); // passed on unchanged
    }
}

TEST(FunctionRegistry, FunctionListHoldsBuiltInsAndRegisteredFunctionsSortedByName)
{
    installIdTranslator();
    Function::registerFunction(Function("user_list", "listed", Function::Category::OTHER, Function::LoopMode::PLAIN,
                                        Function::EditMode::FORMAT, {}),
                               countingImplementation);
    // The list is filled with a foreign entry first, to show that getFunctions() replaces the
    // content and does not append to it.
    std::vector<Function> functions = {plain("stale")};
    Function::getFunctions(&functions);
    std::vector<Function> again;
    Function::getFunctions(&again);
    EXPECT_EQ(again, functions);
    EXPECT_TRUE(std::is_sorted(functions.begin(), functions.end()));

    // Other tests in the same process may have registered functions already. Leaving out all names
    // with "user_" makes the comparison independent of which tests ran before.
    std::vector<QString> builtIns;
    for (Function const& f : functions)
        if (!f.getName().startsWith("user_"))
            builtIns.push_back(f.getName());
    EXPECT_EQ(builtIns,
              (std::vector<QString>{"abbr", "abs",         "acos", "asin",  "atan", "ceil", "color", "compare_regexp",
                                    "cos",  "description", "exp",  "floor", "grad", "icon", "len",   "ln",
                                    "norm", "pow",         "rad",  "round", "sin",  "sqr",  "tan",   "tr"}));

    // The search works by name, since equality ignores the other fields. The name must be in the
    // list, because the iterator is dereferenced without a check for the end.
    auto const find = [&](QString const& name) { return *std::find(functions.begin(), functions.end(), plain(name)); };
    Function const pow = find("pow");
    EXPECT_EQ(pow.getDescription(), IdTranslator::marked("Expression_function_other", "Power", "id=1163"));
    EXPECT_EQ(pow.getParameters(), (std::vector<QString>{"BASE", "EXPONENT"}));
    EXPECT_EQ(pow.getCategory(), Function::Category::GENERAL_MATHEMATICS);
    EXPECT_EQ(pow.getLoopMode(), Function::LoopMode::PLAIN);
    EXPECT_EQ(pow.getEditMode(), Function::EditMode::STANDARD);
    EXPECT_EQ(find("round").getDescription(),
              IdTranslator::marked("Expression_function_other", "Round (rounding towards zero)", "id=1171"));
    EXPECT_EQ(find("compare_regexp").getCategory(), Function::Category::COMPARISON);
    EXPECT_EQ(find("icon").getParameters(), (std::vector<QString>{"ICON"}));
    EXPECT_EQ(find("user_list").getEditMode(), Function::EditMode::FORMAT);
    EXPECT_EQ(find("user_list").getDescription(), "listed");
}

TEST(FormatLessTypes, AddedIdsOnly)
{
    // Registering an id twice is accepted and has the same effect as once. Neighbouring ids are
    // not affected.
    Kiv::Expression::registerFormatLessType(5);
    Kiv::Expression::registerFormatLessType(5);
    EXPECT_TRUE(Kiv::Expression::isFormatLessType(5));
    EXPECT_FALSE(Kiv::Expression::isFormatLessType(6));
}
