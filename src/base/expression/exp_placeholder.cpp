/*
 * Builds placeholder values from function calls, writes them as text or to a stream, and makes
 * them known to the value system and the function registry. Placeholder::initialize registers the
 * type first and then placeholderFunction, which checks its arguments through the helpers above it
 * and wraps the finished Placeholder in a Kiv::Value. Saving and loading must agree on one order:
 * a versioned block with the texts and flags, then the value outside it.
 */
#include "exp_placeholder.h"

#include "exp_errors.h"
#include "exp_functions.h"

#include <KivText.h>
#include <KivTranslate.h>

#include <utility>
#include <vector>

namespace Kiv {
namespace Expression {

namespace {

// The argument's value, which must be a plain (not a loop) argument of exactly the
// given payload type: no conversion is tried.
Kiv::Value const& argumentOfType(Function::Parameter const& parameter, int type)
{
    if (parameter.isLoopParameter())
        raiseFunctionError("It is not allowed to use a loop expression.", "id=30553");
    // The type ids must be equal, so an integer 1 given for a flag is refused although a QVariant
    // could convert it to true.
    if (parameter.getValue().userType() != type)
        raiseFunctionError("Wrong parameter type.", "id=30554");
    return parameter.getValue();
}

QString textArgument(Function::Parameter const& parameter)
{
    return argumentOfType(parameter, QMetaType::QString).QVariant::toString();
}

bool booleanArgument(Function::Parameter const& parameter)
{
    return argumentOfType(parameter, QMetaType::Bool).QVariant::toBool();
}

// placeholder(token, description[, automaticToken[, showDescription]]); argument
// names are ignored.
Kiv::Value placeholderFunction(std::vector<Function::Parameter> const& parameters)
{
    // Checked before any indexing, since the first two arguments are read unconditionally below.
    Function::Parameter::checkNumberOfParameters(parameters, 2, 4);
    // The description is checked before the token, so if the description is a loop argument and
    // the token a number, the loop error is the one raised.
    QString const description = textArgument(parameters[1]);
    QString const token = textArgument(parameters[0]);
    Placeholder placeholder(token, description);
    // The constructor has already set automaticToken to false and left showDescription true, so a
    // call with two arguments keeps exactly these values.
    if (parameters.size() >= 3)
        placeholder.setAutomaticToken(booleanArgument(parameters[2]));
    if (parameters.size() >= 4)
        placeholder.setShowDescription(booleanArgument(parameters[3]));
    return Kiv::Value::fromPayload(placeholder);
}

} // namespace

QString Placeholder::createExpression() const
{
    // All five parts are filled in by one arg() call, so a token containing "%4" stays as it is
    // instead of being replaced by a flag.
    return QStringLiteral("%1 ('%2', '%3', %4, %5)")
        .arg(QLatin1String(FUNCTION_NAME), Kiv::quotePythonString(token), Kiv::quotePythonString(description),
             booleanText(automaticToken), booleanText(showDescription));
}

void Placeholder::save(Kiv::IO::OutStream* stream) const
{
    writeBlock(stream, BLOCK_VERSION, token, description, automaticToken, showDescription);
    value.save(stream);
}

void Placeholder::load(Kiv::IO::InStream* stream)
{
    // The version decides how many fields follow: a block of version 1 has no showDescription,
    // which then becomes true.
    unsigned const version = openVersionedBlock(stream, BLOCK_VERSION, "Expression_Placeholder_err", "id=24888");
    Placeholder loaded;
    loaded.token = stream->readString();
    loaded.description = stream->readString();
    loaded.automaticToken = stream->readBool();
    loaded.showDescription = version >= 2 ? stream->readBool() : true;
    stream->closeBlock();
    // The value was saved after the block, so it can be read only once the block is closed.
    // Everything goes into a local object first, which keeps this one unchanged if a read throws.
    loaded.value.load(stream);
    *this = std::move(loaded);
}

bool Placeholder::convertTo(Kiv::Value const& value, int targetType, Kiv::Value* out)
{
    return convertToDescription<Placeholder>(value, targetType, out);
}

void Placeholder::initialize()
{
    // The registration returns the type id that the converter registration on the next line needs.
    int const id = registerValueType<Placeholder>("Kiv::Expression::Placeholder");
    Kiv::Value::registerConvertTo(id, &Placeholder::convertTo);
    registerFormatLessType(id);
    Function::registerFunction(
        Function(FUNCTION_NAME, Kiv::translate("Expression_Function_other", "Placeholder", "id=30552"),
                 Function::Category::STRING, Function::LoopMode::PLAIN, Function::EditMode::STANDARD, {"EXPRESSION"}),
        &placeholderFunction);
}

} // namespace Expression
} // namespace Kiv
