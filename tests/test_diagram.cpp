// Diagram values: fields and equality, the text form written and read back, the
// failing forms of the reader, stored blocks of every version, the "diagram" function
// with its argument errors, and the registrations with the host.
#include "TestTranslator.h"
#include "ValueTypeTesting.h"

#include <exp_diagram.h>
#include <exp_functions.h>

#include <KivIO.h>

#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using Kiv::Value;
using Kiv::Expression::Diagram;
using Kiv::Expression::Function;
using Parameter = Kiv::Expression::Function::Parameter;

using KivTest::Call;
using KivTest::loadFrom;
using KivTest::stored;
using KivTest::streamError;

namespace {

// GoogleTest runs this SetUp once, before the first test of the program. The registration cannot
// sit in a per-test fixture, because a second Diagram::initialize() throws "Duplicate function
// name".
class DiagramEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Each entry gives a context, a source text and the id that marks its translation. The
        // translator goes in before initialize() runs, so a text translated during registration is
        // already marked. ASSERT_TRUE leaves SetUp when the installation fails, and then nothing
        // is registered.
        ASSERT_TRUE(KivTest::installMarkingTranslator({
            {"Expression_Diagram_err", "Invalid block version.", "id=30114"},
            {"KivExpression_err", "The function arguments are missing.", "id=30115"},
            {"KivExpression_err", "The first function argument must not contain a name.", "id=30116"},
            {"KivExpression_err", "A text string is expected.", "id=30117"},
            {"KivExpression_err", "The function parameter \"%1\" must contain a name.", "id=30118"},
            {"KivExpression_err", "The parameter name \"%1\" is unknown.", "id=30119"},
            {"KivExpression_Diagram_other", "Diagram", "id=30120"},
        }));
        Diagram::initialize();
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new DiagramEnvironment);

// Every field away from its default.
Diagram sample()
{
    Diagram diagram("max(a; b) * 2");
    diagram.setWidth(640);
    // Zero is a height that was set, not the automatic one: createExpression() writes it as
    // height=0, whereas -1 would be left out.
    diagram.setHeight(0);
    diagram.setShowAverage(false);
    diagram.setShowTolerance(true);
    diagram.setShowCurrentStage(false);
    return diagram;
}

// A diagram block as a writer of the given version lays it out.
QByteArray diagramBlock(unsigned version, QString const& expression, int width, int height, bool average,
                        bool tolerance, bool currentStage = true)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // The size is announced before the fields are written, so it must match them byte for byte.
    // The 10 covers two integers and two Booleans, and version 2 adds 1 byte for the third
    // Boolean.
    out.beginBlock(Kiv::IO::Stream::sizeOf(expression) + 10 + (version >= 2 ? 1 : 0), version);
    out.writeString(expression);
    out.writeInt(width);
    out.writeInt(height);
    out.writeBool(average);
    out.writeBool(tolerance);
    // Versions 0 and 1 get the same layout here and differ only in the version number.
    if (version >= 2)
        out.writeBool(currentStage);
    out.endBlock();
    return bytes;
}

// Goes through the getters, one field at a time, so it does not depend on operator== and a failure
// names the field that differs. The EXPECT forms let the remaining fields be checked after a
// mismatch.
void expectFields(Diagram const& d, QString const& expression, int width, int height, bool average, bool tolerance,
                  bool currentStage)
{
    EXPECT_EQ(d.getExpression(), expression);
    EXPECT_EQ(d.getWidth(), width);
    EXPECT_EQ(d.getHeight(), height);
    EXPECT_EQ(d.getShowAverage(), average);
    EXPECT_EQ(d.getShowTolerance(), tolerance);
    EXPECT_EQ(d.getShowCurrentStage(), currentStage);
}

// Calls the function by its registered name, so these tests depend on the environment having run
// initialize(). Errors come back as text in the result, next to the value.
Call callDiagram(std::vector<Parameter> const& parameters)
{
    return KivTest::callFunction("diagram", parameters);
}

// An empty name is what makes an argument positional; the function accepts that for the first
// argument only.
Parameter unnamed(Value const& value)
{
    return Parameter(QString(), value);
}

// ---- Fields and equality ----------------------------------------------------------

TEST(Diagram, DefaultsAndEqualityOverEveryField)
{
    // The named constant is used here and the literal -1 below, so the two checks together with
    // the last one tie AUTOMATIC to -1. The text form relies on that value to decide what it
    // leaves out.
    expectFields(Diagram(), "", Diagram::AUTOMATIC, Diagram::AUTOMATIC, true, true, true);
    expectFields(Diagram("a+b"), "a+b", -1, -1, true, true, true);
    EXPECT_EQ(Diagram::AUTOMATIC, -1);

    // Each change moves exactly one field away from its value in sample(), for example width from
    // 640 to 641 or height from 0 to -1. A field left out of operator== would make its changed
    // copy still equal to the base. A new field needs an entry here.
    std::function<void(Diagram&)> const changes[] = {
        [](Diagram& d) { d.setExpression("other"); },  [](Diagram& d) { d.setWidth(641); },
        [](Diagram& d) { d.setHeight(-1); },           [](Diagram& d) { d.setShowAverage(true); },
        [](Diagram& d) { d.setShowTolerance(false); }, [](Diagram& d) { d.setShowCurrentStage(true); },
    };
    Diagram const base = sample();
    EXPECT_TRUE(Diagram(base) == base);
    EXPECT_FALSE(Diagram(base) != base);
    for (auto const& change : changes) {
        Diagram changed = base;
        change(changed);
        // Both operators are exercised: EXPECT_NE uses != and the next check uses ==, so the two
        // cannot drift apart.
        EXPECT_NE(changed, base);
        EXPECT_FALSE(changed == base);
    }
}

// ---- Text form ------------------------------------------------------------------------

TEST(DiagramText, WrittenWithWidthAndHeightOnlyWhenSet)
{
    // The three switches are written even when they have their default values. Width and height
    // are both -1 here and do not appear.
    EXPECT_EQ(Diagram("a+b").createExpression(),
              "diagram ('a+b', show_average=true, show_tolerance=true, show_current_stage=true)");
    Diagram sized("a+b");
    sized.setWidth(200);
    EXPECT_EQ(sized.createExpression(),
              "diagram ('a+b', width=200, show_average=true, show_tolerance=true, show_current_stage=true)");
    EXPECT_EQ(sample().createExpression(),
              "diagram ('max(a; b) * 2', width=640, height=0, show_average=false, show_tolerance=true, "
              "show_current_stage=false)");
    // Only -1 counts as unset. A writer that skipped all negative sizes would drop this -5, and
    // reading the text back would give -1.
    Diagram negative("x");
    negative.setHeight(-5);
    EXPECT_EQ(negative.createExpression(),
              "diagram ('x', height=-5, show_average=true, show_tolerance=true, show_current_stage=true)");
}

TEST(DiagramText, RoundTripsEveryField)
{
    // Chosen to upset quoting and formatting: both kinds of quotes, a backslash before a letter
    // that is no escape, a trailing backslash that would swallow the closing quote if it were not
    // doubled, control characters, a character outside the 16-bit range, and %1, which
    // QString::arg() would replace if the expression were inserted before other arguments.
    QString const expressions[] = {
        "",          "a+b",   "it's \"quoted\"", "back\\slash \\q \\n and a trailing \\", "tab\tline\nreturn\r",
        "größe · 😀", "%1 %2", "diagram ('x')",
    };
    // The pairs leave out both sizes, then one at a time, then neither, and they include both ends
    // of the int range and -2, the neighbour of the unset value.
    int const sizes[][2] = {{-1, -1}, {200, -1}, {-1, 150}, {0, INT_MAX}, {INT_MIN, -2}};
    for (QString const& expression : expressions)
        for (auto const& size : sizes)
            for (int switches = 0; switches < 8; ++switches) {
                // The low three bits of the counter are the switches: 5 means average and current
                // stage on, tolerance off. With 8 expressions and 5 size pairs this makes 320
                // texts.
                Diagram diagram(expression);
                diagram.setWidth(size[0]);
                diagram.setHeight(size[1]);
                diagram.setShowAverage(switches & 1);
                diagram.setShowTolerance(switches & 2);
                diagram.setShowCurrentStage(switches & 4);
                QString const text = diagram.createExpression();
                // Parsing into a filled object shows that what the text leaves out is reset:
                // without width=, the old 640 must become -1.
                Diagram parsed = sample();
                ASSERT_TRUE(parsed.parseExpression(text)) << text.toStdString();
                EXPECT_EQ(parsed, diagram) << text.toStdString();
            }
}

TEST(DiagramText, ReadsEveryAcceptedSpelling)
{
    struct Case {
        char const* text;
        Diagram expected;
    };
    // Builds the expected value through the setters alone, so the reader is not checked against
    // itself.
    auto diagram = [](char const* expression, int width, int height, bool average, bool tolerance, bool stage) {
        Diagram d(expression);
        d.setWidth(width);
        d.setHeight(height);
        d.setShowAverage(average);
        d.setShowTolerance(tolerance);
        d.setShowCurrentStage(stage);
        return d;
    };
    // These pin the tolerant side of the reader: either quote character, white space between the
    // tokens, named arguments in any order, a plus sign, and the full int range. For a repeated
    // name the last one wins, so width=+5 followed by width=-12 gives -12. An unknown escape keeps
    // its backslash, so \q stays two characters.
    Case const cases[] = {
        {"diagram('a')", Diagram("a")},
        {"diagram(\"a\")", Diagram("a")},
        {" \t\n diagram \r\n ( 'a' , height = 7 ) \v\f ", diagram("a", -1, 7, true, true, true)},
        {"diagram('a', height=7)", diagram("a", -1, 7, true, true, true)},
        {"diagram('a', width=+5, width=-12)", diagram("a", -12, -1, true, true, true)},
        {"diagram('a', show_current_stage=false, show_average=false, show_tolerance=false, show_average=true)",
         diagram("a", -1, -1, true, false, false)},
        {"diagram('a', width=2147483647, height=-2147483648)", diagram("a", INT_MAX, INT_MIN, true, true, true)},
        {"diagram('it\\'s', width=1)", diagram("it's", 1, -1, true, true, true)},
        {"diagram(\"say \\\"hi\\\"\")", Diagram("say \"hi\"")},
        {"diagram('say \"hi\"')", Diagram("say \"hi\"")},
        {"diagram(\"it's\")", Diagram("it's")},
        {"diagram('a\\tb\\nc\\rd\\\\e')", Diagram("a\tb\nc\rd\\e")},
        {"diagram('a\\qb \\x')", Diagram("a\\qb \\x")},
        {"diagram('')", Diagram("")},
    };
    for (Case const& c : cases) {
        Diagram parsed = sample();
        EXPECT_TRUE(parsed.parseExpression(c.text)) << c.text;
        EXPECT_EQ(parsed, c.expected) << c.text;
    }
    Diagram cut = sample();
    // A null character ends the text, so the rubbish behind it is not read. The same kind of
    // trailing text without the null character makes the parse fail. It is joined as a QChar
    // because a C string literal would end there.
    EXPECT_TRUE(cut.parseExpression(QString("diagram('a')") + QChar(0) + "rubbish"));
    EXPECT_EQ(cut, Diagram("a"));
}

// The reader must collect its values aside and assign them only once the whole text is accepted.
// In "diagram('a', width=1" the expression and the width are already read when the missing
// parenthesis is found.
TEST(DiagramText, FailingFormsLeaveTheObjectUnchanged)
{
    // These pin the strict side: names and true/false are case-sensitive, the sign must touch its
    // digits, integers take no fraction or exponent, and 2147483648 is one past INT_MAX. In 'a\')
    // the escaped quote leaves the string without an end.
    char const* const texts[] = {
        "",
        "   ",
        "Diagram('a')",
        "DIAGRAM('a')",
        "diagram",
        "diagram()",
        "diagram('a'",
        "diagram('a', width=1",
        "diagram('a') x",
        "diagram('a'))",
        "diagram('a');",
        "diagram('a',)",
        "diagram('a' width=1)",
        "diagram(, 'a')",
        "diagram(a)",
        "diagram('a', 'b')",
        "diagram(width=1, 'a')",
        "diagram('a', WIDTH=1)",
        "diagram('a', Width=1)",
        "diagram('a', depth=1)",
        "diagram('a', width)",
        "diagram('a', width=)",
        "diagram('a', width=3.5)",
        "diagram('a', width=1e3)",
        "diagram('a', width=- 1)",
        "diagram('a', width='1')",
        "diagram('a', width=2147483648)",
        "diagram('a', height=-2147483649)",
        "diagram('a', height=true)",
        "diagram('a', show_average=True)",
        "diagram('a', show_average=TRUE)",
        "diagram('a', show_tolerance=False)",
        "diagram('a', show_current_stage=1)",
        "diagram('a', show_average=truex)",
        "diagram('a', show_average='true')",
        "diagram('a)",
        "diagram('a\\')",
        "diagram(\"a')",
        "diagram('a'\"b\")",
        "diagram('a' 'b')",
        "diagramm('a')",
        "xdiagram('a')",
    };
    for (char const* text : texts) {
        Diagram diagram = sample();
        EXPECT_FALSE(diagram.parseExpression(text)) << text;
        expectFields(diagram, "max(a; b) * 2", 640, 0, false, true, false);
    }
}

// ---- Stored blocks ----------------------------------------------------------------------

TEST(DiagramBlock, WritesVersionTwoWithItsExactSize)
{
    // Compared byte by byte with the block built by hand, so a change in version, size, field
    // order or field width shows up here even if writer and reader were changed together.
    EXPECT_EQ(stored(sample()), diagramBlock(2, "max(a; b) * 2", 640, 0, false, true, false));
    Diagram loaded;
    loadFrom(stored(sample()), &loaded);
    EXPECT_EQ(loaded, sample());
}

TEST(DiagramBlock, OlderVersionsShowTheCurrentStage)
{
    // These blocks end before the current-stage switch. The target starts with that switch off, so
    // the final true proves that the loader sets it and does not just keep what was there.
    for (unsigned version : {0u, 1u}) {
        Diagram loaded = sample();
        loadFrom(diagramBlock(version, "old", 10, 20, false, false), &loaded);
        expectFields(loaded, "old", 10, 20, false, false, true);
    }
}

TEST(DiagramBlock, NewerVersionIsRejectedBeforeAnyField)
{
    // The block is well formed for its size, so the version alone causes the error. Values such as
    // "new" and 1 differ from the sample and would show if a field were assigned first.
    Diagram loaded = sample();
    EXPECT_EQ(streamError(diagramBlock(3, "new", 1, 2, true, true, true), &loaded),
              KivTest::marked("Invalid block version.", "id=30114"));
    EXPECT_EQ(loaded, sample());
}

TEST(DiagramBlock, TruncatedBlockLeavesTheObjectUnchanged)
{
    QByteArray const bytes = stored(Diagram("new"));
    // Tries each proper prefix of the block, from no bytes at all up to one byte short. The full
    // length is left out because it loads. Wherever the cut falls, the loader must throw before it
    // touches the target.
    for (int length = 0; length < bytes.size(); ++length) {
        Diagram loaded = sample();
        EXPECT_THROW(loadFrom(bytes.left(length), &loaded), Kiv::IO::StreamException) << length;
        EXPECT_EQ(loaded, sample()) << length;
    }
}

// A version-2 block under the size of version 1: its last field lies past the block and
// fails after every other field was read. The byte after the block keeps the stream from
// ending there.
TEST(DiagramBlock, FieldPastTheDeclaredSizeLeavesTheObjectUnchanged)
{
    // The size written here counts 10 bytes after the expression, while version 2 needs 11.
    // Patching only the version therefore leaves the current-stage switch outside the block.
    QByteArray bytes = diagramBlock(1, "short", 1, 2, true, true);
    bytes[4] = 2; // the version, after the size
    bytes.append('\1');
    Diagram loaded = sample();
    EXPECT_THROW(loadFrom(bytes, &loaded), Kiv::IO::StreamException);
    EXPECT_EQ(loaded, sample());
}

// ---- The expression function ---------------------------------------------------------------

TEST(DiagramFunction, BuildsTheDiagramFromNamedArguments)
{
    // Shows the conversions of the function: the text "150" becomes an integer, 0 and "FALSE"
    // become false, and the second width replaces the first, so 200 gives way to 300. Unlike
    // parseExpression(), the function accepts FALSE in capitals.
    Call const call =
        callDiagram({unnamed(Value("a+b")), Parameter("width", Value(200.0)), Parameter("height", Value("150")),
                     Parameter("show_average", Value(false)), Parameter("show_tolerance", Value(0)),
                     Parameter("show_current_stage", Value("FALSE")), Parameter("width", Value(300))});
    ASSERT_EQ(call.error, QString());
    ASSERT_EQ(call.value.userType(), qMetaTypeId<Diagram>());
    EXPECT_EQ(call.value.getUnit(), nullptr);
    expectFields(call.value.value<Diagram>(), "a+b", 300, 150, false, false, false);

    // A number is accepted where the expression text is expected and is turned into its text, here
    // "3".
    Call const number = callDiagram({unnamed(Value(3.0))});
    EXPECT_EQ(number.value.value<Diagram>(), Diagram("3"));

    // Sizes are rounded before the range check, so 2147483647.4 still fits as INT_MAX and
    // -2147483648.4 as INT_MIN.
    Call const limits = callDiagram(
        {unnamed(Value("x")), Parameter("width", Value(2147483647.4)), Parameter("height", Value(-2147483648.4))});
    ASSERT_EQ(limits.error, QString());
    expectFields(limits.value.value<Diagram>(), "x", INT_MAX, INT_MIN, true, true, true);
}

TEST(DiagramFunction, ArgumentErrors)
{
    struct Case {
        char const* name;
        std::vector<Parameter> parameters;
        QString error;
    };
    // Yields the marked message with its %1 still in place; the cases fill it in with arg()
    // afterwards.
    auto message = [](char const* text, char const* id) { return KivTest::marked(text, id); };
    // Positions in the messages count from 0, so the second argument is reported as 1. A value
    // that cannot be converted gives the same message as an unknown name, with the name of its
    // parameter. -2147483648.5 rounds to -2147483649 and is out of range, while -2147483648.4 in
    // the test above is accepted.
    Case const cases[] = {
        {"no argument", {}, message("The function arguments are missing.", "id=30115")},
        {"named first",
         {Parameter("expression", Value("a"))},
         message("The first function argument must not contain a name.", "id=30116")},
        {"first not a text",
         {unnamed(Value::fromPayload(Diagram("a")))},
         message("A text string is expected.", "id=30117")},
        {"unnamed second",
         {unnamed(Value("a")), unnamed(Value(200))},
         message("The function parameter \"%1\" must contain a name.", "id=30118").arg(1)},
        {"unnamed third",
         {unnamed(Value("a")), Parameter("width", Value(1)), unnamed(Value(2))},
         message("The function parameter \"%1\" must contain a name.", "id=30118").arg(2)},
        {"width not an integer",
         {unnamed(Value("a")), Parameter("width", Value("wide"))},
         message("The parameter name \"%1\" is unknown.", "id=30119").arg("width")},
        {"switch not a Boolean",
         {unnamed(Value("a")), Parameter("show_tolerance", Value("yes"))},
         message("The parameter name \"%1\" is unknown.", "id=30119").arg("show_tolerance")},
        {"width beyond an int",
         {unnamed(Value("a")), Parameter("width", Value(1e20))},
         message("The parameter name \"%1\" is unknown.", "id=30119").arg("width")},
        {"height rounding beyond an int",
         {unnamed(Value("a")), Parameter("height", Value(-2147483648.5))},
         message("The parameter name \"%1\" is unknown.", "id=30119").arg("height")},
        {"width not a number",
         {unnamed(Value("a")), Parameter("width", Value(std::nan("")))},
         message("The parameter name \"%1\" is unknown.", "id=30119").arg("width")},
        {"unknown name",
         {unnamed(Value("a")), Parameter("depth", Value(1))},
         message("The parameter name \"%1\" is unknown.", "id=30119").arg("depth")},
        {"name in another case",
         {unnamed(Value("a")), Parameter("Width", Value(1))},
         message("The parameter name \"%1\" is unknown.", "id=30119").arg("Width")},
    };
    for (Case const& c : cases)
        EXPECT_EQ(callDiagram(c.parameters).error, c.error) << c.name;
}

TEST(DiagramFunction, FirstInvalidArgumentIsTheResult)
{
    // Before any name is looked at: the first argument's name and the unknown name
    // would both be errors.
    Call const call =
        callDiagram({Parameter("named", Value("a")), Parameter("depth", Value::UNKNOWN), unnamed(Value::INVALID)});
    // An invalid argument is passed on as the result and raises no error. Of the two invalid
    // values the earlier one, UNKNOWN, is returned, not the INVALID after it.
    EXPECT_EQ(call.error, QString());
    EXPECT_EQ(call.value, Value::UNKNOWN);
}

TEST(DiagramFunction, CalledFromAnExpression)
{
    // Goes through the parser and the evaluator, which compute the arguments before the function
    // sees them: 'a' + 'b' gives ab, 40 + 2 gives 42 and 1 > 2 gives false. Here = separates a
    // name from its value. Width is not named and stays -1.
    Value const result = KivTest::computed("diagram('a' + 'b', height = 40 + 2, show_average = 1 > 2)");
    ASSERT_EQ(result.userType(), qMetaTypeId<Diagram>());
    expectFields(result.value<Diagram>(), "ab", -1, 42, false, true, true);
}

// ---- Registrations ----------------------------------------------------------------------------

TEST(DiagramHooks, RegisteredWithTheHost)
{
    KivTest::expectRegisteredValueType<Diagram>("Kiv::Expression::Diagram");
    KivTest::expectValueTypeFunction("diagram", KivTest::marked("Diagram", "id=30120"), Function::Category::STATISTICS);
}

TEST(DiagramHooks, NoTextConversionSoItDisplaysAsItsTypeName)
{
    Value const value = Value::fromPayload(sample());
    Value text("unchanged");
    // The failed conversion must leave its output alone, which is why text starts with a
    // recognisable content. toString() then falls back to the type name in angle brackets.
    EXPECT_FALSE(value.convertTo(QMetaType::QString, &text));
    EXPECT_EQ(text, Value("unchanged"));
    EXPECT_EQ(value.toString(), "<Kiv::Expression::Diagram>");
}

TEST(DiagramHooks, CreateFromAndWholeValuesThroughTheHost)
{
    // The refused conversion comes first so that "kept" can prove the target was not touched. A
    // text is not parsed into a diagram here; only a value that already holds a Diagram is taken
    // over.
    Kiv::Trait target = QVariant::fromValue(Diagram("kept"));
    EXPECT_FALSE(Diagram::createFrom(Kiv::StageIdentifier::NO_STAGE, Value("text"), &target));
    EXPECT_EQ(target.value<Diagram>(), Diagram("kept"));
    EXPECT_TRUE(Diagram::createFrom(Kiv::StageIdentifier::NO_STAGE, Value::fromPayload(sample()), &target));
    EXPECT_EQ(target.value<Diagram>(), sample());

    // The two payloads are built separately, so equality has to come from comparing their
    // contents.
    EXPECT_EQ(Value::fromPayload(sample()), Value::fromPayload(sample()));
    EXPECT_NE(Value::fromPayload(sample()), Value::fromPayload(Diagram("x")));

    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    Value::fromPayload(sample()).save(&out);
    Kiv::IO::InStream in(bytes);
    // Starts without a type, so the stored bytes must identify the Diagram type as well as carry
    // its fields.
    Value loaded;
    loaded.load(&in);
    EXPECT_EQ(loaded, Value::fromPayload(sample()));
}

TEST(DiagramHooks, SecondInitializationFailsAtTheFunction)
{
    // Relies on the environment having completed the first initialization. The text comes from
    // registering the function, so nothing that runs before that step may throw on a repeat. The
    // type must still count as format-less afterwards.
    EXPECT_EQ(KivTest::exceptionText<Kiv::ProgError>(&Diagram::initialize), "Duplicate function name");
    EXPECT_TRUE(Kiv::Expression::isFormatLessType(qMetaTypeId<Diagram>()));
}

} // namespace
