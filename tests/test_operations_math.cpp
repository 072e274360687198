// The mathematical built-in functions: results, units, domain errors with their ids,
// wrong kinds and invalid operands.
#include "OperationTesting.h"

#include <exp_operations_math.h>

#include <KivUnit.h>

#include <cmath>
#include <limits>

using namespace Kiv::Expression;
using namespace KivTest;
using Kiv::uAngle;
using Kiv::uLength;

namespace {

// This double lies next to the true pi, not on it, so std::tan(PI / 2) is a huge finite number.
// Cases built from it meet the poles of tan only through a tolerance.
double const PI = 3.141592653589793;
double const INF = std::numeric_limits<double>::infinity();
// NaN is unequal to itself under the built-in ==, so the cases that expect it need a comparison
// that matches one NaN with another.
double const NaN = std::numeric_limits<double>::quiet_NaN();

// Shared by tan, asin and acos, whose errors differ only in their ids: 1151, 1152 and 1153.
char const* const OUT_OF_RANGE = "The values of the function are out of the valid range.";

} // namespace

// Only the number is scaled and the unit travels along unchanged: PI / 2 with uAngle becomes 90,
// still with uAngle. A length is accepted as well, while a text is refused even when it reads as a
// number.
TEST(MathFunctions, AngleConversionsKeepTheOperandsUnit)
{
    auto const grad = make<OperationGrad>();
    auto const rad = make<OperationRad>();
    runCases({
        {"grad pi", grad, {Value(PI)}, Outcome::of(Value(180.0))},
        {"grad of an angle keeps it", grad, {Value(PI / 2, uAngle)}, Outcome::of(Value(90.0, uAngle))},
        {"rad 180 keeps a length", rad, {Value(180.0, uLength)}, Outcome::of(Value(PI, uLength))},
        {"grad of a vector", grad, {vec2(1, 2)}, numericExpected()},
        {"rad of a text", rad, {Value("90")}, numericExpected()},
    });
}

TEST(MathFunctions, Pow)
{
    auto const pow = make<OperationPow>();
    // These two outcomes are named because several cases share them, including those where two
    // faults meet and the order of the tests decides which one is reported.
    Outcome const unitInExponent = domainError("The exponent must not have a unit.", "id=1147");
    Outcome const negativeExponent = domainError("The exponent contains a wrong value.", "id=1148");
    // The unit of the base is copied, not raised: 3 with uLength to the power 2 gives 9 with
    // uLength. Negative exponents are refused even where the power exists, as for 2 to the -1,
    // while zero and fractions are accepted.
    runCases({
        {"2^10", pow, {Value(2.0), Value(10.0)}, Outcome::of(Value(1024.0))},
        {"2^0", pow, {Value(2.0), Value(0)}, Outcome::of(Value(1.0))},
        {"2^0.5", pow, {Value(2.0), Value(0.5)}, Outcome::of(Value(std::sqrt(2.0)))},
        {"base unit kept, not squared", pow, {Value(3.0, uLength), Value(2.0)}, Outcome::of(Value(9.0, uLength))},
        {"negative exponent", pow, {Value(2.0), Value(-1.0)}, negativeExponent},
        {"exponent with a unit", pow, {Value(2.0), Value(2.0, uLength)}, unitInExponent},
        // The unit is tested before the sign, and both before the base is coerced.
        {"negative exponent with a unit", pow, {Value(2.0), Value(-1.0, uAngle)}, unitInExponent},
        {"text base, negative exponent", pow, {Value("a"), Value(-1.0)}, negativeExponent},
        {"text base", pow, {Value("a"), Value(2.0)}, numericExpected()},
        {"text exponent", pow, {Value(2.0), Value("2")}, numericExpected()},
    });
}

// Here sqr is the square root, so 9 gives 3. It hands on the operand's unit, whereas ln and exp
// return a plain number.
TEST(MathFunctions, RootLogarithmExponential)
{
    auto const sqr = make<OperationSqr>();
    auto const ln = make<OperationLn>();
    auto const exp = make<OperationExp>();
    // Zero and negative numbers share one error for ln. For sqr the border lies elsewhere: zero is
    // valid and gives zero.
    Outcome const logDomain = domainError("The logarithm must not contain negative numbers or zero.", "id=1150");
    runCases({
        {"sqr 9 keeps the unit", sqr, {Value(9.0, uLength)}, Outcome::of(Value(3.0, uLength))},
        {"sqr 0", sqr, {Value(0.0)}, Outcome::of(Value(0.0))},
        {"sqr -1", sqr, {Value(-1.0)}, domainError("The square root must not contain a negative number.", "id=1149")},
        {"ln e drops the unit", ln, {Value(std::exp(2.0), uLength)}, Outcome::of(Value(2.0))},
        {"ln 0", ln, {Value(0.0)}, logDomain},
        {"ln -1", ln, {Value(-1)}, logDomain},
        {"exp 0 drops the unit", exp, {Value(0.0, uLength)}, Outcome::of(Value(1.0))},
        {"sqr of a text", sqr, {Value("4")}, numericExpected()},
    });
}

// The values where the number program's functions could part from the operations':
// the two zeros, NaN, infinities, a negative number next to zero, units.
TEST(MathFunctions, BoundaryValuesOfTheNumberProgramsFunctions)
{
    auto const sqr = make<OperationSqr>();
    auto const sin = make<OperationSin>();
    auto const cos = make<OperationCos>();
    // The root's domain test has no tolerance. The negated denorm_min is the negative double
    // closest to zero and must still fail, while -0.0 passes because it does not compare less than
    // zero.
    Outcome const negativeRoot = domainError("The square root must not contain a negative number.", "id=1149");
    // NaN also passes the root's domain test, since no ordering comparison with it is true, and
    // comes back as NaN. For sin and cos an infinite operand yields NaN and not a domain error, so
    // a shortcut that adds such a check would change results.
    runCases({
        {"sqr -0", sqr, {Value(-0.0)}, Outcome::of(Value(-0.0)), {"SQRT"}},
        {"sqr infinity", sqr, {Value(INF)}, Outcome::of(Value(INF)), {"SQRT"}},
        {"sqr -infinity", sqr, {Value(-INF)}, negativeRoot, {"SQRT"}},
        {"sqr NaN", sqr, {Value(NaN)}, Outcome::of(Value(NaN)), {"SQRT"}},
        {"sqr of the negative number next to 0",
         sqr,
         {Value(-std::numeric_limits<double>::denorm_min())},
         negativeRoot,
         {"SQRT"}},
        {"sqr of a length", sqr, {Value(4.0, uLength)}, Outcome::of(Value(2.0, uLength)), {"SQRT"}},
        {"sin -0", sin, {Value(-0.0)}, Outcome::of(Value(-0.0)), {"SIN"}},
        {"sin infinity", sin, {Value(INF)}, Outcome::of(Value(NaN)), {"SIN"}},
        {"sin NaN", sin, {Value(NaN)}, Outcome::of(Value(NaN)), {"SIN"}},
        {"sin of a length", sin, {Value(0.0, uLength)}, Outcome::of(Value(0.0)), {"SIN"}},
        {"cos -0", cos, {Value(-0.0)}, Outcome::of(Value(1.0)), {"COS"}},
        {"cos -infinity", cos, {Value(-INF)}, Outcome::of(Value(NaN)), {"COS"}},
        {"cos NaN", cos, {Value(NaN)}, Outcome::of(Value(NaN)), {"COS"}},
        {"cos of an angle", cos, {Value(PI, uAngle)}, Outcome::of(Value(-1.0)), {"COS"}},
    });
}

// The forward functions read the number as radians whatever its unit and return a plain number.
// The inverse functions go the other way and put uAngle on the result, replacing a unit the
// operand had.
TEST(MathFunctions, Trigonometry)
{
    auto const sin = make<OperationSin>();
    auto const cos = make<OperationCos>();
    auto const tan = make<OperationTan>();
    auto const asin = make<OperationASin>();
    auto const acos = make<OperationACos>();
    auto const atan = make<OperationATan>();
    // A pole is an odd multiple of pi/2. 3 * PI / 2 is three of them and fails, whereas PI is two
    // of them and gives the tiny value of std::tan(PI).
    Outcome const pole = domainError(OUT_OF_RANGE, "id=1151");
    // The factor 1 + 1e-9 bounds the tolerance around a pole from above: widening it that far
    // would turn a computable tangent into an error. asin has no such slack, as 1.0000001 already
    // fails. For atan, 1e300 is so large that the result rounds to PI / 2.
    runCases({
        {"sin ignores the angle unit", sin, {Value(PI / 2, uAngle)}, Outcome::of(Value(1.0))},
        {"cos 0", cos, {Value(0.0, uLength)}, Outcome::of(Value(1.0))},
        {"tan 0", tan, {Value(0.0)}, Outcome::of(Value(0.0))},
        {"tan pi is near 0", tan, {Value(PI)}, Outcome::of(Value(std::tan(PI)))},
        {"tan pi/4", tan, {Value(PI / 4, uAngle)}, Outcome::of(Value(std::tan(PI / 4)))},
        {"tan pi/2", tan, {Value(PI / 2)}, pole},
        {"tan -pi/2", tan, {Value(-PI / 2)}, pole},
        {"tan 3pi/2", tan, {Value(3 * PI / 2)}, pole},
        {"tan -5pi/2", tan, {Value(-5 * PI / 2)}, pole},
        // Off the pole by more than the tolerance, and infinity, which is no odd integer.
        {"tan near pi/2", tan, {Value(PI / 2 * (1 + 1e-9))}, Outcome::of(Value(std::tan(PI / 2 * (1 + 1e-9))))},
        {"tan infinity", tan, {Value(INF)}, Outcome::of(Value(std::tan(INF)))},
        {"asin 1", asin, {Value(1.0)}, Outcome::of(Value(PI / 2, uAngle))},
        {"asin -1 replaces a unit", asin, {Value(-1.0, uLength)}, Outcome::of(Value(-PI / 2, uAngle))},
        {"asin above 1", asin, {Value(1.0000001)}, domainError(OUT_OF_RANGE, "id=1152")},
        {"asin below -1", asin, {Value(-1.5)}, domainError(OUT_OF_RANGE, "id=1152")},
        {"acos 1", acos, {Value(1.0)}, Outcome::of(Value(0.0, uAngle))},
        {"acos above 1", acos, {Value(2.0)}, domainError(OUT_OF_RANGE, "id=1153")},
        {"atan 1", atan, {Value(1.0)}, Outcome::of(Value(PI / 4, uAngle))},
        {"atan has no domain test", atan, {Value(1e300)}, Outcome::of(Value(PI / 2, uAngle))},
        {"tan of a vector", tan, {vec2(1, 1)}, numericExpected()},
        {"asin of a text", asin, {Value("0")}, numericExpected()},
    });
}

TEST(MathFunctions, Len)
{
    auto const len = make<OperationLen>();
    // Items are counted whatever their kind, and the nested empty list counts as one, which makes
    // four.
    QVariantList const four{1, "b", 3.0, QVariantList{}};
    // The four UTF-8 bytes after the "a" form one character that takes two UTF-16 units, hence 1 +
    // 2 = 3. Vectors give the Euclidean length, for example the root of 4 + 9 + 36 = 7. A number
    // is returned with its sign, not as its absolute value.
    runCases({
        {"text gives an integer", len, {Value("abc")}, Outcome::of(Value(3))},
        {"empty text", len, {Value("")}, Outcome::of(Value(0))},
        {"text counts UTF-16 units", len, {Value(QString::fromUtf8("a\xF0\x9F\x98\x80"))}, Outcome::of(Value(3))},
        {"list", len, {list(four)}, Outcome::of(Value(4))},
        {"number keeps sign and unit", len, {Value(-3.0, uLength)}, Outcome::of(Value(-3.0, uLength))},
        {"integer gives a double", len, {Value(-3)}, Outcome::of(Value(-3.0))},
        {"2-D vector", len, {vec2(3, 4, uLength)}, Outcome::of(Value(5.0, uLength))},
        {"3-D vector", len, {vec3(2, 3, 6)}, Outcome::of(Value(7.0))},
        {"Boolean", len, {Value(true)}, domainError("The value does not support lengths.", "id=1154")},
    });
}

// Each component is divided by the vector's length, so (3, 4) becomes (0.6, 0.8). The unit stays
// on the result although the ratio itself has none.
TEST(MathFunctions, Norm)
{
    auto const norm = make<OperationNorm>();
    Outcome const unsupported = domainError("value does not support normalization", "id=1155#draft");
    // A zero vector would mean a division by zero, and one of length 1e-51 is treated alike: both
    // come back unchanged, not as an error.
    runCases({
        {"2-D", norm, {vec2(3, 4, uLength)}, Outcome::of(vec2(0.6, 0.8, uLength))},
        {"3-D", norm, {vec3(0, 0, -2)}, Outcome::of(vec3(0, 0, -1))},
        {"zero vector stays", norm, {vec3(0, 0, 0)}, Outcome::of(vec3(0, 0, 0))},
        {"too short to scale stays", norm, {vec2(1e-51, 0)}, Outcome::of(vec2(1e-51, 0))},
        {"number", norm, {Value(5.0)}, unsupported},
        {"text", norm, {Value("abc")}, unsupported},
    });
}

TEST(MathFunctions, InvalidOperandsPassThrough)
{
    // None of the functions has an error of its own with this number and text, so finding it in
    // the result shows that the operand was passed on.
    Value const error(Value::Error(1, "broken"));
    std::vector<OperationCase> cases;
    // The braced list compiles only while make returns one common type for all these operations. A
    // new function of one operand can simply be added to it.
    for (auto const& unary :
         {make<OperationGrad>(), make<OperationRad>(), make<OperationSqr>(), make<OperationLn>(), make<OperationExp>(),
          make<OperationSin>(), make<OperationCos>(), make<OperationTan>(), make<OperationASin>(),
          make<OperationACos>(), make<OperationATan>(), make<OperationLen>(), make<OperationNorm>()}) {
        cases.push_back({"unknown", unary, {Value::UNKNOWN}, Outcome::of(Value::UNKNOWN)});
        cases.push_back({"error", unary, {error}, Outcome::of(error)});
    }
    // pow takes two operands and therefore cannot join the loop above.
    auto const pow = make<OperationPow>();
    // With two invalid operands the base wins, so the two differ here to show which one came
    // through.
    cases.push_back({"pow, both invalid", pow, {Value::UNKNOWN, Value::INVALID}, Outcome::of(Value::UNKNOWN)});
    // Validity comes before the exponent's unit and sign.
    cases.push_back({"pow, invalid base", pow, {error, Value(-1.0, uLength)}, Outcome::of(error)});
    // The text base alone would give the numeric error. The invalid exponent is returned instead,
    // so validity is tested before the base is coerced.
    cases.push_back({"pow, invalid exponent", pow, {Value("a"), Value::INVALID}, Outcome::of(Value::INVALID)});
    runCases(cases);
}
