#include "exp_diagram.h"

#include "exp_errors.h"

#include <KivText.h>
#include <KivTranslate.h>

#include <climits>
#include <cmath>
#include <utility>

namespace Kiv {
namespace Expression {

namespace {

// The function's argument errors are translated in the evaluation context, unlike
// those of the other registered functions.
[[noreturn]] void failArguments(QString const& message)
{
    throw FunctionException(message);
}

// The host's conversion of `value` to T (text, integer or Boolean); false when it does
// not convert, `out` then unchanged.
template <typename T> bool convertValueTo(Kiv::Value const& value, T* out)
{
    int const type = qMetaTypeId<T>();
    Kiv::Value converted;
    if (!value.convertTo(type, &converted) || converted.userType() != type)
        return false;
    *out = converted.value<T>();
    return true;
}

// Whether a number rounds to an int. The host's conversion turns a number beyond an
// int, and NaN, into 0 or INT_MIN; such a size does not convert.
bool fitsInInt(Kiv::Value const& value)
{
    if (!value.hasNumericValue())
        return true;
    double const rounded = std::round(value.getNumericValue());
    return rounded >= INT_MIN && rounded <= INT_MAX; // false for NaN
}

template <typename T> struct Field {
    char const* name;
    void (Diagram::*set)(T);
};

// Sets the field from `value` converted to its type; false when it does not convert.
template <typename T> bool setConverted(Diagram* diagram, Field<T> const& field, Kiv::Value const& value)
{
    T converted;
    if (!convertValueTo(value, &converted))
        return false;
    (diagram->*field.set)(converted);
    return true;
}

// Sets the field that a named argument names (names compared exactly); false for an
// unknown name or a value that does not convert to the field's type.
bool setNamedField(Diagram* diagram, QString const& name, Kiv::Value const& value)
{
    static Field<int> const sizes[] = {{Diagram::PARAM_WIDTH, &Diagram::setWidth},
                                       {Diagram::PARAM_HEIGHT, &Diagram::setHeight}};
    static Field<bool> const switches[] = {{Diagram::PARAM_SHOW_AVERAGE, &Diagram::setShowAverage},
                                           {Diagram::PARAM_SHOW_TOLERANCE, &Diagram::setShowTolerance},
                                           {Diagram::PARAM_SHOW_CURRENT_STAGE, &Diagram::setShowCurrentStage}};
    for (Field<int> const& size : sizes)
        if (name == QLatin1String(size.name))
            return fitsInInt(value) && setConverted(diagram, size, value);
    for (Field<bool> const& option : switches)
        if (name == QLatin1String(option.name))
            return setConverted(diagram, option, value);
    return false;
}

} // namespace

QString Diagram::createExpression() const
{
    auto item = [](char const* name, QString const& value) {
        return QStringLiteral(", %1=%2").arg(QLatin1String(name), value);
    };
    QString body = QStringLiteral("'%1'").arg(Kiv::quotePythonString(expression));
    if (width != AUTOMATIC)
        body += item(PARAM_WIDTH, QString::number(width));
    if (height != AUTOMATIC)
        body += item(PARAM_HEIGHT, QString::number(height));
    body += item(PARAM_SHOW_AVERAGE, booleanText(showAverage));
    body += item(PARAM_SHOW_TOLERANCE, booleanText(showTolerance));
    body += item(PARAM_SHOW_CURRENT_STAGE, booleanText(showCurrentStage));
    return QStringLiteral("%1 (%2)").arg(QLatin1String(FUNCTION_NAME), body);
}

void Diagram::save(Kiv::IO::OutStream* stream) const
{
    writeBlock(stream, BLOCK_VERSION, expression, width, height, showAverage, showTolerance, showCurrentStage);
}

void Diagram::load(Kiv::IO::InStream* stream)
{
    unsigned const version = openVersionedBlock(stream, BLOCK_VERSION, "Expression_Diagram_err", "id=30114");
    Diagram loaded(stream->readString());
    loaded.width = stream->readInt();
    loaded.height = stream->readInt();
    loaded.showAverage = stream->readBool();
    loaded.showTolerance = stream->readBool();
    loaded.showCurrentStage = version >= 2 ? stream->readBool() : true;
    stream->closeBlock();
    *this = std::move(loaded);
}

Kiv::Value Diagram::function(std::vector<Function::Parameter> const& parameters)
{
    if (parameters.empty())
        failArguments(evaluationMessage("The function arguments are missing.", "id=30115"));
    for (Function::Parameter const& parameter : parameters)
        if (!parameter.getValue().isValid())
            return parameter.getValue();

    Function::Parameter const& first = parameters.front();
    if (!first.getName().isEmpty())
        failArguments(evaluationMessage("The first function argument must not contain a name.", "id=30116"));
    QString text;
    if (!convertValueTo(first.getValue(), &text))
        failArguments(evaluationMessage("A text string is expected.", "id=30117"));
    Diagram diagram(text);

    for (std::size_t index = 1; index < parameters.size(); ++index) {
        QString const& name = parameters[index].getName();
        if (name.isEmpty())
            failArguments(evaluationMessage("The function parameter \"%1\" must contain a name.", "id=30118")
                              .arg(static_cast<qulonglong>(index)));
        if (!setNamedField(&diagram, name, parameters[index].getValue()))
            failArguments(evaluationMessage("The parameter name \"%1\" is unknown.", "id=30119").arg(name));
    }
    return Kiv::Value::fromPayload(diagram);
}

void Diagram::initialize()
{
    int const id = registerValueType<Diagram>("Kiv::Expression::Diagram");
    Function::registerFunction(Function(FUNCTION_NAME,
                                        Kiv::translate("KivExpression_Diagram_other", "Diagram", "id=30120"),
                                        Function::Category::STATISTICS, Function::LoopMode::PLAIN,
                                        Function::EditMode::STANDARD, {"EXPRESSION"}),
                               &Diagram::function);
    registerFormatLessType(id);
}

} // namespace Expression
} // namespace Kiv
