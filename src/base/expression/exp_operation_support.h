// Building blocks of the concrete operations: cloning through the copy constructor,
// popping operands with the pass-through of invalid ones, and domain errors.
#pragma once

#include "exp_errors.h"
#include "exp_compute_context.h"
#include "exp_expression.h"
#include "exp_value_rules.h"

namespace Kiv {
namespace Expression {

// Gives an operation without fields of its own its clone() through Derived's copy
// constructor; Derived still derives publicly from Operation.
template <typename Derived> class CloneableOperation : public Operation {
public:
    Operation* clone() const override { return new Derived(static_cast<Derived const&>(*this)); }
};

// Pops the operand of a unary operation. An invalid operand is pushed back as the
// result and false returned: the caller stops.
bool popOperand(ComputeContext& context, Kiv::Value* operand);

// Pops right, then left. An invalid left operand, else an invalid right one, is pushed
// back as the result (the other one dropped) and false returned: the caller stops.
bool popOperands(ComputeContext& context, Kiv::Value* left, Kiv::Value* right);

// The same, reading the operands in place on the stack: the caller replaces them with
// its result (ComputeContext::replaceValues) or drops them. An invalid operand is
// left on the stack as the result.
// Inline: every binary operation starts here.
inline bool peekOperand(ComputeContext& context, Kiv::Value const** operand)
{
    *operand = &context.getValueFromTop(0);
    return (*operand)->isValid();
}
// Leaves the invalid one of two operands (the left one first) as the result.
void keepInvalidOperand(ComputeContext& context, Kiv::Value& left, Kiv::Value& right);
inline bool peekOperands(ComputeContext& context, Kiv::Value const** left, Kiv::Value const** right)
{
    Kiv::Value& r = context.getValueFromTop(0);
    Kiv::Value& l = context.getValueFromTop(1);
    if (!l.isValid() || !r.isValid()) {
        keepInvalidOperand(context, l, r);
        return false;
    }
    *left = &l;
    *right = &r;
    return true;
}

// Whether the two values at the top are doubles, so valid numbers: the common case of
// arithmetic and comparisons, which then need none of the general rules.
inline bool twoDoublesOnTop(ComputeContext& context)
{
    return context.getStackSize() >= 2 && context.getValueFromTop(1).getType() == QMetaType::Double
           && context.getValueFromTop(0).getType() == QMetaType::Double;
}

// When the two operands at the top are doubles, replaces them with
// Kiv::Value(combine(left, right), unit), the unit as resultUnit() gives it, and answers
// true. Otherwise leaves the stack alone. `combine` is one of NumberRules'.
template <double (*combine)(double, double)> bool combineDoubles(ComputeContext& context)
{
    if (!twoDoublesOnTop(context))
        return false;
    Kiv::Value const& right = context.getValueFromTop(0);
    Kiv::Value const& left = context.getValueFromTop(1);
    context.replaceWithNumber(2, combine(left.getNumericValue(), right.getNumericValue()), resultUnit(left, right));
    return true;
}

// The same for a comparison: Kiv::Value(order(left, right)).
template <bool (*order)(double, double)> bool compareDoubles(ComputeContext& context)
{
    if (!twoDoublesOnTop(context))
        return false;
    bool const result = order(context.getValueFromTop(1).getNumericValue(), context.getValueFromTop(0).getNumericValue());
    context.replaceWithBoolean(2, result);
    return true;
}

// Reports a domain error whose message belongs to the "KivExpression_err" context.
void reportDomainError(ComputeContext& context, char const* text, char const* id);

} // namespace Expression
} // namespace Kiv
