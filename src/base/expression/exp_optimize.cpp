// The steps between parsing and computing: what Expression::optimize() does to a
// complete program before it is shared.
//
// 1. Reads of a token the program names more than once share one read from the host
//    (the operations' kept-read slots, see ComputeContext::getKeptTokenValue).
// 2. The longest first part of the program that works on plain numbers compiles to a
//    NumberProgram, which compute() runs before the operations.
#include "exp_expression.h"

#include "exp_compute_context.h"
#include "exp_number_program.h"
#include "exp_operations_token.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

namespace Kiv {
namespace Expression {

namespace {

// Gives the reads of each cacheable token that the program reads more than once a
// slot of their own, so that a compute reads it from the host once: for the first
// ComputeContext::KEPT_READ_COUNT such tokens among the first sixteen the program
// names.
void keepRepeatedReads(Expression& expression)
{
    constexpr size_t TRACKED_NAME_COUNT = 16;
    std::array<OperationVariable*, TRACKED_NAME_COUNT> firstReads; // one per name, in the program's order
    size_t nameCount = 0;
    unsigned slotCount = 0;
    for (Operation* operation : expression.getOperations()) {
        if (!isExactly<OperationVariable>(*operation))
            continue;
        auto* const variable = static_cast<OperationVariable*>(operation);
        variable->setKeptRead(OperationVariable::NO_KEPT_READ);  // from a run before
        auto const first =
            std::find_if(firstReads.begin(), firstReads.begin() + nameCount,
                         [variable](OperationVariable* read) { return read->getName() == variable->getName(); });
        if (first == firstReads.begin() + nameCount) {
            if (nameCount < TRACKED_NAME_COUNT)
                firstReads[nameCount++] = variable;
            continue;
        }
        if ((*first)->getKeptRead() == OperationVariable::NO_KEPT_READ) {
            // A token whose reads differ (the time, a random number) is read every time.
            if (slotCount == ComputeContext::KEPT_READ_COUNT || !variable->isCacheable())
                continue;
            (*first)->setKeptRead(slotCount++);
        }
        variable->setKeptRead((*first)->getKeptRead());
    }
}

} // namespace

void Expression::optimize()
{
    keepRepeatedReads(*this);
    auto program = std::make_shared<NumberProgram const>(operations);
    numbers = program->getLength() != 0 ? std::move(program) : nullptr;
}

} // namespace Expression
} // namespace Kiv
