// The expression program and its evaluator.
//
// An Expression is a postfix program: a sequence of Operations that each pop their
// operands from a value stack and push their result. Expression owns its operations.
//
// Error model shared by every operation:
// - an invalid operand becomes the result without a message (pushed back, or thrown
//   as a Kiv::Value by a coercion, which compute() pushes as that operation's result);
// - an operand of the wrong kind raises ExpressionException of type 1 and ends the
//   evaluation;
// - a domain error sets the context's error flag and message and pushes INVALID; the
//   message is raised only when the final result is invalid.
//
// Threads: compute() takes no lock; an Expression may be computed concurrently, but
// an ExecutionCache serves one evaluation at a time.
#pragma once

#include <KivException.h>
#include <KivObject.h>
#include <KivValue.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Kiv {
namespace Expression {

class ExecutionCache;
class ComputeContext;
class NumberProgram;
class TokenSource;

// The error of parsing (type 0) and evaluation (type 1); toValue() also knows 2 and 3.
class ExpressionException : public Kiv::Exception {
public:
    enum Type_t : int { PARSE_ERROR = 0, EVALUATION_ERROR = 1, WARNING = 2, INTERNAL_ERROR = 3 };

    ExpressionException(Type_t type, QString const& message);
    ExpressionException(int type, QString const& message);

    Type_t getType() const { return type; }
    // The error as an error value, as the cache hands it to its callers.
    Kiv::Value toValue() const;

private:
    Type_t type;
};

// One step of a postfix program. Operations are immutable while they execute; all
// per-evaluation state lives in the ComputeContext and the ExecutionCache.
class Operation {
public:
    Operation();
    // A copy (and so a clone) gets a serial number of its own.
    Operation(Operation const& other);
    Operation& operator=(Operation const&) = delete;
    virtual ~Operation();

    virtual Operation* clone() const = 0;
    virtual void execute(ComputeContext& context) const = 0;
    // Whether a value computed with this operation may be kept by the value cache.
    virtual bool isCacheable() const;

    // A number that no other operation built or cloned in this process has, also
    // after this one is freed: an ExecutionCache keeps loop results under it, where
    // an address could be reused by a later operation.
    std::uint64_t getSerial() const { return serial; }

private:
    std::uint64_t serial;
};

// Whether `object` is exactly a T, not of a class derived from it (which may behave
// otherwise), told by the address of the type's name: one comparison where
// typeid's == compares the names' texts. The type information of the library's
// classes exists once; were a name found at a second address, the answer would only be
// a false "no".
template <typename T, typename Object> bool isExactly(Object const& object)
{
    return typeid(object).name() == typeid(T).name();
}

// A literal: pushes a copy of its value.
class OperationConstant : public Operation {
public:
    explicit OperationConstant(Kiv::Value const& value) : value(value) {}

    Operation* clone() const override { return new OperationConstant(*this); }
    void execute(ComputeContext& context) const override;

    Kiv::Value const& getValue() const { return value; }

private:
    Kiv::Value value;
};

class Expression {
public:
    Expression() = default;
    Expression(Expression const& other);
    Expression& operator=(Expression const& other);
    ~Expression();

    // Takes ownership of the operation, also when appending it fails.
    void addOperation(Operation* operation);
    std::vector<Operation*> const& getOperations() const { return operations; }
    bool isValueCacheable() const { return valueCacheable; }

    // Prepares compute() once the program is complete: the reads of a token the program
    // names more than once share one read from the host, and the first operations that
    // work on plain numbers run as a NumberProgram. Operations added later run as
    // usual. Runs before the expression is shared: it changes the operations. These
    // steps between parsing and computing live in exp_optimize.cpp.
    void optimize();
    // The program optimize() compiled, null for none: for tests and debugging.
    NumberProgram const* getNumberProgram() const { return numbers.get(); }

    Kiv::Value compute(ExecutionCache* cache) const;

    // Parses a text into a new expression owned by the caller; ExpressionException
    // of type 0 when the text does not parse.
    static Expression* parse(QString const& text);

private:
    static constexpr unsigned int MAXIMUM_LOOP_COUNT = 1000000;

    std::vector<Operation*> operations;
    bool valueCacheable = true;
    // Null unless optimize() found operations to run on plain numbers; shared by copies.
    std::shared_ptr<NumberProgram const> numbers;
};

} // namespace Expression
} // namespace Kiv
