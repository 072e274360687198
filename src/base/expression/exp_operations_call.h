// Calls of registered functions.
//
// A plain call takes its evaluated arguments from the value stack. A loop call owns
// one Expression per argument and evaluates each at every stage of the source's
// object, so that the function sees the argument's history over the stages; its
// result is kept in the ExecutionCache under the operation, the current stage and the
// current index, and later executions there return it without evaluating again.
#pragma once

#include "exp_compute_context.h"
#include "exp_expression.h"
#include "exp_functions.h"

#include <QString>
#include <vector>

namespace Kiv {
namespace Expression {

class OperationVariable;

class OperationUserDefinedFunction : public Operation {
public:
    // One name per argument in source order; empty for a positional argument.
    OperationUserDefinedFunction(QString const& name, std::vector<QString> const& argumentNames)
        : name(name), argumentNames(argumentNames), implementation(Function::findImplementation(name))
    {
    }

    Operation* clone() const override { return new OperationUserDefinedFunction(*this); }
    void execute(ComputeContext& context) const override;

    QString const& getName() const { return name; }
    std::vector<QString> const& getArgumentNames() const { return argumentNames; }

private:
    QString name;
    std::vector<QString> argumentNames;
    // Found when built; nullptr (looked up at every call) for a name not yet registered.
    Function::Implementation implementation;
};

class OperationUserDefinedLoopFunction : public Operation {
public:
    // Takes ownership of the argument expressions.
    OperationUserDefinedLoopFunction(QString const& name, std::vector<Expression*> const& arguments);
    // The copy owns copies of the argument expressions.
    OperationUserDefinedLoopFunction(OperationUserDefinedLoopFunction const& other);
    ~OperationUserDefinedLoopFunction() override;

    Operation* clone() const override { return new OperationUserDefinedLoopFunction(*this); }
    // Without a token source, an object or a stage object: INVALID, nothing stored.
    // The current stage is set back on every way out, exceptions included.
    void execute(ComputeContext& context) const override;

    QString const& getName() const { return name; }
    std::vector<Expression*> const& getArguments() const { return arguments; }

private:
    // Fills loneTokens from the arguments; deletes them when it fails, since the
    // destructor of a half-built operation does not run.
    void findLoneTokens();

    QString name;
    std::vector<Expression*> arguments;
    // As in OperationUserDefinedFunction.
    Function::Implementation implementation;
    // Per argument, its one operation when that is a token read, else null: such an
    // argument is read at every stage without running its program.
    std::vector<OperationVariable const*> loneTokens;
};

} // namespace Expression
} // namespace Kiv
