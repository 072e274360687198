/*
 * Runs a postfix program on a value stack and manages the lifetime of its operations. Computing
 * first offers the program to the compiled number program, if there is one, and executes what
 * remains one operation at a time on the general context; the single value left on the stack is
 * the result. Copying an expression clones its operations but shares the number program.
 */
#include "exp_expression.h"

#include "exp_compute_context.h"
#include "exp_errors.h"
#include "exp_execution_cache.h"
#include "exp_number_program.h"

#include <atomic>
#include <memory>

namespace Kiv {
namespace Expression {

// ---- ExpressionException ------------------------------------------------------

ExpressionException::ExpressionException(Type_t type, QString const& message) : Kiv::Exception(message), type(type) {}

ExpressionException::ExpressionException(int type, QString const& message)
    : ExpressionException(static_cast<Type_t>(type), message)
{
}

Kiv::Value ExpressionException::toValue() const
{
    switch (type) {
    case PARSE_ERROR:
    case EVALUATION_ERROR:
    case INTERNAL_ERROR:
        return Kiv::Value(Kiv::Value::Error(1, getText()));
    case WARNING:
        return Kiv::Value(Kiv::Value::Error(0, getText()));
    }
    // Reached only by a number outside the enumeration, such as 7 cast by the int constructor.
    return Kiv::Value::INVALID;
}

// ---- Operation ------------------------------------------------------------------

namespace {

std::uint64_t nextOperationSerial()
{
    static std::atomic<std::uint64_t> counter(0);
    // Relaxed order is enough, since only uniqueness matters; the first serial is 1.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Clones of every operation (null entries stay null); on a failing clone() the clones
// made so far are deleted before the exception passes on.
std::vector<Operation*> cloneOperations(std::vector<Operation*> const& operations)
{
    std::vector<Operation*> clones;
    // With the room reserved, push_back cannot throw and lose a clone just made.
    clones.reserve(operations.size());
    try {
        for (Operation const* operation : operations)
            clones.push_back(operation ? operation->clone() : nullptr);
    } catch (...) {
        for (Operation* clone : clones)
            delete clone;
        throw;
    }
    return clones;
}

} // namespace

Operation::Operation() : serial(nextOperationSerial()) {}

// The serial is not copied, or a clone would be answered with the loop results stored for its
// original.
Operation::Operation(Operation const&) : serial(nextOperationSerial()) {}

Operation::~Operation() = default;

bool Operation::isCacheable() const
{
    return true;
}

void OperationConstant::execute(ComputeContext& context) const
{
    context.pushValue(value);
}

// ---- Expression -------------------------------------------------------------------

Expression::Expression(Expression const& other)
    : operations(cloneOperations(other.operations)), valueCacheable(other.valueCacheable), numbers(other.numbers)
{
}

Expression& Expression::operator=(Expression const& other)
{
    if (this == &other)
        return *this;
    // Cloning comes before any deletion, so a throwing clone() leaves this expression as it was.
    std::vector<Operation*> clones = cloneOperations(other.operations);
    for (Operation* operation : operations)
        delete operation;
    operations.swap(clones);
    valueCacheable = other.valueCacheable;
    numbers = other.numbers;
    return *this;
}

Expression::~Expression()
{
    for (Operation* operation : operations)
        delete operation;
}

void Expression::addOperation(Operation* operation)
{
    // Holds the operation until the vector has it, so a throwing push_back deletes it.
    std::unique_ptr<Operation> owned(operation);
    operations.push_back(operation);
    owned.release();
    if (!operation->isCacheable())
        valueCacheable = false;
}

Kiv::Value Expression::compute(ExecutionCache* cache) const
{
    Kiv::Value result;
    LazyComputeContext general(cache);
    size_t next = 0;
    // True means the result is complete; otherwise the loop below goes on at `next`, which stays 0
    // without a number program.
    if (numbers && numbers->run(cache, &general, operations, &result, &next))
        return result;
    ComputeContext& context = general.get();
    for (size_t i = next; i < operations.size(); ++i) {
        try {
            operations[i]->execute(context);
        } catch (Kiv::Value& thrown) {
            // A coercion threw its invalid operand: it becomes this operation's result.
            context.pushValue(std::move(thrown));
        }
    }
    // An empty program leaves 0 values and two constants alone leave 2; both end here.
    if (context.getStackSize() != 1)
        raiseEvaluationError("Cannot compute the expression.", "id=1162");
    context.popValue(&result);
    // An invalid result without the error flag is returned silently.
    if (!result.isValid() && context.isErrorFlag())
        raiseEvaluationError(context.getErrorMessage());
    return result;
}

} // namespace Expression
} // namespace Kiv
