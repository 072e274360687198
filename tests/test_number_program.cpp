// The number program: every formula gives what the operations alone give (value, kind,
// unit, error message and token reads), where it runs the whole formula, where it
// hands over to the operations part of the way, and where it does not start; numbers
// with units carry them through the program and across a hand-over.
#include "IdTranslator.h"
#include "NumberProgramText.h"
#include "TestObjects.h"

#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_number_program.h>
#include <exp_operations_arithmetic.h>
#include <exp_token_source.h>

#include <KivUnit.h>

#include <QtNumeric>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

using namespace Kiv::Expression;
using namespace KivTest;

namespace {

// Tokens as TestTokens has them; a read of "boom" throws its value.
class ThrowingTokens : public TestTokens {
public:
    using TestTokens::getValue;
    Value getValue(QString const& name, IndexIdentifier const& index, StageIdentifier const& stage) const override
    {
        if (name == "boom") {
            ++reads;
            throw Value::INVALID;
        }
        return TestTokens::getValue(name, index, stage);
    }
};

class ThrowingObject : public Kiv::StageObject {
public:
    ThrowingObject() { setStage(stage(1)); }
    Kiv::TokenInterface const* getTokenInterface() const override { return &tokens; }
    ThrowingTokens tokens;
};

// A source of a class of its own answers for itself: here with every double doubled.
class DoublingSource : public TokenSource {
public:
    using TokenSource::TokenSource;
    Value getValue(QString const& name, IndexIdentifier const& index, StageIdentifier const& stage) const override
    {
        Value const value = TokenSource::getValue(name, index, stage);
        return value.isDoublePayload() ? Value(2 * value.getDoublePayload()) : value;
    }
};

// The same operations without the number program: the general evaluator alone.
std::unique_ptr<Expression> withoutNumberProgram(Expression const& expression)
{
    auto general = std::make_unique<Expression>();
    for (Operation const* operation : expression.getOperations())
        general->addOperation(operation->clone());
    return general;
}

} // namespace

class NumberProgramTest : public ::testing::Test {
protected:
    NumberProgramTest() : source(&object), cache(&source, stage(1), IndexIdentifier::NO_INDEX)
    {
        installIdTranslator();
        object.tokens.set("a", Value(2.0));
        object.tokens.set("b", Value(3.0));
        object.tokens.set("z", Value(0.0));
        object.tokens.set("neg", Value(-4.0));
        object.tokens.set("nan", Value(qQNaN()));
        object.tokens.set("t", Value("abcd"));
        object.tokens.set("u", Value(5.0, Kiv::uLength));
        object.tokens.set("v", Value(3.0, Kiv::uLength));
        object.tokens.set("w", Value(2.0, Kiv::uAngle));
        object.tokens.set("n", Value(7));                             // an int, not a double
        object.tokens.set("null", Value(QVariant(QVariant::Double))); // a null double
    }

    // What a compute gives, as a text that tells kinds and units apart, and its reads.
    std::pair<std::string, int> outcome(Expression const& expression)
    {
        object.tokens.reads = 0;
        QString text;
        try {
            Value const v = expression.compute(&cache);
            text = QString("%1%2 %3 unit %4")
                       .arg(v.typeName() ? v.typeName() : "none", v.isNull() ? " (null)" : "", v.toString())
                       .arg(quintptr(v.getUnit()));
        } catch (ExpressionException const& error) {
            text = "error: " + error.getText();
        }
        return {text.toStdString(), object.tokens.reads};
    }

    void expectSameOutcome(Expression const& expression, char const* label)
    {
        std::unique_ptr<Expression> const general = withoutNumberProgram(expression);
        auto const expected = outcome(*general);
        EXPECT_EQ(outcome(expression), expected) << label;
        Expression const copy(expression); // copies share the program
        EXPECT_EQ(outcome(copy), expected) << label;
    }

    ThrowingObject object;
    TokenSource source;
    ExecutionCache cache;
};

TEST_F(NumberProgramTest, GivesWhatTheOperationsGive)
{
    QString deep = "a";
    for (int i = 0; i < 20; ++i)
        deep = "a+(" + deep + ")";
    struct Case {
        QString text;
        size_t covered; // the operations the program runs in their place
    } const cases[] = {
        // The whole formula.
        {"a*2+b", 5},
        {"(a+b)*(a-b)/2", 9},
        {"sqr(a*a+b*b)", 8},
        {"a>b ? a : b", 6},
        {"sin(a)+cos(b)*2-abs(a-b)", 12},
        {"-a <= b ? a >= b : a < b", 11}, // Boolean branches
        {"true ? a : b", 4},
        {"nan > 1 ? 1 : nan*0", 8},
        {"a > nan", 3},
        {"-z", 2},  // -0
        {"a-2", 3}, // literals joined to the arithmetic after them
        {"a/4+1", 5},
        {"2-a", 3},
        {"a+a-a*a/a", 9}, // later reads of a kept token taken with their operation
        {"a<a ? a>a : a<=a ? a>=a : a<b", 17},
        {"a+b == 5", 5}, // equality with its tolerance
        {"5 == a+b+1e-12*5", 9},
        {"a+b+1e-12*5 == 5", 9},
        {"a != b", 3},
        {"-a == b ? a : b", 7},
        // Numbers with units: arithmetic combines them, comparisons ignore them, the
        // condition takes its value whole, and the functions keep or drop them.
        {"u+1", 3},
        {"1+(u+1)", 5},
        {"u+a*u", 5},
        {"u*2+v", 5},
        {"u+w", 3},
        {"u*w-a/u", 7},
        {"u/v/w", 5},
        {"(u+v)*2-(u-v)/2", 11},
        {"u+u-u*u/u", 9},
        {"-u+abs(w)-sqr(v)", 8},
        {"sin(u)+cos(w)", 5},
        {"u > v ? u : w", 6},
        {"u > v ? w : a", 6},
        {"u < v ? u : a", 6},
        {"u < v", 3},
        {"u == 5", 3},
        {"u != v", 3},
        {"w ? w : u", 3}, // a condition that is a number
        // Handed over at an operation the plain rule does not cover.
        {"a/z", 3},            // division by zero
        {"1+a/(b-3)", 7},      // the same, values below it
        {"sqr(neg)", 2},       // the root of a negative number
        {"a/0", 3},            // a literal divisor of zero is left to the operation
        {"a/1e-60", 3},        // as is one that counts as zero
        {"z+1/z", 5},          // and a kept read of zero
        {"a*a+sqr(neg)+a", 8}, // the kept read handed over, and read from there
        {"u/z", 3},            // with units
        {"w + (a > b ? sqr(neg) : u)", 9},
        {"u*v/(w-2)", 7},
        // Handed over after a read that is not a number without unit.
        {"t*2", 3},
        {"u+1", 3},
        {"1+(u+1)", 5},
        {"n*2", 3},
        {"a < b ? null : 1", 6},
        {"a < b ? missing : 1", 6},
        {"2*boom+1", 5},
        {"a+t+a", 5},                // a kept read handed over at the read of another token
        {"u + len(t) + w", 2},       // a number with a unit handed over
        {"u + u + len(t) + w*u", 4}, // and a kept read with a unit
        // Started, and ended before an operation it does not know or whose operands
        // do not fit.
        {"a+b and true", 4},
        {"a ? a : b", 3},     // a condition that is a number
        {"a>b ? a : a<b", 7}, // branches of two kinds
        {deep, 16},           // too deep
        {"len(t)", 1},
        // Not started.
        {"len('ab') + a", 0},
        {"'x' + a", 0},
    };
    for (Case const& c : cases) {
        std::unique_ptr<Expression> const parsed(Expression::parse(c.text));
        EXPECT_EQ(NumberProgram(parsed->getOperations()).getLength(), c.covered) << c.text.toStdString();
        expectSameOutcome(*parsed, c.text.toUtf8().constData());
    }
}

TEST_F(NumberProgramTest, CompilesToTheNamedInstructions)
{
    struct Case {
        char const* text;
        char const* instructions;
    } const cases[] = {
        {"a*2+b", "READ MUL_NUMBER READ ADD FINISH"},
        {"2-a", "NUMBER READ SUB FINISH"},
        {"a/4", "READ DIV_NUMBER FINISH"},
        {"a/0", "READ NUMBER DIV FINISH"}, // a divisor of zero is the operation's
        {"a+a", "READ_KEEP ADD_KEPT ADD FINISH"},
        {"a>=a", "READ_KEEP GREATER_EQUAL_KEPT GREATER_EQUAL FINISH"},
        {"a<=a", "READ_KEEP LESS_EQUAL_KEPT LESS_EQUAL FINISH"},
        {"a==a", "READ_KEEP READ_KEPT EQUAL FINISH"},
        // The kept read of the branch not taken and of the one taken.
        {"a<b ? b : a", "READ_KEEP READ_KEEP LESS READ_KEPT CHOOSE_KEPT CHOOSE FINISH"},
        {"a>b ? b : a", "READ_KEEP READ_KEEP GREATER READ_KEPT CHOOSE_KEPT CHOOSE FINISH"},
        {"true ? a : b", "NUMBER READ READ CHOOSE FINISH"},
        {"-sqr(abs(sin(a)*cos(a)))", "READ_KEEP SIN READ_KEPT COS MUL ABS SQRT NEG FINISH"},
        {"len(t)", "READ FINISH"},
        {"'x' + a", "no number program"},
    };
    for (Case const& c : cases) {
        std::unique_ptr<Expression> const parsed(Expression::parse(c.text));
        EXPECT_EQ(describeNumberProgram(*parsed), c.instructions) << c.text;
        expectSameOutcome(*parsed, c.text);
    }
}

// The rules the program shares with the operations, at their edges: the orders are
// exact, equality has its tolerance from the right operand, a divisor within it of zero
// and a negative radicand are the operations' domain errors.
TEST_F(NumberProgramTest, AppliesTheRulesAtTheirEdges)
{
    struct Case {
        char const* text;
        Value expected; // a = 2, b = 3, z = 0, neg = -4
    } const cases[] = {
        {"a >= 2", Value(true)},
        {"a > 2", Value(false)},
        {"a <= 2", Value(true)},
        {"a < 2", Value(false)},
        {"2 >= a", Value(true)},
        {"2 > a", Value(false)},
        {"nan >= nan", Value(false)},
        {"nan <= 1", Value(false)},
        {"1 < nan", Value(false)},
        {"nan > 1", Value(false)},
        {"z == 1e-51", Value(false)},
        {"1e-51 == z", Value(true)},
        {"z != 1e-51", Value(true)},
        {"a == 2+1e-12", Value(true)},
        {"a == 2+3e-12", Value(false)},
        {"a/1e-49", Value(2 / 1e-49)},
        {"a/(z-1e-49)", Value(2 / -1e-49)},
        {"abs(neg) - -neg", Value(0.0)},
        {"sqr(z)", Value(0.0)},
        {"a*a < b ? a : b", Value(3.0)},
        {"true ? a : b", Value(2.0)},
        {"false ? a : b", Value(3.0)},
        {"sin(z) + cos(z)", Value(1.0)},
    };
    for (Case const& c : cases) {
        std::unique_ptr<Expression> const parsed(Expression::parse(c.text));
        EXPECT_EQ(NumberProgram(parsed->getOperations()).getLength(), parsed->getOperations().size()) << c.text;
        Value const result = parsed->compute(&cache);
        EXPECT_EQ(result, c.expected) << c.text;
        EXPECT_EQ(result.getType(), c.expected.getType()) << c.text;
    }
    std::unique_ptr<Expression> const root(Expression::parse("sqr(nan)"));
    EXPECT_TRUE(qIsNaN(root->compute(&cache).getDoublePayload())); // NaN passes the domain test
    struct Error {
        char const* text;
        QString message;
    } const errors[] = {
        {"a/1e-50", err("division by zero", "id=1145#draft")},
        {"a/(z-1e-50)", err("division by zero", "id=1145#draft")},
        {"sqr(-1e-300*a)", err("The square root must not contain a negative number.", "id=1149")},
    };
    for (Error const& e : errors) {
        std::unique_ptr<Expression> const parsed(Expression::parse(e.text));
        EXPECT_EQ(outcome(*parsed).first, ("error: " + e.message).toStdString()) << e.text;
    }
}

TEST_F(NumberProgramTest, CarriesUnits)
{
    Kiv::Unit const* const mm = Kiv::uLength;
    Kiv::Unit const* const rad = Kiv::uAngle;
    struct Case {
        char const* text;
        Value expected; // u = 5 mm, v = 3 mm, w = 2 rad
    } const cases[] = {
        {"u*2+v", Value(13.0, mm)}, // the common unit
        {"u+a", Value(7.0, mm)},    // the one unit present
        {"a*u", Value(10.0, mm)},
        {"u+w", Value(7.0)},       // two units: none
        {"w*u/u", Value(2.0, mm)}, // none, then the divisor's
        {"u+u", Value(10.0, mm)},  // a kept read
        {"u-u*w", Value(-5.0, mm)},
        {"(u+v)*2-(u-v)/2", Value(15.0, mm)},
        {"-u", Value(-5.0, mm)}, // the functions that keep the unit
        {"abs(-w)", Value(2.0, rad)},
        {"sqr(u-1)", Value(2.0, mm)},
        {"sin(w*0)+cos(u*0)", Value(1.0)},  // and those that drop it
        {"u > v ? w : u", Value(2.0, rad)}, // the chosen value whole
        {"u < v ? w : u", Value(5.0, mm)},
        {"u > v ? a : u", Value(2.0)},
        {"u > w*3", Value(false)}, // units not looked at
        {"u == 5", Value(true)},
        {"u != v", Value(true)},
    };
    for (Case const& c : cases) {
        std::unique_ptr<Expression> const parsed(Expression::parse(c.text));
        EXPECT_EQ(NumberProgram(parsed->getOperations()).getLength(), parsed->getOperations().size()) << c.text;
        Value const result = parsed->compute(&cache);
        EXPECT_EQ(result, c.expected) << c.text; // units too
        EXPECT_EQ(result.getType(), c.expected.getType()) << c.text;
    }
    // Handed over: the values on the stack and the kept read keep their units.
    std::unique_ptr<Expression> const stacked(Expression::parse("w + len(t) + u"));
    EXPECT_EQ(stacked->compute(&cache).getUnit(), nullptr);
    std::unique_ptr<Expression> const kept(Expression::parse("u + len(t) + w*u"));
    EXPECT_EQ(kept->compute(&cache), Value(19.0, mm));
    std::unique_ptr<Expression> const divided(Expression::parse("w*u + u/(a-2)"));
    EXPECT_EQ(outcome(*divided).first, ("error: " + err("division by zero", "id=1145#draft")).toStdString());
    std::unique_ptr<Expression> const chosen(Expression::parse("u + (a > b ? sqr(neg) : a*0)"));
    EXPECT_EQ(chosen->compute(&cache), Value(5.0, mm));
}

TEST_F(NumberProgramTest, ProgramsBuiltByHand)
{
    auto constant = [](double x) { return new OperationConstant(Value(x)); };
    // Two values left: the general evaluator's error.
    Expression twoValues;
    twoValues.addOperation(constant(1));
    twoValues.addOperation(constant(2));
    twoValues.optimize();
    expectSameOutcome(twoValues, "two values");
    EXPECT_EQ(outcome(twoValues).first, ("error: " + err("Cannot compute the expression.", "id=1162")).toStdString());
    // An operand missing.
    Expression missing;
    missing.addOperation(constant(1));
    missing.addOperation(new OperationAdd);
    missing.optimize();
    expectSameOutcome(missing, "missing operand");
    // Operations added after optimize() run after the program's, until optimize() runs
    // again; the kept reads are given out afresh then.
    Expression extended;
    extended.addOperation(new OperationVariable("a"));
    extended.addOperation(new OperationVariable("a"));
    extended.addOperation(new OperationMul);
    extended.optimize();
    extended.addOperation(constant(2));
    extended.addOperation(new OperationMul);
    EXPECT_EQ(outcome(extended), std::make_pair(std::string("double 8 unit 0"), 1));
    for (char const* name : {"b", "b"})
        extended.addOperation(new OperationVariable(name));
    extended.addOperation(new OperationMul);
    extended.addOperation(new OperationAdd);
    extended.optimize();
    EXPECT_EQ(outcome(extended), std::make_pair(std::string("double 17 unit 0"), 2));
    expectSameOutcome(extended, "optimized twice");
}

TEST_F(NumberProgramTest, ReadsThroughTheSourceOfADerivedClass)
{
    DoublingSource doubling(&object);
    ExecutionCache doublingCache(&doubling, stage(1), IndexIdentifier::NO_INDEX);
    struct Case {
        char const* text;
        double expected; // with a = 4 and b = 6
    } const cases[] = {{"a*2+b", 14}, {"a>b ? a : b", 6}, {"a+a", 8}};
    for (Case const& c : cases) {
        std::unique_ptr<Expression> const parsed(Expression::parse(c.text));
        EXPECT_EQ(parsed->compute(&doublingCache), Value(c.expected)) << c.text;
        EXPECT_EQ(withoutNumberProgram(*parsed)->compute(&doublingCache), Value(c.expected)) << c.text;
    }
    // The plain source beside it still reads the object's own values.
    std::unique_ptr<Expression> const plain(Expression::parse("a*2+b"));
    EXPECT_EQ(plain->compute(&cache), Value(7.0));
}
