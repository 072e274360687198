// Texts with "$" expressions: rendering per mode, the distinct segments, and the
// values of the segments.
#include "TestObjects.h"

#include <KivExpressionFormat>
#include <exp_cache.h>
#include <exp_functions.h>
#include <exp_token_source.h>
#include <exp_tools.h>

#include <KivException.h>
#include <KivText.h>
#include <KivTokenFormat.h>

#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>

namespace Kiv {
// Readable values in failure messages.
void PrintTo(Value const& value, std::ostream* out)
{
    *out << value.toString().toStdString() << " (" << value.getScriptName().toStdString() << ")";
}
} // namespace Kiv

using namespace Kiv::Expression;
using Kiv::IndexIdentifier;
using Kiv::Value;

namespace {

Tools::TextMode_t const OTHER_MODE = static_cast<Tools::TextMode_t>(2);

// A source whose token "boom" raises an exception that is not an expression error.
class ThrowingSource : public TokenSource {
public:
    using TokenSource::TokenSource;
    Value getValue(QString const& name, IndexIdentifier const& index, Kiv::StageIdentifier const& stage) const override
    {
        if (name == "boom")
            throw std::runtime_error("boom");
        return TokenSource::getValue(name, index, stage);
    }
};

Value formattedText(int format, QString const& markup)
{
    Value::FormattedText text;
    text.setText(format, markup);
    return Value(text);
}

class ToolsText : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Function::initialize();
        FormattedExpression::initialize();
    }
    void SetUp() override
    {
        object.tokens.set("a", Value(2));
        object.tokens.set("b", Value(3));
        // Names with blanks tell the untrimmed segment from the trimmed one.
        object.tokens.set(" a", Value(7));
        object.tokens.set("a ", Value(9));
        object.tokens.set("t", Value("<b>&"));
        object.tokens.set("red", formattedText(0, "<font color=\"#ff0000\">1 &lt; 2</font>"));
        object.tokens.set("noHtml", formattedText(1, "plain"));
    }

    std::string resolve(QString const& text, Tools::TextMode_t mode)
    {
        return Tools::resolveExpressions(&cache, &source, KivTest::stage(1), IndexIdentifier::NO_INDEX, text, mode)
            .toStdString();
    }
    std::vector<Value> results(QString const& text)
    {
        std::vector<Value> out{Value("stale")};
        EXPECT_TRUE(
            Tools::getExpressionResults(&cache, &source, KivTest::stage(1), IndexIdentifier::NO_INDEX, text, &out));
        return out;
    }

    Kiv::TObject parent;
    KivTest::TestObject object{&parent};
    ThrowingSource source{&object};
    ExpressionCache cache;
};

TEST_F(ToolsText, RenderingPerMode)
{
    struct Case {
        char const* text;
        char const* plain;
        char const* rich;
        char const* other;
    } const cases[] = {
        {"Sum: $a+b$ mm", "Sum: 5 mm", "Sum: 5 mm", "Sum:  mm"},
        {"no segment", "no segment", "no segment", "no segment"},
        {"", "", "", ""},
        // Blank segments stand for one "$" in every mode and lose their blanks.
        {"$$", "$", "$", "$"},
        {"1 $$ 2", "1 $ 2", "1 $ 2", "1 $ 2"},
        {"x $ \t $ y", "x $ y", "x $ y", "x $ y"},
        {"$$$$", "$$", "$$", "$$"},
        // An unclosed segment is dropped with its "$" and everything behind it.
        {"x $a$ y $b + 1", "x 2 y ", "x 2 y ", "x  y "},
        {"$a+b", "", "", ""},
        {"$", "", "", ""},
        {"$$$", "$", "$", "$"},
        // Segments back to back are separate segments, not an escape.
        {"$a$$b$", "23", "23", ""},
        {"[$a$$$$b$]", "[2$3]", "[2$3]", "[$]"},
        // The untrimmed segment is evaluated.
        {"$ a$|$a $|$a$", "7|9|2", "7|9|2", "||"},
        // Ordinary text is never escaped; values are in rich text.
        {"<i>$a$</i> & $t$", "<i>2</i> & <b>&", "<i>2</i> & &lt;b&gt;&amp;", "<i></i> & "},
        // Symbols: description and HTML.
        {"$__KIV_SYMBOL_GREEK_ALPHA_CAP__$", "Capital alpha", "<font face='symbol'>&Alpha;</font>", ""},
        {"$__KIV_SYMBOL_OTHER_DOLLAR__$ 5", "Dollar sign 5", "$ 5", " 5"},
        // Formatted text: the host's plain text, or the markup unchanged in rich text.
        {"$red$", "1 < 2", "<font color=\"#ff0000\">1 &lt; 2</font>", ""},
        {"$noHtml$", "plain", "&lt;invalid&gt;", ""},
        {"[$format(a, color='#00ff00')$]", "[2]", "[<font color=\"#00ff00\">2</font>]", "[]"},
        // Values of other kinds through the host's text, unknown tokens included.
        {"$1.5 * 2$ $'x' + 'y'$ $a > b$", "3 xy false", "3 xy false", "  "},
        {"$nothing$", "<unknown>", "&lt;unknown&gt;", ""},
        // Characters that hold the sign's byte are not signs.
        {"\u0124$a$\u2424 $b$\u2400$", "\u01242\u2424 3\u2400", "\u01242\u2424 3\u2400", "\u0124\u2424 \u2400"},
        // Numbers in the host's shortest form, exponents included.
        {"$1e6$ $2.5e-7 * 2$ $-0.1$ $1/3$", "1e+06 5e-07 -0.1 0.3333333333333333",
         "1e+06 5e-07 -0.1 0.3333333333333333", "   "},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(resolve(c.text, Tools::PLAIN_TEXT), c.plain) << c.text;
        EXPECT_EQ(resolve(c.text, Tools::RICH_TEXT), c.rich) << c.text;
        EXPECT_EQ(resolve(c.text, OTHER_MODE), c.other) << c.text;
    }
}

TEST_F(ToolsText, ErrorsRenderAsTheCachesErrorValues)
{
    QString const message = cache.getValue(&source, "(1 +", KivTest::stage(1), IndexIdentifier::NO_INDEX).toString();
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(resolve("[$(1 +$]", Tools::PLAIN_TEXT), ("[" + message + "]").toStdString());
    EXPECT_EQ(resolve("[$(1 +$]", Tools::RICH_TEXT), ("[" + Kiv::tokenizeRT(message, false) + "]").toStdString());
    EXPECT_EQ(resolve("[$(1 +$]", OTHER_MODE), "[]");
}

Tools::TextMode_t const EVERY_MODE[] = {Tools::PLAIN_TEXT, Tools::RICH_TEXT, OTHER_MODE};

// A mode that renders segments as nothing still evaluates them.
TEST_F(ToolsText, OtherExceptionsReachTheCaller)
{
    for (Tools::TextMode_t mode : EVERY_MODE)
        EXPECT_THROW(resolve("x $boom$", mode), std::runtime_error) << mode;
    std::vector<Value> out;
    EXPECT_THROW(
        Tools::getExpressionResults(&cache, &source, KivTest::stage(1), IndexIdentifier::NO_INDEX, "$boom$", &out),
        std::runtime_error);
}

TEST_F(ToolsText, SegmentsAreCachedUnderTheirUntrimmedText)
{
    for (Tools::TextMode_t mode : EVERY_MODE) {
        cache.clear(nullptr);
        resolve("$a + b$ $ a + b$ $a + b$", mode);
        EXPECT_EQ(cache.getValueCount(), 2u) << mode;
        EXPECT_EQ(cache.getExpressionCount(), 2u) << mode;
    }
}

TEST_F(ToolsText, NullArguments)
{
    EXPECT_THROW(Tools::resolveExpressions(nullptr, &source, KivTest::stage(1), IndexIdentifier::NO_INDEX, "$a$",
                                           Tools::PLAIN_TEXT),
                 Kiv::ProgError);
    EXPECT_THROW(Tools::extractExpressions("$a$", nullptr), Kiv::ProgError);
    EXPECT_FALSE(
        Tools::getExpressionResults(&cache, &source, KivTest::stage(1), IndexIdentifier::NO_INDEX, "$a$", nullptr));
}

TEST(ToolsExtract, DistinctTrimmedSegmentsInOrder)
{
    struct Case {
        char const* text;
        std::vector<QString> expected;
    } const cases[] = {
        {"$ b $x$a$$b$", {"a", "b"}},
        {"$z$ $a + 1$ $ a + 1 $ $$ $ $ $open", {"a + 1", "z"}},
        {"$B$$a$$b$", {"B", "a", "b"}},
        {"$(1 +$", {"(1 +"}},
        {"no segment", {}},
        {"$$ $ \t $", {}},
        {"$open", {}},
        {"", {}},
    };
    for (Case const& c : cases) {
        std::vector<QString> out{"stale"};
        EXPECT_EQ(Tools::extractExpressions(c.text, &out), !c.expected.empty()) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// The host writes a format's call text into a segment; a quote in its unit must not end
// the segment's quoted text early.
TEST_F(ToolsText, SegmentsHoldTheHostsFormatCallText)
{
    Kiv::TokenFormat format;
    format.setUnit("it's");
    format.setShowUnit(true);
    QString const text = "Width: $" + format.toString("a") + "$";
    EXPECT_EQ(resolve(text, Tools::PLAIN_TEXT), "Width: 2 it's");
    EXPECT_EQ(results(text), std::vector<Value>{Value(2)});
}

TEST_F(ToolsText, ResultsOfTheSegmentsInTextOrder)
{
    EXPECT_EQ(results("x $b$ $$ $a + b$ $ $ $a$ $b"), (std::vector<Value>{Value(3), Value(5), Value(2)}));
    EXPECT_EQ(results("$ a$$a $"), (std::vector<Value>{Value(7), Value(9)}));
    EXPECT_EQ(results("no segment $$"), std::vector<Value>{});
    EXPECT_EQ(results(""), std::vector<Value>{});
    // A segment that reads as a formatted expression counts by its expression part alone,
    // with the blanks the expression grammar left behind it.
    EXPECT_EQ(results("$format(a, '8.2')$ $ format( a )$ $\n\tformat(b, \"+4\", width=9)$"),
              (std::vector<Value>{Value(2), Value(9), Value(3)}));
    std::vector<Value> const notFormatted = results("$format(a) + 'x'$ $format(a)) $");
    ASSERT_EQ(notFormatted.size(), 2u);
    EXPECT_EQ(notFormatted[0],
              cache.getValue(&source, "format(a) + 'x'", KivTest::stage(1), IndexIdentifier::NO_INDEX));
    EXPECT_EQ(notFormatted[1], cache.getValue(&source, "format(a)) ", KivTest::stage(1), IndexIdentifier::NO_INDEX));
    std::vector<Value> const errors = results("$(1 +$");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], cache.getValue(&source, "(1 +", KivTest::stage(1), IndexIdentifier::NO_INDEX));
}

} // namespace
