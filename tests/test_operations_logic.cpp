// Comparisons, membership, logic and the condition: exact ordering against fuzzy
// equality, the order of the validity steps, lazy coercion and both-branch evaluation.
#include "OperationTesting.h"

#include <exp_operations_logic.h>
#include <exp_operations_math.h>

#include <KivUnit.h>

#include <limits>

using namespace Kiv::Expression;
using namespace KivTest;

namespace {

// Runs the comparison, membership and logic operations on tables of operands, with boolean() and
// booleanExpected() as shorthand for the frequent outcomes. Rows with two problems at once fix the
// order of the steps: validity of the operands, then coercion, then the result. Equality is the
// exception, as it compares invalid values like others. The last test builds a whole Expression,
// because the effect of a branch not taken shows only when its operations really run.
double const NaN = std::numeric_limits<double>::quiet_NaN();
// Serves the equality rows, where a tolerance scaled by an infinite right operand would make every
// finite number equal to it.
double const INF = std::numeric_limits<double>::infinity();

Outcome boolean(bool b)
{
    return Outcome::of(Value(b));
}

// The exception for an operand that cannot be read as a Boolean, as opposed to an invalid operand,
// which is passed on as the result.
Outcome booleanExpected()
{
    return Outcome::exception(err("A Boolean value is expected.", "id=1132"));
}

} // namespace

// No tolerance applies here, so 1.0 < 1.0000000000001 is true although the equality operation
// calls the same two numbers equal. Code that relies on exactly one of less, equal and greater
// being true would go wrong on such a pair.
TEST(Comparison, OrderingIsExactAndLooksAtValidityFirst)
{
    auto const less = make<OperationCompareLess>();
    auto const greater = make<OperationCompareGreater>();
    // The NaN rows rule out writing these two as negations: !(a > b) would be true for NaN, but
    // the expected result is false.
    auto const lessEqual = make<OperationCompareLessEqual>();
    auto const greaterEqual = make<OperationCompareGreaterEqual>();
    // The row with "a" and UNKNOWN tells validity from coercion: coercing the left operand first
    // would raise an exception before the right one was looked at.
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

// The tolerance depends on the right operand, so swapping the operands can change the answer:
// 1e-51 equals 0 when 0 stands on the right, but 0 does not equal 1e-51. Kinds are bridged as
// well, with 5.0 equal to "5", and units do not count. Two INVALID values are equal, and the
// result is a Boolean rather than INVALID.
TEST(Comparison, EqualityIsFuzzyFromTheRightOperandWithoutValidityStep)
{
    auto const equal = make<OperationCompareEqual>();
    // Repeats pairs from the rows for equality and expects the opposite answer, so both operations
    // must share one notion of equality.
    auto const notEqual = make<OperationCompareNotEqual>();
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

// Elements are matched with the fuzzy equality, so 2.0000000000001 is found in a list holding 2.0.
// A container that is not a list is compared as if it were the single element. Unlike plain
// equality, an invalid container or element becomes the result instead of being compared.
TEST(Comparison, Contains)
{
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
    // The left operand is coerced in any case, so "maybe" and false raises an exception although
    // the right side would settle the result. A left false spares the right operand its coercion,
    // but not its validity test.
    auto const conjunction = make<OperationAnd>();
    // The mirror image: a left true settles the result, and an invalid right operand still wins
    // over it.
    auto const disjunction = make<OperationOr>();
    auto const negation = make<OperationNot>();
    // A valid text that does not read as a Boolean, unlike "TRUE" and "false" in the rows below.
    Value const noBoolean("maybe");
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

// The operands are the condition, the value for true and the value for false, in this order. Only
// the condition is coerced; the chosen value comes back as it is, with its kind and unit, even
// when it is UNKNOWN.
TEST(Logic, ConditionChoosesABranchUnchanged)
{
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

// The branches are operands: both run before the condition, so a domain error in the
// branch not taken sets the flag and surfaces only when the chosen value is invalid.
TEST(Logic, ConditionEvaluatesBothBranches)
{
    installIdTranslator();
    // Builds the postfix program true, chosen, -1, square root, condition. The root of -1 fails in
    // the branch for false, which a true condition does not take, so only the chosen value varies
    // between the two calls.
    auto conditionOver = [](Value const& chosen) {
        auto program = std::make_unique<Expression>();
        program->addOperation(new OperationConstant(Value(true)));
        program->addOperation(new OperationConstant(chosen));
        program->addOperation(new OperationConstant(Value(-1.0)));
        program->addOperation(new OperationSqr());
        program->addOperation(new OperationCondition());
        return program;
    };
    // The failed square root has left its error behind, yet the chosen value is valid, so the
    // result stands and nothing is thrown.
    EXPECT_EQ(conditionOver(Value(1.0))->compute(nullptr), Value(1.0));
    try {
        // The INVALID constant has no message of its own; the one expected below comes from the
        // square root in the other branch.
        conditionOver(Value::INVALID)->compute(nullptr);
        ADD_FAILURE() << "the square root's message is raised";
    } catch (ExpressionException const& error) {
        EXPECT_EQ(error.getText(), err("The square root must not contain a negative number.", "id=1149"));
    }
}
