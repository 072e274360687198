#include "exp_operations_call.h"

#include "exp_execution_cache.h"
#include "exp_functions.h"
#include "exp_operations_token.h"
#include "exp_token_source.h"

#include <KivObject.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

namespace Kiv {
namespace Expression {

namespace {

class SpareContainers;

// This thread's spare containers, null until its first call. Initial-exec: the code
// reads the pointer at a fixed offset from the thread pointer, not through a call into
// the dynamic loader at every use; it takes a few bytes of the static TLS space that
// the loader keeps for libraries.
thread_local SpareContainers* threadSpares __attribute__((tls_model("initial-exec"))) = nullptr;

// The containers the calls on this thread reuse, so that a call takes no memory from
// the heap once one like it has run. A call takes what is spare (a nested call finds
// nothing and allocates its own) and gives its containers back; containers that grew
// past MAX_KEPT_SIZE are freed instead, so that one call over a long history does not
// hold that memory for the thread's lifetime. One vector of stage values is kept (a
// loop call has one argument as a rule), with its values made plain: the next call
// overwrites them in place, and no value is released through Qt at every call.
class SpareContainers {
public:
    SpareContainers() = default;
    SpareContainers(SpareContainers const&) = delete;
    SpareContainers& operator=(SpareContainers const&) = delete;
    ~SpareContainers() { threadSpares = nullptr; }

    void takeParameters(std::vector<Function::Parameter>* out) { out->swap(parameters); }
    void takeStageValues(std::vector<Kiv::Value>* out) { out->swap(stageValues); }
    void giveBack(std::vector<Function::Parameter>* used)
    {
        if (stageValues.capacity() == 0 && !used->empty() && used->front().isLoopParameter())
            keepStageValues(used->front().takeStageValues());
        keep(std::move(*used), &parameters);
    }

private:
    static constexpr size_t MAX_KEPT_SIZE = 64;

    void keepStageValues(std::vector<Kiv::Value>&& used)
    {
        if (used.capacity() > MAX_KEPT_SIZE)
            return;
        for (Kiv::Value& value : used)
            if (!value.isPlainPayload())
                value = Kiv::Value::INVALID;
        stageValues.swap(used);
    }

    template <typename T> static void keep(std::vector<T>&& used, std::vector<T>* spare)
    {
        used.clear();
        if (spare->capacity() == 0 && used.capacity() <= MAX_KEPT_SIZE)
            spare->swap(used);
    }

    std::vector<Function::Parameter> parameters;
    std::vector<Kiv::Value> stageValues;
};

// The thread's first call makes its containers; they go when the thread ends.
[[gnu::noinline]] SpareContainers& makeThreadSpares()
{
    thread_local std::unique_ptr<SpareContainers> owner;
    if (!owner)
        owner = std::make_unique<SpareContainers>();
    threadSpares = owner.get();
    return *owner;
}

SpareContainers& spareContainers()
{
    SpareContainers* const spares = threadSpares;
    return spares ? *spares : makeThreadSpares();
}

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

// The argument's value at `stage`. An argument that is one token read, the common loop
// argument, is read at that stage without running a program: its compute is that read
// (a Kiv::Value thrown by the host becomes the result, as compute() makes it); any
// other argument is computed with the cache's current stage set to it. Converts to that
// value, so that a vector builds it in its own place.
struct ArgumentAtStage {
    Expression const& argument;
    OperationVariable const* token;
    Kiv::TokenInterface const* direct; // the source's direct tokens for the token's reads
    ExecutionCache* cache;
    Kiv::StageIdentifier const& stage;

    operator Kiv::Value() const
    {
        if (!token) {
            cache->setCurrentStageId(stage);
            return argument.compute(cache);
        }
        try {
            return direct ? ComputeContext::readDirect(*direct, cache->getSource(), token->getName(),
                                                       cache->getCurrentIndex(), stage)
                          : ComputeContext::getTokenValueAt(*cache, cache->getSource(), token->getName(), stage);
        } catch (Kiv::Value& thrown) {
            return std::move(thrown);
        }
    }
};

// Makes the value at `position` (at most the size) of `values` the one `make` converts
// to: appended at the end, else written over the plain value there.
template <typename Make> void putValue(std::vector<Kiv::Value>* values, size_t position, Make const& make)
{
    if (position == values->size()) {
        values->emplace_back(make);
        return;
    }
    Kiv::Value& target = (*values)[position];
    alignas(Kiv::Value) unsigned char storage[sizeof(Kiv::Value)];
    Kiv::Value* const value = new (storage) Kiv::Value(make);
    if (value->isPlainPayload()) { // copied bit for bit; it owns nothing to release
        target = *value;
        return;
    }
    target = std::move(*value);
    value->~Value();
}

// Appends the parameter of the argument at every stage of the object (INVALID where
// the stage is not valid or has no data), with its value at the saved stage (empty
// when the object lacks it).
void addEveryStageValue(std::vector<Function::Parameter>* parameters, Expression const& argument,
                        OperationVariable const* token, Kiv::StageObject const& object, ExecutionCache* cache,
                        Kiv::StageIdentifier const& saved, SpareContainers& spares)
{
    std::vector<Kiv::Value> stageValues; // a spare one holds the plain values of a call before
    spares.takeStageValues(&stageValues);
    auto const stageCount = static_cast<size_t>(std::distance(object.getStageBegin(), object.getStageEnd()));
    if (stageValues.capacity() < stageCount)  // a spare vector has room as a rule
        stageValues.reserve(stageCount);
    size_t count = 0;
    size_t current = 0;  // one past the saved stage's value; 0 when the object lacks it
    Kiv::TokenInterface const* const direct = token ? cache->getSource()->getDirectTokens() : nullptr;
    for (auto entry = object.getStageBegin(); entry != object.getStageEnd(); ++entry) {
        Kiv::StageIdentifier const& stage = entry->first;
        Kiv::StageState const state = object.getStageState(stage);
        if (state.valid && state.hasData)
            putValue(&stageValues, count++, ArgumentAtStage{argument, token, direct, cache, stage});
        else
            putValue(&stageValues, count++, Kiv::Value::INVALID);
        if (stage == saved)
            current = count;
    }
    stageValues.erase(stageValues.begin() + static_cast<std::ptrdiff_t>(count), stageValues.end());
    // The storage moves with the vector, so the saved stage's value stays where it is.
    Kiv::Value const* const savedValue = current ? &stageValues[current - 1] : nullptr;
    parameters->emplace_back(std::move(stageValues), savedValue);
}

} // namespace

void OperationUserDefinedFunction::execute(ComputeContext& context) const
{
    SpareContainers& spares = spareContainers();
    std::vector<Function::Parameter> parameters;
    spares.takeParameters(&parameters);
    parameters.reserve(argumentNames.size());
    for (auto name = argumentNames.rbegin(); name != argumentNames.rend(); ++name)
        parameters.emplace_back(*name, context.popValue());
    std::reverse(parameters.begin(), parameters.end());
    context.pushValue(Function::executeRegisteredFunction(name, implementation, parameters));
    spares.giveBack(&parameters);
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
    SpareContainers& spares = spareContainers();
    std::vector<Function::Parameter> parameters;
    spares.takeParameters(&parameters);
    if (parameters.capacity() < arguments.size())
        parameters.reserve(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i)
        addEveryStageValue(&parameters, *arguments[i], loneTokens[i], *object, cache, stage.getSaved(), spares);
    // The result is built on the stack, then kept under the stage the call began at.
    context.emplaceValue([&] { return Function::executeRegisteredFunction(name, implementation, parameters); });
    stage.restore();
    cache->setLoopResult(this, context.getValueFromTop(0));
    spares.giveBack(&parameters);
}

} // namespace Expression
} // namespace Kiv
