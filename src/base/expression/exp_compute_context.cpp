/*
 * Reads tokens for an evaluation and raises its stack and domain errors. The token reads differ
 * only in which index and stage they ask for: they meet in one template that asks the source, then
 * retries an UNKNOWN answer under the updated name. The current stage and index come from the
 * ExecutionCache at the moment of the read. Whether the retry ran is passed back, since that
 * decides if a value may be kept for later reads.
 */
#include "exp_compute_context.h"

#include "exp_errors.h"
#include "exp_execution_cache.h"
#include "exp_token_source.h"
#include "exp_token_update_database.h"

namespace Kiv {
namespace Expression {

namespace {

// When the source answered `*value` with UNKNOWN, the token is read once more under its
// updated name, the index asked for again; *updated is then set.
template <typename IndexOf>
void readUpdatedIfUnknown(Kiv::Value* value, TokenSource const* source, QString const& name,
                          Kiv::StageIdentifier const& stage, IndexOf indexOf, bool* updated)
{
    // One retry only: if the updated name is UNKNOWN too, that answer stands and *updated is still
    // set.
    if (value->isUnknownMarker()) {
        *value = source->getValue(TokenUpdateDatabase::getInstance()->getUpdatedToken(name), indexOf(), stage);
        if (updated)
            *updated = true;
    }
}

template <typename IndexOf>
Kiv::Value readToken(TokenSource const* source, QString const& name, Kiv::StageIdentifier const& stage, IndexOf indexOf,
                     bool* updated = nullptr)
{
    // The source's getValue(); a TokenSource's own asks its object's tokens here, inline.
    decltype(auto) index = indexOf();
    // Only the direct path needs completeOwnValue afterwards; with null here, the source's
    // getValue() gives the answer as it is.
    Kiv::TokenInterface const* const direct = source->getDirectTokens();
    Kiv::Value value = direct ? direct->getValue(name, index, stage) : source->getValue(name, index, stage);
    if (direct)
        TokenSource::completeOwnValue(&value, name, index, stage);
    readUpdatedIfUnknown(&value, source, name, stage, indexOf, updated);
    return value;
}

auto currentIndexOf(ExecutionCache const& cache)
{
    // The current index by reference: a copy would allocate for every real index.
    return [&cache]() -> Kiv::IndexIdentifier const& { return cache.getCurrentIndex(); };
}

} // namespace

Kiv::Value ComputeContext::getTokenValue(ExecutionCache const& cache, TokenSource const* source, QString const& name,
                                         bool* updated)
{
    return readToken(source, name, cache.getCurrentStageId(), currentIndexOf(cache), updated);
}

Kiv::Value ComputeContext::getTokenValueAt(ExecutionCache const& cache, TokenSource const* source,
                                           QString const& name, Kiv::StageIdentifier const& stage)
{
    return readToken(source, name, stage, currentIndexOf(cache));
}

void ComputeContext::completeUnknownRead(Kiv::Value* value, TokenSource const* source, QString const& name,
                                         Kiv::IndexIdentifier const& index, Kiv::StageIdentifier const& stage,
                                         bool* updated)
{
    // Must come before the retry: a value completed here is no longer UNKNOWN, so the updated name
    // is not tried and *updated stays untouched.
    TokenSource::completeOwnValue(value, name, index, stage);
    readUpdatedIfUnknown(value, source, name, stage, [&index]() -> Kiv::IndexIdentifier const& { return index; },
                         updated);
}

Kiv::Value ComputeContext::readAndKeep(unsigned slot, TokenSource const* source, QString const& name)
{
    bool updated = false;
    Kiv::Value value = getTokenValue(*cache, source, name, &updated);
    // After an updated read the slot's bit stays clear, so the next getKeptTokenValue() asks the
    // source again.
    if (!updated)
        keepRead(slot, value);
    return value;
}

Kiv::Value ComputeContext::getRelativeTokenValue(TokenSource const* source, QString const& name, int offset) const
{
    // This lambda returns the index by value, and an UNKNOWN answer computes it a second time.
    return readToken(source, name, cache->getCurrentStageId(),
                     [this, offset] { return cache->getRelativeIndex(offset); });
}

// getValueFromTop() indexes the stack right after this call, so it must never return.
void ComputeContext::throwEmptyStack()
{
    raiseEvaluationError("value stack is empty", "id=1135#draft");
}

void ComputeContext::reportDomainError(QString const& message, Kiv::Value const& result)
{
    // Evaluation goes on after this: the flag stays set, while a later error replaces the message.
    errorFlag = true;
    errorMessage = message;
    stack.push(result);
}

} // namespace Expression
} // namespace Kiv
