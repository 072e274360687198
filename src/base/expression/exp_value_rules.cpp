/*
 * Turns operands into the C++ type an operation needs, compares them loosely across types and
 * builds results that keep a unit. Each coercion rejects an invalid operand before it looks at the
 * type, then converts or raises an error. Comparison instead tries conversions and falls back when
 * they fail.
 */
#include "exp_value_rules.h"

#include "exp_errors.h"
#include "exp_expression.h"
#include "exp_number_rules.h"

#include <cmath>
#include <limits>

namespace Kiv {
namespace Expression {

namespace {

void throwIfInvalid(Kiv::Value const& v)
{
    if (!v.isValid())
        throw v;
}

Kiv::Value converted(Kiv::Value const& v, int type, char const* text, char const* id)
{
    // Comes before the conversion, so that an earlier failure travels on as itself and is not
    // reported as a wrong type.
    throwIfInvalid(v);
    Kiv::Value out;
    if (!v.convertTo(type, &out))
        raiseEvaluationError(text, id);
    return out;
}

} // namespace

// toNumber() comes here only after hasNumericValue() was false, so from there this ends in a
// throw; the return serves direct calls.
double toNumberOtherwise(Kiv::Value const& v)
{
    throwIfInvalid(v);
    if (!v.hasNumericValue())
        raiseEvaluationError("A numeric value is expected.", "id=1131");
    return v.getNumericValue();
}

int toInteger(Kiv::Value const& v)
{
    double const x = toNumber(v);
    double const r = roundHalfAway(x);
    // 2.9999999999999 gives 3, while 2.5 rounds to 3 but is 0.5 away and raises. NaN fails
    // fuzzyEqual(); an infinity equals its own rounding, so the range test must stop it before the
    // cast.
    if (!fuzzyEqual(x, r) || r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        raiseEvaluationError("An integer is expected.", "id=1130");
    return static_cast<int>(r);
}

QString toText(Kiv::Value const& v)
{
    return converted(v, QMetaType::QString, "A text string is expected.", "id=1133").QVariant::toString();
}

bool toBoolOtherwise(Kiv::Value const& v)
{
    return converted(v, QMetaType::Bool, "A Boolean value is expected.", "id=1132").QVariant::toBool();
}

QVariantList toList(Kiv::Value const& v)
{
    return converted(v, QMetaType::QVariantList, "A list is expected.", "id=39358").QVariant::toList();
}

double roundHalfAway(double x)
{
    return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
}

bool valuesEqual(Kiv::Value const& a, Kiv::Value const& b)
{
    if (a.hasNumericValue() && b.hasNumericValue())
        return NumberRules::isEqual(a.getNumericValue(), b.getNumericValue());
    Kiv::Value t;
    // The first conversion that succeeds decides, so swapping the arguments may compare in another
    // type.
    if (a.convertTo(b.userType(), &t))
        return b == t;
    if (b.convertTo(a.userType(), &t))
        return a == t;
    return a == b;
}

bool containsValue(Kiv::Value const& container, Kiv::Value const& element)
{
    // A value that is no list counts as its own single element.
    if (container.userType() != QMetaType::QVariantList)
        return valuesEqual(container, element);
    for (QVariant const& item : container.QVariant::toList())
        if (valuesEqual(Kiv::Value(item, nullptr), element))
            return true;
    return false;
}

// Reads only the operands' units, so operands must be checked before.
Kiv::Value makeResult(Kiv::Value const& first, Kiv::Value const& second, QString const& payload)
{
    return Kiv::Value(QVariant(payload), resultUnit(first, second));
}

Kiv::Value makeResult(Kiv::Value const& first, Kiv::Value const& second, Kiv::Vec2d const& payload)
{
    return Kiv::Value::fromPayload(payload, resultUnit(first, second));
}

Kiv::Value makeResult(Kiv::Value const& first, Kiv::Value const& second, Kiv::Vec3d const& payload)
{
    return Kiv::Value::fromPayload(payload, resultUnit(first, second));
}

} // namespace Expression
} // namespace Kiv
