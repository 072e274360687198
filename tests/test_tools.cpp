// Token tests of Tools and the registration of the EvaluationInterface.
#include <exp_evaluation_interface.h>
#include <exp_tools.h>

#include <KivException.h>

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Kiv::Expression;

TEST(ToolsTest, IsSingleToken)
{
    // Letters of any script shown here are accepted, and digits once something stands in front of
    // them. The superscript two follows the same rule: "x²" passes and "²x" does not. Blanks are
    // not trimmed, so " a" fails.
    struct Case {
        QString text;
        bool expected;
    } const cases[] = {
        {"h", true},
        {"_a1", true},
        {"__", true},
        {QString::fromUtf8("größe"), true},
        {QString::fromUtf8("Ωμέγα_2"), true},
        {QString::fromUtf8("x²"), true},
        {"", false},
        {"1a", false},
        {"a.b", false},
        {"a b", false},
        {" a", false},
        {"a ", false},
        {"a-b", false},
        {"$a", false},
        {QString::fromUtf8("²x"), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Tools::isSingleToken(c.text), c.expected) << c.text.toStdString();
}

TEST(ToolsTest, TimeAndRandomTokensAreNotCacheable)
{
    // White space around the name is ignored here, or " now " would be cached and keep an old
    // time.
    for (char const* token : {"now", "random", " now ", "\trandom\n"})
        EXPECT_FALSE(Tools::isTokenCacheable(token)) << token;
    // The whole name has to match with its case, so "Now", "now2" and "random.x" stay cacheable,
    // and so does an empty text.
    for (char const* token : {"h", "Now", "", "now2", "random.x"})
        EXPECT_TRUE(Tools::isTokenCacheable(token)) << token;
}

TEST(ToolsTest, ValidTokenPattern)
{
    // The anchors are needed because a search would otherwise find the "a" inside "1a".
    QRegularExpression const pattern("^" + Tools::VALID_TOKEN_REGEXP + "$");
    // The pattern knows ASCII letters alone, so it is narrower than isSingleToken, which also
    // accepts "größe".
    EXPECT_EQ(Tools::VALID_TOKEN_REGEXP, "[a-zA-Z_][a-zA-Z_0-9]*");
    EXPECT_TRUE(pattern.match("_a1").hasMatch());
    EXPECT_FALSE(pattern.match("1a").hasMatch());
}

namespace {

class TestInterface : public EvaluationInterface {
public:
    bool evaluateReference(QString const&, Kiv::Trait*) override { return true; }
};

// Returns the error as a copy, so its fields can be checked after the catch block has ended. If
// nothing is thrown, the text "<no exception>" makes the caller's comparison fail readably.
// Exceptions of other types pass through.
template <typename Action> Kiv::ProgError progErrorOf(Action action)
{
    try {
        action();
    } catch (Kiv::ProgError const& error) {
        return error;
    }
    return Kiv::ProgError("", "", 0, "<no exception>");
}

} // namespace

TEST(EvaluationInterfaceTest, OneRegisteredObjectAtATime)
{
    // This has to run while no interface object exists, as the error depends on that.
    Kiv::ProgError const missing = progErrorOf([] { EvaluationInterface::getInterface(); });
    EXPECT_STREQ(missing.getText(), "EvaluationInterface not initialized");
    EXPECT_STREQ(missing.getFunction(), "Kiv::Expression::EvaluationInterface::getInterface");
    EXPECT_STREQ(missing.getFile(), "exp_tools");
    EXPECT_EQ(missing.getLine(), 50u);

    {
        TestInterface first;
        EXPECT_EQ(EvaluationInterface::getInterface(), &first);

        // The constructor of the second object throws, so its destructor does not run and the
        // first object stays registered.
        Kiv::ProgError const second = progErrorOf([] { TestInterface another; });
        EXPECT_STREQ(second.getText(), "Singleton object");
        EXPECT_STREQ(second.getFunction(), "Kiv::Expression::EvaluationInterface::EvaluationInterface");
        EXPECT_EQ(second.getLine(), 35u);
        EXPECT_EQ(EvaluationInterface::getInterface(), &first);

        // A copy registers nothing, and its end leaves the registration alone.
        {
            TestInterface const copy(first);
            EXPECT_EQ(EvaluationInterface::getInterface(), &first);
        }
        EXPECT_EQ(EvaluationInterface::getInterface(), &first);
    }
    // The end of the first object has cleared the registration, so the error from the beginning
    // returns and a new object can register below.
    EXPECT_STREQ(progErrorOf([] { EvaluationInterface::getInterface(); }).getText(),
                 "EvaluationInterface not initialized");

    TestInterface again;
    EXPECT_EQ(EvaluationInterface::getInterface(), &again);
}
