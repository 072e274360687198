// Coercions, rounding, fuzzy and value equality, membership, result units, typed reads
// and vector arithmetic.
#include "ExceptionText.h"
#include "OperationTesting.h"

#include <exp_value_rules.h>

#include <KivUnit.h>

#include <QDate>
#include <cmath>
#include <functional>
#include <limits>

using namespace Kiv::Expression;
using namespace KivTest;
using Kiv::uAngle;
using Kiv::uLength;
using Kiv::Vec2d;
using Kiv::Vec3d;

namespace {

// NaN compares unequal even to itself, so it serves only as an input in these tests; a NaN result
// has to be checked with std::isnan.
double const NaN = std::numeric_limits<double>::quiet_NaN();
double const INF = std::numeric_limits<double>::infinity();

// The message of the ExpressionException raised by f, or a marker.
QString failureOf(std::function<void()> const& f)
{
    // Installed before f runs, so the translator is already in place when the exception's text is
    // made and compared.
    installIdTranslator();
    return evaluationErrorText(f);
}

} // namespace

TEST(Coercions, Successes)
{
    // The unit does not take part in the coercion: 2.5 in uLength gives the plain number 2.5, with
    // no scaling.
    EXPECT_EQ(toNumber(Value(2.5, uLength)), 2.5);
    EXPECT_EQ(toNumber(Value(7)), 7.0);
    EXPECT_EQ(toText(Value("abc")), "abc");
    EXPECT_EQ(toText(Value(2.5)), "2.5");
    EXPECT_EQ(toText(Value(true)), "true");
    // Text is accepted as a Boolean regardless of this upper case spelling, but not any word will
    // do: "yes" is refused further down.
    EXPECT_TRUE(toBool(Value("TRUE")));
    EXPECT_FALSE(toBool(Value(false)));
    EXPECT_EQ(toList(list({1, "a"})), (QVariantList{1, "a"}));
}

TEST(Coercions, ToInteger)
{
    struct Case {
        double x;
        int expected; // or 0 with ok false
        bool ok;
    } const cases[] = {
        {3.0000000000001, 3, true},
        {-2.0, -2, true},
        {1e-60, 0, true},
        {-1e-60, 0, true},
        {2147483647.0, 2147483647, true},
        {-2147483648.0, std::numeric_limits<int>::min(), true},
        {2.5, 0, false},
        {-0.4, 0, false},
        {NaN, 0, false},
        {INF, 0, false},
        {-INF, 0, false},
        // Integral and within the tolerance, but beyond 32 bits.
        {2147483648.0, 0, false},
        {-2147483649.0, 0, false},
        {3e12, 0, false},
    };
    // Fractions, NaN, infinities and integers out of range all give this one message, so a caller
    // cannot tell them apart by it.
    QString const notInteger = err("An integer is expected.", "id=1130");
    for (Case const& c : cases) {
        if (c.ok)
            EXPECT_EQ(toInteger(Value(c.x)), c.expected) << c.x;
        else
            EXPECT_EQ(failureOf([&] { toInteger(Value(c.x)); }), notInteger) << c.x;
    }
    // Text is not parsed, even when it spells an integer. It fails as non-numeric, with a
    // different message from that of a number that is not integral.
    EXPECT_EQ(failureOf([] { toInteger(Value("3")); }), err("A numeric value is expected.", "id=1131"));
}

TEST(Coercions, FailuresCarryTheirMessages)
{
    struct Case {
        char const* name;
        // Held as a callable so that the exception is raised inside failureOf and not while the
        // table is being built.
        std::function<void()> coerce;
        QString message;
    } const cases[] = {
        {"number of text", [] { toNumber(Value("1")); }, err("A numeric value is expected.", "id=1131")},
        {"number of Boolean", [] { toNumber(Value(true)); }, err("A numeric value is expected.", "id=1131")},
        {"text of vector", [] { toText(vec2(1, 2)); }, err("A text string is expected.", "id=1133")},
        {"Boolean of text", [] { toBool(Value("yes")); }, err("A Boolean value is expected.", "id=1132")},
        {"Boolean of date", [] { toBool(Value(QVariant(QDate(2020, 1, 1)))); },
         err("A Boolean value is expected.", "id=1132")},
        {"list of number", [] { toList(Value(1.0)); }, err("A list is expected.", "id=39358")},
    };
    for (auto const& c : cases)
        EXPECT_EQ(failureOf(c.coerce), c.message) << c.name;
}

// An operand that is already INVALID, UNKNOWN or an error is thrown as a Value, not turned into an
// ExpressionException about a wrong type. The original cause thus reaches whoever catches it.
TEST(Coercions, InvalidOperandIsThrownUnchanged)
{
    // A copy of the constant is given a unit, so that losing the unit on the way would show.
    Value invalidWithUnit = Value::INVALID;
    invalidWithUnit.setUnit(uLength);
    Value const error(Value::Error(1, "broken"));
    std::function<void(Value const&)> const coercions[] = {
        [](Value const& v) { toNumber(v); }, [](Value const& v) { toInteger(v); }, [](Value const& v) { toText(v); },
        [](Value const& v) { toBool(v); },   [](Value const& v) { toList(v); },
    };
    for (auto const& coerce : coercions)
        for (Value const& operand : {invalidWithUnit, Value::UNKNOWN, error}) {
            // Only a thrown Value is caught here; an exception of another type leaves the loop and
            // fails the test.
            try {
                coerce(operand);
                ADD_FAILURE() << "nothing thrown";
            } catch (Value const& thrown) {
                EXPECT_EQ(thrown, operand);
                // Compared separately, so the check does not rely on operator== looking at the
                // unit.
                EXPECT_EQ(thrown.getUnit(), operand.getUnit());
            }
        }
}

TEST(Rounding, HalvesGoAwayFromZero)
{
    // The negative halves are the telling cases: floor(x + 0.5) would turn -2.5 into -2 and -0.5
    // into 0, where -3 and -1 are expected.
    struct Case {
        double x, expected;
    } const cases[] = {{2.5, 3}, {-2.5, -3}, {-0.5, -1}, {0.5, 1}, {0.49999, 0}, {-2.4, -2}, {INF, INF}};
    for (Case const& c : cases)
        EXPECT_EQ(roundHalfAway(c.x), c.expected) << c.x;
    EXPECT_TRUE(std::isnan(roundHalfAway(NaN)));
}

// The tolerance is 1e-12 times the size of b, or 1e-50 when b is 0, and the limit itself still
// counts as equal. The order of the arguments therefore matters: 1e-51 against 0 is within 1e-50,
// but 0 against 1e-51 is allowed only 1e-63 and differs. For b = 1e20 the tolerance is 1e8, so a
// difference of 1e7 passes.
TEST(Comparison, FuzzyEqualTakesTheToleranceFromB)
{
    struct Case {
        double a, b;
        bool equal;
    } const cases[] = {
        {1e-51, 0, true},    {0, 1e-51, false},        {1e-50, 0, true},          {-1e-50, 0, true},
        {2e-50, 0, false},   {1.0 + 1e-13, 1.0, true}, {1.0 + 1e-11, 1.0, false}, {1e20 + 1e7, 1e20, true},
        {INF, INF, true},    {-INF, -INF, true},       {INF, -INF, false},        {INF, 1e308, false},
        {1e308, INF, false}, {5, -INF, false},         {NaN, NaN, false},         {NaN, 0, false},
        {0, NaN, false},     {5, INF, false},          {-5, -INF, false},         {0, INF, false},
    };
    // An infinite b lends no tolerance: |5 - inf| <= 1e-12 * inf would hold.
    for (Case const& c : cases)
        EXPECT_EQ(fuzzyEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

// The second operand sets both the type to convert to and the tolerance, so swapping the operands
// can change the answer. The conversion is looser than toNumber: the text "1.5" equals 1.5 here,
// although toNumber throws for text.
TEST(Comparison, ValuesEqual)
{
    struct Case {
        char const* name;
        Value a, b;
        bool equal;
    } const cases[] = {
        {"units are not compared", Value(1.0, uLength), Value(1), true},
        {"numbers with tolerance", Value(1.0 + 1e-13), Value(1.0), true},
        {"tolerance from b", Value(0.0), Value(1e-51), false},
        {"tolerance from b, swapped", Value(1e-51), Value(0.0), true},
        {"text converts to the number", Value("1.5"), Value(1.5), true},
        {"number converts to the text", Value(2.0), Value("2"), true},
        {"texts", Value("a"), Value("a"), true},
        {"texts differ by case", Value("a"), Value("A"), false},
        // a converts to b's type first: true becomes "true", which is not "TRUE".
        {"Boolean against text", Value(true), Value("TRUE"), false},
        {"text against Boolean", Value("TRUE"), Value(true), true},
        {"vectors", vec2(1, 2), vec2(1, 2), true},
        {"vectors differ", vec2(1, 2), vec2(1, 2.5), false},
        {"INVALID and UNKNOWN", Value::INVALID, Value::UNKNOWN, false},
        {"a number is not an infinity", Value(5.0), Value(INF), false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(valuesEqual(c.a, c.b), c.equal) << c.name;
}

// A container that is not a list acts as a single item, and an empty list contains nothing. List
// items are matched with the tolerance and not exactly: 2.0 + 1e-13 is found as 2.0, since the
// allowance there is 2e-12.
TEST(Comparison, ContainsValue)
{
    struct Case {
        char const* name;
        Value container, element;
        bool contained;
    } const cases[] = {
        {"a scalar is compared directly", Value(3.0), Value(3), true},
        {"a scalar that differs", Value(3.0), Value(4.0), false},
        {"empty list", list({}), Value(1.0), false},
        {"list member with tolerance", list({1, 2.0 + 1e-13, 3}), Value(2.0), true},
        {"items have no unit, units are ignored", Value(QVariant(QVariantList{5}), uLength), Value(5.0, uAngle), true},
        {"text item", list({"a", "b"}), Value("b"), true},
        {"missing", list({"a", "b"}), Value("c"), false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(containsValue(c.container, c.element), c.contained) << c.name;
}

// Units are compared as pointers. Equal ones are kept, a missing one gives way to the other, and
// two different ones leave the result without a unit instead of raising an error.
TEST(Results, UnitsByIdentity)
{
    struct Case {
        Kiv::Unit const* first;
        Kiv::Unit const* second;
        Kiv::Unit const* expected;
    } const cases[] = {
        {nullptr, nullptr, nullptr}, {uLength, nullptr, uLength}, {nullptr, uLength, uLength},
        {uLength, uLength, uLength}, {uLength, uAngle, nullptr},
    };
    for (Case const& c : cases) {
        // The operands' contents, a number and a text, have no bearing on the result; only their
        // units are used.
        Value const first(1.0, c.first), second("x");
        Value secondWithUnit = second;
        secondWithUnit.setUnit(c.second);
        // valuesEqual would not do for this check, because it ignores units.
        EXPECT_TRUE(sameValue(makeResult(first, secondWithUnit, 2.5), Value(2.5, c.expected)));
        EXPECT_TRUE(sameValue(makeResult(first, secondWithUnit, QString("t")), Value(QVariant("t"), c.expected)));
        EXPECT_TRUE(sameValue(makeResult(first, secondWithUnit, Vec2d(1, 2)), vec2(1, 2, c.expected)));
        EXPECT_TRUE(sameValue(makeResult(first, secondWithUnit, Vec3d(1, 2, 3)), vec3(1, 2, 3, c.expected)));
    }
}

TEST(Results, TypedReads)
{
    EXPECT_TRUE(isType<Vec2d>(vec2(1, 2)));
    EXPECT_FALSE(isType<Vec3d>(vec2(1, 2)));
    EXPECT_TRUE(isType<QString>(Value("a")));
    EXPECT_TRUE(isType<QVariantList>(list({1})));
    EXPECT_FALSE(isType<QVariantList>(Value("a")));
    EXPECT_EQ(toType<Vec3d>(vec3(1, 2, 3)), Vec3d(1, 2, 3));
    EXPECT_EQ(toType<QString>(Value("a")), "a");
    // toType reads the stored type and does not convert: a Vec3d is not cut down to a Vec2d but
    // raises a program error. Callers need to know the type beforehand, for instance from isType.
    KivTest::expectProgError([] { toType<Vec2d>(vec3(1, 2, 3)); }, "Kiv::Expression::toType", "exp_expression", 95,
                             "Unexpected value type");
}

TEST(Vectors, Arithmetic)
{
    // The operands are chosen so that the results are exact in binary, which is why EXPECT_EQ
    // suffices: 1*3 + 2*4 = 11, and the length of (3, 4) is 5.
    Vec2d const a(1, 2), b(3, 4);
    EXPECT_EQ(dot(a, b), 11.0);
    EXPECT_EQ(b.length(), 5.0);
    EXPECT_EQ(a + b, Vec2d(4, 6));
    EXPECT_EQ(a - b, Vec2d(-2, -2));
    EXPECT_EQ(a * 2.0, Vec2d(2, 4));
    EXPECT_EQ(2.0 * a, Vec2d(2, 4));
    EXPECT_EQ(b / 2.0, Vec2d(1.5, 2));
    EXPECT_TRUE(std::isinf((a / 0.0).x)); // no test for 0

    Vec3d const c(1, 2, 3), d(4, 5, 6);
    EXPECT_EQ(dot(c, d), 32.0);
    // 4 + 9 + 36 = 49, whose root is exactly 7.
    EXPECT_EQ(Vec3d(2, 3, 6).length(), 7.0);
    EXPECT_EQ(c + d, Vec3d(5, 7, 9));
    EXPECT_EQ(d - c, Vec3d(3, 3, 3));
    EXPECT_EQ(c * 2.0, Vec3d(2, 4, 6));
    EXPECT_EQ(d / 2.0, Vec3d(2, 2.5, 3));
}

// Both normalize and setLength report success through their result. On false the vector keeps its
// old components, so a caller that ignores the result may go on with a vector of the wrong length.
TEST(Vectors, SetLengthRefusesVectorsTooShort)
{
    Vec2d v(3, 4);
    EXPECT_TRUE(v.normalize());
    // 0.6 and 0.8 have no exact binary form, hence the small margin.
    EXPECT_NEAR(v.x, 0.6, 1e-15);
    EXPECT_NEAR(v.y, 0.8, 1e-15);
    EXPECT_TRUE(v.setLength(10));
    EXPECT_NEAR(v.length(), 10, 1e-12);

    Vec3d w(0, 3, 4);
    // A negative length reverses the direction: (0, 3, 4) has length 5, is scaled by -5 / 5 = -1,
    // and y becomes -3.
    EXPECT_TRUE(w.setLength(-5));
    EXPECT_NEAR(w.y, -3, 1e-12);

    Vec3d zero(0, 0, 0);
    EXPECT_FALSE(zero.normalize());
    EXPECT_EQ(zero, Vec3d(0, 0, 0));
    // Not zero, yet still too short to be scaled: the refusal covers tiny lengths as well as 0.
    Vec2d tiny(1e-51, 0);
    EXPECT_FALSE(tiny.setLength(1));
    EXPECT_EQ(tiny, Vec2d(1e-51, 0));
}
