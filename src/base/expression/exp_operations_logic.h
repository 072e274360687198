// The comparisons "<", ">", "<=", ">=", "==", "!=" and "contains", the logical "and",
// "or" and "not", and the condition "?" ":".
//
// Ordering comparisons are exact; equality and membership use the tolerance of
// valuesEqual(), taken from the right operand. The logical operations only coerce
// lazily: both operands have been evaluated before they run. Operations hold no fields.
#pragma once

#include "exp_operation_support.h"

namespace Kiv {
namespace Expression {

class OperationCompareLess : public CloneableOperation<OperationCompareLess> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationCompareGreater : public CloneableOperation<OperationCompareGreater> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationCompareLessEqual : public CloneableOperation<OperationCompareLessEqual> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationCompareGreaterEqual : public CloneableOperation<OperationCompareGreaterEqual> {
public:
    void execute(ComputeContext& context) const override;
};

// Compares invalid operands like any other value: the result is always a Boolean.
class OperationCompareEqual : public CloneableOperation<OperationCompareEqual> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationCompareNotEqual : public CloneableOperation<OperationCompareNotEqual> {
public:
    void execute(ComputeContext& context) const override;
};

// A list on the left is searched for the right operand; any other left operand is
// compared with it.
class OperationContains : public CloneableOperation<OperationContains> {
public:
    void execute(ComputeContext& context) const override;
};

// A false left operand decides without coercing the right one.
class OperationAnd : public CloneableOperation<OperationAnd> {
public:
    void execute(ComputeContext& context) const override;
};

// A true left operand decides without coercing the right one.
class OperationOr : public CloneableOperation<OperationOr> {
public:
    void execute(ComputeContext& context) const override;
};

class OperationNot : public CloneableOperation<OperationNot> {
public:
    void execute(ComputeContext& context) const override;
};

// Pops b, a and the condition; pushes a or b unchanged. Both branches were evaluated
// before, so a domain error in the branch not taken still sets the error flag.
class OperationCondition : public CloneableOperation<OperationCondition> {
public:
    void execute(ComputeContext& context) const override;
};

} // namespace Expression
} // namespace Kiv
