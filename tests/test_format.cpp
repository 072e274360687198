// Formatted expressions: the object and its text form (writer and grammar), the stream
// form across versions, the "format" function with its argument rules and messages,
// and the quoted texts that both grammars share.
#include "ExceptionText.h"
#include "IdTranslator.h"

#include <KivExpressionFormat>
#include <exp_expression.h>
#include <exp_format.h>
#include <exp_functions.h>

#include <KivText.h>
#include <KivUnit.h>
#include <KivVector.h>

#include <QDate>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using namespace Kiv::Expression;
using Kiv::Color;
using Kiv::TokenFormat;
using Kiv::Value;
using Parameter = Function::Parameter;

namespace {

// Guards the process-wide preparation with a function-local static, whose initialiser runs once on
// the first call; later calls only pass the guard. call(), compute() and some tests start with it,
// so each test also works when run alone. It installs the translator that marks message texts,
// registers the "format" function and declares Kiv::Vec2d a format-less type.
void setUp()
{
    static bool const done = [] {
        KivTest::installIdTranslator();
        FormattedExpression::initialize();
        registerFormatLessType(qMetaTypeId<Kiv::Vec2d>());
        return true;
    }();
    (void)done;
}

// Builds the expected error text as the installed translator would deliver it. Placeholders such
// as %1 stay in the result, so callers append .arg() after the marking, in the same order as the
// messages under test.
QString message(char const* text, char const* id)
{
    return KivTest::IdTranslator::marked("KivExpression_err", text, id);
}

// Compares two objects through their getters, including the formatted flag. An object whose format
// was set to the default therefore differs from one whose format was never set, although both hold
// an equal TokenFormat.
bool sameObject(FormattedExpression const& a, FormattedExpression const& b)
{
    // Asks only the getter that fits the mode, because the other one reports "Illegal color mode".
    // In RGB mode the result is empty: the colour is then part of the TokenFormat. A colour text
    // left over from an earlier mode is ignored.
    auto colorText = [](FormattedExpression const& fe) {
        return fe.getColorMode() == FormattedExpression::COLOR_TOKEN        ? fe.getColorToken()
               : fe.getColorMode() == FormattedExpression::COLOR_EXPRESSION ? fe.getColorExpression()
                                                                            : QString();
    };
    // The modes are compared before the texts, so a token and an expression with the same text
    // count as different.
    return a.getExpression() == b.getExpression() && a.getFormat() == b.getFormat()
           && a.getColorMode() == b.getColorMode() && colorText(a) == colorText(b)
           && a.getDateFormat() == b.getDateFormat() && a.isFormatted() == b.isFormatted();
}

// setFormat() is what makes the object formatted, even when it is given a default or an invalid
// TokenFormat. Setting only a date format does not.
FormattedExpression formatted(QString const& expression, TokenFormat const& format)
{
    FormattedExpression fe(expression);
    fe.setFormat(format);
    return fe;
}

// Uses EXPECT_TRUE because the ASSERT macros of GoogleTest need a function that returns void.
// After a failed parse the caller goes on with an object that does not hold the text, so further
// failures may follow the first.
FormattedExpression parsed(QString const& text)
{
    FormattedExpression fe;
    EXPECT_TRUE(fe.parse(text)) << text.toStdString();
    return fe;
}

// Calls "format" by its registered name, so the rules of the dispatcher for error arguments apply
// before the function sees anything. Calling formatFunction() directly goes around them.
Value call(std::vector<Parameter> const& parameters)
{
    setUp();
    return Function::executeRegisteredFunction("format", parameters);
}

QString callError(std::vector<Parameter> const& parameters)
{
    return KivTest::evaluationErrorText([&] { call(parameters); });
}

// Runs the text through the complete expression grammar instead of FormattedExpression::parse().
// The parsed tree belongs to the caller, hence the unique_ptr. compute() gets a null pointer,
// which is enough here because the texts hold only literals and function calls.
Value compute(QString const& text)
{
    setUp();
    std::unique_ptr<Expression> expression(Expression::parse(text));
    return expression->compute(nullptr);
}

} // namespace

// ---- The object and its text form ----------------------------------------------------

TEST(FormattedExpressionObject, NewObjectsStandForTheirExpression)
{
    // A date format alone leaves the object unformatted, and its text form is then the bare
    // expression without the date format.
    FormattedExpression fe("a + b");
    fe.setDateFormat("yyyy");
    EXPECT_FALSE(fe.isFormatted());
    EXPECT_EQ(fe.getFormat(), TokenFormat(""));
    EXPECT_EQ(fe.getColorMode(), FormattedExpression::COLOR_RGB);
    EXPECT_EQ(fe.toString(), "a + b");

    // "abc" is no valid format, yet the object counts as formatted. The writer falls back to the
    // bare expression and drops the colour token and the date format with it.
    FormattedExpression invalid = formatted("a", TokenFormat("abc"));
    invalid.setColorToken("k");
    invalid.setDateFormat("yyyy");
    EXPECT_TRUE(invalid.isFormatted());
    EXPECT_EQ(invalid.toString(), "a");
}

TEST(FormattedExpressionObject, ColourModes)
{
    FormattedExpression fe;
    // setColorExpression() picks the mode from the text: the single identifier "_k1" becomes a
    // token, while "k + 1" stays an expression.
    fe.setColorExpression("_k1");
    EXPECT_EQ(fe.getColorMode(), FormattedExpression::COLOR_TOKEN);
    fe.setColorExpression("k + 1");
    EXPECT_EQ(fe.getColorMode(), FormattedExpression::COLOR_EXPRESSION);
    // setColorToken() does not look at the text in this way. Even "a b", which is no identifier,
    // is stored as a token.
    fe.setColorToken("a b");
    EXPECT_EQ(fe.getColorMode(), FormattedExpression::COLOR_TOKEN);
    EXPECT_EQ(fe.getColorToken(), "a b");

    // Token and expression share one stored text. Switching the mode leaves it alone, so "a b"
    // comes back through the other getter.
    fe.setColorMode(FormattedExpression::COLOR_EXPRESSION);
    EXPECT_EQ(fe.getColorExpression(), "a b");
    // Asking for the token in another mode is a program error, not an empty result. Callers have
    // to check getColorMode() first, as sameObject() does.
    KivTest::expectProgError([&] { fe.getColorToken(); }, "Kiv::Expression::FormattedExpression::getColorToken",
                             "KivExpressionFormat", 98, "Illegal color mode");
    fe.setColorMode(FormattedExpression::COLOR_RGB);
    KivTest::expectProgError([&] { fe.getColorExpression(); },
                             "Kiv::Expression::FormattedExpression::getColorExpression", "KivExpressionFormat", 107,
                             "Illegal color mode");
}

TEST(FormattedExpressionText, SplicesColourTranslatedAndDateInOrder)
{
    // An opaque colour is written with six lower-case digits and without an alpha part.
    TokenFormat colored("8.2");
    colored.setColor(Color(255, 0, 0));
    EXPECT_EQ(formatted("a", colored).toString(), "format(a, '8.2', color=#ff0000)");

    // The format still holds red here. In token mode the token takes its place, so the text has
    // one color parameter and not two.
    FormattedExpression token = formatted("a", colored);
    token.setColorToken("k");
    EXPECT_EQ(token.toString(), "format(a, '8.2', color=k)");

    TokenFormat translated("8");
    translated.setTranslated(true);
    FormattedExpression all = formatted("a", translated);
    // The two blanks after the plus sign must reappear in the text: the colour expression is
    // copied literally. The expected order is color, translated, date_format.
    all.setColorExpression("k +  1");
    all.setDateFormat("dd.MM.yyyy");
    EXPECT_EQ(all.toString(), "format(a, '8', color=k +  1, translated=true, date_format='dd.MM.yyyy')");
}

// Simplifying the call text would turn 'a  b' into 'a b', another expression.
TEST(FormattedExpressionText, ColourModesKeepBlanksInsideTheExpression)
{
    // A default TokenFormat writes no quoted spec, so the color parameter follows the expression
    // directly. The two blanks sit inside a quoted literal and have to survive both writing and
    // parsing.
    FormattedExpression fe = formatted("'a  b' + x", TokenFormat());
    fe.setColorToken("k");
    EXPECT_EQ(fe.toString(), "format('a  b' + x, color=k)");
    EXPECT_EQ(parsed(fe.toString()).getExpression(), "'a  b' + x");
}

// The writer escapes the date format like a quoted literal; the grammar reads it back.
TEST(FormattedExpressionText, RoundTripsThroughTheGrammar)
{
    // Combines sign, width, a negative precision, exponent form and a unit with a blank in one
    // spec. The maximum width, the unit display and a colour with an alpha of 4 have to travel
    // beside it.
    TokenFormat rich("+8.-2e[m m]");
    rich.setMaxWidth(20);
    rich.setShowUnit(true);
    rich.setColor(Color(1, 2, 3, 4));
    TokenFormat significant(".3");
    significant.setPrecisionMode(TokenFormat::PRECISION_SIGNIFICANT);
    significant.setTranslated(true);
    TokenFormat oddUnit;
    oddUnit.setUnit("a]b'\\");
    oddUnit.setPrecision(3);

    std::vector<FormattedExpression> objects;
    objects.push_back(formatted("x", TokenFormat()));
    // The comma and the parentheses occur both in a nested call and inside a quoted literal. The
    // grammar must not end the expression at any of them.
    objects.push_back(formatted("pow(a, 2) + ',)'", rich));
    objects.push_back(formatted("x", significant));
    objects.push_back(formatted("x", oddUnit));
    FormattedExpression token = formatted("x", significant);
    token.setColorToken("colour_1");
    objects.push_back(token);
    FormattedExpression expression = formatted("x", TokenFormat("4"));
    expression.setColorExpression("a > 2 ? c1 : c2");
    // The date format contains single quotes, a backslash, double quotes and a tab, each of which
    // needs an escape in the written text.
    expression.setDateFormat("d 'of' MMMM \\ \"x\"\t");
    objects.push_back(expression);

    for (FormattedExpression const& original : objects) {
        // Reading starts from an object with another expression, so a field that parse() failed to
        // set would show up in the comparison.
        FormattedExpression read("other");
        ASSERT_TRUE(read.parse(original.toString())) << original.toString().toStdString();
        EXPECT_TRUE(sameObject(read, original)) << original.toString().toStdString();
    }
}

// The call text of a format reads back through the format grammar to the same format
// and, as an expression, renders what the format renders. A unit that would need an
// escape inside the spec is written as an escaped unit parameter.
TEST(FormattedExpressionText, UnitsReadBackAsGrammarAndAsExpression)
{
    // The texts pass through two levels of escaping, that of C++ and that of the format text. In
    // the row with "a\\tb" the unit is a, backslash, t, b and not a tab; it is written with a
    // doubled backslash so that reading does not turn it into one. Double quotes are escaped as
    // well, although the literal stands in single quotes. With an empty spec the unit parameter
    // follows the expression directly.
    struct Case {
        char const* format;
        QString unit;
        char const* text;
    } const cases[] = {
        {".2", "mm", "format(2, '.2[mm]', show_unit=true)"},
        {".2", " m m% ", "format(2, '.2[ m m% ]', show_unit=true)"},
        {".2", "it's", "format(2, '.2', unit='it\\'s', show_unit=true)"},
        {"", "it's", "format(2, unit='it\\'s', show_unit=true)"},
        {".2", "a\\b", "format(2, '.2', unit='a\\\\b', show_unit=true)"},
        {".2", "a\\\\b", "format(2, '.2', unit='a\\\\\\\\b', show_unit=true)"},
        {".2", "a\\tb", "format(2, '.2', unit='a\\\\tb', show_unit=true)"},
        {"+", "\"x\"\t", "format(2, '+', unit='\\\"x\\\"\\t', show_unit=true)"},
        {".1", "a]b'", "format(2, '.1', unit='a]b\\'', show_unit=true)"},
    };
    for (Case const& c : cases) {
        TokenFormat format(c.format);
        format.setUnit(c.unit);
        format.setShowUnit(true);
        // The argument is the expression text to put in front. The result is a whole call such as
        // format(2, '.2[mm]', show_unit=true), which both grammars can read.
        QString const text = format.toString("2");
        EXPECT_EQ(text.toStdString(), c.text);
        EXPECT_EQ(parsed(text).getFormat(), format) << c.text;
        // Renders the number directly with the format, as the reference for the last check. The
        // unit follows the number after one blank, and blanks that belong to the unit itself are
        // kept.
        QString const rendered = Value(2).toString(format);
        EXPECT_TRUE(rendered.endsWith(' ' + c.unit)) << c.text;
        // Evaluates the same text as an expression. This ties the writer, the expression grammar
        // and the "format" function together: a unit unescaped differently by any of them would
        // change the result.
        EXPECT_EQ(compute(text).toString().toStdString(), rendered.toStdString()) << c.text;
    }
}

// ---- The grammar -----------------------------------------------------------------------

TEST(FormatGrammar, ExpressionAndSpec)
{
    // The shortest call still yields a formatted object with a default format. The plain text "x"
    // would not be equal to it in sameObject().
    FormattedExpression const plain = parsed("format(x)");
    EXPECT_TRUE(sameObject(plain, formatted("x", TokenFormat())));
    // Blanks before the expression are skipped, but those after it belong to it, because the
    // expression reaches up to the comma or the closing parenthesis.
    EXPECT_EQ(parsed("format( x )").getExpression(), "x ");
    EXPECT_EQ(parsed("format(pow(a, 2) + ',)', \"8\")").getExpression(), "pow(a, 2) + ',)'");

    // Either kind of quote may enclose the spec. Blanks between its parts are ignored, so ' + 8 .
    // 2 ' equals "+8.2", while blanks within the unit brackets count. An empty spec gives the
    // default format.
    struct Case {
        char const* text;
        TokenFormat format;
    } const cases[] = {
        {"format(x, '+8')", TokenFormat("+8")},     {"format(x, \".2\")", TokenFormat(".2")},
        {"format(x, '.-2')", TokenFormat(".-2")},   {"format(x, 'e')", TokenFormat("e")},
        {"format(x, 'E')", TokenFormat("E")},       {"format(x, '[ mm ]')", TokenFormat("[ mm ]")},
        {"format(x, '')", TokenFormat()},           {"format ( x , ' + 8 . 2 ' ) ", TokenFormat("+8.2")},
    };
    for (Case const& c : cases)
        EXPECT_EQ(parsed(c.text).getFormat(), c.format) << c.text;
    EXPECT_EQ(parsed("format(x, '.2')").getFormat().getPrecisionMode(), TokenFormat::PRECISION_DECIMALS);
    EXPECT_EQ(parsed("format(x, 'e')").getFormat().getFloatMode(), TokenFormat::FLOAT_EXPONENT_LOWER);
    EXPECT_EQ(parsed("format(x, '[ mm ]')").getFormat().getUnit(), " mm ");
}

TEST(FormatGrammar, Parameters)
{
    // Named parameters are applied on top of the spec: '.2' with precision=3 ends as ".3" and
    // keeps its precision mode. The words true and false are accepted in any case shown here. The
    // parameters set to false do not appear in the expected format, since they equal its defaults.
    FormattedExpression const fe = parsed("format(x, '.2', signed=TRUE, width=5, max_width=7, precision=3, "
                                          "show_unit=False, translated=true, unit='cm', use_ellipsis=false, "
                                          "date_format='dd.MM.')");
    TokenFormat expected(".3[cm]");
    expected.setSign(true);
    expected.setWidth(5);
    expected.setMaxWidth(7);
    expected.setTranslated(true);
    EXPECT_EQ(fe.getFormat(), expected);
    EXPECT_EQ(fe.getDateFormat(), "dd.MM.");

    EXPECT_EQ(parsed("format(x, precision=3)").getFormat().getPrecisionMode(), TokenFormat::PRECISION_NONE);
    EXPECT_EQ(parsed("format(x, '.2', relative=true)").getFormat().getPrecisionMode(),
              TokenFormat::PRECISION_DECIMALS);
    EXPECT_EQ(parsed("format(x, '.2', relative=false)").getFormat().getPrecisionMode(),
              TokenFormat::PRECISION_SIGNIFICANT);
    // A negative width is raised to 0 instead of being rejected.
    EXPECT_EQ(parsed("format(x, width=-3)").getFormat().getWidth(), 0);
}

TEST(FormatGrammar, ColourValuesAndColourExpressions)
{
    // A colour may be written with a hash, bare or in quotes, as a color() call in either case, or
    // as a bare list of components. Components are reduced to eight bits: 300 gives 300 - 256 =
    // 44, and -1 gives 255. The hexadecimal alpha 80 is 128.
    struct Case {
        char const* value;
        Color color;
    } const colors[] = {
        {"#FF0000", Color(255, 0, 0)},          {"'#ff000080'", Color(255, 0, 0, 128)},
        {"\"#00ff00\"", Color(0, 255, 0)},      {"color(255, 0, 0)", Color(255, 0, 0)},
        {"COLOR(255,0,0)", Color(255, 0, 0)},   {"255,0,0,128", Color(255, 0, 0, 128)},
        {"300,0,0", Color(44, 0, 0)},           {"-1,0,0", Color(255, 0, 0)},
    };
    for (Case const& c : colors) {
        // A constant colour goes into the TokenFormat and leaves the mode at COLOR_RGB, so there
        // is no colour text to ask for.
        FormattedExpression const fe = parsed(QString("format(x, color=%1)").arg(c.value));
        EXPECT_EQ(fe.getColorMode(), FormattedExpression::COLOR_RGB) << c.value;
        EXPECT_TRUE(fe.getFormat().hasColor()) << c.value;
        EXPECT_EQ(fe.getFormat().getColor(), c.color) << c.value;
    }

    // A single identifier becomes a token, and the format itself then has no colour.
    FormattedExpression const token = parsed("format(x, color=k)");
    EXPECT_EQ(token.getColorMode(), FormattedExpression::COLOR_TOKEN);
    EXPECT_EQ(token.getColorToken(), "k");
    EXPECT_FALSE(token.getFormat().hasColor());
    EXPECT_EQ(parsed("format(x, color=a + 1)").getColorExpression(), "a + 1");
    // One number alone is not taken for a component list; it is a colour expression.
    EXPECT_EQ(parsed("format(x, color=255)").getColorExpression(), "255");
    // The blank before the parenthesis is kept and makes the text an expression, no longer a
    // token. getColorExpression() would report a program error otherwise.
    EXPECT_EQ(parsed("format(x, color=k )").getColorExpression(), "k ");
}

TEST(FormatGrammar, FailuresClearOnlyTheFormattedFlag)
{
    // Among the causes are unmatched quotes, a second unit or spec, text after the closing
    // parenthesis, an empty or incomplete expression, an unquoted date format and a number for a
    // boolean. Function and parameter names are case-sensitive, so Format and Signed fail. The
    // last width is beyond the range of a 32-bit integer.
    for (char const* text :
         {"format(x, \"8')", "format(x, '[a][b]')", "format(x, 'e.2')", "format(x) y", "Format(x)", "format()",
          "format(x, Signed=true)", "format(x, use_ellipsis=3)", "format(x, '8', '9')", "format(x +)",
          "format(x, date_format=dd)", "format(x", "format(x, width=99999999999)"}) {
        // Each field starts with a value other than its default, so a parse that stored anything
        // before failing would be noticed.
        FormattedExpression fe = formatted("kept", TokenFormat("8"));
        fe.setColorToken("k");
        fe.setDateFormat("yyyy");
        EXPECT_FALSE(fe.parse(text)) << text;
        EXPECT_FALSE(fe.isFormatted()) << text;
        EXPECT_EQ(fe.getExpression(), "kept") << text;
        EXPECT_EQ(fe.getFormat(), TokenFormat("8")) << text;
        // This also shows that the colour mode is unchanged, because getColorToken() is legal in
        // token mode only.
        EXPECT_EQ(fe.getColorToken(), "k") << text;
        EXPECT_EQ(fe.getDateFormat(), "yyyy") << text;
    }
}

TEST(FormatGrammar, SuccessResetsWhatTheTextLeavesOut)
{
    // A successful parse replaces the whole object. Colour mode and date format return to their
    // defaults although the new text mentions neither; otherwise settings of the old expression
    // would carry over to y.
    FormattedExpression fe = formatted("old", TokenFormat("8"));
    fe.setColorToken("k");
    fe.setDateFormat("yyyy");
    ASSERT_TRUE(fe.parse("format(y)"));
    EXPECT_TRUE(sameObject(fe, formatted("y", TokenFormat())));
}

// Both grammars read the six escapes that quotePythonString writes; a backslash before
// any other character stays a backslash.
TEST(QuotedTexts, BothGrammarsShareTheEscapes)
{
    // The first column is the literal as it stands in an expression, the second the text it
    // denotes. Escape letters are case-sensitive, so \T keeps its backslash. In '\\\\q' the
    // doubled backslash is read first as one backslash, and the q after it is an ordinary
    // character.
    struct Case {
        char const* literal;
        char const* text;
    } const cases[] = {
        {"'a\\tb'", "a\tb"},          {"\"a\\r\\nb\"", "a\r\nb"},   {"'a\\'b'", "a'b"},
        {"\"a\\\"b\"", "a\"b"},       {"'a\\\\'", "a\\"},           {"'a\\qb'", "a\\qb"},
        {"'a\\Tb'", "a\\Tb"},         {"'\\\\q'", "\\q"},           {"''", ""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(compute(c.literal).toString(), c.text) << c.literal;
        EXPECT_EQ(parsed(QString("format(x, date_format=%1)").arg(c.literal)).getDateFormat(), c.text) << c.literal;
        EXPECT_EQ(parsed(QString("format(x, unit=%1)").arg(c.literal)).getFormat().getUnit(), c.text) << c.literal;
        // quotePythonString() returns only the escaped contents, so the enclosing quotes are added
        // here. Its output may differ from the literal of the row, for a\qb by a doubled
        // backslash, but has to read back to the same text.
        QString const written = "format(x, date_format='" + Kiv::quotePythonString(c.text) + "')";
        EXPECT_EQ(parsed(written).getDateFormat(), c.text) << c.literal;
    }
    FormattedExpression fe;
    // The backslash escapes the quote behind it, so the literal has no end and the parse fails.
    EXPECT_FALSE(fe.parse("format(x, date_format='a\\')"));
}

// ---- The stream form -------------------------------------------------------------------

TEST(FormattedExpressionStream, RoundTrips)
{
    // The three objects of the loop cover double blanks, quotes, letters outside ASCII and even
    // the invalid format "abc". Unlike toString(), the stream form keeps every field of an object
    // whose format is invalid.
    TokenFormat translated("+8.2[mm]");
    translated.setTranslated(true);
    FormattedExpression token = formatted("a +  'b c'", translated);
    token.setColorToken("k");
    token.setDateFormat("d 'of' MMMM");
    FormattedExpression expression = formatted("x", TokenFormat());
    expression.setColorExpression("a + 1");
    // setColorExpression("k") would choose token mode by itself, so the mode is set afterwards to
    // get an expression of one identifier. Reading chooses the mode from the text again, which is
    // why this object is checked apart from the loop.
    FormattedExpression singleTokenExpression = formatted("x", TokenFormat());
    singleTokenExpression.setColorToken("k");
    singleTokenExpression.setColorMode(FormattedExpression::COLOR_EXPRESSION);

    for (FormattedExpression const& original : {token, expression, formatted("ä ö", TokenFormat("abc"))}) {
        std::stringstream stream;
        stream << original;
        FormattedExpression read;
        stream >> read;
        EXPECT_FALSE(stream.fail());
        EXPECT_TRUE(sameObject(read, original)) << original.toString().toStdString();
    }
    std::stringstream stream;
    stream << singleTokenExpression;
    FormattedExpression read;
    stream >> read;
    EXPECT_EQ(read.getColorMode(), FormattedExpression::COLOR_TOKEN);
    EXPECT_EQ(read.getColorToken(), "k");

    // The stream does not record the formatted flag. An unformatted object therefore comes back
    // formatted, and a caller who needs the difference has to keep it elsewhere.
    std::ostringstream unformatted;
    unformatted << FormattedExpression("x");
    std::istringstream back(unformatted.str());
    back >> read;
    EXPECT_TRUE(read.isFormatted());
}

TEST(FormattedExpressionStream, OlderVersionsAndBadStreams)
{
    // The words of the TokenFormat come from its own stream operator. The streams below are put
    // together by hand around them, so only the layout of FormattedExpression is spelled out here.
    std::ostringstream formatWords;
    formatWords << TokenFormat("8.2");
    std::string const f = formatWords.str();
    auto read = [](std::string const& text, FormattedExpression* target) {
        std::istringstream stream(text);
        stream >> *target;
        return !stream.fail();
    };

    // Version 1 holds the expression, the format, the colour mode and the colour text. The blank
    // in the expression is percent-encoded, so that each field remains one word. There is no date
    // format, and the object reports an empty one.
    FormattedExpression v1;
    ASSERT_TRUE(read("1 a%20b " + f + " token k ", &v1));
    EXPECT_EQ(v1.getExpression(), "a b");
    EXPECT_EQ(v1.getFormat(), TokenFormat("8.2"));
    EXPECT_EQ(v1.getColorToken(), "k");
    EXPECT_EQ(v1.getDateFormat(), "");
    FormattedExpression v0;
    ASSERT_TRUE(read("0 a " + f + " rgb % ", &v0));
    EXPECT_TRUE(v0.isFormatted());

    // Version 2 adds the translated flag after the colour text. The flag ends up in the
    // TokenFormat, not in the object itself.
    FormattedExpression v2;
    ASSERT_TRUE(read("2 a " + f + " expression a+1 1 ", &v2));
    EXPECT_TRUE(v2.getFormat().getTranslated());
    EXPECT_EQ(v2.getColorExpression(), "a+1");
    EXPECT_EQ(v2.getDateFormat(), "");

    // Version 3 adds the date format. The unknown mode word "blue" is read as RGB; its colour text
    // is consumed but not stored, so the old text reappears once the mode is switched back to
    // token.
    FormattedExpression previous = formatted("old", TokenFormat("3"));
    previous.setColorToken("oldColour");
    ASSERT_TRUE(read("3 a " + f + " blue newColour 0 yyyy ", &previous));
    EXPECT_EQ(previous.getColorMode(), FormattedExpression::COLOR_RGB);
    EXPECT_EQ(previous.getDateFormat(), "yyyy");
    previous.setColorMode(FormattedExpression::COLOR_TOKEN);
    EXPECT_EQ(previous.getColorToken(), "oldColour");

    // A newer version, a stream that ends early, or one without the closing blank:
    // nothing is read, and the stream says so.
    for (std::string const& text : {"4 a " + f + " rgb % 0 % ", "3 a " + f + " rgb", "3 a " + f + " rgb % 0 %",
                                    std::string("x")}) {
        // The comparison includes the formatted flag, which must stay set. In this a failed read
        // differs from a failed parse(), which clears the flag.
        FormattedExpression target = formatted("kept", TokenFormat("3"));
        EXPECT_FALSE(read(text, &target)) << text;
        EXPECT_TRUE(sameObject(target, formatted("kept", TokenFormat("3")))) << text;
    }
}

// ---- The "format" function ---------------------------------------------------------------

TEST(FormatFunction, Registration)
{
    setUp();
    Function const function = Function::getFunction("format");
    EXPECT_EQ(function.getDescription(), KivTest::IdTranslator::marked("Expression_Function_other",
                                                                       "Formatted output", "id=31471"));
    EXPECT_EQ(function.getCategory(), Function::Category::STRING);
    EXPECT_EQ(function.getLoopMode(), Function::LoopMode::PLAIN);
    EXPECT_EQ(function.getEditMode(), Function::EditMode::FORMAT);
    EXPECT_EQ(function.getParameters(), (std::vector<QString>{"STRING", "FORMAT"}));
}

TEST(FormatFunction, FormatsThroughTheFormatAndItsParameters)
{
    // Results are texts, padded on the left: 3.14159 with '8.2' becomes 3.14 behind four blanks.
    // With relative=true the precision counts significant digits, so 1234.5 gives 1230 for three
    // digits and 1200 for two, whichever of the two parameters comes first. A precision parameter
    // overrides the one in the spec.
    EXPECT_EQ(call({{"", Value(3.14159)}}), Value("3.14159"));
    EXPECT_EQ(call({{"", Value(3.14159)}, {"", Value("8.2")}}), Value("    3.14"));
    EXPECT_EQ(call({{"", Value(1.23456)}, {"precision", Value(2)}}), Value("1.23"));
    EXPECT_EQ(call({{"", Value(1234.5)}, {"", Value(".3")}, {"relative", Value(true)}}), Value("1230"));
    EXPECT_EQ(call({{"", Value(1234.5)}, {"relative", Value(true)}, {"precision", Value(2)}}), Value("1200"));
    EXPECT_EQ(call({{"", Value(1234.5)}, {"", Value(".1")}, {"precision", Value(3)}}), Value("1234.500"));
    EXPECT_EQ(call({{"", Value(1.5)}, {"", Value(".3")}, {"relative", Value(false)}}), Value("1.500"));
    EXPECT_EQ(call({{"", Value(2.0)}, {"signed", Value(true)}, {"width", Value(4)}}), Value("  +2"));
    // The value is converted to the requested unit before it is written: a length of 25 becomes
    // 2.5 cm.
    EXPECT_EQ(call({{"", Value(25.0, Kiv::uLength)}, {"unit", Value("cm")}, {"show_unit", Value(true)}}),
              Value("2.5 cm"));
    EXPECT_EQ(call({{"", Value("abcdef")}, {"max_width", Value(2)}, {"use_ellipsis", Value(true)}}), Value("ab"));
}

TEST(FormatFunction, ArgumentErrors)
{
    // The messages count arguments from 1. The second may be unnamed only if it is a text, the
    // third not at all, and the first offending position is inserted for %1. Parameter names are
    // case-sensitive, and a name may occur only once.
    EXPECT_EQ(callError({}), message("formatting functions must at least one parameter", "id=30539#draft"));
    EXPECT_EQ(callError({{"", Value(1)}, {"", Value("abc")}}),
              message("The format \"%1\" is invalid.", "id=1139").arg("abc"));
    EXPECT_EQ(callError({{"", Value(1)}, {"", Value(2)}}),
              message("unnamed parameter not allowed for parameter #%1 of format", "id=1140#draft").arg(2));
    EXPECT_EQ(callError({{"", Value(1)}, {"", Value("8")}, {"", Value(3)}}),
              message("unnamed parameter not allowed for parameter #%1 of format", "id=1140#draft").arg(3));
    EXPECT_EQ(callError({{"", Value(1)}, {"width", Value(2)}, {"width", Value(3)}}),
              message("Duplicate parameter \"%1\".", "id=1141").arg("width"));
    EXPECT_EQ(callError({{"", Value(1)}, {"Width", Value(2)}}),
              message("The parameter \"%1\" is unknown.", "id=1142").arg("Width"));
}

// The dispatcher answers error values first; other invalid arguments reach the
// function, which returns the first of them before any message.
TEST(FormatFunction, InvalidArgumentsAreTheResult)
{
    // The unknown parameter "size" would be an error of its own, but the error value in first
    // place decides before the function runs.
    Value const error(Value::Error(1, "broken"));
    EXPECT_EQ(call({{"", error}, {"size", Value(2)}}), error);
    // An error that is not the first argument makes the dispatcher answer Value::INVALID, not the
    // error itself.
    EXPECT_EQ(call({{"", Value(1)}, {"width", error}}), Value::INVALID);
    // Value::UNKNOWN is no error value, so the function is called. It returns UNKNOWN although the
    // second argument and the name "x" would both deserve a message.
    EXPECT_EQ(call({{"", Value(1)}, {"", Value(2)}, {"x", Value::UNKNOWN}}), Value::UNKNOWN);
    // Called directly, without the dispatcher, the function returns the error itself and not
    // Value::INVALID.
    EXPECT_EQ(formatFunction({{"", Value(1)}, {"", Value(2)}, {"x", error}}), error);
}

TEST(FormatFunction, DatesAndFormatLessValues)
{
    // Without a date format a date appears in ISO form. A width has no effect on dates: the ten
    // characters stay unpadded at width 20. The quoted part of a date format is copied literally.
    Value const date(QVariant(QDate(2024, 3, 5)));
    EXPECT_EQ(call({{"", date}}), Value("2024-03-05"));
    EXPECT_EQ(call({{"", date}, {"date_format", Value("dd.MM.yyyy")}, {"width", Value(20)}}), Value("05.03.2024"));
    EXPECT_EQ(call({{"", date}, {"date_format", Value("d 'of' MMMM")}}), Value("5 of March"));

    // setUp() declared this type format-less, so the vector comes back unchanged and still as a
    // vector, whatever width and colour say. Parameter names are checked all the same.
    Value const vector = Value::fromPayload(Kiv::Vec2d(1, 2), Kiv::uLength);
    EXPECT_EQ(call({{"", vector}, {"width", Value(9)}, {"color", Value("#ff0000")}}), vector);
    EXPECT_EQ(callError({{"", vector}, {"size", Value(2)}}),
              message("The parameter \"%1\" is unknown.", "id=1142").arg("size"));
}

TEST(FormatFunction, ColourGivesRichText)
{
    // Padding comes before the HTML escaping: "a<b" has three characters and gets one blank to
    // reach width 4. Counted after escaping, "a&lt;b" would already be too long. The plain text of
    // the value stays unescaped.
    Value const rich = call({{"", Value("a<b")}, {"color", Value("#FF0010")}, {"width", Value(4)}});
    QString html;
    ASSERT_TRUE(rich.getFormattedText().getText(Value::FormattedText::HTML, &html));
    EXPECT_EQ(html, "<font color=\"#ff0010\"> a&lt;b</font>");
    EXPECT_EQ(rich.toString(), " a<b");

    // The alpha component is accepted but does not appear in the HTML colour, which has six
    // digits. A Color payload works as well as a text.
    Value const translucent = call({{"", Value(3)}, {"color", Value("#01020380")}});
    ASSERT_TRUE(translucent.getFormattedText().getText(Value::FormattedText::HTML, &html));
    EXPECT_EQ(html, "<font color=\"#010203\">3</font>");
    Value const fromColor = call({{"", Value(3)}, {"color", Value::fromPayload(Color(0, 0, 255))}});
    ASSERT_TRUE(fromColor.getFormattedText().getText(Value::FormattedText::HTML, &html));
    EXPECT_EQ(html, "<font color=\"#0000ff\">3</font>");
}

// Only two hexadecimal digits make a component: Qt's number parsing would also take
// "+f" and " f".
TEST(FormatFunction, ColourArguments)
{
    // The translator must be installed before the error texts are compared, and colorFromValue()
    // is called here without going through call().
    setUp();
    EXPECT_EQ(colorFromValue(Value("#ff8000")), Color(255, 128, 0));
    EXPECT_EQ(colorFromValue(Value("#FF800040")), Color(255, 128, 0, 64));
    EXPECT_EQ(colorFromValue(Value::fromPayload(Color(1, 2, 3, 4))), Color(1, 2, 3, 4));
    // Covers five and seven digits, letters outside the hexadecimal range, a sign or blank within
    // the first or the last pair, and a missing hash.
    for (char const* text : {"#12345", "#gg0000", "#+f0000", "# f0000", "#ff0000+f", "ff0000", "#ff00000"})
        EXPECT_EQ(KivTest::evaluationErrorText([&] { colorFromValue(Value(text)); }),
                  message("A color value is expected.", "id=1134"))
            << text;
}

TEST(FormatFunction, FromExpressionText)
{
    // The same function reached through parsed text, where numbers, quoted specs and named
    // parameters first have to become arguments. Two significant digits round 9.96 up to "10",
    // without a decimal.
    EXPECT_EQ(compute("format(3.14159, '8.2')"), Value("    3.14"));
    EXPECT_EQ(compute("format('x', width=3)"), Value("  x"));
    EXPECT_EQ(compute("format(9.96, '.2', relative=true)"), Value("10"));
}
