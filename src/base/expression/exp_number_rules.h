// The operations' rules on numbers, each in one place: the operations apply them to
// their operands' numbers, and the number program's instructions to the doubles they
// hold. Below them, the table of the operations the program compiles: the rule each
// one's path for numbers applies, and the kinds of values and the unit it gives.
#pragma once

#include "exp_operations_arithmetic.h"
#include "exp_operations_logic.h"
#include "exp_operations_math.h"
#include "exp_value_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <typeinfo>

namespace Kiv {
namespace Expression {

namespace NumberRules {

inline double add(double a, double b)
{
    return a + b;
}
inline double subtract(double a, double b)
{
    return a - b;
}
inline double multiply(double a, double b)
{
    return a * b;
}
// A divisor within the tolerance of zero (|d| <= 1e-50) is a domain error: there is
// no quotient.
inline bool isZeroDivisor(double d)
{
    return fuzzyEqual(d, 0.0);
}
inline double divide(double a, double d)
{
    return a / d;
}
inline double negate(double x)
{
    return x * -1.0;
}
inline double absolute(double x)
{
    return std::fabs(x);
}
// A negative radicand is a domain error; NaN passes and gives NaN.
inline bool isNegativeRadicand(double x)
{
    return x < 0;
}
inline double squareRoot(double x)
{
    return std::sqrt(x);
}
inline double sine(double x)
{
    return std::sin(x);
}
inline double cosine(double x)
{
    return std::cos(x);
}

// The orders are exact: a NaN on either side makes every one false. Equality has the
// tolerance of fuzzyEqual, taken from the right operand.
inline bool isLess(double a, double b)
{
    return a < b;
}
inline bool isGreater(double a, double b)
{
    return a > b;
}
inline bool isLessEqual(double a, double b)
{
    return a <= b;
}
inline bool isGreaterEqual(double a, double b)
{
    return a >= b;
}
inline bool isEqual(double a, double b)
{
    return fuzzyEqual(a, b);
}

// The condition takes one of its branch values whole, its unit with it.
template <typename T> T& choose(bool condition, T& then, T& otherwise)
{
    return condition ? then : otherwise;
}

} // namespace NumberRules

// An operation the number program compiles, found by its exact type (isExactly()).
// Units follow resultUnit(): a result of two numbers carries the one unit among them
// or their common one, none when they differ.
struct NumberOperation {
    enum Rule_t : std::uint8_t {
        ADD,
        SUB,
        MUL,
        DIV,
        NEG,
        ABS,
        SQRT,
        SIN,
        COS,
        LESS,
        GREATER,
        LESS_EQUAL,
        GREATER_EQUAL,
        EQUAL,
        NOT_EQUAL,
        CHOOSE,
    };
    // The operands the rule takes and the result it gives.
    enum Shape_t : std::uint8_t {
        ARITHMETIC, // two numbers: a number with their result unit
        KEEPS_UNIT, // one number: a number with its unit
        DROPS_UNIT, // one number: a number without unit
        COMPARISON, // two numbers, their units not looked at: a Boolean
        CONDITION,  // a Boolean and two values of one kind: the chosen value whole
    };

    // The entry for `operation`, or null when the program does not compile it.
    static NumberOperation const* find(Operation const& operation);

    char const* typeName; // typeid(...).name() of the operation's class
    Rule_t rule;
    Shape_t shape;
};

inline NumberOperation const* NumberOperation::find(Operation const& operation)
{
    static NumberOperation const TABLE[] = {
        {typeid(OperationAdd).name(), ADD, ARITHMETIC},
        {typeid(OperationSub).name(), SUB, ARITHMETIC},
        {typeid(OperationMul).name(), MUL, ARITHMETIC},
        {typeid(OperationDiv).name(), DIV, ARITHMETIC},
        {typeid(OperationNeg).name(), NEG, KEEPS_UNIT},
        {typeid(OperationAbs).name(), ABS, KEEPS_UNIT},
        {typeid(OperationSqr).name(), SQRT, KEEPS_UNIT},
        {typeid(OperationSin).name(), SIN, DROPS_UNIT},
        {typeid(OperationCos).name(), COS, DROPS_UNIT},
        {typeid(OperationCompareLess).name(), LESS, COMPARISON},
        {typeid(OperationCompareGreater).name(), GREATER, COMPARISON},
        {typeid(OperationCompareLessEqual).name(), LESS_EQUAL, COMPARISON},
        {typeid(OperationCompareGreaterEqual).name(), GREATER_EQUAL, COMPARISON},
        {typeid(OperationCompareEqual).name(), EQUAL, COMPARISON},
        {typeid(OperationCompareNotEqual).name(), NOT_EQUAL, COMPARISON},
        {typeid(OperationCondition).name(), CHOOSE, CONDITION},
    };
    static_assert(sizeof(TABLE) / sizeof(TABLE[0]) == CHOOSE + 1, "an entry for every rule");
    char const* const typeName = typeid(operation).name();
    auto const found = std::find_if(std::begin(TABLE), std::end(TABLE),
                                    [typeName](NumberOperation const& entry) { return entry.typeName == typeName; });
    return found == std::end(TABLE) ? nullptr : found;
}

} // namespace Expression
} // namespace Kiv
