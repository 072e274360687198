/*
 * Translates a message in one of two contexts and throws it, evaluation errors as
 * ExpressionException and argument errors of functions as FunctionException; the overload that
 * takes a text and id translates first, then hands over to the QString one.
 */
#include "exp_errors.h"

#include "exp_expression.h"
#include "exp_functions.h"

#include <KivTranslate.h>

namespace Kiv {
namespace Expression {

QString evaluationMessage(char const* text, char const* id)
{
    return Kiv::translate("KivExpression_err", text, id);
}

void raiseEvaluationError(char const* text, char const* id)
{
    raiseEvaluationError(evaluationMessage(text, id));
}

void raiseEvaluationError(QString const& message)
{
    throw ExpressionException(ExpressionException::EVALUATION_ERROR, message);
}

void raiseFunctionError(char const* text, char const* id)
{
    throw FunctionException(Kiv::translate("Expression_err", text, id));
}

} // namespace Expression
} // namespace Kiv
