#include "exp_operations_call.h"

#include "exp_execution_cache.h"
#include "exp_functions.h"
#include "exp_operations_token.h"
#include "exp_token_source.h"

#include <KivObject.h>

#include <algorithm>
#include <iterator>

namespace Kiv {
namespace Expression {

namespace {

// Sets the context's current stage back to the one it had when this was made, also
// when an argument or the function raises.
class StageRestorer {
public:
    explicit StageRestorer(ExecutionCache* cache) : cache(cache), saved(cache->getCurrentStageId()) {}
    ~StageRestorer() { restore(); }
    StageRestorer(StageRestorer const&) = delete;
    StageRestorer& operator=(StageRestorer const&) = delete;

    Kiv::StageIdentifier const& getSaved() const { return saved; }
    void restore() { cache->setCurrentStageId(saved); }

private:
    ExecutionCache* cache;
    Kiv::StageIdentifier saved;
};

// The argument's value at the cache's current stage. An argument that is one token
// read, the common loop argument, is read without running a program: its compute is
// that read (a Kiv::Value thrown by the host becomes the result, as compute() makes it).
// Converts to that value, so that a vector builds it in its own place.
struct ArgumentAtStage {
    Expression const& argument;
    OperationVariable const* token;
    ExecutionCache* cache;

    operator Kiv::Value() const
    {
        if (!token)
            return argument.compute(cache);
        try {
            return ComputeContext::getTokenValue(*cache, cache->getSource(), token->getName());
        } catch (Kiv::Value& thrown) {
            return std::move(thrown);
        }
    }
};

// Appends the parameter of the argument at every stage of the object (INVALID where
// the stage is not valid or has no data), with its value at the saved stage (empty
// when the object lacks it).
void addEveryStageValue(std::vector<Function::Parameter>* parameters, Expression const& argument,
                        OperationVariable const* token, Kiv::StageObject const& object, ExecutionCache* cache,
                        Kiv::StageIdentifier const& saved)
{
    std::vector<Kiv::Value> stageValues;
    stageValues.reserve(static_cast<size_t>(std::distance(object.getStageBegin(), object.getStageEnd())));
    size_t current = 0;  // one past the saved stage's value; 0 when the object lacks it
    for (auto entry = object.getStageBegin(); entry != object.getStageEnd(); ++entry) {
        Kiv::StageIdentifier const& stage = entry->first;
        if (object.isStageValid(stage) && object.hasDataForStage(stage)) {
            cache->setCurrentStageId(stage);
            stageValues.emplace_back(ArgumentAtStage{argument, token, cache});
        } else {
            stageValues.push_back(Kiv::Value::INVALID);
        }
        if (stage == saved)
            current = stageValues.size();
    }
    // The saved stage's value is copied (as the argument) before the vector moves.
    parameters->emplace_back(QString(), current ? stageValues[current - 1] : Kiv::Value(), std::move(stageValues));
}

} // namespace

void OperationUserDefinedFunction::execute(ComputeContext& context) const
{
    std::vector<Function::Parameter> parameters;
    parameters.reserve(argumentNames.size());
    for (auto name = argumentNames.rbegin(); name != argumentNames.rend(); ++name)
        parameters.emplace_back(*name, context.popValue());
    std::reverse(parameters.begin(), parameters.end());
    context.pushValue(Function::executeRegisteredFunction(name, implementation, parameters));
}

OperationUserDefinedLoopFunction::OperationUserDefinedLoopFunction(QString const& name,
                                                                   std::vector<Expression*> const& arguments)
    : name(name), arguments(arguments), implementation(Function::findImplementation(name))
{
    findLoneTokens();
}

OperationUserDefinedLoopFunction::OperationUserDefinedLoopFunction(OperationUserDefinedLoopFunction const& other)
    : Operation(other), name(other.name), implementation(other.implementation)
{
    arguments.reserve(other.arguments.size());
    try {
        for (Expression const* argument : other.arguments)
            arguments.push_back(new Expression(*argument));
    } catch (...) {
        for (Expression* argument : arguments)
            delete argument;
        throw;
    }
    findLoneTokens();
}

void OperationUserDefinedLoopFunction::findLoneTokens()
{
    try {
        loneTokens.reserve(arguments.size());
    } catch (...) {
        for (Expression* argument : arguments)
            delete argument;
        throw;
    }
    for (Expression const* argument : arguments) {
        auto const& operations = argument->getOperations();
        loneTokens.push_back(operations.size() == 1 ? dynamic_cast<OperationVariable const*>(operations.front())
                                                    : nullptr);
    }
}

OperationUserDefinedLoopFunction::~OperationUserDefinedLoopFunction()
{
    for (Expression* argument : arguments)
        delete argument;
}

void OperationUserDefinedLoopFunction::execute(ComputeContext& context) const
{
    ExecutionCache* const cache = context.getCache();
    if (Kiv::Value const* const stored = cache ? cache->findLoopResult(this) : nullptr) {
        context.pushValue(*stored);
        return;
    }
    TokenSource const* const source = cache ? cache->getSource() : nullptr;
    Kiv::StageObject const* const object = source ? source->getStageObject() : nullptr;
    if (!object) {
        context.pushValue(Kiv::Value::INVALID);
        return;
    }
    StageRestorer stage(cache);
    std::vector<Function::Parameter> parameters;
    parameters.reserve(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i)
        addEveryStageValue(&parameters, *arguments[i], loneTokens[i], *object, cache, stage.getSaved());
    // The result is built on the stack, then kept under the stage the call began at.
    context.emplaceValue([&] { return Function::executeRegisteredFunction(name, implementation, parameters); });
    stage.restore();
    cache->setLoopResult(this, context.getValueFromTop(0));
}

} // namespace Expression
} // namespace Kiv
