/*
 * Answers relative stage and index requests from the current position and keeps loop results by
 * operation serial, stage and index. A change of stage either moves the position within the stage
 * list or marks the list invalid, and the next non-zero stage request then rebuilds it from the
 * source's object. Loop results survive such moves, because the stage and index are part of their
 * key.
 */
#include "exp_execution_cache.h"

#include "exp_errors.h"
#include "exp_expression.h"
#include "exp_token_source.h"

#include <KivObject.h>

namespace Kiv {
namespace Expression {

namespace {

// Keeps a position list valid across a move to the next or the previous entry (the
// next one is tried first); any other move, or a move from an unknown position,
// invalidates it.
template <typename Identifier>
void followMove(std::vector<Identifier> const& list, bool* listValid, unsigned int* position, unsigned int unset,
                Identifier const& target)
{
    if (!*listValid)
        return;
    // With the list 10, 20, 30 and position 1, a move to 30 gives position 2 and a move to 10
    // gives 0. From position 0, a move to 30 invalidates the list although 30 is in it.
    if (*position == unset)
        *listValid = false;
    else if (*position + 1 < list.size() && list[*position + 1] == target)
        ++*position;
    else if (*position > 0 && list[*position - 1] == target)
        --*position;
    else
        *listValid = false;
}

} // namespace

ExecutionCache::ExecutionCache(TokenSource const* source, Kiv::StageIdentifier const& stage,
                               Kiv::IndexIdentifier const& index)
    : source(source), currentStageId(stage), currentIndex(index)
{
}

// Members are listed by hand: a field added to the class must be added here too, or copies start
// with its default.
ExecutionCache::ExecutionCache(ExecutionCache const& other)
    : source(other.source), currentStageId(other.currentStageId), currentIndex(other.currentIndex),
      stageList(other.stageList), stageListValid(other.stageListValid), stagePos(other.stagePos),
      indexList(other.indexList), indexListValid(other.indexListValid), indexPos(other.indexPos),
      loopCountChecked(other.loopCountChecked)
{
}

ExecutionCache& ExecutionCache::operator=(ExecutionCache const& other) = default;

ExecutionCache::~ExecutionCache() = default;

void ExecutionCache::setCurrentStageId(Kiv::StageIdentifier const& stage)
{
    if (stage == currentStageId)
        return;
    followMove(stageList, &stageListValid, &stagePos, UNSET_POSITION, stage);
    currentStageId = stage;
}

void ExecutionCache::setCurrentIndex(Kiv::IndexIdentifier const& index)
{
    if (index == currentIndex)
        return;
    followMove(indexList, &indexListValid, &indexPos, UNSET_POSITION, index);
    currentIndex = index;
}

void ExecutionCache::rebuildStageList()
{
    stageList.clear();
    stagePos = UNSET_POSITION;
    Kiv::StageObject const* const object = source ? source->getStageObject() : nullptr;
    if (!object)
        raiseEvaluationError("The object does not provide stage values.", "id=1129");
    for (auto stage = object->getStageBegin(); stage != object->getStageEnd(); ++stage) {
        stageList.push_back(stage->first);
        if (stage->first == currentStageId)
            stagePos = static_cast<unsigned int>(stageList.size() - 1);
    }
    // Set last: when the error above is raised, the list stays invalid and the next request tries
    // again.
    stageListValid = true;
}

Kiv::StageIdentifier ExecutionCache::getRelativeStageId(int offset)
{
    if (offset == 0)
        return currentStageId;
    if (!stageListValid)
        rebuildStageList();
    if (stagePos == UNSET_POSITION)
        return Kiv::StageIdentifier::NO_STAGE;
    // Widened so that a negative offset cannot wrap: position 1 with offset -3 gives -2, which the
    // range check rejects.
    long long const position = static_cast<long long>(stagePos) + offset;
    if (position < 0 || position >= static_cast<long long>(stageList.size()))
        return Kiv::StageIdentifier::NO_STAGE;
    return stageList[static_cast<size_t>(position)];
}

Kiv::IndexIdentifier ExecutionCache::getRelativeIndex(int offset) const
{
    // Adding the converted offset wraps to the right index: 5 with offset -2 is 5 + 4294967294,
    // which is 3 in 32 bits.
    unsigned const step = static_cast<unsigned>(offset);
    if (currentIndex == Kiv::IndexIdentifier::NO_INDEX)
        return Kiv::IndexIdentifier(step);
    if (currentIndex.getDimensions() != 1)
        raiseEvaluationError("The function is not yet implemented.", "id=24598");
    return Kiv::IndexIdentifier(currentIndex.getIndex(0) + step);
}

bool ExecutionCache::getLoopResult(Operation const* operation, Kiv::Value* result) const
{
    Kiv::Value const* const stored = findLoopResult(operation);
    if (stored)
        *result = *stored;
    return stored;
}

Kiv::Value const* ExecutionCache::findLoopResult(Operation const* operation) const
{
    // loopResults is filled only after firstLoopResult, so when that is empty there is nothing to
    // search.
    if (!firstLoopResult)
        return nullptr;
    LoopKey const key(operation->getSerial(), currentStageId, currentIndex);
    if (firstLoopResult->first == key)
        return &firstLoopResult->second;
    auto const found = loopResults.find(key);
    return found == loopResults.end() ? nullptr : &found->second;
}

void ExecutionCache::setLoopResult(Operation const* operation, Kiv::Value const& value)
{
    LoopKey key(operation->getSerial(), currentStageId, currentIndex);
    // The comparison keeps a key from being stored in both places, and emplace() leaves an
    // existing map entry as it is.
    if (!firstLoopResult)
        firstLoopResult.emplace(std::move(key), value);
    else if (firstLoopResult->first != key)
        loopResults.emplace(std::move(key), value);
}

} // namespace Expression
} // namespace Kiv
