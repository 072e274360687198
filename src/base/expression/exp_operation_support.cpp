/*
 * Decides validity by peeking while the operands are still on the stack, so the popping forms
 * write their outputs only on success.
 */
#include "exp_operation_support.h"

namespace Kiv {
namespace Expression {

bool popOperand(ComputeContext& context, Kiv::Value* operand)
{
    Kiv::Value const* top;
    if (!peekOperand(context, &top))
        return false;
    context.popValue(operand);
    return true;
}

bool popOperands(ComputeContext& context, Kiv::Value* left, Kiv::Value* right)
{
    Kiv::Value const* l;
    Kiv::Value const* r;
    if (!peekOperands(context, &l, &r))
        return false;
    // Right was pushed last and lies on top, so it comes off first.
    context.popValue(right);
    context.popValue(left);
    return true;
}

void keepInvalidOperand(ComputeContext& context, Kiv::Value& left, Kiv::Value& right)
{
    // Left lies under right, so dropping one value uncovers it.
    if (!left.isValid())
        context.dropValues(1);
    else
        context.replaceValues(2, std::move(right));
}

void reportDomainError(ComputeContext& context, char const* text, char const* id)
{
    context.reportDomainError(evaluationMessage(text, id));
}

} // namespace Expression
} // namespace Kiv
