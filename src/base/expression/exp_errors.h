// The errors that operations, value rules and registered functions raise: one helper
// for evaluation errors and one for the argument checks of registered functions, so
// that every message goes through the same context.
#pragma once

#include <QString>

namespace Kiv {
namespace Expression {

// The text translated in the evaluation context "KivExpression_err" (also for domain
// errors, which are reported through the ComputeContext rather than raised).
QString evaluationMessage(char const* text, char const* id);

// ExpressionException of type 1 with the text translated in "KivExpression_err".
[[noreturn]] void raiseEvaluationError(char const* text, char const* id);
// ExpressionException of type 1 with a message that is translated already.
[[noreturn]] void raiseEvaluationError(QString const& message);

// FunctionException with the text translated in "Expression_err"; the dispatcher of
// registered functions turns it into an evaluation error with the same text.
[[noreturn]] void raiseFunctionError(char const* text, char const* id);

} // namespace Expression
} // namespace Kiv
