// The arithmetic operators "+", "-", "*", "/", "%", the unary minus, and the rounding
// functions "abs", "floor", "ceil" and "round", which work on numbers and on 2-D and
// 3-D vectors component by component.
//
// Each operation pops its operands (right before left), passes an invalid operand
// through as its result (left before right), coerces in the order its rule names and
// gives the result its unit with makeResult(). Operations hold no fields.
#pragma once

#include "exp_operation_support.h"

namespace Kiv {
namespace Expression {

// Vectors of one dimension add component-wise, texts concatenate, anything else adds
// as numbers (left coerced first).
class OperationAdd : public CloneableOperation<OperationAdd> {
public:
    void execute(ComputeContext& context) const override;
};

// As OperationAdd without the text case.
class OperationSub : public CloneableOperation<OperationSub> {
public:
    void execute(ComputeContext& context) const override;
};

// A number scales a vector (either side), two vectors of one dimension give their dot
// product, anything else multiplies as numbers.
class OperationMul : public CloneableOperation<OperationMul> {
public:
    void execute(ComputeContext& context) const override;
};

// The divisor must be numeric and not zero (domain errors); a vector dividend is
// divided component-wise.
class OperationDiv : public CloneableOperation<OperationDiv> {
public:
    void execute(ComputeContext& context) const override;
};

// The remainder of the division truncated towards zero (sign of the dividend); the
// divisor is coerced first. Numbers only.
class OperationMod : public CloneableOperation<OperationMod> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationNeg : public CloneableOperation<OperationNeg> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationAbs : public CloneableOperation<OperationAbs> {
public:
    void execute(ComputeContext& context) const override;
};

// Towards negative infinity.
class OperationFloor : public CloneableOperation<OperationFloor> {
public:
    void execute(ComputeContext& context) const override;
};

// Towards positive infinity.
class OperationCeil : public CloneableOperation<OperationCeil> {
public:
    void execute(ComputeContext& context) const override;
};

// Halves go away from zero.
class OperationRound : public CloneableOperation<OperationRound> {
public:
    void execute(ComputeContext& context) const override;
};

} // namespace Expression
} // namespace Kiv
