#include "exp_operations_math.h"

#include "exp_number_rules.h"
#include "exp_value_rules.h"

#include <KivUnit.h>

#include <cmath>

namespace Kiv {
namespace Expression {

namespace {

double const PI = 3.141592653589793;

// Reads the operand in place and coerces it to a number; false when an invalid operand
// stays as the result and the caller must stop.
bool peekNumber(ComputeContext& context, Kiv::Value const** operand, double* x)
{
    if (!peekOperand(context, operand))
        return false;
    *x = toNumber(**operand);
    return true;
}

// A domain error in place of the operand.
void replaceWithDomainError(ComputeContext& context, char const* text, char const* id)
{
    // The operand was only peeked and still lies on the stack. Without this drop the error's
    // INVALID would land on top of it and leave one value too many.
    context.dropValues(1);
    reportDomainError(context, text, id);
}

// The arc functions are defined on [-1, 1] only; NaN passes and gives NaN.
void pushArc(ComputeContext& context, double (*arc)(double), char const* id)
{
    Kiv::Value const* operand;
    double x;
    if (!peekNumber(context, &operand, &x))
        return;
    // The bounds themselves are valid and there is no tolerance: 1 gives pi/2 for asin, while
    // 1.0000000000000002 is already a domain error.
    if (x < -1.0 || x > 1.0)
        return replaceWithDomainError(context, "The values of the function are out of the valid range.", id);
    context.replaceWithNumber(1, arc(x), Kiv::uAngle);
}

// A unitless result of a function defined everywhere, or an angle for atan.
void pushUnary(ComputeContext& context, double (*f)(double), Kiv::Unit const* unit = nullptr)
{
    Kiv::Value const* operand;
    double x;
    if (!peekNumber(context, &operand, &x))
        return;
    // No range check comes before the call, so an overflow arrives as an ordinary result:
    // exp(1000) pushes infinity and reports nothing.
    context.replaceWithNumber(1, f(x), unit);
}

// The unit is the operand's, as makeResult gives it to one-operand results.
template <typename Convert> void pushKeepingUnit(ComputeContext& context, Convert convert)
{
    Kiv::Value const* operand;
    double x;
    if (!peekNumber(context, &operand, &x))
        return;
    // The operand pointer refers to the stack entry that is about to be overwritten. Its unit is
    // read as an argument, hence before the write; do not use the pointer after this call.
    context.replaceWithNumber(1, convert(x), operand->getUnit());
}

// Returns false without touching the stack when the operand is not a Vec, so that a caller can try
// one vector type after another. True means that the result has been pushed.
template <typename Vec> bool pushNormalized(ComputeContext& context, Kiv::Value const& operand)
{
    if (!isType<Vec>(operand))
        return false;
    Vec v = toType<Vec>(operand);
    v.normalize(); // a vector too short to scale stays as it is, without an error
    context.pushValue(makeResult(operand, operand, v));
    return true;
}

} // namespace

void OperationGrad::execute(ComputeContext& context) const
{
    // Pi/2 gives 90.
    pushKeepingUnit(context, [](double x) { return (x * 180) / PI; });
}

void OperationRad::execute(ComputeContext& context) const
{
    // 90 gives about 1.5708.
    pushKeepingUnit(context, [](double x) { return (x * PI) / 180; });
}

void OperationPow::execute(ComputeContext& context) const
{
    Kiv::Value base, exponent;
    if (!popOperands(context, &base, &exponent))
        return;
    // The unit is tested before the sign, so an exponent that has a unit and is negative is
    // reported for its unit.
    if (exponent.getUnit())
        return reportDomainError(context, "The exponent must not have a unit.", "id=1147");
    double const e = toNumber(exponent);
    // Zero passes: pow(5, 0) pushes 1 in the base's unit. Likewise a base of 3 with exponent 2
    // gives 9 in that same unit.
    if (e < 0)
        return reportDomainError(context, "The exponent contains a wrong value.", "id=1148");
    context.pushValue(makeResult(base, base, std::pow(toNumber(base), e)));
}

void OperationSqr::execute(ComputeContext& context) const
{
    Kiv::Value const* operand;
    double x;
    if (!peekNumber(context, &operand, &x))
        return;
    if (NumberRules::isNegativeRadicand(x))
        return replaceWithDomainError(context, "The square root must not contain a negative number.", "id=1149");
    context.replaceWithNumber(1, NumberRules::squareRoot(x), operand->getUnit());
}

void OperationLn::execute(ComputeContext& context) const
{
    Kiv::Value const* operand;
    double x;
    if (!peekNumber(context, &operand, &x))
        return;
    // Zero has to be caught too, because std::log(0) would give minus infinity.
    if (x <= 0)
        return replaceWithDomainError(context, "The logarithm must not contain negative numbers or zero.", "id=1150");
    context.replaceWithNumber(1, std::log(x), nullptr);
}

void OperationExp::execute(ComputeContext& context) const
{
    // std::exp is an overloaded name; the function pointer parameter of pushUnary() selects the
    // double version.
    pushUnary(context, std::exp);
}

void OperationSin::execute(ComputeContext& context) const
{
    pushUnary(context, NumberRules::sine);
}

void OperationCos::execute(ComputeContext& context) const
{
    pushUnary(context, NumberRules::cosine);
}

void OperationTan::execute(ComputeContext& context) const
{
    Kiv::Value const* operand;
    double x;
    if (!peekNumber(context, &operand, &x))
        return;
    // Counts quarter turns: pi/2 gives 1 (a pole), pi gives 2 (no pole), pi/4 gives 0.5, which is
    // not near its rounded value 1. The test is needed because pi/2 has no exact double, so
    // std::tan would return a huge finite number there.
    double const k = (x + x) / PI;
    double const r = roundHalfAway(k);
    // |fmod| is 1 for odd integers of either sign and NaN for infinities, which are
    // no integers at all.
    if (fuzzyEqual(k, r) && std::fabs(std::fmod(r, 2.0)) == 1.0)
        return replaceWithDomainError(context, "The values of the function are out of the valid range.", "id=1151");
    context.replaceWithNumber(1, std::tan(x), nullptr);
}

void OperationASin::execute(ComputeContext& context) const
{
    pushArc(context, std::asin, "id=1152");
}

void OperationACos::execute(ComputeContext& context) const
{
    pushArc(context, std::acos, "id=1153");
}

void OperationATan::execute(ComputeContext& context) const
{
    // The arc tangent accepts any number, so it needs no range check like pushArc(), but the angle
    // unit must be passed explicitly.
    pushUnary(context, std::atan, Kiv::uAngle);
}

void OperationLen::execute(ComputeContext& context) const
{
    Kiv::Value operand;
    if (!popOperand(context, &operand))
        return;
    // The vector (3, 4) gives 5 in its own unit, while the text "abc" gives 3 without a unit.
    // QString counts UTF-16 code units, so a character outside the basic plane counts as two.
    if (isType<Kiv::Vec2d>(operand))
        context.pushValue(Kiv::Value(toType<Kiv::Vec2d>(operand).length(), operand.getUnit()));
    else if (isType<Kiv::Vec3d>(operand))
        context.pushValue(Kiv::Value(toType<Kiv::Vec3d>(operand).length(), operand.getUnit()));
    else if (isType<QString>(operand))
        context.pushValue(Kiv::Value(toType<QString>(operand).length()));
    else if (isType<QVariantList>(operand))
        context.pushValue(Kiv::Value(toType<QVariantList>(operand).size()));
    else if (operand.hasNumericValue())
        context.pushValue(Kiv::Value(operand.getNumericValue(), operand.getUnit()));
    else
        reportDomainError(context, "The value does not support lengths.", "id=1154");
}

void OperationNorm::execute(ComputeContext& context) const
{
    Kiv::Value operand;
    if (!popOperand(context, &operand))
        return;
    // The second attempt runs only if the first did not match, and the error only if both failed,
    // so one value is pushed in any case. The vector (3, 4) becomes (0.6, 0.8).
    if (!pushNormalized<Kiv::Vec2d>(context, operand) && !pushNormalized<Kiv::Vec3d>(context, operand))
        reportDomainError(context, "value does not support normalization", "id=1155#draft");
}

} // namespace Expression
} // namespace Kiv
