// The value rules every operation shares: coercions, rounding, comparison, units of
// results and typed reads.
//
// Coercions first throw an invalid operand as a Kiv::Value (the evaluator pushes it as
// the operation's result) and raise ExpressionException of type 1 for an operand of
// the wrong kind.
#pragma once

#include <KivException.h>
#include <KivValue.h>
#include <KivVector.h>

#include <QString>
#include <QVariantList>
#include <cmath>

namespace Kiv {
namespace Expression {

// Inline for the numbers every arithmetic operand holds; the rest is out of line.
double toNumberOtherwise(Kiv::Value const& v);
inline double toNumber(Kiv::Value const& v)
{
    return v.hasNumericValue() ? v.getNumericValue() : toNumberOtherwise(v);
}
// A number within the tolerance of an integer that fits 32 signed bits.
int toInteger(Kiv::Value const& v);
QString toText(Kiv::Value const& v);
bool toBoolOtherwise(Kiv::Value const& v);
inline bool toBool(Kiv::Value const& v)
{
    return v.getType() == QMetaType::Bool ? v.getBooleanPayload() : toBoolOtherwise(v);
}
QVariantList toList(Kiv::Value const& v);

// Halves go away from zero; NaN stays NaN.
double roundHalfAway(double x);
// Equality with a tolerance taken from b: |a| <= 1e-50 when b is 0, else
// |a - b| <= 1e-12 |b|. Equal numbers (infinities included) are always equal; nothing
// else is within the tolerance of an infinity.
inline bool fuzzyEqual(double a, double b)
{
    if (a == b)
        return true;
    if (b == 0.0)
        return std::fabs(a) <= 1e-50;
    // An infinite b would make the tolerance infinite and every other a equal to it.
    if (std::isinf(b))
        return false;
    return std::fabs(a - b) <= 1e-12 * std::fabs(b);
}
bool valuesEqual(Kiv::Value const& a, Kiv::Value const& b);
bool containsValue(Kiv::Value const& container, Kiv::Value const& element);

// The unit present among the two operands, their common unit, or none when they differ
// (units are told apart by their addresses).
inline Kiv::Unit const* resultUnit(Kiv::Unit const* a, Kiv::Unit const* b)
{
    if (!a)
        return b;
    if (!b || a == b)
        return a;
    return nullptr;
}
inline Kiv::Unit const* resultUnit(Kiv::Value const& first, Kiv::Value const& second)
{
    return resultUnit(first.getUnit(), second.getUnit());
}
inline Kiv::Value makeResult(Kiv::Value const& first, Kiv::Value const& second, double payload)
{
    return Kiv::Value(payload, resultUnit(first, second));
}
Kiv::Value makeResult(Kiv::Value const& first, Kiv::Value const& second, QString const& payload);
Kiv::Value makeResult(Kiv::Value const& first, Kiv::Value const& second, Kiv::Vec2d const& payload);
Kiv::Value makeResult(Kiv::Value const& first, Kiv::Value const& second, Kiv::Vec3d const& payload);

template <typename T>
int typeIdOf()
{
    return qMetaTypeId<T>();
}
template <>
inline int typeIdOf<QString>()
{
    return QMetaType::QString;
}
template <>
inline int typeIdOf<QVariantList>()
{
    return QMetaType::QVariantList;
}

template <typename T>
bool isType(Kiv::Value const& v)
{
    return v.getType() == typeIdOf<T>();
}

// The payload as T; a ProgError when the value is of another type (callers test first).
template <typename T>
T toType(Kiv::Value const& v)
{
    if (!isType<T>(v))
        throw Kiv::ProgError("Kiv::Expression::toType", "exp_expression", 95, "Unexpected value type");
    return v.value<T>();
}

} // namespace Expression
} // namespace Kiv
