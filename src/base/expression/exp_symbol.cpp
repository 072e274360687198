/*
 * Turns a symbol's numeric type into its keyword, translated description, category, insertable
 * flag and HTML, and turns a stored keyword back into a type. Two static tables drive this: one
 * row per type value, indexed directly, and a short list of value ranges for what neighbouring
 * symbols share. The token interface builds its keyword map from getAllSymbols() and getToken(),
 * and load() resolves through that same map, so saving and loading agree on the spelling.
 * initialize() registers the type with the value system and hooks in the conversion and
 * translation functions.
 */
#include "exp_symbol.h"

#include "exp_functions.h"

#include <KivException.h>
#include <KivIO.h>
#include <KivTranslate.h>

#include <QByteArray>
#include <map>

namespace Kiv {
namespace Expression {

namespace {

using Type_t = Symbol::Type_t;
using Category_t = Symbol::Category_t;

char const* const DESCRIPTION_CONTEXT = "Expression_Symbol_other";
char const* const SOURCE_FILE = "exp_symbol";
char const* const UNHANDLED_TYPE = "Unhandled symbol type";

struct SymbolRow {
    char const* name;
    char const* description;
    char const* html;
};

// The enumerators of Symbol::Type_t are generated from the same macro in the same order, so a type
// value is the index of its row. The # operator turns the enumerator's name into the string that
// getToken() builds on.
SymbolRow const ROWS[] = {
#define KIV_SYMBOL_ROW(name, description, html) {#name, description, html},
    KIV_SYMBOL_TABLE(KIV_SYMBOL_ROW)
#undef KIV_SYMBOL_ROW
};
// LAST_TYPE names the final enumerator by hand. A row appended after it makes the counts differ
// and stops the build until LAST_TYPE is moved.
static_assert(sizeof(ROWS) / sizeof(ROWS[0]) == Symbol::LAST_TYPE + 1, "one row per symbol type");

// Consecutive ranges of type values that share their category, the base of their
// message ids, their font face and their insertable flag.
struct SymbolRange {
    // Inclusive upper bound. A range starts one past the previous entry's bound, so the entries
    // must stay in ascending order.
    quint32 last;
    Category_t category;
    // Added to the type value itself, not to the offset within the range: GREEK_ALPHA_CAP is 19,
    // so its id is 1208 + 19 = 1227.
    int idBase;
    char const* fontFace; // null: the HTML text stands alone
    bool insertable;
};

// clang-format off
SymbolRange const RANGES[] = {
    {0, Category_t::OTHER, 1212, nullptr, false},
    {14, Category_t::GPS, 1212, "Gps", true},
    {18, Category_t::GPS, 22707, "Gps", false},
    {70, Category_t::GREEK, 1208, "symbol", true},
    {108, Category_t::MATH, 28690, nullptr, true},
    {Symbol::LAST_TYPE, Category_t::OTHER, 28690, nullptr, true},
};
// clang-format on

quint32 valueOf(Type_t type)
{
    return static_cast<quint32>(type);
}

// The first range whose bound is not below the value wins: 16 passes the bounds 0 and 14 and stops
// at 18. Null means a value beyond the table, which toHtml() tolerates and rangeOf() turns into an
// exception.
SymbolRange const* findRange(Type_t type)
{
    for (SymbolRange const& range : RANGES)
        if (valueOf(type) <= range.last)
            return &range;
    return nullptr;
}

// The range of a table value; beyond the table a ProgError of the caller's function and line.
SymbolRange const& rangeOf(Type_t type, char const* function, unsigned line)
{
    if (SymbolRange const* range = findRange(type))
        return *range;
    throw Kiv::ProgError(function, SOURCE_FILE, line, UNHANDLED_TYPE);
}

SymbolRow const& rowOf(Type_t type, char const* function, unsigned line)
{
    // Called only for its bounds check; without it a value beyond the table would index past the
    // end of ROWS.
    rangeOf(type, function, line);
    return ROWS[valueOf(type)];
}

struct CategoryRow {
    char const* description;
    char const* comment;
};

// Indexed by the numeric value of Category_t, so the order here must follow that enumeration.
CategoryRow const CATEGORIES[] = {
    {"GD&&T symbols", "id=1280"},
    {"Greek symbols", "id=1281"},
    {"Mathematical symbols", "id=28832"},
    {"Other", "id=1282"},
};

// Resolves the keywords of the symbols. The keyword of INVALID is not among them.
class SymbolTokenInterface : public Kiv::TokenInterface {
public:
    SymbolTokenInterface()
    {
        for (Symbol const& symbol : Symbol::getAllSymbols())
            symbolTypes.emplace(symbol.getToken(), symbol.getType());
    }

    using Kiv::TokenInterface::getTokens;
    using Kiv::TokenInterface::getValue;

    void getTokens(std::vector<Kiv::TokenInfo>* tokens) const override
    {
        tokens->clear();
        for (Symbol const& symbol : Symbol::getAllSymbols())
            tokens->emplace_back(Kiv::TokenInfo::CATEGORY_SYMBOL, Kiv::TokenInfo::TYPE_PLAIN, symbol.getToken(),
                                 symbol.getDescription());
    }

    // The index and stage are ignored. A keyword without an entry yields UNKNOWN, which load()
    // detects by its type.
    Kiv::Value getValue(QString const& keyword, Kiv::IndexIdentifier const&, Kiv::StageIdentifier const&) const override
    {
        auto const found = symbolTypes.find(keyword);
        return found == symbolTypes.end() ? Kiv::Value::UNKNOWN : Kiv::Value::fromPayload(Symbol(found->second));
    }

private:
    std::map<QString, Type_t> symbolTypes;
};

} // namespace

Symbol const Symbol::INVALID = Symbol(Type_t::INVALID);

QString Symbol::getToken() const
{
    SymbolRow const& row = rowOf(type, "Kiv::Expression::Symbol::getToken", 408);
    return QStringLiteral("__KIV_SYMBOL_") + QString::fromLatin1(row.name) + QStringLiteral("__");
}

QString Symbol::getDescription() const
{
    char const* const function = "Kiv::Expression::Symbol::getDescription";
    SymbolRow const& row = rowOf(type, function, 706);
    QByteArray const comment = "id=" + QByteArray::number(rangeOf(type, function, 706).idBase + int(valueOf(type)));
    // The qualification is needed: inside the class, a plain translate would find the member
    // Symbol::translate.
    return Kiv::translate(DESCRIPTION_CONTEXT, row.description, comment.constData());
}

Symbol::Category_t Symbol::getCategory() const
{
    return rangeOf(type, "Kiv::Expression::Symbol::getCategory", 867).category;
}

bool Symbol::isInsertable() const
{
    return rangeOf(type, "Kiv::Expression::Symbol::isInsertable", 1028).insertable;
}

QString Symbol::toHtml() const
{
    SymbolRange const* const range = findRange(type);
    if (!range)
        return QString();
    // Some rows hold raw UTF-8 bytes, such as the pair C2 AE in GPS_MMR_RPR, which must decode to
    // a single character.
    QString const text = QString::fromUtf8(ROWS[valueOf(type)].html);
    if (!range->fontFace)
        return text;
    // Both arguments go into one arg() call, which substitutes them in a single pass, so a percent
    // sign in a symbol's text is not taken for a placeholder.
    return QStringLiteral("<font face='%1'>%2</font>").arg(QString::fromLatin1(range->fontFace), text);
}

QString Symbol::getCategoryDescription(Category_t category)
{
    quint32 const value = static_cast<quint32>(category);
    if (value >= sizeof(CATEGORIES) / sizeof(CATEGORIES[0]))
        throw Kiv::ProgError("Kiv::Expression::Symbol::getCategoryDescription", SOURCE_FILE, 1826,
                             "Unhandled symbol category");
    return Kiv::translate(DESCRIPTION_CONTEXT, CATEGORIES[value].description, CATEGORIES[value].comment);
}

std::vector<Symbol> Symbol::getAllSymbols()
{
    std::vector<Symbol> symbols;
    symbols.reserve(LAST_TYPE);
    // Starts at 1 to leave out INVALID, which puts each value at index value - 1. The swap below
    // relies on that: cent (111) and pound (112) sit at indexes 110 and 111.
    for (quint32 value = 1; value <= LAST_TYPE; ++value)
        symbols.emplace_back(static_cast<Type_t>(value));
    // The pound sign has always been listed before the cent sign.
    std::swap(symbols[valueOf(Type_t::OTHER_CENT) - 1], symbols[valueOf(Type_t::OTHER_POUND) - 1]);
    return symbols;
}

Kiv::TokenInterface const* Symbol::getTokenInterface()
{
    static SymbolTokenInterface const instance;
    return &instance;
}

void Symbol::save(Kiv::IO::OutStream* stream) const
{
    // getToken() runs before writeBlock is entered, so a type beyond the table raises its
    // ProgError with nothing written.
    writeBlock(stream, BLOCK_VERSION, getToken());
}

void Symbol::load(Kiv::IO::InStream* stream)
{
    stream->openBlock();
    QString const keyword = stream->readString();
    stream->closeBlock();
    // A default symbol stores the keyword of INVALID, which the token interface does
    // not answer; it must still read back.
    if (keyword == INVALID.getToken()) {
        type = Type_t::INVALID;
        return;
    }
    Kiv::Value const value =
        getTokenInterface()->getValue(keyword, Kiv::IndexIdentifier::NO_INDEX, Kiv::StageIdentifier::NO_STAGE);
    if (value.userType() != qMetaTypeId<Symbol>())
        throw Kiv::IO::StreamException(
            Kiv::translate("Expression_Symbol_err", "The symbol keyword is illegal: %1", "id=1279").arg(keyword));
    // Assigned only after the keyword has resolved, so a rejected keyword leaves the symbol as it
    // was.
    type = value.value<Symbol>().type;
}

bool Symbol::convertTo(Kiv::Value const& value, int targetType, Kiv::Value* out)
{
    return convertToDescription<Symbol>(value, targetType, out);
}

bool Symbol::translate(Kiv::Value const& value, QString* out)
{
    *out = value.value<Symbol>().getDescription();
    return true;
}

void Symbol::initialize()
{
    // Registration comes first because it supplies the id under which the functions below are
    // registered.
    int const id = registerValueType<Symbol>("Kiv::Expression::Symbol");
    Kiv::Value::registerConvertTo(id, &Symbol::convertTo);
    Kiv::Value::registerTranslate(id, &Symbol::translate);
    registerFormatLessType(id);
}

} // namespace Expression
} // namespace Kiv
