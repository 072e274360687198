// Comparisons, membership, logic and the condition: exact ordering against fuzzy
// equality, the order of the validity steps, lazy coercion and both-branch evaluation.
#include "OperationTesting.h"

#include <exp_operations_logic.h>
#include <exp_operations_math.h>

#include <KivUnit.h>

#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace Kiv::Expression;
using namespace KivTest;

namespace {

// Each of the four orderings is false when NaN takes part. An implementation that derived >= as
// "not <" would answer true for 1 >= NaN and fail here.
double const NaN = std::numeric_limits<double>::quiet_NaN();
double const INF = std::numeric_limits<double>::infinity();

// Comparisons and logic must yield a Boolean value, so the expected outcome is built from a bool
// and not from the numbers 1 and 0.
Outcome boolean(bool b)
{
    return Outcome::of(Value(b));
}

// Expected where an operand is valid but cannot be read as a Boolean. An invalid operand never
// leads here: it is passed on as the result before any coercion.
Outcome booleanExpected()
{
    return Outcome::exception(err("A Boolean value is expected.", "id=1132"));
}

} // namespace

TEST(Comparison, OrderingIsExactAndLooksAtValidityFirst)
{
    auto const less = make<OperationCompareLess>();
    auto const greater = make<OperationCompareGreater>();
    auto const lessEqual = make<OperationCompareLessEqual>();
    auto const greaterEqual = make<OperationCompareGreaterEqual>();
    // The rows fix the order of the steps: validity of the left operand, validity of the right
    // one, and only then coercion to numbers. That is why "a" < UNKNOWN gives UNKNOWN and not the
    // numeric message. Units play no part: a length of 3 is compared with 2 as plain numbers.
    runCases({
        {"no tolerance", less, {Value(1.0), Value(1.0000000000001)}, boolean(true)},
        {"greater", greater, {Value(2), Value(1.5)}, boolean(true)},
        {"less or equal at equality", lessEqual, {Value(2.0), Value(2)}, boolean(true)},
        {"greater or equal", greaterEqual, {Value(1.0), Value(2.0)}, boolean(false)},
        {"units ignored", less, {Value(3.0, Kiv::uLength), Value(2.0)}, boolean(false)},
        {"NaN left", lessEqual, {Value(NaN), Value(1.0)}, boolean(false)},
        {"NaN right", greaterEqual, {Value(1.0), Value(NaN)}, boolean(false)},
        {"NaN both", greater, {Value(NaN), Value(NaN)}, boolean(false)},
        {"invalid left passes", less, {Value::INVALID, Value(1.0)}, Outcome::of(Value::INVALID)},
        {"invalid left before invalid right", less, {Value::INVALID, Value::UNKNOWN}, Outcome::of(Value::INVALID)},
        {"invalid right before the left's coercion", less, {Value("a"), Value::UNKNOWN}, Outcome::of(Value::UNKNOWN)},
        {"text left", greater, {Value("2"), Value(1.0)}, numericExpected()},
        {"Boolean right", less, {Value(1.0), Value(true)}, numericExpected()},
    });
}

// The values where an ordering over doubles could part from the operations': equal
// operands, the two zeros, NaN, infinities, units. Every order runs on each pair from
// literals and from two tokens, and on equal operands from one token taken with the
// comparison (LESS_KEPT and the others).
TEST(Comparison, EveryOrderAtTheBoundaries)
{
    // The position in this array is also the index into the results of each pair below, so the two
    // must be changed together.
    struct Order {
        char const* name;
        OperationFactory operation;
        char const* instruction;
    } const orders[] = {
        {"<", make<OperationCompareLess>(), "LESS"},
        {">", make<OperationCompareGreater>(), "GREATER"},
        {"<=", make<OperationCompareLessEqual>(), "LESS_EQUAL"},
        {">=", make<OperationCompareGreaterEqual>(), "GREATER_EQUAL"},
    };
    Value const length(2.0, Kiv::uLength);
    // The results hold one answer per entry of the orders array, in the same sequence. For 1 and
    // 1.0000000000001 they read true, false, true, false: the ordering sees a difference that the
    // fuzzy equality would overlook.
    struct Pair {
        char const* name;
        Value left, right;
        bool results[4]; // <, >, <=, >=
    } const pairs[] = {
        {"equal", Value(2.0), Value(2.0), {false, false, true, true}},
        {"+0 and -0", Value(0.0), Value(-0.0), {false, false, true, true}},
        {"-0 and +0", Value(-0.0), Value(0.0), {false, false, true, true}},
        {"-0 and -0", Value(-0.0), Value(-0.0), {false, false, true, true}},
        {"NaN and NaN", Value(NaN), Value(NaN), {false, false, false, false}},
        {"NaN and 1", Value(NaN), Value(1.0), {false, false, false, false}},
        {"1 and NaN", Value(1.0), Value(NaN), {false, false, false, false}},
        {"infinity and infinity", Value(INF), Value(INF), {false, false, true, true}},
        {"-infinity and infinity", Value(-INF), Value(INF), {true, false, true, false}},
        {"infinity and the largest number", Value(INF), Value(DBL_MAX), {false, true, false, true}},
        {"no tolerance", Value(1.0), Value(1.0000000000001), {true, false, true, false}},
        {"the least number and 0",
         Value(std::numeric_limits<double>::denorm_min()),
         Value(0.0),
         {false, true, false, true}},
        {"equal lengths", length, length, {false, false, true, true}},
        {"a length and its number", length, Value(2.0), {false, false, true, true}},
        {"a number and a length", Value(1.0), length, {true, false, true, false}},
        {"a length and an angle", Value(3.0, Kiv::uLength), Value(2.0, Kiv::uAngle), {false, true, false, true}},
    };
    std::vector<OperationCase> cases;
    for (Pair const& pair : pairs) {
        // Operands judged identical can be read from a single token, which is when the _KEPT form
        // is expected as well. Being equal under <= and >= is not the criterion: a length of 2 and
        // the plain number 2 compare as equal but differ in their unit.
        bool const oneToken = detail::identicalValues(pair.left, pair.right);
        for (size_t i = 0; i < std::size(orders); ++i) {
            // The base instruction is expected for every pair. For "equal" with < the list becomes
            // LESS and LESS_KEPT, for "NaN and 1" it stays at LESS.
            std::vector<std::string> instructions{orders[i].instruction};
            if (oneToken)
                instructions.push_back(std::string(orders[i].instruction) + "_KEPT");
            // The name joins pair and operator, as in "NaN and 1 <=", so that a failure among the
            // 64 cases (16 pairs by 4 orders) can be traced to its row.
            cases.push_back({std::string(pair.name) + " " + orders[i].name,
                             orders[i].operation,
                             {pair.left, pair.right},
                             boolean(pair.results[i]),
                             instructions});
        }
    }
    runCases(cases);
}

TEST(Comparison, EqualityIsFuzzyFromTheRightOperandWithoutValidityStep)
{
    // The tolerance is taken from the right operand, so equality is not symmetric: 1e-51 equals 0,
    // but 0 does not equal 1e-51. Swapping the operands in an implementation would break these two
    // rows.
    auto const equal = make<OperationCompareEqual>();
    auto const notEqual = make<OperationCompareNotEqual>();
    // Unlike the orderings, equality does not pass invalid operands on. INVALID compared with
    // INVALID is a plain true, and inequality is the exact negation, so INVALID and UNKNOWN count
    // as different.
    runCases({
        {"within the tolerance", equal, {Value(1.0), Value(1.0000000000001)}, boolean(true)},
        {"tolerance of a zero right operand", equal, {Value(1e-51), Value(0.0)}, boolean(true)},
        {"no tolerance from a zero left operand", equal, {Value(0.0), Value(1e-51)}, boolean(false)},
        {"unit not compared", equal, {Value(1.0, Kiv::uLength), Value(1)}, boolean(true)},
        {"texts", equal, {Value("a"), Value("a")}, boolean(true)},
        {"number and its text", equal, {Value(5.0), Value("5")}, boolean(true)},
        {"invalid compared as a value", equal, {Value::INVALID, Value::INVALID}, boolean(true)},
        {"invalid and a number", equal, {Value::INVALID, Value(1.0)}, boolean(false)},
        {"not equal negates", notEqual, {Value(1.0), Value(1.0000000000001)}, boolean(false)},
        {"not equal of different values", notEqual, {Value(0.0), Value(1e-51)}, boolean(true)},
        {"not equal of invalid and unknown", notEqual, {Value::INVALID, Value::UNKNOWN}, boolean(true)},
        // An infinite right operand lends no tolerance, which would be infinite.
        {"a number is not infinity", equal, {Value(5.0), Value(INF)}, boolean(false)},
        {"a number differs from infinity", notEqual, {Value(5.0), Value(INF)}, boolean(true)},
        {"infinity equals itself", equal, {Value(INF), Value(INF)}, boolean(true)},
    });
}

TEST(Comparison, Contains)
{
    // Elements are matched with a tolerance, so 2.0000000000001 is found in a list holding 2. A
    // container that is no list is compared as if it were the only element. In contrast to
    // equality, an invalid container or element is passed on instead of being compared.
    auto const contains = make<OperationContains>();
    runCases({
        {"list element within the tolerance", contains, {list({1.0, 2.0}), Value(2.0000000000001)}, boolean(true)},
        {"list without it", contains, {list({1.0, 2.0}), Value(3.0)}, boolean(false)},
        {"scalar compared directly", contains, {Value(5.0), Value(5)}, boolean(true)},
        {"empty list", contains, {list({}), Value(1.0)}, boolean(false)},
        {"invalid container", contains, {Value::INVALID, Value(1.0)}, Outcome::of(Value::INVALID)},
        {"invalid element", contains, {list({1.0}), Value::UNKNOWN}, Outcome::of(Value::UNKNOWN)},
    });
}

TEST(Logic, ShortCutsSkipOnlyTheCoercion)
{
    auto const conjunction = make<OperationAnd>();
    auto const disjunction = make<OperationOr>();
    auto const negation = make<OperationNot>();
    // A valid text that cannot be read as a Boolean. It separates a failed coercion, which raises
    // the message, from an invalid operand, which is passed on.
    Value const noBoolean("maybe");
    // The left operand must be a Boolean in every case, while the right one is coerced only if the
    // left has not settled the result: false and "maybe" is false, true and "maybe" fails.
    // Validity is not cut short, so false and INVALID gives INVALID. Texts are accepted whatever
    // their case, as "TRUE" and "false" show.
    runCases({
        {"false and no Boolean", conjunction, {Value(false), noBoolean}, boolean(false)},
        {"true and no Boolean", conjunction, {Value(true), noBoolean}, booleanExpected()},
        {"true and true", conjunction, {Value(true), Value("TRUE")}, boolean(true)},
        {"no Boolean and false", conjunction, {noBoolean, Value(false)}, booleanExpected()},
        {"false and invalid: validity first", conjunction, {Value(false), Value::INVALID}, Outcome::of(Value::INVALID)},
        {"true or no Boolean", disjunction, {Value(true), noBoolean}, boolean(true)},
        {"false or no Boolean", disjunction, {Value(false), noBoolean}, booleanExpected()},
        {"false or false", disjunction, {Value(false), Value(false)}, boolean(false)},
        {"true or invalid: validity first", disjunction, {Value(true), Value::UNKNOWN}, Outcome::of(Value::UNKNOWN)},
        {"not", negation, {Value(true)}, boolean(false)},
        {"not of a text Boolean", negation, {Value("false")}, boolean(true)},
        {"not of invalid", negation, {Value::INVALID}, Outcome::of(Value::INVALID)},
        {"not of no Boolean", negation, {noBoolean}, booleanExpected()},
    });
}

TEST(Logic, ConditionChoosesABranchUnchanged)
{
    // The operands are the condition, the value for true and the value for false, in that order.
    // Only the condition is coerced to a Boolean, so a branch may be of any kind, and an invalid
    // branch is returned like any other value once it is chosen.
    auto const condition = make<OperationCondition>();
    Value const length(2.0, Kiv::uLength);
    runCases({
        {"true takes the first", condition, {Value(true), length, Value("b")}, Outcome::of(length)},
        {"false takes the second", condition, {Value(false), length, Value("b")}, Outcome::of(Value("b"))},
        {"invalid branch chosen", condition, {Value(true), Value::UNKNOWN, Value(1.0)}, Outcome::of(Value::UNKNOWN)},
        {"invalid condition", condition, {Value::INVALID, Value(1.0), Value(2.0)}, Outcome::of(Value::INVALID)},
        {"no Boolean condition", condition, {Value("maybe"), Value(1.0), Value(2.0)}, booleanExpected()},
    });
}

// The condition over the values a program over doubles could change on the way: the
// two zeros, NaN, infinities, units, Booleans. Equal branches are one token, read once
// and taken with the condition (CHOOSE_KEPT).
TEST(Logic, ConditionAtTheBoundaries)
{
    auto const condition = make<OperationCondition>();
    Value const length(2.0, Kiv::uLength);
    // The zeros of opposite sign show which branch was taken and that its sign survived. They are
    // not identical, so those rows name CHOOSE alone. Equal lengths name only CHOOSE_KEPT, and the
    // rows with one length check that the unit comes from the chosen branch and does not leak from
    // the other.
    runCases({
        {"true, equal branches",
         condition,
         {Value(true), Value(2.0), Value(2.0)},
         Outcome::of(Value(2.0)),
         {"CHOOSE", "CHOOSE_KEPT"}},
        {"false, -0 twice",
         condition,
         {Value(false), Value(-0.0), Value(-0.0)},
         Outcome::of(Value(-0.0)),
         {"CHOOSE", "CHOOSE_KEPT"}},
        {"true, -0 or 0", condition, {Value(true), Value(-0.0), Value(0.0)}, Outcome::of(Value(-0.0)), {"CHOOSE"}},
        {"false, -0 or 0", condition, {Value(false), Value(-0.0), Value(0.0)}, Outcome::of(Value(0.0)), {"CHOOSE"}},
        {"true, NaN or 1", condition, {Value(true), Value(NaN), Value(1.0)}, Outcome::of(Value(NaN)), {"CHOOSE"}},
        {"false, infinity or -infinity",
         condition,
         {Value(false), Value(INF), Value(-INF)},
         Outcome::of(Value(-INF)),
         {"CHOOSE"}},
        {"false, equal lengths", condition, {Value(false), length, length}, Outcome::of(length), {"CHOOSE_KEPT"}},
        {"true, a length or its number", condition, {Value(true), length, Value(2.0)}, Outcome::of(length), {"CHOOSE"}},
        {"false, a number or a length", condition, {Value(false), Value(2.0), length}, Outcome::of(length), {"CHOOSE"}},
        {"false, Boolean branches", condition, {Value(false), Value(true), Value(false)}, boolean(false), {"CHOOSE"}},
    });
}

// The branches are operands: both run before the condition, so a domain error in the
// branch not taken sets the flag and surfaces only when the chosen value is invalid.
TEST(Logic, ConditionEvaluatesBothBranches)
{
    installIdTranslator();
    // Builds the postfix program for "true ? chosen : root of -1". The root is computed before the
    // condition runs and fails each time, although the condition always picks the chosen value.
    auto conditionOver = [](Value const& chosen) {
        auto program = std::make_unique<Expression>();
        program->addOperation(new OperationConstant(Value(true)));
        program->addOperation(new OperationConstant(chosen));
        program->addOperation(new OperationConstant(Value(-1.0)));
        program->addOperation(new OperationSqr());
        program->addOperation(new OperationCondition());
        return program;
    };
    // The failed root has set the flag by now, but the final value is valid, so no exception is
    // raised and 1 is returned.
    EXPECT_EQ(conditionOver(Value(1.0))->compute(nullptr), Value(1.0));
    try {
        // The invalid result comes from the constant, not from the root, and still the root's
        // message is raised: the flag is tied to the whole evaluation and not to the value that
        // turns out invalid.
        conditionOver(Value::INVALID)->compute(nullptr);
        ADD_FAILURE() << "the square root's message is raised";
    } catch (ExpressionException const& error) {
        EXPECT_EQ(error.getText(), err("The square root must not contain a negative number.", "id=1149"));
    }
}
