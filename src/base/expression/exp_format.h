// The "format" function of the language and the format grammar's entry, beside
// FormattedExpression (KivExpressionFormat). Private to the library.
#pragma once

#include "KivExpressionFormat"
#include "exp_functions.h"

#include <KivColor.h>
#include <KivValue.h>

#include <string>
#include <vector>

namespace Kiv {
namespace Expression {

// format(value[, 'format text'][, key=value]...): the value as text through the format,
// as rich text in a font colour when the format has one, a date through date_format,
// or a value of a format-less type unchanged. ExpressionException of type 1 for bad
// arguments; an invalid argument is the result.
Kiv::Value formatFunction(std::vector<Function::Parameter> const& parameters);

// The colour of a "#rrggbb" or "#rrggbbaa" text, else the value converted to a colour;
// ExpressionException of type 1 "A color value is expected." when neither works.
Kiv::Color colorFromValue(Kiv::Value const& value);

// Reads the whole text form from the UTF-8 bytes into `target`, which starts from the
// defaults; false when the bytes are no formatted expression (exp_format_grammar.cpp).
bool parseFormatGrammar(std::string& input, FormattedExpression& target);

} // namespace Expression
} // namespace Kiv
