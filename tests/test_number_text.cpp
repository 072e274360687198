// The host's number-to-text conversion against the reference it replaces,
// QString::number(number, 'g', QLocale::FloatingPointShortest): the same text for every
// kind of double, and the form Value::toString gives lengths.
#include <KivNumberText.h>
#include <KivUnit.h>
#include <KivValue.h>

#include <QLocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

QString reference(double number)
{
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

double fromBits(std::uint64_t bits)
{
    double number;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

// Counts the differences and keeps the first one for the failure message.
struct Comparison {
    long differences = 0;
    QString first;

    void check(double number)
    {
        QString const expected = reference(number);
        QString const actual = Kiv::numberText(number);
        QString appended = QStringLiteral("x");
        Kiv::appendNumberText(number, &appended);
        if (actual == expected && appended == "x" + expected)
            return;
        if (differences++ == 0)
            first = QString("%1: expected %2, got %3").arg(number, 0, 'g', 17).arg(expected, actual);
    }
};

TEST(NumberText, SpecialValuesAsTheReference)
{
    double const infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double number;
        char const* text;
    };
    // What the reference writes, checked here so that a change of Qt shows.
    Case const cases[] = {
        {0.0, "0"},           {-0.0, "0"},         {infinity, "inf"},        {-infinity, "-inf"},
        {std::nan(""), "nan"}, {-std::nan(""), "nan"}, {1e5, "100000"},       {1e6, "1e+06"},
        {12500000, "12500000"}, {123000000, "1.23e+08"}, {0.0001, "0.0001"}, {1e-5, "1e-05"},
        {1e100, "1e+100"},    {5e-324, "5e-324"},  {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        {12345678901.0, "12345678901"}, {0.1, "0.1"}, {-10.25, "-10.25"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(reference(c.number), c.text) << c.text;
        EXPECT_EQ(Kiv::numberText(c.number), c.text) << c.text;
    }
}

TEST(NumberText, RandomBitPatternsAsTheReference)
{
    std::mt19937_64 random(20261227);
    Comparison comparison;
    for (int i = 0; i < 300000; ++i)
        comparison.check(fromBits(random()));
    EXPECT_EQ(comparison.differences, 0) << comparison.first.toStdString();
}

// Integers, decimal fractions, powers of ten and their neighbours, halfway cases
// between neighbouring doubles' digits, denormals: where the layout and the choice of
// shortest digits change.
TEST(NumberText, StructuredValuesAsTheReference)
{
    std::mt19937_64 random(7);
    Comparison comparison;
    for (int exponent = -325; exponent <= 309; ++exponent) {
        double const power = std::pow(10.0, exponent);
        for (double const scale : {1.0, 1.5, 2.5, 5.0, 9.5, 123.0, 12345.0, 1.0 / 3.0})
            for (double const number : {power * scale, -power * scale})
                for (double const neighbour : {std::nextafter(number, 0.0), number, std::nextafter(number, 1e300)})
                    comparison.check(neighbour);
    }
    for (int i = 0; i < 100000; ++i) {
        comparison.check(static_cast<double>(static_cast<std::int64_t>(random()) >> (random() % 64)));
        comparison.check(static_cast<double>(random() % 1000000) / std::pow(10.0, static_cast<int>(random() % 12)));
        comparison.check(static_cast<double>(random() % 100000) / static_cast<double>(1u << (random() % 24)));
        comparison.check(fromBits(random() % (std::uint64_t(1) << 52)));  // denormals
        comparison.check(static_cast<double>(static_cast<float>(fromBits(random()))));
    }
    for (double number = 0; number < 100; number += 0.01)
        comparison.check(number);
    EXPECT_EQ(comparison.differences, 0) << comparison.first.toStdString();
}

TEST(NumberText, LengthsShowTheirNumberText)
{
    EXPECT_EQ(Kiv::Value(10.25, Kiv::uLength).toString(), "10.25");
    EXPECT_EQ(Kiv::Value(2e-7).toString(), "2e-07");
    EXPECT_EQ(Kiv::Value(QVariant(0.1f)).toString(), "0.10000000149011612");
}

} // namespace
