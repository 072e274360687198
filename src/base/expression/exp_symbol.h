// Special symbols: one character out of a fixed table of 141 signs (GD&T, Greek,
// mathematical, other) and an invalid entry.
//
// Texts and expressions name a symbol by its keyword "__KIV_SYMBOL_<name>__", which
// the symbol token interface (getTokenInterface()) answers with a Value holding the
// Symbol. A Symbol is stored as its keyword.
//
// Type values above the table are programming errors: the accessors raise ProgError,
// toHtml() gives an empty text.
#pragma once

#include "exp_symbol_table.h"
#include "exp_value_type.h"

#include <KivObject.h>

#include <QMetaType>
#include <QString>
#include <vector>

namespace Kiv {
namespace Expression {

class Symbol : public ValueType<Symbol> {
public:
    // Scoped, so that the value INVALID and the constant Symbol::INVALID can coexist.
    enum class Type_t : quint32 {
#define KIV_SYMBOL_ENUMERATOR(name, description, html) name,
        KIV_SYMBOL_TABLE(KIV_SYMBOL_ENUMERATOR)
#undef KIV_SYMBOL_ENUMERATOR
    };
    static constexpr quint32 LAST_TYPE = static_cast<quint32>(Type_t::OTHER_DOUBLE_LEFT_RIGHT);

    enum class Category_t : quint32 { GPS = 0, GREEK = 1, MATH = 2, OTHER = 3 };

    static Symbol const INVALID;
    static constexpr unsigned BLOCK_VERSION = 1;

    constexpr Symbol() = default;
    constexpr explicit Symbol(Type_t type) : type(type) {}

    Type_t getType() const { return type; }
    QString getToken() const;
    QString getDescription() const;
    Category_t getCategory() const;
    bool isInsertable() const;
    QString toHtml() const;

    static QString getCategoryDescription(Category_t category);
    // The 141 symbols in value order, but for the pound sign before the cent sign.
    static std::vector<Symbol> getAllSymbols();
    // Answers the keywords of getAllSymbols() exactly (case-sensitive), at any index
    // and stage; built on first use without a lock, read-only afterwards.
    static Kiv::TokenInterface const* getTokenInterface();

    void save(Kiv::IO::OutStream* stream) const;
    void load(Kiv::IO::InStream* stream);

    static bool convertTo(Kiv::Value const& value, int targetType, Kiv::Value* out);
    static bool translate(Kiv::Value const& value, QString* out);
    static void initialize();

    friend bool operator==(Symbol const& a, Symbol const& b) { return a.type == b.type; }
    friend bool operator!=(Symbol const& a, Symbol const& b) { return !(a == b); }

private:
    Type_t type = Type_t::INVALID;
};

} // namespace Expression
} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Expression::Symbol)
