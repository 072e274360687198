// The arithmetic operators and the component-wise rounding functions: results, result
// types, units by identity, domain errors, wrong kinds and invalid operands.
#include "OperationTesting.h"

#include <exp_operations_arithmetic.h>

#include <KivUnit.h>

#include <cmath>
#include <limits>

using namespace Kiv::Expression;
using namespace KivTest;
using Kiv::uAngle;
using Kiv::uLength;

namespace {

// An invalid value with a code and text of its own. A row that expects exactly this value back
// shows that the operand itself is passed on, which Value::INVALID or Value::UNKNOWN alone could
// not tell from a newly made invalid result.
Value const error(Value::Error(1, "broken"));
// NaN is unequal to itself under the == of doubles, so a row that expects NaN cannot be judged by
// that operator alone.
double const NaN = std::numeric_limits<double>::quiet_NaN();
double const INF = std::numeric_limits<double>::infinity();

} // namespace

// The sum carries the unit both operands share, or the only unit present. Two different units
// cancel without an error: 2 as a length plus 3 as an angle is a plain 5. Two integers still give
// a double. Text joins only with text, so "1" + 2 fails even though the text reads as a number,
// and vectors must agree in dimension.
TEST(Arithmetic, Add)
{
    auto const add = make<OperationAdd>();
    runCases({
        {"numbers", add, {Value(2.0), Value(3.0)}, Outcome::of(Value(5.0))},
        {"integer and double give a double", add, {Value(2), Value(1.5)}, Outcome::of(Value(3.5))},
        {"integers give a double", add, {Value(2), Value(3)}, Outcome::of(Value(5.0))},
        {"texts concatenate", add, {Value("ab"), Value("cd")}, Outcome::of(Value("abcd"))},
        {"left unit", add, {Value(2.0, uLength), Value(3.0)}, Outcome::of(Value(5.0, uLength))},
        {"right unit", add, {Value(2.0), Value(3.0, uLength)}, Outcome::of(Value(5.0, uLength))},
        {"same unit", add, {Value(2.0, uLength), Value(3.0, uLength)}, Outcome::of(Value(5.0, uLength))},
        {"different units", add, {Value(2.0, uLength), Value(3.0, uAngle)}, Outcome::of(Value(5.0))},
        {"2-D vectors", add, {vec2(1, 2, uLength), vec2(3, 4)}, Outcome::of(vec2(4, 6, uLength))},
        {"3-D vectors", add, {vec3(1, 2, 3), vec3(4, 5, 6)}, Outcome::of(vec3(5, 7, 9))},
        {"text and number", add, {Value("1"), Value(2.0)}, numericExpected()},
        {"number and text", add, {Value(2.0), Value("1")}, numericExpected()},
        {"2-D and 3-D vector", add, {vec2(1, 2), vec3(1, 2, 3)}, numericExpected()},
        {"vector and number", add, {vec2(1, 2), Value(1.0)}, numericExpected()},
    });
}

// Units follow the same rule as in addition, so in the 2-D row the right operand alone supplies
// the angle: (1 - 3, 2 - 5) = (-2, -3). Two texts, which addition joins, are refused here.
TEST(Arithmetic, Sub)
{
    auto const sub = make<OperationSub>();
    runCases({
        {"numbers", sub, {Value(2.0), Value(3.0)}, Outcome::of(Value(-1.0))},
        {"different units", sub, {Value(2.0, uLength), Value(3.0, uAngle)}, Outcome::of(Value(-1.0))},
        {"2-D vectors", sub, {vec2(1, 2), vec2(3, 5, uAngle)}, Outcome::of(vec2(-2, -3, uAngle))},
        {"3-D vectors", sub, {vec3(4, 5, 6), vec3(1, 1, 1)}, Outcome::of(vec3(3, 4, 5))},
        {"texts do not subtract", sub, {Value("ab"), Value("b")}, numericExpected()},
    });
}

// A number scales a vector from either side, while two vectors of one dimension give a single
// number, their dot product: 1*3 + 2*4 = 11 and 1*4 + 2*5 + 3*6 = 32. A unit common to both
// factors is kept as it is, not squared. A Boolean is not taken as 1 or 0 when it meets a vector.
TEST(Arithmetic, Mul)
{
    auto const mul = make<OperationMul>();
    runCases({
        {"numbers", mul, {Value(2.0), Value(3.5)}, Outcome::of(Value(7.0))},
        {"number times 2-D vector", mul, {Value(2.0, uLength), vec2(1, 2)}, Outcome::of(vec2(2, 4, uLength))},
        {"2-D vector times integer", mul, {vec2(1, 2), Value(3)}, Outcome::of(vec2(3, 6))},
        {"number times 3-D vector", mul, {Value(2.0), vec3(1, 2, 3)}, Outcome::of(vec3(2, 4, 6))},
        {"3-D vector times number", mul, {vec3(1, 2, 3), Value(2.0)}, Outcome::of(vec3(2, 4, 6))},
        {"2-D dot product", mul, {vec2(1, 2), vec2(3, 4)}, Outcome::of(Value(11.0))},
        {"3-D dot product keeps a common unit",
         mul,
         {vec3(1, 2, 3, uLength), vec3(4, 5, 6, uLength)},
         Outcome::of(Value(32.0, uLength))},
        {"2-D times 3-D vector", mul, {vec2(1, 2), vec3(1, 2, 3)}, numericExpected()},
        {"Boolean does not scale", mul, {Value(true), vec2(1, 2)}, numericExpected()},
        {"text", mul, {Value("2"), Value(2.0)}, numericExpected()},
    });
}

TEST(Arithmetic, Div)
{
    auto const div = make<OperationDiv>();
    // Zero is judged by magnitude against a tiny limit, not by exact comparison: 1e-51 and -1e-50
    // count as zero, while 1e-49 divides normally and 1e-49 / 1e-49 gives 1. An integer zero gets
    // this message too, not the one about divisor types.
    Outcome const byZero = domainError("division by zero", "id=1145#draft");
    // Raised for a divisor that is no number, be it a vector or a text such as "2" that reads as
    // one. A bad dividend gives the general numeric message instead, so the two operands fail
    // differently.
    Outcome const notFloat = domainError("only floating point divisors allowed", "id=1144#draft");
    runCases({
        {"numbers", div, {Value(7.0), Value(2.0)}, Outcome::of(Value(3.5))},
        {"units", div, {Value(6.0, uLength), Value(2.0)}, Outcome::of(Value(3.0, uLength))},
        {"by zero", div, {Value(5.0), Value(0.0)}, byZero},
        {"by integer zero", div, {Value(5.0), Value(0)}, byZero},
        {"by 1e-51", div, {Value(5.0), Value(1e-51)}, byZero},
        {"by -1e-50", div, {Value(5.0), Value(-1e-50)}, byZero},
        {"by 1e-49", div, {Value(1e-49), Value(1e-49)}, Outcome::of(Value(1.0))},
        {"by a vector", div, {Value(5.0), vec2(1, 2)}, notFloat},
        {"by a text", div, {Value(5.0), Value("2")}, notFloat},
        {"2-D vector halved", div, {vec2(3, 4, uLength), Value(2.0)}, Outcome::of(vec2(1.5, 2, uLength))},
        {"3-D vector halved", div, {vec3(2, 4, 6), Value(2.0)}, Outcome::of(vec3(1, 2, 3))},
        // The divisor is tested before the dividend is coerced.
        {"text by zero", div, {Value("a"), Value(0.0)}, byZero},
        {"text by two", div, {Value("a"), Value(2.0)}, numericExpected()},
    });
}

TEST(Arithmetic, Mod)
{
    // The remainder takes the sign of the dividend, because the quotient is cut towards zero: 7 -
    // (-3)*(-2) = 1 and -7 - 3*(-2) = -1. A floored quotient would give -2 and 2 instead.
    auto const mod = make<OperationMod>();
    // As in division, a zero divisor is reported before the dividend is looked at, so a text by
    // zero gives the zero message. A text divisor, however, gets the general numeric message here,
    // and vectors are not taken component by component.
    runCases({
        {"7 % -3", mod, {Value(7.0), Value(-3.0)}, Outcome::of(Value(1.0))},
        {"-7 % 3", mod, {Value(-7.0), Value(3.0)}, Outcome::of(Value(-1.0))},
        {"5.5 % 2", mod, {Value(5.5), Value(2.0)}, Outcome::of(Value(1.5))},
        {"unit", mod, {Value(5.0, uLength), Value(3.0)}, Outcome::of(Value(2.0, uLength))},
        {"by zero", mod, {Value(7.0), Value(0.0)}, domainError("division by zero", "id=1146#draft")},
        {"text by zero", mod, {Value("a"), Value(0.0)}, domainError("division by zero", "id=1146#draft")},
        {"by a text", mod, {Value(7.0), Value("a")}, numericExpected()},
        {"vector", mod, {vec2(1, 2), Value(2.0)}, numericExpected()},
    });
}

TEST(Arithmetic, ComponentwiseUnaryOperations)
{
    // Negation flips the sign bit, so the zero component of the 3-D row is expected as -0.0.
    // Computing 0 - x would give +0 there.
    auto const neg = make<OperationNeg>();
    auto const abs = make<OperationAbs>();
    auto const floor = make<OperationFloor>();
    auto const ceil = make<OperationCeil>();
    // Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. Adding 0.5 and
    // taking the floor would turn -2.5 into -2, and rounding halves to even would turn 2.5 into 2.
    auto const round = make<OperationRound>();
    runCases({
        {"neg", neg, {Value(3.0, uLength)}, Outcome::of(Value(-3.0, uLength))},
        {"neg of an integer gives a double", neg, {Value(3)}, Outcome::of(Value(-3.0))},
        {"neg 2-D", neg, {vec2(1, -2, uAngle)}, Outcome::of(vec2(-1, 2, uAngle))},
        {"neg 3-D", neg, {vec3(1, -2, 0)}, Outcome::of(vec3(-1, 2, -0.0))},
        {"neg text", neg, {Value("1")}, numericExpected()},
        {"abs", abs, {Value(-2.5, uLength)}, Outcome::of(Value(2.5, uLength))},
        {"abs 3-D", abs, {vec3(-1, 2, -3)}, Outcome::of(vec3(1, 2, 3))},
        {"floor -0.5", floor, {Value(-0.5)}, Outcome::of(Value(-1.0))},
        {"floor 2-D", floor, {vec2(1.5, -1.5)}, Outcome::of(vec2(1, -2))},
        {"ceil -1.5", ceil, {Value(-1.5)}, Outcome::of(Value(-1.0))},
        {"ceil 3-D", ceil, {vec3(1.2, -1.2, 3)}, Outcome::of(vec3(2, -1, 3))},
        {"round 2.5", round, {Value(2.5)}, Outcome::of(Value(3.0))},
        {"round -2.5", round, {Value(-2.5)}, Outcome::of(Value(-3.0))},
        {"round -2.4", round, {Value(-2.4)}, Outcome::of(Value(-2.0))},
        {"round 2-D keeps the unit", round, {vec2(0.5, -0.5, uLength)}, Outcome::of(vec2(1, -1, uLength))},
        {"round Boolean", round, {Value(true)}, numericExpected()},
    });
}

// The values where arithmetic over doubles could part from the operations': the two
// zeros, NaN, infinities, zero and near-zero divisors, equal operands, units. Each row
// names the instructions it runs: a literal right operand joins its operation
// (ADD_NUMBER), two tokens run it on its own (ADD), and one token read for both
// operands is taken with it (ADD_KEPT).
TEST(Arithmetic, BoundaryValues)
{
    auto const add = make<OperationAdd>();
    auto const sub = make<OperationSub>();
    auto const mul = make<OperationMul>();
    auto const div = make<OperationDiv>();
    auto const neg = make<OperationNeg>();
    auto const abs = make<OperationAbs>();
    Outcome const byZero = domainError("division by zero", "id=1145#draft");
    // One value serves as both operands in the rows on equal lengths, so those run the _KEPT
    // instruction. The rows with a unit name no _NUMBER instruction, even where the right operand
    // is a plain number.
    Value const length(2.0, uLength);
    // Many rows rule out tempting shortcuts. x + 0 is not always x, since -0 + 0 is +0. x - x is
    // not always 0 and x / x not always 1, since both give NaN for infinity. x * 0 is not always
    // 0, since infinity makes it NaN. The zeros of opposite sign are equal under == and yet run as
    // two tokens, so "-0 + 0" names ADD and not ADD_KEPT.
    runCases({
        {"-0 + -0", add, {Value(-0.0), Value(-0.0)}, Outcome::of(Value(-0.0)), {"ADD_NUMBER", "ADD_KEPT"}},
        {"-0 + 0", add, {Value(-0.0), Value(0.0)}, Outcome::of(Value(0.0)), {"ADD_NUMBER", "ADD"}},
        {"infinity + -infinity", add, {Value(INF), Value(-INF)}, Outcome::of(Value(NaN)), {"ADD_NUMBER", "ADD"}},
        {"NaN + NaN", add, {Value(NaN), Value(NaN)}, Outcome::of(Value(NaN)), {"ADD_NUMBER", "ADD_KEPT"}},
        {"1 + NaN", add, {Value(1.0), Value(NaN)}, Outcome::of(Value(NaN)), {"ADD_NUMBER", "ADD"}},
        {"equal lengths", add, {length, length}, Outcome::of(Value(4.0, uLength)), {"ADD_KEPT"}},
        {"a length + a number", add, {length, Value(3.0)}, Outcome::of(Value(5.0, uLength)), {"ADD"}},
        {"2 - 2", sub, {Value(2.0), Value(2.0)}, Outcome::of(Value(0.0)), {"SUB_NUMBER", "SUB_KEPT"}},
        {"-0 - 0", sub, {Value(-0.0), Value(0.0)}, Outcome::of(Value(-0.0)), {"SUB_NUMBER", "SUB"}},
        {"0 - -0", sub, {Value(0.0), Value(-0.0)}, Outcome::of(Value(0.0)), {"SUB_NUMBER", "SUB"}},
        {"-0 - -0", sub, {Value(-0.0), Value(-0.0)}, Outcome::of(Value(0.0)), {"SUB_NUMBER", "SUB_KEPT"}},
        {"infinity - infinity", sub, {Value(INF), Value(INF)}, Outcome::of(Value(NaN)), {"SUB_NUMBER", "SUB_KEPT"}},
        {"equal lengths", sub, {length, length}, Outcome::of(Value(0.0, uLength)), {"SUB_KEPT"}},
        {"-0 * 5", mul, {Value(-0.0), Value(5.0)}, Outcome::of(Value(-0.0)), {"MUL_NUMBER", "MUL"}},
        {"-0 * -0", mul, {Value(-0.0), Value(-0.0)}, Outcome::of(Value(0.0)), {"MUL_NUMBER", "MUL_KEPT"}},
        {"0 * infinity", mul, {Value(0.0), Value(INF)}, Outcome::of(Value(NaN)), {"MUL_NUMBER", "MUL"}},
        {"-infinity * -infinity", mul, {Value(-INF), Value(-INF)}, Outcome::of(Value(INF)), {"MUL_NUMBER", "MUL_KEPT"}},
        {"equal lengths", mul, {length, length}, Outcome::of(Value(4.0, uLength)), {"MUL_KEPT"}},
        {"a number * a length", mul, {Value(3.0), length}, Outcome::of(Value(6.0, uLength)), {"MUL"}},
        // A divisor that counts as zero is never joined: the operation reports it.
        {"by -0", div, {Value(5.0), Value(-0.0)}, byZero, {"DIV"}},
        {"0 by 0", div, {Value(0.0), Value(0.0)}, byZero, {"DIV", "DIV_KEPT"}},
        {"1e-51 by 1e-51", div, {Value(1e-51), Value(1e-51)}, byZero, {"DIV", "DIV_KEPT"}},
        {"by -1e-50", div, {Value(1.0), Value(-1e-50)}, byZero, {"DIV"}},
        {"1e-49 by 1e-49", div, {Value(1e-49), Value(1e-49)}, Outcome::of(Value(1.0)), {"DIV_NUMBER", "DIV_KEPT"}},
        {"by -1e-49", div, {Value(1.0), Value(-1e-49)}, Outcome::of(Value(-1e49)), {"DIV_NUMBER", "DIV"}},
        {"-0 by 5", div, {Value(-0.0), Value(5.0)}, Outcome::of(Value(-0.0)), {"DIV_NUMBER", "DIV"}},
        {"1 by -infinity", div, {Value(1.0), Value(-INF)}, Outcome::of(Value(-0.0)), {"DIV_NUMBER", "DIV"}},
        {"infinity by infinity", div, {Value(INF), Value(INF)}, Outcome::of(Value(NaN)), {"DIV_NUMBER", "DIV_KEPT"}},
        {"NaN by NaN", div, {Value(NaN), Value(NaN)}, Outcome::of(Value(NaN)), {"DIV_NUMBER", "DIV_KEPT"}},
        {"equal lengths", div, {length, length}, Outcome::of(Value(1.0, uLength)), {"DIV_KEPT"}},
        {"a length by 0", div, {length, Value(0.0)}, byZero, {"DIV"}},
        {"neg 0", neg, {Value(0.0)}, Outcome::of(Value(-0.0)), {"NEG"}},
        {"neg -0", neg, {Value(-0.0)}, Outcome::of(Value(0.0)), {"NEG"}},
        {"neg NaN", neg, {Value(NaN)}, Outcome::of(Value(NaN)), {"NEG"}},
        {"neg -infinity", neg, {Value(-INF)}, Outcome::of(Value(INF)), {"NEG"}},
        {"neg a length", neg, {length}, Outcome::of(Value(-2.0, uLength)), {"NEG"}},
        {"abs -0", abs, {Value(-0.0)}, Outcome::of(Value(0.0)), {"ABS"}},
        {"abs -infinity", abs, {Value(-INF)}, Outcome::of(Value(INF)), {"ABS"}},
        {"abs NaN", abs, {Value(NaN)}, Outcome::of(Value(NaN)), {"ABS"}},
        {"abs a length", abs, {Value(-2.0, uLength)}, Outcome::of(length), {"ABS"}},
    });
}

TEST(Arithmetic, InvalidOperandsPassThrough)
{
    // A copy of the unknown value with a unit added, so that an operation which passes on the kind
    // of invalidity but drops the unit fails the rows below.
    Value unknownWithUnit = Value::UNKNOWN;
    unknownWithUnit.setUnit(uLength);
    std::vector<OperationCase> cases;
    // The list compiles only because make returns the same type for every operation: a braced list
    // in a range-based for needs elements of one type.
    for (auto const& binary : {make<OperationAdd>(), make<OperationSub>(), make<OperationMul>(), make<OperationDiv>(),
                               make<OperationMod>()}) {
        // Left before right, whatever the other operand is; no message.
        cases.push_back({"both invalid", binary, {Value::INVALID, Value::UNKNOWN}, Outcome::of(Value::INVALID)});
        // The text on the right would raise the numeric message in these operations, or the
        // divisor message in division, if kinds were tested before validity.
        cases.push_back({"left invalid, right text", binary, {error, Value("x")}, Outcome::of(error)});
        cases.push_back({"right invalid", binary, {Value(1.0), unknownWithUnit}, Outcome::of(unknownWithUnit)});
        // Here the offending text stands on the left and the invalid value on the right. The
        // expected UNKNOWN shows that both operands are tested for validity before the left one is
        // coerced. In division it also shows that an invalid divisor is passed on and not reported
        // as a wrong type.
        cases.push_back(
            {"right invalid, left text", binary, {Value("x"), Value::UNKNOWN}, Outcome::of(Value::UNKNOWN)});
    }
    for (auto const& unary : {make<OperationNeg>(), make<OperationAbs>(), make<OperationFloor>(), make<OperationCeil>(),
                              make<OperationRound>()})
        cases.push_back({"unary", unary, {unknownWithUnit}, Outcome::of(unknownWithUnit)});
    // Five binary operations with four rows each and five unary ones with one row each make 25
    // cases.
    runCases(cases);
}

TEST(Arithmetic, DomainErrorSurfacesThroughALaterOperation)
{
    // 5 / 0 reports and pushes INVALID; the evaluation goes on, and a later operation
    // that passes the invalid value on makes the whole expression fail with that message.
    installIdTranslator();
    // Operations are added in postfix order. 5 and 0 are pushed, the division takes both and
    // leaves INVALID, then 1 is pushed, and the addition passes on its invalid left operand as the
    // final result.
    Expression e;
    e.addOperation(new OperationConstant(Value(5.0)));
    e.addOperation(new OperationConstant(Value(0.0)));
    e.addOperation(new OperationDiv());
    e.addOperation(new OperationConstant(Value(1.0)));
    e.addOperation(new OperationAdd());
    try {
        // The program consists of constants and operators alone, so it gets by with a null
        // argument. Should this call return normally, the next line records the failure; without
        // it the test would pass with nothing checked.
        e.compute(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (ExpressionException const& error) {
        // The text must be the division's. The addition, which delivered the invalid result, has
        // no message of its own to offer.
        EXPECT_EQ(error.getText(), err("division by zero", "id=1145#draft"));
    }
}

TEST(Arithmetic, StackUnderflowAndClones)
{
    installIdTranslator();
    // Subtraction needs two values and finds one. This is expected as an exception and not as a
    // domain error, which would only leave an invalid value on the stack and let the evaluation go
    // on.
    EXPECT_TRUE(sameOutcome(run(make<OperationSub>(), {Value(1.0)}),
                            Outcome::exception(err("value stack is empty", "id=1135#draft"))));

    std::unique_ptr<Operation> const original(new OperationMul());
    // The caller owns what clone returns. Both pointers delete their object at the end of the
    // test, so a clone that handed back the original would be deleted twice.
    std::unique_ptr<Operation> const copy(original->clone());
    // The copy is made through a base pointer, so the cast is what shows that clone keeps the
    // concrete operation.
    EXPECT_NE(dynamic_cast<OperationMul*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->isCacheable());
}
