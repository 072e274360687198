#include "exp_operations_call.h"

#include "exp_execution_cache.h"
#include "exp_functions.h"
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

// The argument at every stage of the object (INVALID where the stage is not valid or
// has no data), with its value at the saved stage (empty when the object lacks it).
Function::Parameter evaluateAtEveryStage(Expression const& argument, Kiv::StageObject const& object,
                                         ExecutionCache* cache, Kiv::StageIdentifier const& saved)
{
    Kiv::Value current;
    std::vector<Kiv::Value> stageValues;
    stageValues.reserve(static_cast<size_t>(std::distance(object.getStageBegin(), object.getStageEnd())));
    for (auto entry = object.getStageBegin(); entry != object.getStageEnd(); ++entry) {
        Kiv::StageIdentifier const& stage = entry->first;
        if (object.isStageValid(stage) && object.hasDataForStage(stage)) {
            cache->setCurrentStageId(stage);
            stageValues.push_back(argument.compute(cache));
        } else {
            stageValues.push_back(Kiv::Value::INVALID);
        }
        if (stage == saved)
            current = stageValues.back();
    }
    return Function::Parameter(QString(), std::move(current), std::move(stageValues));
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
}

OperationUserDefinedLoopFunction::~OperationUserDefinedLoopFunction()
{
    for (Expression* argument : arguments)
        delete argument;
}

void OperationUserDefinedLoopFunction::execute(ComputeContext& context) const
{
    ExecutionCache* const cache = context.getCache();
    Kiv::Value result = Kiv::Value::INVALID;
    if (cache && cache->getLoopResult(this, &result)) {
        context.pushValue(std::move(result));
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
    for (Expression const* argument : arguments)
        parameters.push_back(evaluateAtEveryStage(*argument, *object, cache, stage.getSaved()));
    result = Function::executeRegisteredFunction(name, implementation, parameters);
    // Results are kept under the stage the call began at.
    stage.restore();
    cache->setLoopResult(this, result);
    context.pushValue(std::move(result));
}

} // namespace Expression
} // namespace Kiv
