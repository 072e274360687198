// Special symbols: the table's irregular entries, the keyword lookup, the stored block
// and the hooks the type registers.
#include "ExceptionText.h"
#include "TestTranslator.h"

#include <exp_functions.h>
#include <exp_symbol.h>

#include <KivIO.h>
#include <KivObject.h>

#include <gtest/gtest.h>

using Kiv::Value;
using Kiv::Expression::Symbol;
using Type_t = Symbol::Type_t;
using Category_t = Symbol::Category_t;

namespace {

// One expected table row. IrregularTableEntries builds a Symbol from type and compares the other
// fields with what the symbol answers, while translations() reuses description and comment as the
// lookup pair for the translator. A wrong text here therefore changes both the installed
// translation and the expectation.
struct SymbolCase {
    Type_t type;
    // The number is pinned apart from the enumerator, so inserting a type in the middle of the
    // enumeration fails here even if the names still match.
    quint32 value;
    // The middle part of the keyword: "GREEK_PI" stands for "__KIV_SYMBOL_GREEK_PI__".
    char const* name;
    char const* description;
    char const* comment;
    Category_t category;
    bool insertable;
    char const* html;
};

// Where the table breaks its own patterns: range edges, id bases, font faces, raw
// HTML characters and odd spellings.
SymbolCase const CASES[] = {
    {Type_t::INVALID, 0, "INVALID", "Invalid", "id=1212", Category_t::OTHER, false, "???"},
    {Type_t::GPS_STRAIGHTNESS, 1, "GPS_STRAIGHTNESS", "Straightness", "id=1213", Category_t::GPS, true,
     "<font face='Gps'>_</font>"},
    {Type_t::GPS_CIRCULARITY, 3, "GPS_CIRCULARITY", "Roundness", "id=1215", Category_t::GPS, true,
     "<font face='Gps'>{</font>"},
    {Type_t::GPS_PERPENDICULARITY, 8, "GPS_PERPENDICULARITY", "Perpendicularity", "id=1220", Category_t::GPS, true,
     "<font face='Gps'>&</font>"},
    {Type_t::GPS_TOTAL_RUNOUT, 14, "GPS_TOTAL_RUNOUT", "Total runout", "id=1226", Category_t::GPS, true,
     "<font face='Gps'>\\</font>"},
    {Type_t::GPS_MMR, 15, "GPS_MMR", "MMR", "id=22722", Category_t::GPS, false, "<font face='Gps'>&gt;</font>"},
    {Type_t::GPS_MMR_RPR, 16, "GPS_MMR_RPR", "MMR RPR", "id=22723", Category_t::GPS, false,
     "<font face='Gps'>&gt;\u00AE</font>"},
    {Type_t::GPS_LMR_RPR, 18, "GPS_LMR_RPR", "LMR RPR", "id=22725", Category_t::GPS, false,
     "<font face='Gps'>&lt;\u00AE</font>"},
    {Type_t::GREEK_ALPHA_CAP, 19, "GREEK_ALPHA_CAP", "Capital alpha", "id=1227", Category_t::GREEK, true,
     "<font face='symbol'>&Alpha;</font>"},
    {Type_t::GREEK_THETA, 34, "GREEK_THETA", "Small theta", "id=1242", Category_t::GREEK, true,
     "<font face='symbol'>&theta;</font>"},
    {Type_t::GREEK_THETA_SYM, 35, "GREEK_THETA_SYM", "Theta symbol", "id=1243", Category_t::GREEK, true,
     "<font face='symbol'>&thetasym;</font>"},
    {Type_t::GREEK_IOTA_CAP, 36, "GREEK_IOTA_CAP", "Capital iota", "id=1244", Category_t::GREEK, true,
     "<font face='symbol'>&Iota;</font>"},
    {Type_t::GREEK_PI, 51, "GREEK_PI", "Small pi", "id=1259", Category_t::GREEK, true,
     "<font face='symbol'>&pi;</font>"},
    {Type_t::GREEK_SIGMA_END, 56, "GREEK_SIGMA_END", "Final sigma", "id=1264", Category_t::GREEK, true,
     "<font face='symbol'>&sigmaf;</font>"},
    {Type_t::GREEK_TAU_CAP, 57, "GREEK_TAU_CAP", "Capital tau", "id=1265", Category_t::GREEK, true,
     "<font face='symbol'>&Tau;</font>"},
    {Type_t::GREEK_UPSILON_TICK, 61, "GREEK_UPSILON_TICK", "Upsilon with hook symbol", "id=1269", Category_t::GREEK,
     true, "<font face='symbol'>&upsih;</font>"},
    {Type_t::GREEK_OMEGA_CAP, 68, "GREEK_OMEGA_CAP", "Capital omega", "id=1276", Category_t::GREEK, true,
     "<font face='symbol'>&Omega;</font>"},
    {Type_t::GREEK_OMEGA_PI, 70, "GREEK_OMEGA_PI", "Pi symbol", "id=1278", Category_t::GREEK, true,
     "<font face='symbol'>&piv;</font>"},
    {Type_t::MATH_ALL, 71, "MATH_ALL", "For all", "id=28761", Category_t::MATH, true, "&forall;"},
    {Type_t::MATH_SECONDS, 105, "MATH_SECONDS", "Seconds", "id=28795", Category_t::MATH, true, "&Prime;"},
    {Type_t::MATH_IMAGINARY, 108, "MATH_IMAGINARY", "Imaginary", "id=28798", Category_t::MATH, true, "&image;"},
    {Type_t::OTHER_EURO, 109, "OTHER_EURO", "Euro sign", "id=28799", Category_t::OTHER, true, "&euro;"},
    {Type_t::OTHER_DOLLAR, 110, "OTHER_DOLLAR", "Dollar sign", "id=28800", Category_t::OTHER, true, "$"},
    {Type_t::OTHER_PERMILLE, 116, "OTHER_PERMILLE", "Per mile sign", "id=28806", Category_t::OTHER, true, "&permil;"},
    {Type_t::OTHER_SHARP_BRACKET_OPEN, 129, "OTHER_SHARP_BRACKET_OPEN", "Left-Pointing angle bracket", "id=28819",
     Category_t::OTHER, true, "&lang;"},
    {Type_t::OTHER_DOUBLE_LEFT_RIGHT, 141, "OTHER_DOUBLE_LEFT_RIGHT", "Left right double arrow", "id=28831",
     Category_t::OTHER, true, "&hArr;"},
};

// Collects the rows for the translator: the four category names, the load error and the
// descriptions in CASES. Symbols outside CASES get no row, so a test that compares a translated
// description must use a symbol listed there.
std::vector<KivTest::TranslationRow> translations()
{
    // The error message has a context of its own, and its text keeps the %1 because the keyword is
    // filled in after translation.
    std::vector<KivTest::TranslationRow> rows = {
        {"Expression_Symbol_other", "GD&&T symbols", "id=1280"},
        {"Expression_Symbol_other", "Greek symbols", "id=1281"},
        {"Expression_Symbol_other", "Mathematical symbols", "id=28832"},
        {"Expression_Symbol_other", "Other", "id=1282"},
        {"Expression_Symbol_err", "The symbol keyword is illegal: %1", "id=1279"},
    };
    for (SymbolCase const& c : CASES)
        rows.push_back({"Expression_Symbol_other", c.description, c.comment});
    return rows;
}

// Prepares the whole test program once. gtest runs the SetUp of a global environment before the
// first test, so no test here has to initialize Symbol itself.
class SymbolEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The translator goes in first, so that any text looked up during initialize() already
        // finds it. A failed ASSERT returns before initialize(), and gtest then runs no tests at
        // all.
        ASSERT_TRUE(KivTest::installMarkingTranslator(translations()));
        Symbol::initialize();
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new SymbolEnvironment);

// Being a QString, it also lets the test join it to plain char texts with +.
QString const KEYWORD_PREFIX = "__KIV_SYMBOL_";

// Returns the bytes that save() writes for one symbol. An exception from save() passes through to
// the caller, which the test for types beyond the table relies on.
QByteArray stored(Symbol const& symbol)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    symbol.save(&out);
    return bytes;
}

// A symbol block as another writer may have left it.
QByteArray block(QString const& keyword, unsigned version)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // The block header takes the payload size up front, so the size must be computed from the same
    // keyword that is written next.
    out.beginBlock(Kiv::IO::Stream::sizeOf(keyword), version);
    out.writeString(keyword);
    out.endBlock();
    return bytes;
}

// Loads into its own copy of the start symbol and returns that copy. Passing a start symbol that
// differs from the stored one shows that load() really sets the type.
Symbol loaded(QByteArray const& bytes, Symbol symbol = Symbol())
{
    Kiv::IO::InStream in(bytes);
    symbol.load(&in);
    return symbol;
}

// Computed from LAST_TYPE, so it stays just outside the table when symbols are added.
Type_t beyondTable()
{
    return static_cast<Type_t>(Symbol::LAST_TYPE + 1);
}

// Takes a callable so that the exception is raised inside the helper and not while its arguments
// are evaluated. It fills in the source name that the checks in this test program share.
template <typename Call>
void expectProgError(Call call, char const* function, unsigned line, char const* text)
{
    KivTest::expectProgError(call, function, "exp_symbol", line, text);
}

TEST(Symbol, IrregularTableEntries)
{
    // The checks in the loop are EXPECTs, so one bad row does not hide the rest, and the trace
    // names the row in each failure message.
    for (SymbolCase const& c : CASES) {
        SCOPED_TRACE(c.name);
        Symbol const symbol(c.type);
        EXPECT_EQ(static_cast<quint32>(c.type), c.value);
        EXPECT_EQ(symbol.getToken(), KEYWORD_PREFIX + c.name + "__");
        // The pair must be the same one that translations() installed for this row.
        EXPECT_EQ(symbol.getDescription(), KivTest::marked(c.description, c.comment));
        EXPECT_EQ(symbol.getCategory(), c.category);
        EXPECT_EQ(symbol.isInsertable(), c.insertable);
        EXPECT_EQ(symbol.toHtml(), QString::fromUtf8(c.html));
    }
}

TEST(Symbol, DefaultIsInvalidAndEqualityComparesTheType)
{
    EXPECT_EQ(Symbol().getType(), Type_t::INVALID);
    EXPECT_EQ(Symbol::INVALID, Symbol());
    EXPECT_NE(Symbol(Type_t::GREEK_PI), Symbol(Type_t::GREEK_PI_CAP));
    // The copy starts with another type, so an assignment that did nothing would be noticed.
    Symbol copy(Type_t::MATH_SUM);
    copy = Symbol(Type_t::OTHER_YEN);
    EXPECT_EQ(copy.getType(), Type_t::OTHER_YEN);
}

TEST(Symbol, CategoryDescriptions)
{
    EXPECT_EQ(Symbol::getCategoryDescription(Category_t::GPS), KivTest::marked("GD&&T symbols", "id=1280"));
    EXPECT_EQ(Symbol::getCategoryDescription(Category_t::GREEK), KivTest::marked("Greek symbols", "id=1281"));
    EXPECT_EQ(Symbol::getCategoryDescription(Category_t::MATH), KivTest::marked("Mathematical symbols", "id=28832"));
    EXPECT_EQ(Symbol::getCategoryDescription(Category_t::OTHER), KivTest::marked("Other", "id=1282"));
    // None of the four named categories leads to this error, so the value has to be cast in.
    expectProgError([] { Symbol::getCategoryDescription(static_cast<Category_t>(4)); },
                    "Kiv::Expression::Symbol::getCategoryDescription", 1826, "Unhandled symbol category");
}

TEST(Symbol, TypesBeyondTheTableAreProgrammingErrors)
{
    // Constructing a symbol with an unknown type raises nothing. The error comes only when a
    // getter has to look the type up.
    Symbol const symbol(beyondTable());
    char const* const unhandled = "Unhandled symbol type";
    expectProgError([&] { symbol.getToken(); }, "Kiv::Expression::Symbol::getToken", 408, unhandled);
    expectProgError([&] { symbol.getDescription(); }, "Kiv::Expression::Symbol::getDescription", 706, unhandled);
    expectProgError([&] { symbol.getCategory(); }, "Kiv::Expression::Symbol::getCategory", 867, unhandled);
    expectProgError([&] { symbol.isInsertable(); }, "Kiv::Expression::Symbol::isInsertable", 1028, unhandled);
    // Saving writes the keyword, so the error surfaces from getToken() at the same place as in the
    // direct call above.
    expectProgError([&] { stored(symbol); }, "Kiv::Expression::Symbol::getToken", 408, unhandled);
    // toHtml() is the exception among the getters: it answers an unknown type with an empty text
    // instead of raising.
    EXPECT_EQ(symbol.toHtml(), QString());
    EXPECT_EQ(Symbol(static_cast<Type_t>(0xffffffffu)).toHtml(), QString());
}

TEST(Symbol, AllSymbolsListPoundBeforeCent)
{
    std::vector<Symbol> const all = Symbol::getAllSymbols();
    // An ASSERT, because the lines below index into the list. INVALID is not listed, so the 141
    // entries start with type 1.
    ASSERT_EQ(all.size(), 141u);
    EXPECT_EQ(all[110].getType(), Type_t::OTHER_POUND);
    EXPECT_EQ(all[111].getType(), Type_t::OTHER_CENT);
    for (size_t i = 0; i < all.size(); ++i) {
        // These two entries are pinned by name above. The others follow the rule that entry i
        // holds type i + 1: entry 0 holds GPS_STRAIGHTNESS (1) and entry 140 holds
        // OTHER_DOUBLE_LEFT_RIGHT (141).
        if (i == 110 || i == 111)
            continue;
        EXPECT_EQ(static_cast<quint32>(all[i].getType()), i + 1) << "entry " << i;
    }
}

TEST(SymbolTokenInterface, AnswersKeywordsExactly)
{
    Kiv::TokenInterface const* const tokens = Symbol::getTokenInterface();
    // Repeated calls return the same object, so callers may compare the pointers.
    EXPECT_EQ(tokens, Symbol::getTokenInterface());
    Value const pi = Value::fromPayload(Symbol(Type_t::GREEK_PI));
    EXPECT_EQ(
        tokens->getValue("__KIV_SYMBOL_GREEK_PI__", Kiv::IndexIdentifier::NO_INDEX, Kiv::StageIdentifier::NO_STAGE),
        pi);
    // Symbols are constants: an index or a stage does not change the answer.
    EXPECT_EQ(tokens->getValue("__KIV_SYMBOL_GREEK_PI__", Kiv::IndexIdentifier({3u, 4u}), Kiv::StageIdentifier(7)), pi);
    // Near misses give the unknown value: other case, no closing underscores, the bare name, a
    // leading blank and the empty text. The keyword of INVALID is refused as well, although
    // getToken() returns it and a stored block may hold it.
    for (char const* keyword : {"__kiv_symbol_greek_pi__", "__KIV_SYMBOL_INVALID__", "__KIV_SYMBOL_GREEK_PI",
                                "GREEK_PI", " __KIV_SYMBOL_GREEK_PI__", ""})
        EXPECT_EQ(tokens->getValue(keyword, Kiv::IndexIdentifier::NO_INDEX, Kiv::StageIdentifier::NO_STAGE),
                  Value::UNKNOWN)
            << keyword;
    // Ties the two directions together: the keyword a listed symbol reports must look up that same
    // symbol.
    for (Symbol const& symbol : Symbol::getAllSymbols())
        EXPECT_EQ(tokens->getValue(symbol.getToken(), Kiv::IndexIdentifier::NO_INDEX, Kiv::StageIdentifier::NO_STAGE),
                  Value::fromPayload(symbol))
            << symbol.getToken().toStdString();
}

TEST(SymbolTokenInterface, ListsEverySymbolInTableOrder)
{
    // The list starts with three entries to show that getTokens() replaces the content. Appending
    // would give 144 entries instead of 141.
    std::vector<Kiv::TokenInfo> infos(3);
    Symbol::getTokenInterface()->getTokens(&infos);
    std::vector<Symbol> const all = Symbol::getAllSymbols();
    // Stops here on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(infos.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(infos[i].getCategory(), 25);
        EXPECT_EQ(infos[i].getType(), 0);
        EXPECT_EQ(infos[i].getName(), all[i].getToken());
        EXPECT_EQ(infos[i].getDescription(), all[i].getDescription());
    }
    Kiv::TokenInfo info;
    ASSERT_TRUE(Symbol::getTokenInterface()->getTokenInfo("__KIV_SYMBOL_MATH_ALL__", &info));
    EXPECT_EQ(info.getDescription(), KivTest::marked("For all", "id=28761"));
}

TEST(SymbolBlock, EverySymbolRoundTripsIncludingInvalid)
{
    std::vector<Symbol> all = Symbol::getAllSymbols();
    // getAllSymbols() leaves INVALID out, yet it must survive storing too, so it is added by hand.
    all.push_back(Symbol::INVALID);
    // Loading starts from MATH_SUM, so a load() that left the type alone would fail for the other
    // symbols.
    for (Symbol const& symbol : all)
        EXPECT_EQ(loaded(stored(symbol), Symbol(Type_t::MATH_SUM)), symbol) << symbol.getToken().toStdString();
    // Pins the stored form itself: one block of version 1 that holds the keyword and nothing else.
    // A round trip alone would not notice a change made to save() and load() together.
    EXPECT_EQ(stored(Symbol()), block("__KIV_SYMBOL_INVALID__", 1));
}

TEST(SymbolBlock, VersionIsNotLookedAt)
{
    // Only the keyword decides the result, so blocks with a lower or higher version number still
    // load.
    for (unsigned version : {0u, 1u, 2u, 99u})
        EXPECT_EQ(loaded(block("__KIV_SYMBOL_OTHER_EURO__", version)), Symbol(Type_t::OTHER_EURO)) << version;
}

TEST(SymbolBlock, UnknownKeywordRaisesAndKeepsTheType)
{
    // The keyword match is exact here as well: an unknown name, the wrong case and an empty
    // keyword are refused.
    for (char const* keyword : {"__KIV_SYMBOL_NOPE__", "__kiv_symbol_greek_pi__", ""}) {
        Symbol symbol(Type_t::GREEK_ETA);
        QByteArray const bytes = block(keyword, 1);
        Kiv::IO::InStream in(bytes);
        // Caught by hand because the message is compared too. ADD_FAILURE reports the case in
        // which nothing was raised.
        try {
            symbol.load(&in);
            ADD_FAILURE() << "loaded " << keyword;
        } catch (Kiv::IO::StreamException const& error) {
            EXPECT_EQ(error.getText(), KivTest::marked("The symbol keyword is illegal: %1", "id=1279").arg(keyword));
        }
        // The keyword must be resolved before the type is assigned, otherwise a failed load would
        // leave a changed symbol behind.
        EXPECT_EQ(symbol, Symbol(Type_t::GREEK_ETA));
    }
}

TEST(SymbolBlock, TruncatedBlocksRaiseStreamException)
{
    QByteArray const bytes = stored(Symbol(Type_t::GPS_FLATNESS));
    // Tries each proper prefix of the block, from no bytes at all to all but the last one, so the
    // cut falls in the header as well as in the keyword.
    for (int length = 0; length < bytes.size(); ++length) {
        Symbol symbol(Type_t::MATH_CAP);
        EXPECT_THROW(loaded(bytes.left(length), symbol), Kiv::IO::StreamException) << length;
        EXPECT_EQ(symbol, Symbol(Type_t::MATH_CAP));
    }
}

TEST(SymbolHooks, RegisteredWithTheHost)
{
    int const id = qMetaTypeId<Symbol>();
    EXPECT_EQ(QMetaType::type("Kiv::Expression::Symbol"), id);
    EXPECT_EQ(Kiv::Trait::getTraitName(id), "Kiv::Expression::Symbol");
    EXPECT_EQ(Kiv::Trait::getTraitType("Kiv::Expression::Symbol"), id);
    // Symbols are registered as a type that takes no output format.
    EXPECT_TRUE(Kiv::Expression::isFormatLessType(id));
    EXPECT_EQ(Kiv::TokenRegistry::getTraitType(id), 0);

    Value const euro = Value::fromPayload(Symbol(Type_t::OTHER_EURO));
    QString const description = KivTest::marked("Euro sign", "id=28799");
    Value text;
    // The registered text conversion yields the translated description, not the keyword.
    // toString() and translate() below must agree with it.
    ASSERT_TRUE(euro.convertTo(QMetaType::QString, &text));
    EXPECT_EQ(text, Value(description));
    EXPECT_EQ(euro.toString(), description);
    Value untouched(5);
    // There is no conversion to a number, and a refused conversion must leave the target as it
    // was.
    EXPECT_FALSE(euro.convertTo(QMetaType::Int, &untouched));
    EXPECT_EQ(untouched, Value(5));
    QString translated;
    ASSERT_TRUE(euro.translate(&translated));
    EXPECT_EQ(translated, description);
    // Two separately built values compare equal, so the comparison looks at the symbol inside.
    EXPECT_EQ(euro, Value::fromPayload(Symbol(Type_t::OTHER_EURO)));
    EXPECT_NE(euro, Value::fromPayload(Symbol(Type_t::OTHER_YEN)));
}

TEST(SymbolHooks, CreateFromCopiesOnlySymbols)
{
    // The target starts with a third symbol, so both outcomes can be seen: a refusal keeps
    // MATH_OR, a success replaces it with MATH_AND.
    Kiv::Trait target = QVariant::fromValue(Symbol(Type_t::MATH_OR));
    EXPECT_FALSE(Symbol::createFrom(Kiv::StageIdentifier::NO_STAGE, Value("text"), &target));
    EXPECT_EQ(target.value<Symbol>(), Symbol(Type_t::MATH_OR));
    EXPECT_TRUE(Symbol::createFrom(Kiv::StageIdentifier(2), Value::fromPayload(Symbol(Type_t::MATH_AND)), &target));
    EXPECT_EQ(target.value<Symbol>(), Symbol(Type_t::MATH_AND));
}

TEST(SymbolHooks, WholeValuesRoundTripThroughTheTraitName)
{
    for (Symbol const& symbol : {Symbol(Type_t::GREEK_XI), Symbol::INVALID}) {
        QByteArray bytes;
        Kiv::IO::OutStream out(&bytes);
        Value::fromPayload(symbol).save(&out);
        Kiv::IO::InStream in(bytes);
        // The empty value gives no hint of the payload type, so load() has to find the type from
        // the bytes alone.
        Value back;
        back.load(&in);
        EXPECT_EQ(back, Value::fromPayload(symbol));
    }
}

} // namespace
