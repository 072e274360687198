#include "exp_operations_logic.h"

#include "exp_number_rules.h"
#include "exp_value_rules.h"

namespace Kiv {
namespace Expression {

namespace {

// Units ignored; the order is one of NumberRules'.
template <bool (*order)(double, double)> void compareNumbers(ComputeContext& context)
{
    if (compareDoubles<order>(context))
        return;
    Kiv::Value const* left;
    Kiv::Value const* right;
    if (!peekOperands(context, &left, &right))
        return;
    double const x = toNumber(*left);
    double const y = toNumber(*right);
    context.replaceWithBoolean(2, order(x, y));
}

// Does without popOperands(), so invalid operands reach valuesEqual() and the answer is a Boolean
// even then.
bool popEqual(ComputeContext& context)
{
    Kiv::Value const right = context.popValue();
    Kiv::Value const left = context.popValue();
    return valuesEqual(left, right);
}

} // namespace

void OperationCompareLess::execute(ComputeContext& context) const
{
    compareNumbers<NumberRules::isLess>(context);
}

void OperationCompareGreater::execute(ComputeContext& context) const
{
    compareNumbers<NumberRules::isGreater>(context);
}

void OperationCompareLessEqual::execute(ComputeContext& context) const
{
    compareNumbers<NumberRules::isLessEqual>(context);
}

void OperationCompareGreaterEqual::execute(ComputeContext& context) const
{
    compareNumbers<NumberRules::isGreaterEqual>(context);
}

void OperationCompareEqual::execute(ComputeContext& context) const
{
    context.pushValue(Kiv::Value(popEqual(context)));
}

void OperationCompareNotEqual::execute(ComputeContext& context) const
{
    context.pushValue(Kiv::Value(!popEqual(context)));
}

void OperationContains::execute(ComputeContext& context) const
{
    Kiv::Value container, element;
    if (!popOperands(context, &container, &element))
        return;
    context.pushValue(Kiv::Value(containsValue(container, element)));
}

void OperationAnd::execute(ComputeContext& context) const
{
    Kiv::Value left, right;
    if (!popOperands(context, &left, &right))
        return;
    // Both sides were checked for validity beforehand, so false with an invalid right operand
    // gives the invalid one, not false.
    context.pushValue(Kiv::Value(toBool(left) && toBool(right)));
}

void OperationOr::execute(ComputeContext& context) const
{
    Kiv::Value left, right;
    if (!popOperands(context, &left, &right))
        return;
    // True with an invalid right operand likewise gives the invalid one.
    context.pushValue(Kiv::Value(toBool(left) || toBool(right)));
}

void OperationNot::execute(ComputeContext& context) const
{
    Kiv::Value operand;
    if (!popOperand(context, &operand))
        return;
    context.pushValue(Kiv::Value(!toBool(operand)));
}

void OperationCondition::execute(ComputeContext& context) const
{
    // In place: condition, then, otherwise from the bottom up.
    Kiv::Value& otherwise = context.getValueFromTop(0);
    Kiv::Value& then = context.getValueFromTop(1);
    Kiv::Value const& condition = context.getValueFromTop(2);
    // A Boolean condition, the common one, is valid and is its own truth value.
    if (condition.getType() == QMetaType::Bool) {
        context.replaceValues(3, std::move(NumberRules::choose(condition.getBooleanPayload(), then, otherwise)));
        return;
    }
    if (!condition.isValid()) {
        context.dropValues(2);
        return;
    }
    context.replaceValues(3, std::move(NumberRules::choose(toBool(condition), then, otherwise)));
}

} // namespace Expression
} // namespace Kiv
