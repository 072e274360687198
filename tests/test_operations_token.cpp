// Operations that read names: variables with their second read under the updated
// name, unresolved names, every indexed form, references and attribute access.
#include "IdTranslator.h"
#include "TestObjects.h"
#include "TestTokenUpdates.h"

#include <exp_evaluation_interface.h>
#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_operations_token.h>
#include <exp_token_source.h>

#include <KivColor.h>
#include <KivException.h>
#include <KivVector.h>

#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>

using namespace Kiv::Expression;
using namespace KivTest;
using Access = OperationIndexedVariable::Access;

namespace {

// A value type whose attribute reader logs the names it is asked for and knows "new".
struct Probe {
    int unused = 0;
};

} // namespace

// Stands at global scope, between the two anonymous namespaces, because it specialises a Qt
// template. It is needed for registering Probe and for storing it in a value.
Q_DECLARE_METATYPE(Probe)

namespace {

// The expected message with the attribute name filled in. Callers pass the name as written in the
// program, not the one it was renamed to.
QString unknownAttribute(char const* name)
{
    return err("The attribute \"%1\" is unknown.", "id=1143").arg(name);
}

// One log for the whole test program, since the reader is a plain function without an object to
// keep state in. A test that looks at it must clear it first.
QStringList& probeRequests()
{
    static QStringList requests;
    return requests;
}

bool readProbeAttribute(Value const&, QString const& name, Value* out)
{
    // Logged before the name is judged, so refused requests show up as well. The renaming test
    // depends on this to see "old" before "new".
    probeRequests().append(name);
    if (name != "new")
        return false;
    *out = Value(1.0);
    return true;
}

Value probeValue()
{
    // Registers the type once, on first use. The trait name "Probe" has to agree with the type
    // given in the fixture's migration file, otherwise the renaming of "old" to "new" would not be
    // found for this type.
    static int const type = [] {
        int const id = qRegisterMetaType<Probe>("Probe");
        Kiv::Trait::registerTrait(id, nullptr, "Probe");
        Value::registerAttributes(id, readProbeAttribute, {});
        return id;
    }();
    (void)type;
    return Value::fromPayload(Probe());
}

// Records the value on top of the stack and leaves it there.
class OperationPeek : public Operation {
public:
    // The pointer is kept, not the value, so the caller's variable has to outlive the operation
    // and its clones.
    explicit OperationPeek(Value* seen) : seen(seen) {}
    // A clone writes to the same variable as its original.
    Operation* clone() const override { return new OperationPeek(*this); }
    void execute(ComputeContext& context) const override
    {
        *seen = context.popValue();
        // Puts the value back so that the stack has the same depth as before and the operations
        // around this one are not disturbed.
        context.pushValue(*seen);
    }

private:
    Value* seen;
};

// This and the three factories below return raw pointers made with new. The fixture's compute()
// passes them to Expression::addOperation and does not delete them itself, so a pointer must go
// into one program and must not be used again.
Operation* constant(Value const& v)
{
    return new OperationConstant(v);
}
Operation* variable(QString const& name)
{
    return new OperationVariable(name);
}
Operation* indexed(QString const& name, Access::Type_t access)
{
    return new OperationIndexedVariable(name, access);
}
Operation* attribute(QString const& name)
{
    return new OperationGetAttribute(name);
}

// The test that uses this class merely creates the object and passes it to nobody. It is therefore
// the object's existence that makes it the interface in use, and it has to be alive while the
// expression is computed.
class TestReferences : public EvaluationInterface {
public:
    bool evaluateReference(QString const& reference, Kiv::Trait* result) override
    {
        // Recorded before the answer is chosen, so failed references appear in the list too.
        requests.append(reference);
        if (reference == "zel.app") {
            *result = QVariant(42.0);
            return true;
        }
        *result = QVariant(QString("no such reference: ") + reference);
        // When false is returned, the result holds the error text instead of a value, and the
        // evaluation error shows that text unchanged.
        return false;
    }
    QStringList requests;
};

} // namespace

class TokenAccess : public ::testing::Test {
protected:
    // Entries with a type rename attributes of that type; those without one rename tokens.
    // "breadth" becomes "x", and "x" also has a token renaming to "xpos", which must not be
    // applied to the attribute. "gone" and "wrong" lead to names that do not exist either, for the
    // cases where the second try fails as well.
    TokenAccess()
        : updates(migrationFile(R"(
              <token name="old_h" new_name="h"/>
              <token name="old_n" new_name="n"/>
              <token name="gone" new_name="gone_too"/>
              <token type="Kiv::Vec2d" name="breadth" new_name="x"/>
              <token name="x" new_name="xpos"/>
              <token type="Kiv::Vec2d" name="wrong" new_name="nothing"/>
              <token type="Probe" name="old" new_name="new"/>
          )")),
          source(&object), cache(&source, stage(2), IndexIdentifier::NO_INDEX)
    {
        installIdTranslator(); // messages are marked with their context and id
        // "h" has three values: 1 at stage 2, 5 at stage 2 for index 3, and -1 at stage 1. A
        // result thus tells which stage and index were read.
        object.tokens.set("h", Value(1.0), stage(2));
        object.tokens.set("h", Value(5.0), stage(2), index(3));
        object.tokens.set("h", Value(-1.0), stage(1));
        object.tokens.set("t", Value("abcd"));
        object.tokens.set("empty", Value(""));
        object.tokens.set("n", Value(0.0));
        object.tokens.set("n", Value(10.0), stage(2), index(1));
        object.tokens.set("n", Value(30.0), stage(2), index(3));
        // The list and the map both carry a unit, so that the tests can show that a list element
        // takes it over and a map entry does not.
        object.tokens.set("l", Value(QVariantList{1.0, 2.0, 3.0}, Kiv::uLength));
        object.tokens.set("m", Value(QVariantMap{{"k", 3.0}}, Kiv::uLength));
    }

    // Runs the operations in the given order, which must be postfix: operands before the operation
    // that pops them. The cache belongs to the fixture, so a stage or index set in a test stays in
    // force for its later calls.
    Value compute(std::vector<Operation*> const& operations)
    {
        Expression expression;
        for (Operation* operation : operations)
            expression.addOperation(operation);
        return expression.compute(&cache);
    }

    // The message of the evaluation error the program ends with.
    QString failure(std::vector<Operation*> const& operations)
    {
        // If nothing is thrown, the returned marker contains the computed value. The caller's
        // comparison then fails and shows what came out instead of the error.
        try {
            Value const v = compute(operations);
            return "<no exception: " + v.toString() + ">";
        } catch (ExpressionException const& error) {
            EXPECT_EQ(error.getType(), ExpressionException::EVALUATION_ERROR);
            return error.getText();
        }
    }

    // The index is pushed first because the operation takes it from the stack; the token name is
    // part of the operation itself.
    Value index0(QString const& name, Value const& i) { return compute({constant(i), indexed(name, Access::INDEX)}); }

    // Members are built in this order and destroyed in reverse. The source holds a pointer to the
    // object and the cache one to the source, so both must stay declared after what they point to.
    TestTokenUpdates updates;
    TestStageObject object;
    TokenSource source;
    ExecutionCache cache;
};

// ---- Variables ----------------------------------------------------------------------

TEST_F(TokenAccess, VariableReadsAtTheCurrentStageAndIndex)
{
    EXPECT_EQ(compute({variable("h")}), Value(1.0));
    cache.setCurrentIndex(index(3));
    EXPECT_EQ(compute({variable("h")}), Value(5.0));
    // The index is still 3, but stage 1 has no value for that index, so the read falls back to the
    // stage's value without index, -1. Stage 3 has no value at all and gives UNKNOWN.
    cache.setCurrentStageId(stage(1));
    EXPECT_EQ(compute({variable("h")}), Value(-1.0));
    cache.setCurrentStageId(stage(3));
    EXPECT_EQ(compute({variable("h")}), Value::UNKNOWN);
}

TEST_F(TokenAccess, UnknownTokenIsReadOnceMoreUnderItsUpdatedName)
{
    struct Case {
        char const* name;
        Value expected;
        int reads;
    } const cases[] = {
        {"h", Value(1.0), 1},           // known: one read
        {"old_h", Value(1.0), 2},       // renamed
        {"missing", Value::UNKNOWN, 2}, // no renaming: read again under the same name
        {"gone", Value::UNKNOWN, 2},    // renamed to a name the object lacks too
    };
    for (Case const& c : cases) {
        // Reset for each row, so that the counter holds the reads of this one program.
        object.tokens.reads = 0;
        EXPECT_EQ(compute({variable(c.name)}), c.expected) << c.name;
        EXPECT_EQ(object.tokens.reads, c.reads) << c.name;
    }
    // The second read keeps the stage and index.
    cache.setCurrentIndex(index(3));
    // Index 3 is in force, so the result must be 5. A second read that lost the index would give
    // 1.
    EXPECT_EQ(compute({variable("old_h")}), Value(5.0));
}

TEST_F(TokenAccess, ParsedProgramReadsARepeatedTokenOnce)
{
    object.tokens.set("random", Value(7.0)); // answered by the object: its reads count
    for (int i = 1; i <= 9; ++i)
        object.tokens.set(QString("v%1").arg(i), Value(double(i)));
    // With h = 1 and n = 0, "h+n+h-n*h" is 1 + 0 + 1 - 0 = 2 and needs one read for each name.
    // "missing==missing" costs four: each of the two operands is tried under its name and then
    // once more. In the last row v1 to v9 add up to 45, twice that is 90, and the reads are 8 for
    // the kept tokens plus 2 for v9.
    struct Case {
        char const* text;
        Value expected;
        int reads;
    } const cases[] = {
        {"h*h", Value(1.0), 1},
        {"(h+1)*h", Value(2.0), 1}, // the kept read is not the operand worked on in place
        {"h+n+h-n*h", Value(2.0), 2},
        {"h>n ? h : n", Value(1.0), 2},
        {"random+random", Value(14.0), 2}, // a token whose reads differ is read each time
        {"old_h+old_h", Value(2.0), 4},    // as is one read under its updated name
        {"missing==missing", Value(true), 4},
        // Eight tokens are kept; the ninth is read each time.
        {"v1+v2+v3+v4+v5+v6+v7+v8+v9+v1+v2+v3+v4+v5+v6+v7+v8+v9", Value(90.0), 10},
    };
    for (Case const& c : cases) {
        std::unique_ptr<Expression> const parsed(Expression::parse(c.text));
        object.tokens.reads = 0;
        EXPECT_EQ(parsed->compute(&cache), c.expected) << c.text;
        EXPECT_EQ(object.tokens.reads, c.reads) << c.text;
        // Every compute reads afresh, at its own index; a copy shares reads as well.
        Expression const copy(*parsed);
        // Without this reset the copy's reads would be added to those of the original, and "h*h"
        // would show 2 instead of 1.
        object.tokens.reads = 0;
        EXPECT_EQ(copy.compute(&cache), c.expected) << c.text;
        EXPECT_EQ(object.tokens.reads, c.reads) << c.text;
    }
    std::unique_ptr<Expression> const square(Expression::parse("h*h"));
    // Set after parsing: the program must not hold on to anything from the earlier index. At index
    // 3, h is 5 and the square 25.
    cache.setCurrentIndex(index(3));
    EXPECT_EQ(square->compute(&cache), Value(25.0));
}

TEST_F(TokenAccess, UnresolvedVariableIsItsName)
{
    // The operation yields its name as a text and must not touch the object, not even for "h",
    // which exists there. That is why the read counter has to stay at zero.
    object.tokens.reads = 0;
    EXPECT_EQ(compute({new OperationUnresolvedVariable("zel.h")}), Value("zel.h"));
    EXPECT_EQ(compute({new OperationUnresolvedVariable("h")}), Value("h"));
    EXPECT_EQ(object.tokens.reads, 0);
}

TEST_F(TokenAccess, CacheabilityFollowsTheTokenName)
{
    // The names "now" and "random" prevent caching just for the operations that read a token of
    // that name. An unresolved variable, a reference or an attribute called "now" does not read
    // that token and stays cacheable.
    EXPECT_FALSE(OperationVariable("now").isCacheable());
    EXPECT_FALSE(OperationIndexedVariable("random", Access::SLICE).isCacheable());
    EXPECT_TRUE(OperationVariable("h").isCacheable());
    EXPECT_TRUE(OperationIndexedVariable("h", Access::INDEX).isCacheable());
    EXPECT_TRUE(OperationUnresolvedVariable("now").isCacheable());
    EXPECT_TRUE(OperationReference("now").isCacheable());
    EXPECT_TRUE(OperationGetAttribute("now").isCacheable());
}

// ---- Indexed variables ----------------------------------------------------------------

TEST_F(TokenAccess, CharacterOfATextToken)
{
    // A negative position counts from the end: for "abcd", -1 becomes 4 - 1 = 3 and gives "d".
    // What is still negative is raised to 0, so -9 gives "a". A large position is lowered to the
    // length 4, where there is no character, so the result is empty and not an error.
    struct Case {
        char const* name;
        int position;
        char const* expected;
    } const cases[] = {
        {"t", 0, "a"},
        {"t", 1, "b"},
        {"t", -1, "d"},
        {"t", -4, "a"},
        {"t", -9, "a"},
        {"t", 3, "d"},
        // Just past the end, and beyond: the clamp stops at the length, where the text has no character.
        {"t", 4, ""},
        {"t", 9, ""},
        {"empty", 0, ""},
        {"empty", -1, ""},
    };
    for (Case const& c : cases) {
        Value const v = index0(c.name, Value(c.position));
        EXPECT_EQ(v, Value(c.expected)) << c.name << "[" << c.position << "]";
        // The length is compared separately, to make sure that reading past the end gives a text
        // without characters.
        EXPECT_EQ(v.toString().size(), QString(c.expected).size()) << c.name << "[" << c.position << "]";
    }
}

TEST_F(TokenAccess, TextSlices)
{
    // A bound with this value counts as left out, even when it arrives on the stack as an ordinary
    // number in a full slice.
    int const omitted = OperationIndexedVariable::OMITTED_BOUND;
    // Access forms that lack a bound have 0 in the table, and the loop does not push it. Bounds
    // are shifted and clamped: for "abcd", 0:-1 becomes 0:3 and gives "abc", and 1:9 becomes 1:4
    // and gives "bcd". A start past the end is pulled back to the last character, so 9 gives "d",
    // unlike an index of 9, which gives an empty text. An end at or before the start gives an
    // empty text.
    struct Case {
        char const* name;
        Access::Type_t access;
        int start;
        int end;
        char const* expected;
    } const cases[] = {
        {"t", Access::SLICE, 1, 3, "bc"},        {"t", Access::SLICE_TO, 0, 2, "ab"},
        {"t", Access::SLICE_FROM, 2, 0, "cd"},   {"t", Access::SLICE_ALL, 0, 0, "abcd"},
        {"t", Access::SLICE_FROM, -2, 0, "cd"},  {"t", Access::SLICE, 3, 1, ""},
        {"t", Access::SLICE, 2, 2, ""},          {"t", Access::SLICE_FROM, 9, 0, "d"},
        {"t", Access::SLICE_FROM, 4, 0, "d"},    {"t", Access::SLICE, -9, 2, "ab"},
        {"t", Access::SLICE, 0, -1, "abc"},      {"t", Access::SLICE, 1, 9, "bcd"},
        {"t", Access::SLICE_TO, 0, -9, ""},      {"t", Access::SLICE, omitted, 2, "ab"},
        {"t", Access::SLICE, 1, omitted, "bcd"}, {"t", Access::SLICE, omitted, omitted, "abcd"},
        {"empty", Access::SLICE, 0, 1, ""},      {"empty", Access::SLICE_FROM, -1, 0, ""},
        {"empty", Access::SLICE_ALL, 0, 0, ""},
    };
    for (Case const& c : cases) {
        std::vector<Operation*> program;
        // Pushes just the bounds that this access form pops, the start before the end, so the end
        // lies on top. A surplus value would remain on the stack.
        if (c.access == Access::SLICE || c.access == Access::SLICE_FROM)
            program.push_back(constant(Value(c.start)));
        if (c.access == Access::SLICE || c.access == Access::SLICE_TO)
            program.push_back(constant(Value(c.end)));
        program.push_back(indexed(c.name, c.access));
        EXPECT_EQ(compute(program), Value(c.expected)) << c.name << " " << c.access << " " << c.start << ":" << c.end;
    }
}

TEST_F(TokenAccess, SlicesOfOtherTokensAreInvalidWithoutMessage)
{
    // Covers a number, a list, a map and a token without value. compute() would let an exception
    // escape and fail the test, so this also shows that no message is raised.
    for (char const* name : {"h", "l", "m", "missing"})
        EXPECT_EQ(compute({constant(Value(1)), constant(Value(2)), indexed(name, Access::SLICE)}), Value::INVALID)
            << name;
}

TEST_F(TokenAccess, InvalidBoundsAreTheResult)
{
    // The end bound is looked at first; both bounds are popped either way.
    EXPECT_EQ(compute({constant(Value(1)), constant(Value::INVALID), indexed("t", Access::SLICE)}), Value::INVALID);
    // Different invalid values are used for the two bounds so that the result tells which was
    // examined first: here it is the end's INVALID, not the start's UNKNOWN.
    EXPECT_EQ(compute({constant(Value::UNKNOWN), constant(Value::INVALID), indexed("t", Access::SLICE)}),
              Value::INVALID);
    EXPECT_EQ(compute({constant(Value::UNKNOWN), constant(Value(2)), indexed("t", Access::SLICE)}), Value::UNKNOWN);
    EXPECT_EQ(compute({constant(Value::UNKNOWN), indexed("t", Access::SLICE_FROM)}), Value::UNKNOWN);
    EXPECT_EQ(compute({constant(Value::INVALID), indexed("t", Access::SLICE_TO)}), Value::INVALID);
    // A single index follows the same rule as a bound: if it is invalid, it becomes the result,
    // whether the token holds a text or a list.
    EXPECT_EQ(index0("t", Value::INVALID), Value::INVALID);
    EXPECT_EQ(index0("l", Value::UNKNOWN), Value::UNKNOWN);
}

TEST_F(TokenAccess, IndicesAndBoundsMustBeIntegers)
{
    EXPECT_EQ(failure({constant(Value(1.5)), indexed("t", Access::INDEX)}), err("An integer is expected.", "id=1130"));
    EXPECT_EQ(failure({constant(Value(1.5)), indexed("n", Access::INDEX)}), err("An integer is expected.", "id=1130"));
    // A truth value is not accepted as a number, so true does not select the element at position
    // 1.
    EXPECT_EQ(failure({constant(Value(true)), indexed("l", Access::INDEX)}),
              err("A numeric value is expected.", "id=1131"));
    // The end bound is converted first.
    EXPECT_EQ(failure({constant(Value("x")), constant(Value(1.5)), indexed("t", Access::SLICE)}),
              err("An integer is expected.", "id=1130"));
    // With a valid end, the unusable start is reached and reported. The case before has two bad
    // bounds and reports the end.
    EXPECT_EQ(failure({constant(Value("x")), constant(Value(1)), indexed("t", Access::SLICE)}),
              err("A numeric value is expected.", "id=1131"));
}

TEST_F(TokenAccess, TextIndexSelectsByKey)
{
    Value const entry = index0("m", Value("k"));
    EXPECT_EQ(entry, Value(3.0));
    // A map entry comes back without a unit, although the token has one. List elements behave
    // differently.
    EXPECT_EQ(entry.getUnit(), nullptr);
    // A key that the map lacks gives UNKNOWN and raises nothing.
    EXPECT_EQ(index0("m", Value("z")), Value::UNKNOWN);
    // Whatever the token holds: a text token, a number, a list.
    for (char const* name : {"t", "h", "l", "missing"})
        EXPECT_EQ(index0(name, Value("1")), Value::UNKNOWN) << name;
}

TEST_F(TokenAccess, ListElementsCarryTheTokensUnit)
{
    // In a list of three, position -3 becomes 3 - 3 = 0, the first element. Lists are not clamped
    // as texts are: 3, -4 and 100 are out of range and raise an error.
    for (int position : {0, -3}) {
        Value const first = index0("l", Value(position));
        EXPECT_EQ(first, Value(1.0, Kiv::uLength)) << position;
        EXPECT_EQ(first.getUnit(), Kiv::uLength);
    }
    EXPECT_EQ(index0("l", Value(-1)), Value(3.0, Kiv::uLength));
    for (int position : {3, -4, 100})
        EXPECT_EQ(failure({constant(Value(position)), indexed("l", Access::INDEX)}),
                  err("The list index is out of range.", "id=39359"))
            << position;
}

TEST_F(TokenAccess, NumberIndexOnOtherTokensIsARelativeIndex)
{
    // The number is added to the current index: 1 + 2 = 3 gives 30, and 1 + 0 gives 10.
    cache.setCurrentIndex(index(1));
    EXPECT_EQ(index0("n", Value(2)), Value(30.0));
    EXPECT_EQ(index0("n", Value(0)), Value(10.0));
    // The renamed token: its type is tested and its value read under the new name.
    EXPECT_EQ(index0("old_n", Value(2)), Value(30.0));

    // Without a current index there is nothing to add to, and the number itself is the index: 1
    // gives 10 and 3 gives 30.
    cache.setCurrentIndex(IndexIdentifier::NO_INDEX);
    EXPECT_EQ(index0("n", Value(1)), Value(10.0));
    EXPECT_EQ(index0("n", Value(3)), Value(30.0));

    cache.setCurrentIndex(IndexIdentifier({1u, 1u}));
    EXPECT_EQ(failure({constant(Value(1)), indexed("n", Access::INDEX)}),
              err("The function is not yet implemented.", "id=24598"));
}

// ---- References -----------------------------------------------------------------------

TEST_F(TokenAccess, ReferenceWithoutInterfaceIsAProgrammingError)
{
    // No TestReferences object exists here. The result is a ProgError and not an evaluation error,
    // so failure() could not be used: it catches ExpressionException.
    EXPECT_THROW(compute({new OperationReference("zel.app")}), Kiv::ProgError);
}

TEST_F(TokenAccess, ReferencesAreResolvedByTheInterface)
{
    TestReferences references;
    Value const resolved = compute({new OperationReference("zel.app")});
    EXPECT_EQ(resolved, Value(42.0));
    EXPECT_EQ(resolved.getUnit(), nullptr);
    EXPECT_EQ(failure({new OperationReference("zel.other")}), "no such reference: zel.other");
    // Both requests arrive once and in order, so a failed reference is not asked for a second
    // time.
    EXPECT_EQ(references.requests, QStringList({"zel.app", "zel.other"}));
}

// ---- Attributes -----------------------------------------------------------------------

TEST_F(TokenAccess, AttributesOfValues)
{
    Value const vector2 = Value::fromPayload(Kiv::Vec2d(3, 4), Kiv::uLength);
    Value const vector3 = Value::fromPayload(Kiv::Vec3d(1, 2, 2));
    Value const colour = Value::fromPayload(Kiv::Color(10, 20, 30, 40));
    // The lengths are easy to check: (3, 4) gives 5 and carries the vector's unit, and (1, 2, 2)
    // gives the root of 1 + 4 + 4, which is 3, without a unit. Colour components come out as plain
    // numbers.
    struct Case {
        Value value;
        char const* name;
        Value expected;
    } const cases[] = {
        {vector2, "x", Value(3.0, Kiv::uLength)},
        {vector2, "y", Value(4.0, Kiv::uLength)},
        {vector2, "length", Value(5.0, Kiv::uLength)},
        {vector2, "breadth", Value(3.0, Kiv::uLength)}, // renamed to x; the plain token x -> xpos is no attribute
        {vector3, "z", Value(2.0)},
        {vector3, "length", Value(3.0)},
        {colour, "red", Value(10)},
        {colour, "alpha", Value(40)},
    };
    for (Case const& c : cases) {
        Value const v = compute({constant(c.value), attribute(c.name)});
        EXPECT_EQ(v, c.expected) << c.name;
        EXPECT_EQ(v.getUnit(), c.expected.getUnit()) << c.name;
    }
    // An invalid value has no attributes, yet this is not an error: the value itself is the
    // result.
    EXPECT_EQ(compute({constant(Value::INVALID), attribute("x")}), Value::INVALID);
    EXPECT_EQ(compute({constant(Value::UNKNOWN), attribute("x")}), Value::UNKNOWN);
}

TEST_F(TokenAccess, UnknownAttributeNamesTheAttributeAsWritten)
{
    Value const vector2 = Value::fromPayload(Kiv::Vec2d(3, 4));
    Value seen;
    // The peek is placed behind the failing attribute. It finds UNKNOWN on the stack, while the
    // message still comes out as the exception of the whole program.
    EXPECT_EQ(failure({constant(vector2), attribute("w"), new OperationPeek(&seen)}), unknownAttribute("w"));
    EXPECT_EQ(seen, Value::UNKNOWN);
    // "wrong" is renamed to "nothing", which the vector does not know either. The message still
    // has to show the name from the program.
    EXPECT_EQ(failure({constant(vector2), attribute("wrong")}), unknownAttribute("wrong"));
    EXPECT_EQ(failure({constant(Value(2.0)), attribute("x")}), unknownAttribute("x"));
}

TEST_F(TokenAccess, AttributeIsAskedAgainOnlyUnderARealRenaming)
{
    // Other calls may have left entries in the shared log, so it is emptied before each of the two
    // parts.
    probeRequests().clear();
    EXPECT_EQ(compute({constant(probeValue()), attribute("old")}), Value(1.0));
    EXPECT_EQ(probeRequests(), QStringList({"old", "new"}));

    // Without a renaming the database gives the key "Probe:w" back, which is no attribute name.
    probeRequests().clear();
    EXPECT_EQ(failure({constant(probeValue()), attribute("w")}), unknownAttribute("w"));
    EXPECT_EQ(probeRequests(), QStringList({"w"}));
}

TEST_F(TokenAccess, AttributeOfAReferenceIsATokenOfTheReferencedObject)
{
    // This object's values for "h" are 7 and 8, the fixture's 1 and 5, so a read from the wrong
    // object would be noticed.
    TestObject other;
    other.tokens.set("h", Value(7.0, Kiv::uLength), stage(2));
    other.tokens.set("h", Value(8.0), stage(2), index(3));
    Value const reference = referenceTo({&other});

    Value const v = compute({constant(reference), attribute("h")});
    EXPECT_EQ(v, Value(7.0, Kiv::uLength));
    // Token renamings apply here as well, because the attribute of a reference is read as a token:
    // "old_h" leads to "h" of the other object.
    EXPECT_EQ(compute({constant(reference), attribute("old_h")}), Value(7.0, Kiv::uLength));
    // The referenced object is read at the index of the current cache, so the result moves from 7
    // to 8.
    cache.setCurrentIndex(index(3));
    EXPECT_EQ(compute({constant(reference), attribute("h")}), Value(8.0));
    EXPECT_EQ(compute({constant(reference), attribute("missing")}), Value::UNKNOWN);

    // Two referenced objects: nothing to read, and no error either.
    EXPECT_EQ(compute({constant(referenceTo({&other, &object})), attribute("h")}), Value::UNKNOWN);
}
