// The host's output format: its format text, capped settings, stream form, call text,
// and values rendered through it (numbers with units, texts, formatted text).
#include <KivTokenFormat.h>
#include <KivUnit.h>
#include <KivValue.h>

#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>

using Kiv::Color;
using Kiv::TokenFormat;
using Kiv::Value;

namespace {

// Works on its own copy of the format. setColor() also switches the colour on, which the colour
// test checks through hasColor().
TokenFormat withColor(TokenFormat format, Color const& color)
{
    format.setColor(color);
    return format;
}

// Builds the format through setters because the format text cannot express significant digits: a
// precision read from text counts decimals.
TokenFormat significantDigits(int digits, TokenFormat::FloatMode_t floatMode, bool sign = false)
{
    TokenFormat format;
    format.setPrecision(digits);
    format.setPrecisionMode(TokenFormat::PRECISION_SIGNIFICANT);
    format.setFloatMode(floatMode);
    format.setSign(sign);
    return format;
}

} // namespace

TEST(TokenFormatText, ReadsEveryPartInOrder)
{
    // Read from left to right: "+" asks for the sign, 8 is the width, ".2" the precision, "e" the
    // exponent form and "[mm]" the unit.
    TokenFormat const f("+8.2e[mm]");
    ASSERT_TRUE(f.isValid());
    EXPECT_TRUE(f.getSign());
    EXPECT_EQ(f.getWidth(), 8);
    EXPECT_EQ(f.getPrecision(), 2);
    EXPECT_EQ(f.getPrecisionMode(), TokenFormat::PRECISION_DECIMALS);
    EXPECT_EQ(f.getFloatMode(), TokenFormat::FLOAT_EXPONENT_LOWER);
    EXPECT_EQ(f.getUnit(), "mm");

    EXPECT_EQ(TokenFormat(""), TokenFormat());
    EXPECT_TRUE(TokenFormat("").isValid());
    // A leading minus is accepted but has no effect: the sign stays off and the width is 8, not
    // -8.
    EXPECT_FALSE(TokenFormat("-8").getSign());
    EXPECT_EQ(TokenFormat("-8").getWidth(), 8);
    // A negative precision is valid and rounds to the left of the decimal point, so ".-2" shows
    // 1234 as 1200.
    EXPECT_EQ(TokenFormat(".-2").getPrecision(), -2);
    EXPECT_EQ(TokenFormat("E").getFloatMode(), TokenFormat::FLOAT_EXPONENT_UPPER);
    // Blanks belong to the unit inside the brackets and are skipped outside them.
    EXPECT_EQ(TokenFormat("[ mm ]").getUnit(), " mm ");
    EXPECT_EQ(TokenFormat(" 8 . 2 "), TokenFormat("8.2"));
}

TEST(TokenFormatText, RefusesOtherTexts)
{
    // The parts must come in their fixed order and at most once, the brackets must be closed and
    // hold no second "[", a dot needs digits, and nothing may follow. The last two numbers are too
    // large to be read at all.
    for (char const* text : {"abc", "8[mm][cm]", "e.2", "[mm", "[a[b]", ".", "8x", "99999999999", ".99999999999"}) {
        TokenFormat const f(text);
        EXPECT_FALSE(f.isValid()) << text;
        // Refused texts compare equal to each other, so nothing read before the error is kept,
        // such as the 8 in "8x".
        EXPECT_EQ(f, TokenFormat("abc")) << text; // the default settings
    }
}

// Rendering a precision of 1e8 would take seconds and hundreds of megabytes.
TEST(TokenFormatText, SettingsFromFormulasAreCapped)
{
    TokenFormat f;
    f.setPrecision(100000000);
    EXPECT_EQ(f.getPrecision(), TokenFormat::MAXIMUM_PRECISION);
    // The lowest int has no positive counterpart, so the limit has to be applied without negating
    // the value first.
    f.setPrecision(std::numeric_limits<int>::min());
    EXPECT_EQ(f.getPrecision(), -TokenFormat::MAXIMUM_PRECISION);
    f.setWidth(100000000);
    EXPECT_EQ(f.getWidth(), TokenFormat::MAXIMUM_WIDTH);
    f.setMaxWidth(-3);
    EXPECT_EQ(f.getMaxWidth(), 0);
    EXPECT_EQ(TokenFormat(".100000000").getPrecision(), TokenFormat::MAXIMUM_PRECISION);
    // This number is above the range of a signed 32-bit int but is still read and then capped,
    // unlike the longer ones in RefusesOtherTexts.
    EXPECT_EQ(TokenFormat("4000000000").getWidth(), TokenFormat::MAXIMUM_WIDTH);

    // A mode outside the known ones falls back to no precision mode instead of being stored.
    f.setPrecisionMode(7);
    EXPECT_EQ(f.getPrecisionMode(), TokenFormat::PRECISION_NONE);
    // 1e300 already needs 301 digits before the point, so the bound leaves 99 characters for the
    // rest.
    EXPECT_LE(Value(1e300).toString(TokenFormat(".100000000")).length(), 400);
}

TEST(TokenFormatText, ColourCountsOnlyWhileSet)
{
    TokenFormat a = withColor(TokenFormat(), Color(1, 2, 3));
    TokenFormat b = withColor(TokenFormat(), Color(4, 5, 6));
    EXPECT_TRUE(a.hasColor());
    EXPECT_NE(a, b);
    // Clearing the flag is enough to make the formats equal, although they were given different
    // colours.
    a.setHasColor(false);
    b.setHasColor(false);
    EXPECT_EQ(a, b);
}

TEST(TokenFormatText, CallTextNamesEverySettingAndNoTranslation)
{
    TokenFormat f("+8.2E[mm]");
    f.setMaxWidth(12);
    f.setShowUnit(true);
    f.setColor(Color(255, 0, 16, 128));
    f.setTranslated(true);
    // Sign, width, precision, exponent form and unit fit into the quoted format text, and the
    // other settings become named arguments. The colour is written as red, green, blue, alpha: 16
    // gives "10" and 128 gives "80". The translated flag is set above but does not appear.
    EXPECT_EQ(f.toString("a + b"),
              "format(a + b, '+8.2E[mm]', max_width=12, show_unit=true, color=#ff001080)");
    // Default settings add no arguments.
    EXPECT_EQ(TokenFormat().toString("x"), "format(x)");

    TokenFormat significant(".3");
    significant.setPrecisionMode(TokenFormat::PRECISION_SIGNIFICANT);
    // The format text alone would be read back as three decimals, so the significant mode needs
    // its own argument.
    EXPECT_EQ(significant.toString("x"), "format(x, '.3', relative=false)");
    TokenFormat unplaced;
    unplaced.setPrecision(4);
    // A "]" would close the brackets too early, so this unit is passed as a named argument.
    unplaced.setUnit("a]b");
    EXPECT_EQ(unplaced.toString("x"), "format(x, precision=4, unit='a]b')");
    TokenFormat quoted("[it's]");
    // The quote gets a backslash, otherwise it would end the quoted unit inside the expression.
    EXPECT_EQ(quoted.toString("x"), "format(x, unit='it\\'s')");
}

TEST(TokenFormatStream, RoundTripsEverySetting)
{
    // The unit holds a blank and a percent sign on purpose: fields are separated by blanks, and a
    // lone "%" stands for an empty unit in the stream.
    TokenFormat full("+8.-2e[m m%]");
    full.setMaxWidth(30);
    full.setShowUnit(true);
    full.setColor(Color(1, 2, 3, 4));
    full.setTranslated(true);
    TokenFormat significant(".5");
    significant.setPrecisionMode(TokenFormat::PRECISION_SIGNIFICANT);
    // The refused format is included because its invalid state has to survive the stream too.
    for (TokenFormat const& original : {TokenFormat(), full, significant, TokenFormat("abc")}) {
        std::stringstream stream;
        stream << original << " next";
        // Starts from other settings, so a field that is not read back shows up in the comparison.
        TokenFormat read("E");
        stream >> read;
        // The text behind the format must remain unread. Reading up to the end of the stream would
        // clear good(), and "next" would be lost.
        ASSERT_TRUE(stream.good());
        EXPECT_EQ(read, original);
        std::string rest;
        stream >> rest;
        EXPECT_EQ(rest, "next");
    }
}

TEST(TokenFormatStream, RefusesOtherVersionsAndFieldsOutOfRange)
{
    // The reference line for "8.2". The bad lines change one thing each: the tag, the width
    // (5000), the field after the precision (3), the field before the width (2), the colour
    // digits, and the length.
    std::string const good = "tf1 1 0 8 0 2 1 0 % 0 0 000000ff 0 ";
    for (std::string const& text : {std::string("tf2 1 0 8 0 2 1 0 % 0 0 000000ff 0 "),
                                   std::string("tf1 1 0 5000 0 2 1 0 % 0 0 000000ff 0 "),
                                   std::string("tf1 1 0 8 0 2 3 0 % 0 0 000000ff 0 "),
                                   std::string("tf1 1 2 8 0 2 1 0 % 0 0 000000ff 0 "),
                                   std::string("tf1 1 0 8 0 2 1 0 % 0 0 0000xxff 0 "), std::string("tf1 1 0 8")}) {
        std::istringstream stream(text);
        TokenFormat read("E");
        stream >> read;
        EXPECT_TRUE(stream.fail()) << text;
        // Nothing is assigned until the whole line has been accepted. An excessive width is
        // refused here, whereas setWidth() caps it.
        EXPECT_EQ(read, TokenFormat("E")) << text;
    }
    // Shows that the unchanged line is accepted, so the failures above come from the altered
    // parts.
    std::istringstream stream(good);
    TokenFormat read;
    stream >> read;
    EXPECT_FALSE(stream.fail());
    EXPECT_EQ(read, TokenFormat("8.2"));
}

TEST(TokenFormatRendering, Numbers)
{
    TokenFormat significant(".3");
    significant.setPrecisionMode(TokenFormat::PRECISION_SIGNIFICANT);
    TokenFormat narrow(".4");
    narrow.setMaxWidth(4);
    // The less obvious rows: -0.001 rounds to zero at two decimals and loses its minus. With four
    // decimals 3.14159 becomes "3.1416", six characters for a maximum of four, so "####" is shown
    // instead of a cut number that would read as another value.
    struct Case {
        double number;
        TokenFormat format;
        char const* text;
    } const cases[] = {
        {3.14159, TokenFormat(".2"), "3.14"},
        {3.14159, TokenFormat("8.2"), "    3.14"},
        {2.0, TokenFormat("+.1"), "+2.0"},
        {-2.0, TokenFormat("+.1"), "-2.0"},
        {1234.0, TokenFormat(".-2"), "1200"},
        {1234.5, significant, "1230"},
        {0.012345, significant, "0.0123"},
        {1234.5, TokenFormat(".2e"), "1.23e+03"},
        {1234.5, TokenFormat(".2E"), "1.23E+03"},
        {0.1, TokenFormat(""), "0.1"},
        {1234.5, TokenFormat("e"), "1.2345e+03"},
        {-0.0, TokenFormat(""), "0"},
        {-0.001, TokenFormat(".2"), "0.00"},
        {3.14159, narrow, "####"},
        {std::numeric_limits<double>::infinity(), TokenFormat("+.2"), "+inf"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Value(c.number).toString(c.format), c.text) << c.number << " " << c.text;
    // Whole numbers are padded on the left like the others.
    EXPECT_EQ(Value(7).toString(TokenFormat("3")), "  7");
}

// The digits are counted in the rounded number, which may reach the next decade.
TEST(TokenFormatRendering, SignificantDigitsOfTheRoundedNumber)
{
    TokenFormat::FloatMode_t const plain = TokenFormat::FLOAT_PLAIN;
    TokenFormat::FloatMode_t const lower = TokenFormat::FLOAT_EXPONENT_LOWER;
    TokenFormat::FloatMode_t const upper = TokenFormat::FLOAT_EXPONENT_UPPER;
    // 9.96 with two digits rounds to 10 and shows "10". Counting the digits before rounding would
    // keep one decimal and give "10.0", which has three. Zero digits count as one, so 0.96 gives
    // "1". The minus stays only if the rounded number is not zero.
    struct Case {
        double number;
        TokenFormat format;
        // A std::string, because some rows assemble hundreds of zeros. The smallest double,
        // written 5e-324, is really about 4.94e-324, hence the digits "49".
        std::string text;
    } const cases[] = {
        {9.96, significantDigits(2, plain), "10"},
        {99.96, significantDigits(3, plain), "100"},
        {0.0999, significantDigits(1, plain), "0.1"},
        {-9.96, significantDigits(2, plain), "-10"},
        {9.96, significantDigits(2, plain, true), "+10"},
        {0.96, significantDigits(0, plain), "1"},
        {9.94, significantDigits(2, plain), "9.9"},
        {999999.7, significantDigits(6, plain), "1000000"},
        {0.000999951, significantDigits(4, plain), "0.001000"},
        {-0.000999951, significantDigits(4, plain), "-0.001000"},
        {1234.5, significantDigits(3, plain), "1230"},
        {0.0, significantDigits(3, plain), "0.00"},
        {-0.0, significantDigits(2, plain), "0.0"},
        {1e300, significantDigits(3, plain), "1" + std::string(300, '0')},
        {-1.23456e29, significantDigits(3, plain), "-123" + std::string(27, '0')},
        {9.996e22, significantDigits(3, plain), "1" + std::string(23, '0')},
        {5e-324, significantDigits(2, plain), "0." + std::string(323, '0') + "49"},
        {9.96, significantDigits(2, lower), "1.0e+01"},
        {-0.0999, significantDigits(1, lower), "-1e-01"},
        {1e300, significantDigits(3, lower), "1.00e+300"},
        {99.96, significantDigits(3, upper), "1.00E+02"},
        {5e-324, significantDigits(2, upper), "4.9E-324"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Value(c.number).toString(c.format).toStdString(), c.text) << c.number;
}

TEST(TokenFormatRendering, UnitsAreConvertedAndShown)
{
    TokenFormat centimetres("[cm]");
    centimetres.setShowUnit(true);
    // Lengths are held in millimetres, so 12.5 becomes 1.25 in centimetres. The next check shows
    // that the conversion happens even if the unit is not displayed.
    EXPECT_EQ(Value(12.5, Kiv::uLength).toString(centimetres), "1.25 cm");
    EXPECT_EQ(Value(12.5, Kiv::uLength).toString(TokenFormat("[cm]")), "1.25");
    // A number without a unit is not converted. It just takes the unit of the format.
    EXPECT_EQ(Value(5.0).toString(centimetres), "5 cm");

    TokenFormat foreign("[kg]");
    foreign.setShowUnit(true);
    // A length cannot become a mass, so the value keeps its number and its own unit.
    EXPECT_EQ(Value(10.0, Kiv::uLength).toString(foreign), "10 mm");
    TokenFormat own;
    own.setShowUnit(true);
    EXPECT_EQ(Value(10.0, Kiv::uLength).toString(own), "10 mm");
    TokenFormat degrees(".1[deg]");
    // Angles are held in radians, so pi comes out as 180 degrees.
    EXPECT_EQ(Value(3.141592653589793, Kiv::uAngle).toString(degrees), "180.0");
}

TEST(TokenFormatRendering, TextsAndOtherValues)
{
    TokenFormat cut;
    cut.setMaxWidth(3);
    // Texts are cut at the maximum width, whereas a number that is too long turns into "####".
    EXPECT_EQ(Value("abcdef").toString(cut), "abc");
    EXPECT_EQ(Value("ab").toString(TokenFormat("4")), "  ab");
    EXPECT_EQ(Value(true).toString(TokenFormat("5")), " true");
    // A refused format does not block the output: the number appears in its plain form.
    EXPECT_EQ(Value(3.5).toString(TokenFormat("abc")), "3.5");
}

TEST(TokenFormatRendering, FormattedTextIsPlain)
{
    Value::FormattedText html;
    html.setText(Value::FormattedText::HTML, "<font color=\"#ff0000\">a &amp; b&lt;c&gt; &quot;d&quot;<br>e</font>");
    // Tags are dropped, entities are decoded and a line break tag becomes a newline.
    EXPECT_EQ(Value(html).toString(), "a & b<c> \"d\"\ne");
    // The width counts the plain characters: the text has 14 including the newline, so two blanks
    // are added.
    EXPECT_EQ(Value(html).toString(TokenFormat("16")), "  a & b<c> \"d\"\ne");

    Value::FormattedText both = html;
    both.setText(Value::FormattedText::PLAIN, "plain");
    // A stored plain text takes precedence over the one derived from the markup.
    EXPECT_EQ(Value(both).toString(), "plain");
    EXPECT_EQ(Value(Value::FormattedText()).toString(), "");
}
