// Placeholder values: fields and equality, the text form written and read back, the
// failing forms of the reader, stored blocks of every version with the value after
// them, the "placeholder" function with its argument errors, and the registrations.
#include "TestTranslator.h"
#include "ValueTypeTesting.h"

#include <exp_functions.h>
#include <exp_placeholder.h>

#include <KivIO.h>
#include <KivUnit.h>

#include <gtest/gtest.h>

using Kiv::Value;
using Kiv::Expression::Function;
using Kiv::Expression::Placeholder;
using Parameter = Kiv::Expression::Function::Parameter;

using KivTest::Call;
using KivTest::loadFrom;
using KivTest::stored;
using KivTest::streamError;

namespace {

// A global environment sets up once before the first test, so translations and registrations are
// shared by the whole run. Its static pointer below registers it before main runs, and googletest
// takes ownership of the object.
class PlaceholderEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Each source text gets its id as a marker, so the error tests can tell which translation
        // was used and not just that some error occurred. A failure here returns before the
        // registration, and googletest then runs no tests.
        ASSERT_TRUE(KivTest::installMarkingTranslator({
            {"Expression_Placeholder_err", "Invalid block version.", "id=24888"},
            {"Expression_err", "It is not allowed to use a loop expression.", "id=30553"},
            {"Expression_err", "Wrong parameter type.", "id=30554"},
            {"Expression_err", "Wrong number of parameters.", "id=30559"},
            {"Expression_Function_other", "Placeholder", "id=30552"},
        }));
        // Must run exactly once before the tests: the function name can't be registered twice, as
        // the last test in this file shows.
        Placeholder::initialize();
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PlaceholderEnvironment);

// Every field away from its default.
Placeholder sample()
{
    // Also serves as the target that readers overwrite: a field they forget to set keeps one of
    // these values and shows up in the comparison.
    Placeholder placeholder("old_token", "Old description");
    placeholder.setValue(Value(2.5, Kiv::uLength));
    placeholder.setAutomaticToken(false);
    placeholder.setShowDescription(false);
    return placeholder;
}

// Equality leaves the flags out; the tests compare every field.
void expectFields(Placeholder const& p, QString const& token, QString const& description, bool automaticToken,
                  bool showDescription, Value const& value = Value::INVALID)
{
    // Non-fatal checks, so one run reports every field that differs. Leaving out the value
    // argument demands an invalid value, so a successful parse into sample() must also have
    // cleared the 2.5 it held.
    EXPECT_EQ(p.getToken(), token);
    EXPECT_EQ(p.getDescription(), description);
    EXPECT_EQ(p.getAutomaticToken(), automaticToken);
    EXPECT_EQ(p.getShowDescription(), showDescription);
    EXPECT_EQ(p.getValue(), value);
    // Checked separately so that a wrong unit is reported by itself next to the value comparison.
    EXPECT_EQ(p.getValue().getUnit(), value.getUnit());
}

void expectSample(Placeholder const& p)
{
    expectFields(p, "old_token", "Old description", false, false, Value(2.5, Kiv::uLength));
}

// A placeholder block as a writer of the given version lays it out, with the value
// after it.
QByteArray placeholderBlock(unsigned version, QString const& token, QString const& description, bool automaticToken,
                            bool showDescription, Value const& value)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // The declared size covers the two strings plus one byte per flag: one flag byte for versions
    // 0 and 1, two from version 2 on. The value isn't counted because it is written after
    // endBlock().
    out.beginBlock(Kiv::IO::Stream::sizeOf(token) + Kiv::IO::Stream::sizeOf(description) + 1 + (version >= 2 ? 1 : 0),
                   version);
    out.writeString(token);
    out.writeString(description);
    out.writeBool(automaticToken);
    // Version 3 gets the version 2 layout, so a reader that rejects it can do so only because of
    // the version number.
    if (version >= 2)
        out.writeBool(showDescription);
    out.endBlock();
    // The value follows the closed block, so a reader that consumes too much or too little of the
    // block misreads it.
    value.save(&out);
    return bytes;
}

// Calls the function with ready-made parameters, which lets tests pass loop parameters and invalid
// values directly.
Call callPlaceholder(std::vector<Parameter> const& parameters)
{
    return KivTest::callFunction("placeholder", parameters);
}

Parameter arg(Value const& value)
{
    return Parameter(QString(), value);
}

// The non-empty list in the third argument is what makes this a loop parameter. It repeats the
// plain value, so the type is right and only the loop can be the reason for an error.
Parameter loopArg(Value const& value)
{
    return Parameter(QString(), value, {value, value});
}

// ---- Fields and equality ----------------------------------------------------------

TEST(Placeholder, ConstructorsAndValidity)
{
    // The default for the automatic token depends on the constructor: true without arguments,
    // false when a token and description are given.
    expectFields(Placeholder(), "", "", true, true);
    expectFields(Placeholder("t", "d"), "t", "d", false, true);
    // Validity needs both a token and a value. With "t" alone it is false, setting the value 1
    // makes it true, and emptying the token makes it false again.
    EXPECT_FALSE(Placeholder().isValid());
    EXPECT_FALSE(Placeholder("t", "d").isValid());
    Placeholder valued("t", "d");
    valued.setValue(Value(1));
    EXPECT_TRUE(valued.isValid());
    valued.setToken("");
    EXPECT_FALSE(valued.isValid());
    expectSample(Placeholder(sample()));
}

TEST(Placeholder, EqualityIgnoresTheFlags)
{
    Placeholder flags = sample();
    flags.setAutomaticToken(true);
    flags.setShowDescription(true);
    EXPECT_EQ(flags, sample());
    EXPECT_FALSE(flags != sample());

    // Each copy differs from the sample in one respect, so a comparison that skips that respect
    // fails for that copy.
    Placeholder token = sample(), description = sample(), value = sample(), unit = sample();
    token.setToken("other");
    description.setDescription("other");
    value.setValue(Value(2.6, Kiv::uLength));
    // The same number without its unit: 2.5 and 2.5 with a length unit must count as different.
    unit.setValue(Value(2.5));
    for (Placeholder const& different : {token, description, value, unit}) {
        // Both operators are exercised, since they could disagree if only one were changed.
        EXPECT_NE(different, sample());
        EXPECT_FALSE(different == sample());
    }
}

// ---- Text form ------------------------------------------------------------------------

TEST(PlaceholderText, WrittenWithBothFlags)
{
    // Both flags are written even when they have their default values, although the reader accepts
    // text without the second one.
    EXPECT_EQ(Placeholder().createExpression(), "placeholder ('', '', true, true)");
    EXPECT_EQ(Placeholder("t", "d").createExpression(), "placeholder ('t', 'd', false, true)");
    EXPECT_EQ(sample().createExpression(), "placeholder ('old_token', 'Old description', false, false)");
    // Quotes of both kinds and backslashes each gain a backslash, so it's becomes it\'s. The %1
    // must survive literally, which would fail if the texts were themselves used as a pattern for
    // numbered arguments.
    EXPECT_EQ(Placeholder("it's", "a \"b\" \\ %1").createExpression(),
              "placeholder ('it\\'s', 'a \\\"b\\\" \\\\ %1', false, true)");
}

TEST(PlaceholderText, RoundTripsTextsAndFlags)
{
    // The texts hold what could be confused with syntax: quotes, a backslash followed by n that
    // must not come back as a line feed, a trailing backslash that must not escape the closing
    // quote, and a whole placeholder call.
    QString const texts[] = {
        "",
        "t",
        "it's \"quoted\"",
        "back\\slash \\q \\n and a trailing \\",
        "tab\tline\nreturn\r",
        "größe · 😀",
        "%1 %2",
        "placeholder ('x', 'y', true)",
    };
    for (QString const& token : texts)
        for (QString const& description : {QString("d"), token})
            for (int flags = 0; flags < 4; ++flags) {
                // The two low bits of the counter are the flags, so 0 to 3 cover the four
                // combinations; 2, for example, gives no automatic token but a shown description.
                Placeholder placeholder(token, description);
                placeholder.setAutomaticToken(flags & 1);
                placeholder.setShowDescription(flags & 2);
                QString const text = placeholder.createExpression();
                // Starts filled, so the check below also proves that parsing replaces the old
                // fields and drops the old value.
                Placeholder parsed = sample();
                ASSERT_TRUE(parsed.parseExpression(text)) << text.toStdString();
                expectFields(parsed, token, description, flags & 1, flags & 2);
            }
}

TEST(PlaceholderText, ReadsEveryAcceptedSpelling)
{
    struct Case {
        char const* text;
        char const* token;
        char const* description;
        bool automaticToken;
        bool showDescription;
    };
    // The second flag may be missing and then reads as true. Whitespace is allowed between all
    // parts, and either quote character may enclose a text that contains the other one unescaped.
    // An unknown escape keeps its backslash: \q stays two characters.
    Case const cases[] = {
        {"placeholder('a', 'b', false)", "a", "b", false, true},
        {"placeholder('a','b',true)", "a", "b", true, true},
        {" placeholder ( 'a' , 'b' , true ) ", "a", "b", true, true},
        {"\t\n placeholder\r\n(\v'a',\f'b', true, false)\n", "a", "b", true, false},
        {"placeholder(\"a\", \"b\", false, false)", "a", "b", false, false},
        {"placeholder(\"it's\", 'say \"hi\"', true)", "it's", "say \"hi\"", true, true},
        {"placeholder('it\\'s', \"say \\\"hi\\\"\", true)", "it's", "say \"hi\"", true, true},
        {"placeholder('a\\tb\\nc\\rd\\\\e', '', true)", "a\tb\nc\rd\\e", "", true, true},
        {"placeholder('a\\qb \\x', '\\T', true)", "a\\qb \\x", "\\T", true, true},
        {"placeholder('größe', '😀', true)", "größe", "😀", true, true},
    };
    for (Case const& c : cases) {
        Placeholder parsed = sample();
        EXPECT_TRUE(parsed.parseExpression(QString::fromUtf8(c.text))) << c.text;
        expectFields(parsed, QString::fromUtf8(c.token), QString::fromUtf8(c.description), c.automaticToken,
                     c.showDescription);
    }
    // A null character ends the text, so what follows is ignored. It is appended as a QChar
    // because a plain C string would already stop there and the parser would never see the rest.
    Placeholder cut = sample();
    EXPECT_TRUE(cut.parseExpression(QString("placeholder('a', 'b', true)") + QChar(0) + "rubbish"));
    expectFields(cut, "a", "b", true, true);
}

TEST(PlaceholderText, FailingFormsLeaveTheObjectUnchanged)
{
    // The keyword and the flags are case-sensitive, the first flag is required, and flags must be
    // the bare words true or false. The reader is stricter here than the expression function,
    // which accepts two arguments.
    char const* const texts[] = {
        "",
        "  ",
        "Placeholder('a', 'b', true)",
        "PLACEHOLDER('a', 'b', true)",
        "placeholder",
        "placeholder()",
        "placeholder('a')",
        "placeholder('a', 'b')",
        "placeholder('a', 'b',)",
        "placeholder('a', 'b', TRUE)",
        "placeholder('a', 'b', True)",
        "placeholder('a', 'b', true, False)",
        "placeholder('a', 'b', 1)",
        "placeholder('a', 'b', 'true')",
        "placeholder('a', 'b', truex)",
        "placeholder('a', 'b', true, true, true)",
        "placeholder('a', 'b', true,)",
        "placeholder('a', 'b', true) x",
        "placeholder('a', 'b', true));",
        "placeholder('a', 'b', true",
        "placeholder('a' 'b', true)",
        "placeholder(a, 'b', true)",
        "placeholder('a', b, true)",
        "placeholder(1, 'b', true)",
        "placeholder('a, 'b', true)",
        "placeholder('a\\', 'b', true)",
        "placeholder(\"a', 'b', true)",
        "placeholder(token='a', 'b', true)",
        "placeholders('a', 'b', true)",
        "xplaceholder('a', 'b', true)",
    };
    for (char const* text : texts) {
        Placeholder placeholder = sample();
        EXPECT_FALSE(placeholder.parseExpression(text)) << text;
        // A late failure, such as the trailing x after a complete call, must not leave the fields
        // parsed so far in the object.
        expectSample(placeholder);
    }
}

// ---- Stored blocks ----------------------------------------------------------------------

TEST(PlaceholderBlock, WritesVersionTwoAndTheValueAfterIt)
{
    // Compared with bytes assembled independently in this file, so a matching mistake in writer
    // and reader can't hide a changed format.
    EXPECT_EQ(stored(sample()),
              placeholderBlock(2, "old_token", "Old description", false, false, Value(2.5, Kiv::uLength)));
    Placeholder loaded;
    loadFrom(stored(sample()), &loaded);
    expectSample(loaded);
}

TEST(PlaceholderBlock, VersionOneShowsTheDescription)
{
    // These blocks hold no second flag. The target starts with false, so the reader has to set
    // true actively and not just leave the field alone.
    for (unsigned version : {0u, 1u}) {
        Placeholder loaded = sample();
        loadFrom(placeholderBlock(version, "t", "d", true, false, Value("filled")), &loaded);
        expectFields(loaded, "t", "d", true, true, Value("filled"));
    }
}

TEST(PlaceholderBlock, NewerVersionIsRejectedBeforeAnyField)
{
    // The block is otherwise well formed, so the version must be what triggers the error.
    Placeholder loaded = sample();
    EXPECT_EQ(streamError(placeholderBlock(3, "t", "d", true, true, Value(1)), &loaded),
              KivTest::marked("Invalid block version.", "id=24888"));
    expectSample(loaded);
}

TEST(PlaceholderBlock, FailureAnywhereLeavesTheObjectUnchanged)
{
    QByteArray const bytes = stored(Placeholder("new", "value follows"));
    // Cuts the data at every length short of the full one, so the end falls in the header, in each
    // field and in the trailing value. To pass, a reader must collect everything, value included,
    // before it changes the object.
    for (int length = 0; length < bytes.size(); ++length) {
        Placeholder loaded = sample();
        EXPECT_THROW(loadFrom(bytes.left(length), &loaded), Kiv::IO::StreamException) << length;
        expectSample(loaded);
    }

    // A whole block followed by a value of a type this process does not know.
    QByteArray unknownValue = bytes.left(bytes.size() - stored(Value::INVALID).size());
    // The stream appends to the bytes already there. The unit name is empty and the payload count
    // zero, which leaves the unknown type name as the cause of the failure.
    Kiv::IO::OutStream out(&unknownValue);
    out.writeString("No::Such::Type");
    out.writeString(QString());
    out.writeUInt(0);
    Placeholder loaded = sample();
    EXPECT_THROW(loadFrom(unknownValue, &loaded), Kiv::IO::StreamException);
    expectSample(loaded);
}

// A placeholder whose value is the placeholder stored as `inner`, in the host's
// envelope of a stored value: trait name, unit name, payload count, payload.
QByteArray holding(QByteArray const& inner)
{
    // A new placeholder holds an invalid value, stored last. Chopping off exactly that many bytes
    // leaves just the block, to which the nested value is then attached.
    QByteArray bytes = KivTest::stored(Placeholder("t", "d"));
    bytes.chop(KivTest::stored(Value::INVALID).size());
    Kiv::IO::OutStream out(&bytes);
    out.writeString("Kiv::Expression::Placeholder");
    out.writeString(QString());
    // The count must equal the length of the inner bytes, as it tells the reader where the payload
    // ends.
    out.writeUInt(static_cast<unsigned>(inner.size()));
    out.writeData(inner.constData(), static_cast<unsigned>(inner.size()));
    return bytes;
}

TEST(PlaceholderBlock, DeeplyNestedValuesAreRefused)
{
    // One innermost placeholder plus seven wrappers gives eight levels, which must still load. The
    // outermost one is a wrapper, hence the token "t" below.
    QByteArray chain = stored(Placeholder("innermost", "d"));
    for (int level = 1; level < 8; ++level)
        chain = holding(chain);
    Placeholder loaded;
    loadFrom(chain, &loaded);
    EXPECT_EQ(loaded.getValue().value<Placeholder>().getToken(), "t");

    // Each level would copy the rest of the bytes and take stack: the host's bound on
    // nested values stops the chain early.
    for (int level = 8; level < 2000; ++level)
        chain = holding(chain);
    // The chain is now 2000 levels deep. The tests fix only that 8 levels load and 2000 don't, so
    // the exact bound may change in between.
    Placeholder kept = sample();
    EXPECT_THROW(loadFrom(chain, &kept), Kiv::IO::StreamException);
    expectSample(kept);
}

TEST(PlaceholderBlock, NestedPlaceholderValueRoundTrips)
{
    Placeholder outer("outer", "holds a placeholder");
    outer.setValue(Value::fromPayload(sample()));
    Placeholder loaded;
    loadFrom(stored(outer), &loaded);
    EXPECT_EQ(loaded, outer);
    // Equality ignores the flags, so the inner placeholder is compared field by field to show that
    // they survived too.
    expectSample(loaded.getValue().value<Placeholder>());
}

// ---- The expression function ---------------------------------------------------------------

TEST(PlaceholderFunction, BuildsFromTextsAndFlags)
{
    struct Case {
        std::vector<Parameter> parameters;
        bool automaticToken;
        bool showDescription;
    };
    // Without flags the function gives false for the automatic token and true for the description.
    // Parameter names have no effect: the last case passes arbitrary ones and is read by position.
    Case const cases[] = {
        {{arg(Value("t")), arg(Value("d"))}, false, true},
        {{arg(Value("t")), arg(Value("d")), arg(Value(true))}, true, true},
        {{arg(Value("t")), arg(Value("d")), arg(Value(true)), arg(Value(false))}, true, false},
        {{Parameter("ignored", Value("t")), Parameter("names", Value("d")), Parameter("x", Value(false))}, false, true},
    };
    for (Case const& c : cases) {
        Call const call = callPlaceholder(c.parameters);
        // Fatal checks, because reading a placeholder out of a failed or differently typed result
        // would only add misleading failures.
        ASSERT_EQ(call.error, QString());
        ASSERT_EQ(call.value.userType(), qMetaTypeId<Placeholder>());
        EXPECT_EQ(call.value.getUnit(), nullptr);
        expectFields(call.value.value<Placeholder>(), "t", "d", c.automaticToken, c.showDescription);
    }
}

TEST(PlaceholderFunction, ArgumentErrors)
{
    QString const count = KivTest::marked("Wrong number of parameters.", "id=30559");
    QString const loop = KivTest::marked("It is not allowed to use a loop expression.", "id=30553");
    QString const type = KivTest::marked("Wrong parameter type.", "id=30554");
    struct Case {
        char const* name;
        std::vector<Parameter> parameters;
        QString error;
    };
    // The description is checked before the token: a loop token with a numeric description reports
    // the type, but with a good description it reports the loop. Flags aren't converted, so
    // neither the text "true" nor the number 1 passes.
    Case const cases[] = {
        {"one argument", {arg(Value("t"))}, count},
        {"five arguments",
         {arg(Value("t")), arg(Value("d")), arg(Value(true)), arg(Value(true)), arg(Value(true))},
         count},
        {"number as description", {arg(Value("t")), arg(Value(1.0))}, type},
        {"number as token", {arg(Value(1.0)), arg(Value("d"))}, type},
        {"description checked first", {loopArg(Value("t")), arg(Value(1.0))}, type},
        {"loop description", {arg(Value(1.0)), loopArg(Value("d"))}, loop},
        {"loop token", {loopArg(Value("t")), arg(Value("d"))}, loop},
        {"text as Boolean", {arg(Value("t")), arg(Value("d")), arg(Value("true"))}, type},
        {"number as Boolean", {arg(Value("t")), arg(Value("d")), arg(Value(true)), arg(Value(1))}, type},
        {"loop Boolean", {arg(Value("t")), arg(Value("d")), loopArg(Value(true))}, loop},
        {"invalid text", {arg(Value::INVALID), arg(Value("d"))}, type},
    };
    for (Case const& c : cases)
        EXPECT_EQ(callPlaceholder(c.parameters).error, c.error) << c.name;
}

TEST(PlaceholderFunction, CalledFromAnExpression)
{
    // Arguments are evaluated before the function sees them: the two texts join to "token" and 1 <
    // 2 yields true.
    Value const result = KivTest::computed("placeholder('to' + 'ken', 'Pick one', 1 < 2, false)");
    ASSERT_EQ(result.userType(), qMetaTypeId<Placeholder>());
    expectFields(result.value<Placeholder>(), "token", "Pick one", true, false);
}

// ---- Registrations ----------------------------------------------------------------------------

TEST(PlaceholderHooks, RegisteredWithTheHost)
{
    KivTest::expectRegisteredValueType<Placeholder>("Kiv::Expression::Placeholder");
    KivTest::expectValueTypeFunction("placeholder", KivTest::marked("Placeholder", "id=30552"),
                                     Function::Category::STRING);
}

TEST(PlaceholderHooks, ConvertsToItsDescriptionOnly)
{
    Value const value = Value::fromPayload(sample());
    // A recognizable start value shows that a refused conversion leaves the output untouched.
    Value converted("unchanged");
    EXPECT_FALSE(Placeholder::convertTo(value, QMetaType::Int, &converted));
    EXPECT_EQ(converted, Value("unchanged"));
    ASSERT_TRUE(Placeholder::convertTo(value, QMetaType::QString, &converted));
    EXPECT_EQ(converted, Value("Old description"));
    // Goes through the host rather than the hook directly, so it also proves that the conversion
    // was registered.
    EXPECT_EQ(value.toString(), "Old description");
}

TEST(PlaceholderHooks, CreateFromAndWholeValuesThroughTheHost)
{
    // Conversion works one way only: a placeholder turns into text, but text is refused as a
    // source and the target keeps its token. Only the value that already holds a placeholder is
    // accepted below.
    Kiv::Trait target = QVariant::fromValue(Placeholder("kept", "d"));
    EXPECT_FALSE(Placeholder::createFrom(Kiv::StageIdentifier::NO_STAGE, Value("text"), &target));
    EXPECT_EQ(target.value<Placeholder>().getToken(), "kept");
    EXPECT_TRUE(Placeholder::createFrom(Kiv::StageIdentifier::NO_STAGE, Value::fromPayload(sample()), &target));
    expectSample(target.value<Placeholder>());

    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // Saves the value itself rather than the placeholder, so loading has to find the type again
    // through its registration.
    Value::fromPayload(sample()).save(&out);
    Kiv::IO::InStream in(bytes);
    Value loaded;
    loaded.load(&in);
    ASSERT_EQ(loaded.userType(), qMetaTypeId<Placeholder>());
    expectSample(loaded.value<Placeholder>());
}

TEST(PlaceholderHooks, SecondInitializationFailsAtTheFunction)
{
    // The repeated call gets as far as the function and throws there because the name is taken.
    // Tests that run later in the same process still depend on the registrations, so these must
    // survive the failed call.
    EXPECT_EQ(KivTest::exceptionText<Kiv::ProgError>(&Placeholder::initialize), "Duplicate function name");
    // The host registrations before the function were repeated and still hold.
    int const id = qMetaTypeId<Placeholder>();
    EXPECT_EQ(Kiv::Trait::getTraitType("Kiv::Expression::Placeholder"), id);
    EXPECT_TRUE(Kiv::Expression::isFormatLessType(id));
    EXPECT_EQ(Value::fromPayload(sample()).toString(), "Old description");
}

} // namespace
