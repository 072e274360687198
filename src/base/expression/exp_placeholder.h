// Placeholder values: a token to be filled in later, shown by its description until
// then, with a value and two flags (whether the token was chosen automatically,
// whether the description is shown).
//
// A placeholder is made by the expression function "placeholder", read from its text
// form «placeholder ('t', 'd', true, true)» by parseExpression(), or loaded from its
// stored block, which the whole value follows. The text form holds neither the value
// nor anything else but the two texts and the two flags. Its conversion to text is the
// description.
//
// Placeholders compare by token, value and description; the flags are not compared.
#pragma once

#include "exp_value_type.h"

#include <KivValue.h>

#include <QMetaType>
#include <QString>

namespace Kiv {
namespace Expression {

class Placeholder : public ValueType<Placeholder> {
public:
    // The keyword of the text form and the name of the expression function.
    static constexpr char const* FUNCTION_NAME = "placeholder";
    static constexpr unsigned BLOCK_VERSION = 2;

    // No token, no description, an invalid value; both flags true.
    Placeholder() = default;
    // The token chosen by hand (automaticToken false), the description shown.
    Placeholder(QString const& token, QString const& description)
        : token(token), description(description), automaticToken(false)
    {
    }

    QString const& getToken() const { return token; }
    void setToken(QString const& text) { token = text; }
    Kiv::Value const& getValue() const { return value; }
    void setValue(Kiv::Value const& newValue) { value = newValue; }
    QString const& getDescription() const { return description; }
    void setDescription(QString const& text) { description = text; }
    bool getAutomaticToken() const { return automaticToken; }
    void setAutomaticToken(bool automatic) { automaticToken = automatic; }
    bool getShowDescription() const { return showDescription; }
    void setShowDescription(bool show) { showDescription = show; }

    // A token and a valid value.
    bool isValid() const { return !token.isEmpty() && value.isValid(); }

    // «placeholder ('<token>', '<description>', <automaticToken>, <showDescription>)»,
    // the texts escaped by Kiv::quotePythonString.
    QString createExpression() const;
    // Reads the whole text form (the last flag may be left out and is then true;
    // Booleans in lower case only). On success every field is replaced and the value
    // becomes INVALID; on failure the object is unchanged and the result is false.
    bool parseExpression(QString const& text);

    void save(Kiv::IO::OutStream* stream) const;
    // A block newer than BLOCK_VERSION raises StreamException; the object changes only
    // when the block and the value after it were both read.
    void load(Kiv::IO::InStream* stream);

    static bool convertTo(Kiv::Value const& value, int targetType, Kiv::Value* out);
    static void initialize();

    friend bool operator==(Placeholder const& a, Placeholder const& b)
    {
        return a.token == b.token && a.value == b.value && a.description == b.description;
    }
    friend bool operator!=(Placeholder const& a, Placeholder const& b) { return !(a == b); }

private:
    QString token;
    Kiv::Value value = Kiv::Value::INVALID;
    QString description;
    bool automaticToken = true;
    bool showDescription = true;
};

} // namespace Expression
} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Expression::Placeholder)
