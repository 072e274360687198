#include "exp_operations_arithmetic.h"

#include "exp_value_rules.h"

#include <cmath>

namespace Kiv {
namespace Expression {

namespace {

bool bothOfType(int type, Kiv::Value const& left, Kiv::Value const& right)
{
    return left.getType() == type && right.getType() == type;
}

template <typename Vec> bool bothVectors(Kiv::Value const& left, Kiv::Value const& right)
{
    return isType<Vec>(left) && isType<Vec>(right);
}

// Two vectors of one dimension combined component-wise, else the two numbers (left
// coerced first).
template <typename Combine>
void combineVectorsOrNumbers(ComputeContext& context, Kiv::Value const& left, Kiv::Value const& right, Combine combine)
{
    if (bothVectors<Kiv::Vec2d>(left, right)) {
        context.pushValue(makeResult(left, right, combine(toType<Kiv::Vec2d>(left), toType<Kiv::Vec2d>(right))));
        return;
    }
    if (bothVectors<Kiv::Vec3d>(left, right)) {
        context.pushValue(makeResult(left, right, combine(toType<Kiv::Vec3d>(left), toType<Kiv::Vec3d>(right))));
        return;
    }
    double const a = toNumber(left);
    double const b = toNumber(right);
    context.pushValue(makeResult(left, right, combine(a, b)));
}

// A vector scaled by the number of the other operand, when one side is numeric and the
// other a Vec; the number is read without coercion.
template <typename Vec> bool pushScaled(ComputeContext& context, Kiv::Value const& left, Kiv::Value const& right)
{
    if (left.hasNumericValue() && isType<Vec>(right)) {
        context.pushValue(makeResult(left, right, toType<Vec>(right) * left.getNumericValue()));
        return true;
    }
    if (right.hasNumericValue() && isType<Vec>(left)) {
        context.pushValue(makeResult(left, right, toType<Vec>(left) * right.getNumericValue()));
        return true;
    }
    return false;
}

template <typename Vec> bool pushDot(ComputeContext& context, Kiv::Value const& left, Kiv::Value const& right)
{
    if (!bothVectors<Vec>(left, right))
        return false;
    context.pushValue(makeResult(left, right, dot(toType<Vec>(left), toType<Vec>(right))));
    return true;
}

template <typename Function> void applyComponentwise(ComputeContext& context, Function f)
{
    Kiv::Value operand;
    if (!popOperand(context, &operand))
        return;
    if (isType<Kiv::Vec2d>(operand)) {
        Kiv::Vec2d const v = toType<Kiv::Vec2d>(operand);
        context.pushValue(makeResult(operand, operand, Kiv::Vec2d(f(v.x), f(v.y))));
    } else if (isType<Kiv::Vec3d>(operand)) {
        Kiv::Vec3d const v = toType<Kiv::Vec3d>(operand);
        context.pushValue(makeResult(operand, operand, Kiv::Vec3d(f(v.x), f(v.y), f(v.z))));
    } else {
        context.pushValue(makeResult(operand, operand, f(toNumber(operand))));
    }
}

} // namespace

void OperationAdd::execute(ComputeContext& context) const
{
    Kiv::Value left, right;
    if (!popOperands(context, &left, &right))
        return;
    // Texts are never vectors, so testing them before the vector cases changes nothing.
    if (bothOfType(QMetaType::QString, left, right)) {
        context.pushValue(makeResult(left, right, toType<QString>(left) + toType<QString>(right)));
        return;
    }
    combineVectorsOrNumbers(context, left, right, [](auto const& a, auto const& b) { return a + b; });
}

void OperationSub::execute(ComputeContext& context) const
{
    Kiv::Value left, right;
    if (!popOperands(context, &left, &right))
        return;
    combineVectorsOrNumbers(context, left, right, [](auto const& a, auto const& b) { return a - b; });
}

void OperationMul::execute(ComputeContext& context) const
{
    Kiv::Value left, right;
    if (!popOperands(context, &left, &right))
        return;
    if (pushScaled<Kiv::Vec2d>(context, left, right) || pushScaled<Kiv::Vec3d>(context, left, right)
        || pushDot<Kiv::Vec2d>(context, left, right) || pushDot<Kiv::Vec3d>(context, left, right))
        return;
    double const a = toNumber(left);
    double const b = toNumber(right);
    context.pushValue(makeResult(left, right, a * b));
}

void OperationDiv::execute(ComputeContext& context) const
{
    Kiv::Value left, right;
    if (!popOperands(context, &left, &right))
        return;
    if (!right.hasNumericValue())
        return reportDomainError(context, "only floating point divisors allowed", "id=1144#draft");
    double const d = toNumber(right);
    if (fuzzyEqual(d, 0.0))
        return reportDomainError(context, "division by zero", "id=1145#draft");
    if (isType<Kiv::Vec2d>(left))
        context.pushValue(makeResult(left, right, toType<Kiv::Vec2d>(left) / d));
    else if (isType<Kiv::Vec3d>(left))
        context.pushValue(makeResult(left, right, toType<Kiv::Vec3d>(left) / d));
    else
        context.pushValue(makeResult(left, right, toNumber(left) / d));
}

void OperationMod::execute(ComputeContext& context) const
{
    Kiv::Value left, right;
    if (!popOperands(context, &left, &right))
        return;
    double const d = toNumber(right);
    if (fuzzyEqual(d, 0.0))
        return reportDomainError(context, "division by zero", "id=1146#draft");
    context.pushValue(makeResult(left, right, std::fmod(toNumber(left), d)));
}

void OperationNeg::execute(ComputeContext& context) const
{
    applyComponentwise(context, [](double x) { return x * -1.0; });
}

void OperationAbs::execute(ComputeContext& context) const
{
    applyComponentwise(context, [](double x) { return std::fabs(x); });
}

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
    applyComponentwise(context, roundHalfAway);
}

} // namespace Expression
} // namespace Kiv
