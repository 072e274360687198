#include "exp_operation_support.h"

namespace Kiv {
namespace Expression {

bool popOperand(ComputeContext& context, Kiv::Value* operand)
{
    *operand = context.popValue();
    if (operand->isValid())
        return true;
    context.pushValue(*operand);
    return false;
}

bool popOperands(ComputeContext& context, Kiv::Value* left, Kiv::Value* right)
{
    *right = context.popValue();
    *left = context.popValue();
    if (!left->isValid()) {
        context.pushValue(*left);
        return false;
    }
    if (!right->isValid()) {
        context.pushValue(*right);
        return false;
    }
    return true;
}

void reportDomainError(ComputeContext& context, char const* text, char const* id)
{
    context.reportDomainError(evaluationMessage(text, id));
}

} // namespace Expression
} // namespace Kiv
