// The token-update database: file locations, the entries it reads, renaming chains
// and what broken files leave behind.
#include "TestTokenUpdates.h"

#include <exp_token_update_database.h>

#include <KivException.h>
#include <KivInit.h>
#include <KivVector.h>

#include <QStringList>
#include <gtest/gtest.h>

using namespace Kiv::Expression;
using namespace KivTest;

namespace {

// Qt's message handler is a plain function without a context argument, so handler and collector
// have to share this list.
QStringList& warnings()
{
    static QStringList list;
    return list;
}

void collectWarnings(QtMsgType type, QMessageLogContext const&, QString const& message)
{
    // Messages of other types are dropped while this handler is installed, as they are not passed
    // on to the previous one.
    if (type == QtWarningMsg)
        warnings().append(message);
}

// Collects Qt's warnings while it lives.
class WarningCollector {
public:
    // Clearing the list gives the collector a fresh count. Because the list is shared, a second
    // collector created meanwhile would empty the first one's warnings.
    WarningCollector() : previous(qInstallMessageHandler(collectWarnings)) { warnings().clear(); }
    ~WarningCollector() { qInstallMessageHandler(previous); }
    QStringList const& get() const { return warnings(); }

private:
    // The handler that was active before. It has to be put back, or later tests would go on
    // writing into the list.
    QtMessageHandler previous;
};

} // namespace

TEST(TokenUpdateDatabaseTest, FileNamesPerLevel)
{
    TestTokenUpdates const files;
    QString const config = Kiv::KivInit::getConfigDirectory(0);
    // Level 0 lies in the "config" folder of the software directory, while levels 1 and 2 share
    // one file in the configuration directory.
    EXPECT_EQ(TokenUpdateDatabase::getUpdateFileName(0),
              Kiv::KivInit::getSoftwareDirectory(0) + "/config/token_updates.qlv.xml");
    EXPECT_EQ(TokenUpdateDatabase::getUpdateFileName(1), config + "/token_updates.qlv.xml");
    EXPECT_EQ(TokenUpdateDatabase::getUpdateFileName(2), config + "/token_updates.qlv.xml");
    // The nearest values on both sides of the valid range 0 to 2.
    for (int level : {-1, 3}) {
        try {
            TokenUpdateDatabase::getUpdateFileName(level);
            ADD_FAILURE() << level;
        } catch (Kiv::ProgError const& error) {
            EXPECT_STREQ(error.getText(), "Unknown config level");
            EXPECT_STREQ(error.getFile(), "exp_token_update_database");
            EXPECT_STREQ(error.getFunction(), "Kiv::Expression::TokenUpdateDatabase::getUpdateFileName");
        }
    }
}

TEST(TokenUpdateDatabaseTest, EntriesAndChains)
{
    // The later of two entries with the same key wins. A missing, empty or "-" new name gives no
    // entry, and neither does a missing or "-" name. A type goes in front of the name with a
    // colon, and an empty type still counts, so that entry is found as ":e" and not as "e".
    TestTokenUpdates const files(migrationFile(R"(
        <token name="twice" new_name="first"/>
        <token name="twice" new_name="second"/>
        <token type="T" name="x" new_name="y"/>
        <token type="" name="e" new_name="f"/>
        <token name="dash" new_name="-"/>
        <token name="empty" new_name=""/>
        <token name="none"/>
        <token name="-" new_name="z"/>
        <token new_name="z"/>
        <token name="a" new_name="b"/><token name="b" new_name="c"/>
        <token name="p" new_name="q"/><token name="q" new_name="p"/>
        <token name="self" new_name="self"/>
        <token name="w" new_name="u"/><token name="u" new_name="v"/><token name="v" new_name="u"/>
        <group><token name="deep" new_name="found"/></group>
    )"));
    // Chains are followed to their end, so "a" gives "c" by way of "b". A chain that runs into a
    // loop gives back the token it started from: "w" leads to "u", "v" and "u" again, and the
    // result is "w".
    struct Case {
        char const* token;
        char const* expected;
    } const cases[] = {
        {"twice", "second"}, {"T:x", "y"},       {"x", "x"},       {":e", "f"},       {"e", "e"},
        {"dash", "dash"},    {"empty", "empty"}, {"none", "none"}, {"-", "-"},        {"", ""},
        {"a", "c"},          {"b", "c"},         {"c", "c"},       {"p", "p"},        {"q", "q"},
        {"self", "self"},    {"w", "w"},         {"u", "u"},       {"deep", "found"}, {"unlisted", "unlisted"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(TestTokenUpdates::updated(c.token), c.expected) << c.token;
}

TEST(TokenUpdateDatabaseTest, OnlyTokensInsideElementsInsideMigrations)
{
    // A token counts when it has an element around it and a migration around that element. "bare"
    // has the migration but no element, "outside" the element but no migration. Other tags in
    // between, such as the section around "nested", do not matter.
    TestTokenUpdates const files(R"(<migrations>
        <token name="loose" new_name="x"/>
        <element><token name="outside" new_name="x"/></element>
        <migration><token name="bare" new_name="x"/>
            <element><token name="inside" new_name="x"/></element></migration>
        <section><migration><element><token name="nested" new_name="x"/></element></migration></section>
        </migrations>)");
    EXPECT_EQ(TestTokenUpdates::updated("loose"), "loose");
    EXPECT_EQ(TestTokenUpdates::updated("outside"), "outside");
    EXPECT_EQ(TestTokenUpdates::updated("bare"), "bare");
    EXPECT_EQ(TestTokenUpdates::updated("inside"), "x");
    EXPECT_EQ(TestTokenUpdates::updated("nested"), "x");
}

// A token in an element nested in another element is visited once per enclosing
// element; a later visit of an earlier entry undoes the entries between.
TEST(TokenUpdateDatabaseTest, NestedMatchesAreVisitedAgain)
{
    // In file order "outer" is the later entry and would win, so the result below shows that the
    // inner element is visited a second time.
    TestTokenUpdates const files(R"(<migrations><migration><element>
        <element><token name="k" new_name="inner"/></element>
        <token name="k" new_name="outer"/>
        </element></migration></migrations>)");
    // Outer element: inner, outer; then the inner element: inner.
    EXPECT_EQ(TestTokenUpdates::updated("k"), "inner");
}

TEST(TokenUpdateDatabaseTest, AttributeKeysUseTheScriptName)
{
    TestTokenUpdates const files(migrationFile(R"(
        <token type="Kiv::Vec2d" name="breadth" new_name="x"/>
        <token type="Kiv::Vec2d" name="old" new_name="older"/><token name="older" new_name="y"/>
        <token name="x" new_name="xpos"/>
        <token type="Kiv::Vec2d" name="first" new_name="second"/><token type="Kiv::Vec2d" name="second" new_name="y"/>
        <token type="Kiv::Vec2d" name="ping" new_name="pong"/><token type="Kiv::Vec2d" name="pong" new_name="ping"/>
    )"));
    // The script name of this value, "Kiv::Vec2d", has to match the type attribute of the entries
    // above.
    Kiv::Value const vector = Kiv::Value::fromPayload(Kiv::Vec2d(1, 2));
    TokenUpdateDatabase const* const database = TokenUpdateDatabase::getInstance();
    EXPECT_EQ(TokenUpdateDatabase::getAttributeKey(vector, "breadth"), "Kiv::Vec2d:breadth");
    // The chain goes on through entries of the type only, never through plain tokens.
    EXPECT_EQ(database->getUpdatedAttribute(vector, "breadth"), "x");
    // "older" has just a plain entry leading to "y", which an attribute lookup must not follow, so
    // the chain stops there.
    EXPECT_EQ(database->getUpdatedAttribute(vector, "old"), "older");
    EXPECT_EQ(database->getUpdatedAttribute(vector, "first"), "y");
    // A loop gives back the whole key, type included, just as an attribute without an entry does
    // on the next line. A renamed attribute comes back as the bare new name, so a caller has to
    // expect both forms.
    EXPECT_EQ(database->getUpdatedAttribute(vector, "ping"), "Kiv::Vec2d:ping");
    EXPECT_EQ(database->getUpdatedAttribute(vector, "length"), "Kiv::Vec2d:length");
    // The same attribute name on a double makes another key, so the entry for the vector type does
    // not apply.
    EXPECT_EQ(database->getUpdatedAttribute(Kiv::Value(1.0), "breadth"), "double:breadth");
}

TEST(TokenUpdateDatabaseTest, ConfigurationFileFirstSoftwareFileWhenItCannotBeOpened)
{
    TestTokenUpdates const files;
    // The configuration file does not exist yet at this point, so the lookup falls back to the
    // software file.
    TestTokenUpdates::write(0, migrationFile(R"(<token name="a" new_name="software"/>)"));
    TestTokenUpdates::reload();
    EXPECT_EQ(TestTokenUpdates::updated("a"), "software");

    TestTokenUpdates::write(2, migrationFile(R"(<token name="b" new_name="config"/>)"));
    TestTokenUpdates::reload();
    // The two files are not merged: as soon as the configuration file can be opened, the entry of
    // the software file is gone.
    EXPECT_EQ(TestTokenUpdates::updated("a"), "a");
    EXPECT_EQ(TestTokenUpdates::updated("b"), "config");

    // A configuration file that opens but does not parse is not replaced by the other.
    TestTokenUpdates::write(2, "<migrations>");
    // Created just before the last reload, so that the count covers that reload alone.
    WarningCollector const collector;
    TestTokenUpdates::reload();
    EXPECT_EQ(TestTokenUpdates::updated("a"), "a");
    // Without this check, the unchanged "a" could also mean that the broken file had not been
    // read.
    EXPECT_EQ(collector.get().size(), 1);
}

TEST(TokenUpdateDatabaseTest, BrokenFilesLeaveItEmptyWithOneWarning)
{
    struct Case {
        char const* xml;
        char const* warning; // null for none
    } const cases[] = {
        {nullptr, nullptr},
        {"", "Error in line "},
        {"<migrations><migration><element><token name=\"a\" new_name=\"b\"/>", "Error in line "},
        {"<migration><element><token name=\"a\" new_name=\"b\"/></element></migration>",
         "Invalid XML tag. 'migrations' is expected but 'migration' is given. in line 1"},
        {"<?xml version=\"1.0\"?>\n\n<Migrations><migration><element><token name=\"a\" new_name=\"b\"/>"
         "</element></migration></Migrations>",
         "Invalid XML tag. 'migrations' is expected but 'Migrations' is given. in line 3"},
    };
    for (Case const& c : cases) {
        // The collector has to exist before the files object, whose constructor already causes the
        // warnings to be counted.
        WarningCollector const collector;
        // A null array and an empty one are different cases: null gives no warning, while an empty
        // file is a parse error.
        TestTokenUpdates const files(c.xml ? QByteArray(c.xml) : QByteArray());
        EXPECT_EQ(TestTokenUpdates::updated("a"), "a") << c.xml;
        // This has to stop the test on a wrong count, because front() below needs a list that is
        // not empty.
        ASSERT_EQ(collector.get().size(), c.warning ? 1 : 0) << c.xml;
        if (c.warning) {
            // The start alone is compared, as the parser's own wording follows "Error in line ".
            EXPECT_TRUE(collector.get().front().startsWith(c.warning)) << collector.get().front().toStdString();
        }
    }
}

TEST(TokenUpdateDatabaseTest, MalformedFileWarningNamesTheLine)
{
    WarningCollector const collector;
    // The closing tag on the third line does not match the open "migration", so the parser stops
    // there and not at the end of the file.
    TestTokenUpdates const files("<migrations>\n<migration>\n</element>\n</migrations>");
    ASSERT_EQ(collector.get().size(), 1);
    EXPECT_TRUE(collector.get().front().startsWith("Error in line 3: ")) << collector.get().front().toStdString();
}
