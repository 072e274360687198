// The mathematical built-in functions: angle conversions, power, square root,
// logarithm and exponential, the trigonometric functions, and the length and
// normalisation of vectors.
//
// Each pops its operands (right before left), passes an invalid operand through as its
// result, and reports a value outside its domain as a domain error (INVALID pushed,
// the evaluation goes on). Operations hold no fields.
#pragma once

#include "exp_operation_support.h"

namespace Kiv {
namespace Expression {

// Radians to degrees; the operand's unit is kept.
class OperationGrad : public CloneableOperation<OperationGrad> {
public:
    void execute(ComputeContext& context) const override;
};

// Degrees to radians; the operand's unit is kept.
class OperationRad : public CloneableOperation<OperationRad> {
public:
    void execute(ComputeContext& context) const override;
};

// pow(base, exponent): the exponent must be unitless and not negative; the result
// carries the base's unit.
class OperationPow : public CloneableOperation<OperationPow> {
public:
    void execute(ComputeContext& context) const override;
};

// The square root; the result carries the operand's unit.
class OperationSqr : public CloneableOperation<OperationSqr> {
public:
    void execute(ComputeContext& context) const override;
};

// The natural logarithm; unitless result.
class OperationLn : public CloneableOperation<OperationLn> {
public:
    void execute(ComputeContext& context) const override;
};

// Unitless result.
class OperationExp : public CloneableOperation<OperationExp> {
public:
    void execute(ComputeContext& context) const override;
};

// The trigonometric functions take radians and ignore the operand's unit; sin, cos and
// tan give unitless results, asin, acos and atan give radians in the angle unit.
class OperationSin : public CloneableOperation<OperationSin> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationCos : public CloneableOperation<OperationCos> {
public:
    void execute(ComputeContext& context) const override;
};

// Odd multiples of pi/2 (within the tolerance) are poles: domain errors.
class OperationTan : public CloneableOperation<OperationTan> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationASin : public CloneableOperation<OperationASin> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationACos : public CloneableOperation<OperationACos> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationATan : public CloneableOperation<OperationATan> {
public:
    void execute(ComputeContext& context) const override;
};

// The length of a vector (its unit kept), the number of characters of a text or
// elements of a list (an integer), or a number itself with its sign and unit.
class OperationLen : public CloneableOperation<OperationLen> {
public:
    void execute(ComputeContext& context) const override;
};

// A vector scaled to length 1; a vector too short to scale is returned unchanged.
class OperationNorm : public CloneableOperation<OperationNorm> {
public:
    void execute(ComputeContext& context) const override;
};

} // namespace Expression
} // namespace Kiv
