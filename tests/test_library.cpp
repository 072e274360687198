// The library as a host uses it: through the umbrella header, after InitLibrary.
#include <KivExpression>

#include <KivIO.h>

#include "CacheableObject.h"
#include "ExceptionText.h"
#include "StoredBytes.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace Kiv::Expression;
using KivTest::index;
using KivTest::stage;
using Kiv::IndexIdentifier;
using Kiv::Value;

namespace {

// Starts the expression library as a host does and then evaluates, formats, stores and reloads
// values through its public types. Start-up goes through a helper that runs it once per process,
// because a second run throws. The fixture calls that helper before each of its tests and clears
// the shared expression cache afterwards, so that no cached value reaches the next test. The
// start-up tests stand outside the fixture; the first of them compares the function registry
// before and after, and so needs to run before anything else has started the library.
std::set<QString> functionNames()
{
    std::vector<Function> functions;
    Function::getFunctions(&functions);
    std::set<QString> names;
    for (Function const& function : functions)
        names.insert(function.getName());
    return names;
}

bool libraryStarted = false; // by startLibrary, in this process

// Every test of this file runs with the library started once in its process.
void startLibrary()
{
    if (libraryStarted)
        return;
    InitLibrary();
    libraryStarted = true;
}

bool refuseEverything(Kiv::StageIdentifier const&, Kiv::Trait const&, Kiv::Trait*)
{
    return false;
}

// Replaces the host's create hook of a type under its trait name; returns the hook it
// replaced.
Kiv::Trait::CreateFunction replaceCreateHook(int type, Kiv::Trait::CreateFunction create)
{
    Kiv::Trait::CreateFunction const previous = Kiv::Trait::getCreateFunction(type);
    Kiv::Trait::registerTrait(type, create, Kiv::Trait::getTraitName(type).toUtf8().constData());
    return previous;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { startLibrary(); }
    // The cache is shared by the whole process and would outlive the objects a test keeps on its
    // stack.
    void TearDown() override { ExpressionCache::getExpressionCache()->clear(nullptr); }

    Value valueOf(TokenSource const& source, QString const& text, unsigned stageId,
                  IndexIdentifier const& at = IndexIdentifier::NO_INDEX)
    {
        return ExpressionCache::getExpressionCache()->getValue(&source, text, stage(stageId), at);
    }
};

QString const LIBRARY_FUNCTIONS[] = {"as_length_draft", "avg",   "contains", "count",       "diagram", "format",
                                     "max",             "min",   "placeholder", "sigma",    "variant"};

// It must see the registry before the library starts: ctest runs it in a process of its
// own, and it is declared first for a run of the whole file.
TEST(LibraryStartUp, RegistersExactlyTheLibraryFunctions)
{
    if (libraryStarted)
        GTEST_SKIP() << "an earlier test of this process started the library: run this test alone";
    std::set<QString> const before = functionNames();
    startLibrary();
    std::set<QString> const after = functionNames();
    std::set<QString> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
    EXPECT_EQ(added, std::set<QString>(std::begin(LIBRARY_FUNCTIONS), std::end(LIBRARY_FUNCTIONS)));
    for (QString const& name : LIBRARY_FUNCTIONS)
        EXPECT_TRUE(Function::isFunctionRegistered(name)) << name.toStdString();
    EXPECT_FALSE(Function::isFunctionRegistered("Format"));
}

// The second call registers the placeholder with the host again before its function
// fails, and stops before the diagram: the hooks put in place of theirs tell which ran.
TEST(LibraryStartUp, SecondCallFailsAtThePlaceholderAndKeepsTheFirstRegistrations)
{
    startLibrary();
    int const placeholderType = qMetaTypeId<Placeholder>();
    int const diagramType = qMetaTypeId<Diagram>();
    Kiv::Trait::CreateFunction const placeholderCreate = replaceCreateHook(placeholderType, &refuseEverything);
    Kiv::Trait::CreateFunction const diagramCreate = replaceCreateHook(diagramType, &refuseEverything);

    KivTest::expectProgError([] { InitLibrary(); }, "Kiv::Expression::Function::registerFunction", "exp_functions",
                             718, "Duplicate function name");
    EXPECT_EQ(Kiv::Trait::getCreateFunction(placeholderType), placeholderCreate);
    EXPECT_EQ(Kiv::Trait::getCreateFunction(diagramType), &refuseEverything);
    replaceCreateHook(placeholderType, placeholderCreate);
    replaceCreateHook(diagramType, diagramCreate);

    for (QString const& name : LIBRARY_FUNCTIONS)
        EXPECT_TRUE(Function::isFunctionRegistered(name)) << name.toStdString();
}

TEST_F(LibraryTest, ValuesThroughTheCacheAtStagesAndIndices)
{
    // An object under a parent, so that the cache stores its values.
    KivTest::CacheableObject element;
    KivTest::TestTokens& tokens = element.object.tokens;
    TokenSource const& source = element.source;
    // The token d becomes 11, 12 and 13 at stages 1 to 3, so d * 2 is 22 at stage 1 and 26 at
    // stage 3.
    for (unsigned s = 1; s <= 3; ++s)
        tokens.set("d", Value(10.0 + s, Kiv::uLength), stage(s));
    tokens.set("p", Value(1.5), stage(2), index(0));
    tokens.set("p", Value(2.5), stage(2), index(1));

    EXPECT_EQ(valueOf(source, "d * 2", 1), Value(22.0, Kiv::uLength));
    EXPECT_EQ(valueOf(source, "d * 2", 3), Value(26.0, Kiv::uLength));
    // max and min run over the stages and not just the current one: 13 - 11 = 2, where stage 2
    // alone would give 0.
    EXPECT_EQ(valueOf(source, "max(d) - min(d)", 2), Value(2.0, Kiv::uLength));
    EXPECT_EQ(valueOf(source, "p + 1", 2, index(0)), Value(2.5));
    EXPECT_EQ(valueOf(source, "p + 1", 2, index(1)), Value(3.5));

    // A changed token is seen once the host clears the object's values.
    tokens.set("d", Value(20.0, Kiv::uLength), stage(1));
    // The token is already 20, but the cache still answers with the stored 22. Only after
    // clearValues is the formula computed again, giving 40.
    EXPECT_EQ(valueOf(source, "d * 2", 1), Value(22.0, Kiv::uLength));
    ExpressionCache::getExpressionCache()->clearValues(nullptr);
    EXPECT_EQ(valueOf(source, "d * 2", 1), Value(40.0, Kiv::uLength));

    // A formula that cannot be parsed does not throw here: the cache returns an invalid value
    // whose text is not empty.
    Value const error = valueOf(source, "(d +", 1);
    EXPECT_FALSE(error.isValid());
    EXPECT_FALSE(error.toString().isEmpty());
}

TEST_F(LibraryTest, TextsWithEmbeddedExpressions)
{
    KivTest::TestStageObject object;
    object.tokens.set("d", Value(12.5, Kiv::uLength));
    object.tokens.set("name", Value("a<b"));
    TokenSource const source(&object);
    ExpressionCache* const cache = ExpressionCache::getExpressionCache();

    // A doubled dollar sign stands for one literal dollar. The value is inserted without its unit;
    // the "mm" comes from the surrounding text.
    EXPECT_EQ(Tools::resolveExpressions(cache, &source, stage(1), IndexIdentifier::NO_INDEX,
                                        "d = $d$ mm, $$5", Tools::PLAIN_TEXT),
              "d = 12.5 mm, $5");
    // Plain text output leaves the "<" as it is, without escaping it for markup.
    EXPECT_EQ(Tools::resolveExpressions(cache, &source, stage(1), IndexIdentifier::NO_INDEX, "$name$",
                                        Tools::PLAIN_TEXT),
              "a<b");
    std::vector<QString> segments;
    // Blanks around an expression are trimmed and the repeated d is listed once, in the order of
    // first appearance.
    EXPECT_TRUE(Tools::extractExpressions("$ d $ and $name$ and $d$", &segments));
    EXPECT_EQ(segments, (std::vector<QString>{"d", "name"}));
    std::vector<Value> results;
    // Unlike resolved text, the results are values that keep their unit: the formatted 12.5 is
    // still equal to the plain length. The blank between the two expressions gives no result of
    // its own.
    EXPECT_TRUE(Tools::getExpressionResults(cache, &source, stage(1), IndexIdentifier::NO_INDEX,
                                            "$format(d, '8.2')$ $d + 1$", &results));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], Value(12.5, Kiv::uLength));
    EXPECT_EQ(results[1], Value(13.5, Kiv::uLength));
}

TEST_F(LibraryTest, FormattedExpressionsReadBackWhatTheyWrite)
{
    // The two blanks inside the quotes belong to the string, so writing and parsing must not
    // collapse them.
    FormattedExpression written("a + 'x  y'");
    written.setFormat(Kiv::TokenFormat("+8.2"));
    written.setColorExpression("a > 1 ? 'ff0000' : '00ff00'");
    written.setDateFormat("d 'of' MMMM");

    FormattedExpression read;
    ASSERT_TRUE(read.parse(written.toString())) << written.toString().toStdString();
    EXPECT_EQ(read.getExpression(), written.getExpression());
    EXPECT_EQ(read.getFormat(), written.getFormat());
    // The mode was never set directly; it follows from setting a colour expression and has to be
    // recovered from the text.
    EXPECT_EQ(read.getColorMode(), FormattedExpression::COLOR_EXPRESSION);
    EXPECT_EQ(read.getColorExpression(), written.getColorExpression());
    EXPECT_EQ(read.getDateFormat(), written.getDateFormat());
    EXPECT_EQ(read.toString(), written.toString());
}

TEST_F(LibraryTest, TableWithImageDiagramAndPlaceholderStoredAsOneValue)
{
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 255));
    // One half-transparent pixel of another colour makes a lost alpha channel or a shifted picture
    // visible.
    picture.setPixel(1, 1, qRgba(200, 100, 50, 128));
    Diagram diagram("d * 2");
    diagram.setWidth(320);
    diagram.setShowTolerance(false);
    Placeholder placeholder("d", "Diameter");
    placeholder.setValue(Value(12.5, Kiv::uLength));

    Table table;
    // The last two arguments are the row and column span, so the header covers both columns of the
    // row below it.
    table.addRow({Table::Cell("Name", Table::Cell::Style::HEADER, 1, 2)});
    table.addRow({Table::Cell("$d$", 1, 1), Table::Cell("x", Kiv::Color(255, 0, 0), 1, 1)});
    // addResource returns the name the resource is filed under. These names are the keys used to
    // find the resources in the reloaded table.
    QString const imageName = table.addResource(Value::fromPayload(Image(picture, "picture-1")));
    QString const diagramName = table.addResource(Value::fromPayload(diagram));
    QString const placeholderName = table.addResource(Value::fromPayload(placeholder));

    QByteArray bytes;
    {
        Kiv::IO::OutStream out(&bytes);
        Value::fromPayload(table).save(&out);
    }
    Kiv::IO::InStream in(bytes);
    Value loaded;
    loaded.load(&in);
    // Must stop the test on a wrong type, since value<Table>() would then give a default table and
    // the row accesses below would go out of range.
    ASSERT_EQ(loaded.userType(), qMetaTypeId<Table>());
    Table const copy = loaded.value<Table>();

    ASSERT_EQ(copy.getRows().size(), 2u);
    EXPECT_EQ(copy.getRows()[0][0].getText(), "Name");
    EXPECT_EQ(copy.getRows()[0][0].getColumnSpan(), 2u);
    EXPECT_TRUE(copy.getRows()[0][0].getStyle().testFlag(Table::Cell::Style::HEADER));
    EXPECT_EQ(copy.getRows()[1][1].getBackgroundColor(), Kiv::Color(255, 0, 0));
    ASSERT_EQ(copy.getResources().size(), 3u);

    Image const image = copy.getResources().at(imageName).value<Image>();
    EXPECT_EQ(image.getImage().size(), picture.size());
    // Pixels are compared directly because equality of images looks at the hash alone.
    EXPECT_EQ(image.getImage().pixel(1, 1), picture.pixel(1, 1));
    Diagram const loadedDiagram = copy.getResources().at(diagramName).value<Diagram>();
    EXPECT_EQ(loadedDiagram, diagram);
    Placeholder const loadedPlaceholder = copy.getResources().at(placeholderName).value<Placeholder>();
    EXPECT_EQ(loadedPlaceholder, placeholder);
    EXPECT_FALSE(loadedPlaceholder.getAutomaticToken());
}

// The payload of a stored value holds what save() wrote and nothing more, for the
// library's types as for a number: a byte after it is refused, the value left alone.
TEST_F(LibraryTest, StoredValuesMustFillTheirPayloadExactly)
{
    Table table;
    table.addRow({Table::Cell("c", 1, 1)});
    table.addResource(Value(2));
    struct Case {
        Value value;
        QByteArray payload;
    } const cases[] = {
        {Value::fromPayload(Diagram("d")), KivTest::stored(Diagram("d"))},
        {Value::fromPayload(Placeholder("t", "d")), KivTest::stored(Placeholder("t", "d"))},
        {Value::fromPayload(table), KivTest::stored(table)},
        {Value::fromPayload(Image(QImage(), "h")), KivTest::stored(Image(QImage(), "h"))},
    };
    for (Case const& c : cases) {
        QString const typeName = c.value.getScriptName();
        SCOPED_TRACE(typeName.toStdString());
        QByteArray const exact = KivTest::storedPayload(typeName, c.payload);
        ASSERT_EQ(exact, KivTest::stored(c.value));
        for (int const extra : {1, 5}) {
            QByteArray const padded = KivTest::storedPayload(typeName, c.payload + QByteArray(extra, '\0'));
            Kiv::IO::InStream in(padded);
            Value value(5);
            EXPECT_THROW(value.load(&in), Kiv::IO::StreamException) << extra;
            EXPECT_EQ(value, Value(5));
        }
    }
}

TEST_F(LibraryTest, ValueTypeFunctionsAndSymbols)
{
    KivTest::TestStageObject object;
    object.tokens.set("d", Value(12.5, Kiv::uLength));
    TokenSource const source(&object);

    // Quoting 'd' passes the formula as text, so the diagram keeps the expression itself and not
    // the value 12.5.
    Value const diagram = valueOf(source, "diagram('d', width=200)", 1);
    ASSERT_EQ(diagram.userType(), qMetaTypeId<Diagram>());
    EXPECT_EQ(diagram.value<Diagram>().getExpression(), "d");
    EXPECT_EQ(diagram.value<Diagram>().getWidth(), 200);

    Value const placeholder = valueOf(source, "placeholder('d', 'Diameter')", 1);
    ASSERT_EQ(placeholder.userType(), qMetaTypeId<Placeholder>());
    EXPECT_EQ(placeholder.value<Placeholder>().getDescription(), "Diameter");

    // The format asks for a width of 8 with two decimals: "12.50" has five characters, so three
    // blanks are put in front.
    EXPECT_EQ(valueOf(source, "format(d, '8.2')", 1).toString(), "   12.50");
    // No token of this name is set on the object; the name itself evaluates to a Symbol value.
    EXPECT_EQ(valueOf(source, "__KIV_SYMBOL_OTHER_DEGREE__", 1).userType(), qMetaTypeId<Symbol>());
}

} // namespace
