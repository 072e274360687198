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
    context.popValue(right);
    context.popValue(left);
    return true;
}

bool peekOperand(ComputeContext& context, Kiv::Value const** operand)
{
    *operand = &context.getValueFromTop(0);
    return (*operand)->isValid();
}

bool peekOperands(ComputeContext& context, Kiv::Value const** left, Kiv::Value const** right)
{
    Kiv::Value& r = context.getValueFromTop(0);
    Kiv::Value& l = context.getValueFromTop(1);
    if (!l.isValid()) {
        context.dropValues(1);
        return false;
    }
    if (!r.isValid()) {
        context.replaceValues(2, std::move(r));
        return false;
    }
    *left = &l;
    *right = &r;
    return true;
}

void reportDomainError(ComputeContext& context, char const* text, char const* id)
{
    context.reportDomainError(evaluationMessage(text, id));
}

} // namespace Expression
} // namespace Kiv
