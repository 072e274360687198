/*
 * Executes the arithmetic operators and rounding functions on the values at the top of the
 * context's stack. Addition, subtraction and multiplication first try a short path for two
 * doubles; what that declines goes through the validity check, then the vector cases, and ends in
 * coercion to numbers. Except in the remainder, operands are read in place through pointers into
 * the stack, so a result must be fully computed before it replaces them, and the pointers are not
 * used afterwards. The one-operand functions share a single helper and differ just in the function
 * they hand it.
 */
#include "exp_operations_arithmetic.h"

#include "exp_number_rules.h"
#include "exp_value_rules.h"

#include <cmath>

namespace Kiv {
namespace Expression {

namespace {

bool bothOfType(int type, Kiv::Value const& left, Kiv::Value const& right)
{
    return left.getType() == type && right.getType() == type;
}

// Both sides must have the same dimension: a Vec2d with a Vec3d matches for neither type and ends
// up in the callers' coercion to numbers.
template <typename Vec> bool bothVectors(Kiv::Value const& left, Kiv::Value const& right)
{
    return isType<Vec>(left) && isType<Vec>(right);
}

// Two vectors of one dimension combined component-wise (`vectors`), else the two
// numbers (`numbers`, left coerced first); the result replaces both operands.
template <double (*numbers)(double, double), typename CombineVectors>
void combineVectorsOrNumbers(ComputeContext& context, Kiv::Value const& left, Kiv::Value const& right,
                             CombineVectors vectors)
{
    if (left.hasNumericValue() && right.hasNumericValue()) {  // the common case first, in place
        // The arguments are evaluated before the call, so both operands are read before their
        // stack slots are replaced.
        context.replaceWithNumber(2, numbers(left.getNumericValue(), right.getNumericValue()), resultUnit(left, right));
        return;
    }
    if (bothVectors<Kiv::Vec2d>(left, right))
        return context.replaceValues(
            2, makeResult(left, right, vectors(toType<Kiv::Vec2d>(left), toType<Kiv::Vec2d>(right))));
    if (bothVectors<Kiv::Vec3d>(left, right))
        return context.replaceValues(
            2, makeResult(left, right, vectors(toType<Kiv::Vec3d>(left), toType<Kiv::Vec3d>(right))));
    // Separate statements fix the order, left before right; as arguments of one call the two
    // coercions could run in either order.
    double const a = toNumber(left);
    double const b = toNumber(right);
    context.replaceWithNumber(2, numbers(a, b), resultUnit(left, right));
}

// A vector scaled by the number of the other operand, when one side is numeric and the
// other a Vec; the number is read without coercion.
template <typename Vec> bool scaled(Kiv::Value const& left, Kiv::Value const& right, Kiv::Value* result)
{
    // Either side may be the number: 3 * (1, 2) and (1, 2) * 3 both give (3, 6). `result` is
    // written only when true is returned, so the caller can try the next case with the same
    // variable.
    if (left.hasNumericValue() && isType<Vec>(right)) {
        *result = makeResult(left, right, toType<Vec>(right) * left.getNumericValue());
        return true;
    }
    if (right.hasNumericValue() && isType<Vec>(left)) {
        *result = makeResult(left, right, toType<Vec>(left) * right.getNumericValue());
        return true;
    }
    return false;
}

// Two vectors of one dimension give a number: (1, 2) and (3, 4) give 1*3 + 2*4 = 11. Returns false
// with `result` untouched for anything else.
template <typename Vec> bool dotProduct(Kiv::Value const& left, Kiv::Value const& right, Kiv::Value* result)
{
    if (!bothVectors<Vec>(left, right))
        return false;
    *result = makeResult(left, right, dot(toType<Vec>(left), toType<Vec>(right)));
    return true;
}

// Replaces the top value with f applied to it, or to each component of a vector. An invalid
// operand stays on the stack as the result, which is why the early return pushes nothing.
template <typename Function> void applyComponentwise(ComputeContext& context, Function f)
{
    Kiv::Value const* operand;
    if (!peekOperand(context, &operand))
        return;
    Kiv::Value const& v = *operand;
    if (v.hasNumericValue()) {  // the common case first: a number is no vector
        context.replaceWithNumber(1, f(v.getNumericValue()), v.getUnit());
    } else if (isType<Kiv::Vec2d>(v)) {
        Kiv::Vec2d const x = toType<Kiv::Vec2d>(v);
        // Passing the operand as both sides lets the two-operand unit rule give back its own unit.
        context.replaceValues(1, makeResult(v, v, Kiv::Vec2d(f(x.x), f(x.y))));
    } else if (isType<Kiv::Vec3d>(v)) {
        Kiv::Vec3d const x = toType<Kiv::Vec3d>(v);
        context.replaceValues(1, makeResult(v, v, Kiv::Vec3d(f(x.x), f(x.y), f(x.z))));
    } else {
        // Neither numeric nor a vector: the value is coerced, but the unit is still taken from the
        // operand itself.
        context.replaceWithNumber(1, f(toNumber(v)), v.getUnit());
    }
}

} // namespace

void OperationAdd::execute(ComputeContext& context) const
{
    // On false the stack is unchanged, so the general path below still finds both operands.
    if (combineDoubles<NumberRules::add>(context))
        return;
    Kiv::Value const* left;
    Kiv::Value const* right;
    if (!peekOperands(context, &left, &right))
        return;
    // Texts are never vectors, so testing them before the vector cases changes nothing
    // (nor numbers before texts).
    if (!left->hasNumericValue() && bothOfType(QMetaType::QString, *left, *right)) {
        context.replaceValues(2, makeResult(*left, *right, toType<QString>(*left) + toType<QString>(*right)));
        return;
    }
    combineVectorsOrNumbers<NumberRules::add>(context, *left, *right,
                                              [](auto const& a, auto const& b) { return a + b; });
}

void OperationSub::execute(ComputeContext& context) const
{
    if (combineDoubles<NumberRules::subtract>(context))
        return;
    Kiv::Value const* left;
    Kiv::Value const* right;
    if (!peekOperands(context, &left, &right))
        return;
    // Two texts have no case of their own here: they reach the coercion to numbers at the end of
    // the helper.
    combineVectorsOrNumbers<NumberRules::subtract>(context, *left, *right,
                                                   [](auto const& a, auto const& b) { return a - b; });
}

void OperationMul::execute(ComputeContext& context) const
{
    if (combineDoubles<NumberRules::multiply>(context))
        return;
    Kiv::Value const* left;
    Kiv::Value const* right;
    if (!peekOperands(context, &left, &right))
        return;
    // Two numbers are neither a vector and a number nor two vectors.
    if (!left->hasNumericValue() || !right->hasNumericValue()) {
        // The cases exclude each other, and || stops at the first that matches and fills `result`.
        // Vectors of different dimensions match none and fall through to the coercion below.
        Kiv::Value result;
        if (scaled<Kiv::Vec2d>(*left, *right, &result) || scaled<Kiv::Vec3d>(*left, *right, &result)
            || dotProduct<Kiv::Vec2d>(*left, *right, &result) || dotProduct<Kiv::Vec3d>(*left, *right, &result)) {
            context.replaceValues(2, std::move(result));
            return;
        }
    }
    double const a = toNumber(*left);
    double const b = toNumber(*right);
    context.replaceWithNumber(2, NumberRules::multiply(a, b), resultUnit(*left, *right));
}

void OperationDiv::execute(ComputeContext& context) const
{
    // There is no short path for two doubles here, because the divisor has to be tested before any
    // quotient is formed.
    Kiv::Value const* left;
    Kiv::Value const* right;
    if (!peekOperands(context, &left, &right))
        return;
    if (!right->hasNumericValue()) {
        // The operands were only peeked at, so they must be taken off the stack before the error
        // is reported; `left` and `right` may not be used after this.
        context.dropValues(2);
        return reportDomainError(context, "only floating point divisors allowed", "id=1144#draft");
    }
    // The divisor is read and tested before the dividend is looked at, so a zero divisor is
    // reported without coercing the left operand.
    double const d = toNumber(*right);
    if (NumberRules::isZeroDivisor(d)) {
        context.dropValues(2);
        return reportDomainError(context, "division by zero", "id=1145#draft");
    }
    // A number is no vector: testing it first changes nothing.
    if (left->hasNumericValue())
        context.replaceWithNumber(2, NumberRules::divide(left->getNumericValue(), d), resultUnit(*left, *right));
    else if (isType<Kiv::Vec2d>(*left))
        context.replaceValues(2, makeResult(*left, *right, toType<Kiv::Vec2d>(*left) / d));
    else if (isType<Kiv::Vec3d>(*left))
        context.replaceValues(2, makeResult(*left, *right, toType<Kiv::Vec3d>(*left) / d));
    else
        context.replaceWithNumber(2, NumberRules::divide(toNumber(*left), d), resultUnit(*left, *right));
}

void OperationMod::execute(ComputeContext& context) const
{
    // These are copies taken off the stack, unlike the peeked operands above, so the error path
    // below has nothing to drop and the result is pushed rather than replacing anything.
    Kiv::Value left, right;
    if (!popOperands(context, &left, &right))
        return;
    double const d = toNumber(right);
    if (NumberRules::isZeroDivisor(d))
        return reportDomainError(context, "division by zero", "id=1146#draft");
    // fmod keeps the dividend's sign: -7 and 3 give -1, 7 and -3 give 1. Vectors get no case of
    // their own and go through toNumber like any other value.
    context.pushValue(makeResult(left, right, std::fmod(toNumber(left), d)));
}

void OperationNeg::execute(ComputeContext& context) const
{
    applyComponentwise(context, [](double x) { return NumberRules::negate(x); });
}

// For a vector this is the absolute value of each component, not its length: (-3, 4) gives (3, 4),
// not 5.
void OperationAbs::execute(ComputeContext& context) const
{
    applyComponentwise(context, [](double x) { return NumberRules::absolute(x); });
}

// Negative values move away from zero: -2.5 gives -3, where OperationCeil gives -2.
void OperationFloor::execute(ComputeContext& context) const
{
    applyComponentwise(context, [](double x) { return std::floor(x); });
}

void OperationCeil::execute(ComputeContext& context) const
{
    applyComponentwise(context, [](double x) { return std::ceil(x); });
}

void OperationRound::execute(ComputeContext& context) const
{
    // The rounding rule is passed as the function itself, so numbers and vector components are
    // rounded alike: 2.5 gives 3 and -2.5 gives -3.
    applyComponentwise(context, roundHalfAway);
}

} // namespace Expression
} // namespace Kiv
