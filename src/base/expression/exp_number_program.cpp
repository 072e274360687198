/*
 * Translates the leading operations of an expression into the instruction list that run()
 * executes, and gives an interrupted run's values back to the general evaluator. The constructor
 * walks the operations once while simulating the stack: its depth, and which positions hold
 * Booleans. compile() accepts or refuses each operation against that state, and the first refusal
 * ends the program. joinOperands() then shortens the list, so run() can rely on operand counts and
 * kinds that were settled here, and handOver() rebuilds the context's stack from the depth and
 * kinds stored in the instructions.
 */
#include "exp_number_program.h"

#include <algorithm>
#include <limits>

namespace Kiv {
namespace Expression {

NumberProgram::NumberProgram(std::vector<Operation*> const& operations)
{
    // An instruction names its operation by a 32-bit position.
    size_t const limit = std::min<size_t>(operations.size(), std::numeric_limits<std::uint32_t>::max());
    unsigned depth = 0;
    Booleans booleans = 0;
    unsigned keptSeen = 0; // the slots an earlier read fills
    instructions.reserve(std::min<size_t>(limit, 64) + 1);
    for (; length < limit; ++length) {
        Operation const& operation = *operations[length];
        Instruction instruction{};
        // Depth and kinds are recorded before compile() changes them: a run that stops at this
        // instruction hands over the stack as it was before the operation.
        instruction.depth = static_cast<std::uint8_t>(depth);
        instruction.booleans = booleans;
        instruction.operation = static_cast<std::uint32_t>(length);
        if (!compile(operation, &instruction, &depth, &booleans))
            break;
        if (instruction.code == READ) {
            unsigned const slot = static_cast<OperationVariable const&>(operation).getKeptRead();
            // A slot outside the range leaves a plain READ. For a token with slot 0 read twice and
            // multiplied, the codes are READ_KEEP, READ_KEPT, MUL, and joinOperands() makes the
            // second one MUL_KEPT.
            if (slot < ComputeContext::KEPT_READ_COUNT) {
                instruction.slot = static_cast<std::uint8_t>(slot);
                instruction.code = keptSeen & (1u << slot) ? READ_KEPT : READ_KEEP;
                keptSeen |= 1u << slot;
            }
        }
        instructions.push_back(instruction);
    }
    // Without a qualifying operation the list stays empty, without even a FINISH, so run() has no
    // instruction to start from; getLength() tells this case apart.
    if (length == 0)
        return;
    Instruction finish{};
    finish.code = FINISH;
    finish.depth = static_cast<std::uint8_t>(depth);
    finish.booleans = booleans;
    // When the program covers only a first part, this is the position of the refused operation,
    // where the general evaluator goes on.
    finish.operation = static_cast<std::uint32_t>(length);
    instructions.push_back(finish);
    joinOperands();
}

void NumberProgram::joinOperands()
{
    // The joined codes follow the order of ADD to DIV and of LESS to CHOOSE.
    static_assert(SUB - ADD == 1 && MUL - ADD == 2 && DIV - ADD == 3, "arithmetic in order");
    static_assert(DIV_NUMBER - ADD_NUMBER == 3 && DIV_KEPT - ADD_KEPT == 3, "joined arithmetic in order");
    static_assert(CHOOSE - LESS == 4 && CHOOSE_KEPT - LESS_KEPT == 4, "comparisons and condition in order");
    auto const isArithmetic = [](Code_t code) { return code >= ADD && code <= DIV; };
    auto const isChoice = [](Code_t code) { return code >= LESS && code <= CHOOSE; };
    size_t kept = 0;
    for (size_t i = 0; i < instructions.size(); ++i) {
        Instruction instruction = instructions[i];
        Code_t const following = i + 1 < instructions.size() ? instructions[i + 1].code : FINISH;
        // A literal zero divisor stays a separate NUMBER and DIV, because DIV tests its divisor at
        // run time and DIV_NUMBER does not.
        if (instruction.code == NUMBER && isArithmetic(following)
            && !(following == DIV && NumberRules::isZeroDivisor(instruction.number))) {
            // The compile admitted the arithmetic only on numbers: the literal is one.
            instruction.code = static_cast<Code_t>(ADD_NUMBER + (following - ADD));
            ++i; // the operation's instruction goes
        } else if (instruction.code == READ_KEPT && isArithmetic(following)) {
            // The code is found by offset: DIV lies 3 after ADD, so a following DIV gives ADD_KEPT
            // + 3, which is DIV_KEPT.
            instruction.code = static_cast<Code_t>(ADD_KEPT + (following - ADD));
        } else if (instruction.code == READ_KEPT && isChoice(following)) {
            instruction.code = static_cast<Code_t>(LESS_KEPT + (following - LESS));
        }
        // Compacts in place: kept never passes i, so no instruction is overwritten before it has
        // been read.
        instructions[kept++] = instruction;
    }
    instructions.resize(kept);
}

NumberProgram::Code_t NumberProgram::codeOf(NumberOperation::Rule_t rule)
{
    // Indexed by the rule's value, so the entries must stand in the order of Rule_t; the assertion
    // checks only their number.
    static Code_t const CODES[] = {ADD, SUB,  MUL,     DIV,        NEG,           ABS,   SQRT,      SIN,
                                   COS, LESS, GREATER, LESS_EQUAL, GREATER_EQUAL, EQUAL, NOT_EQUAL, CHOOSE};
    static_assert(sizeof(CODES) / sizeof(CODES[0]) == NumberOperation::CHOOSE + 1, "a code for every rule");
    return CODES[rule];
}

// Every refusal returns before setTop() runs, so depth and kinds still describe the stack before
// the refused operation, as FINISH needs them.
bool NumberProgram::compile(Operation const& operation, Instruction* instruction, unsigned* depth, Booleans* booleans)
{
    unsigned const n = *depth;
    // Makes newDepth the stack's depth and sets the kind of its top. With newDepth 2, bits 1 and
    // up are cleared and bit 1 is set again for a Boolean. newDepth must be at least 1, or the
    // shift count wraps.
    auto const setTop = [&](unsigned newDepth, bool boolean) {
        *booleans &= ~(~Booleans(0) << (newDepth - 1)); // the operands' kinds go
        if (boolean)
            *booleans |= Booleans(1) << (newDepth - 1);
        *depth = newDepth;
    };
    if (isExactly<OperationVariable>(operation)) {
        if (n == MAXIMUM_DEPTH)
            return false;
        setTop(n + 1, false);
        instruction->code = READ;
        return true;
    }
    if (isExactly<OperationConstant>(operation)) {
        Kiv::Value const& value = static_cast<OperationConstant const&>(operation).getValue();
        bool const boolean = value.getType() == QMetaType::Bool;
        // A literal with a unit ends the program, since NUMBER pushes its value with a null unit.
        if (n == MAXIMUM_DEPTH || (!boolean && !isPlainNumber(value)))
            return false;
        instruction->number = boolean ? (value.getBooleanPayload() ? 1.0 : 0.0) : value.getDoublePayload();
        setTop(n + 1, boolean);
        instruction->code = NUMBER;
        return true;
    }
    NumberOperation const* const rule = NumberOperation::find(operation);
    if (!rule)
        return false;
    // The operands as each operation's path for numbers takes them: numbers, and a
    // Boolean condition with two values of one kind. A missing operand is left to the
    // general evaluator, which reports it.
    auto const numbersOnTop = [&](unsigned count) {
        if (n < count)
            return false;
        for (unsigned i = n - count; i < n; ++i)
            if (isBoolean(*booleans, i))
                return false;
        return true;
    };
    switch (rule->shape) {
    case NumberOperation::KEEPS_UNIT:
    case NumberOperation::DROPS_UNIT:
        if (!numbersOnTop(1))
            return false;
        break;
    case NumberOperation::ARITHMETIC:
    case NumberOperation::COMPARISON:
        if (!numbersOnTop(2))
            return false;
        setTop(n - 1, rule->shape == NumberOperation::COMPARISON);
        break;
    case NumberOperation::CONDITION:
        // From the bottom the operands are the condition, the value when true and the value when
        // false. Both values must be of one kind, because the result's kind has to be known before
        // the condition is.
        if (n < 3 || !isBoolean(*booleans, n - 3) || isBoolean(*booleans, n - 2) != isBoolean(*booleans, n - 1))
            return false;
        setTop(n - 2, isBoolean(*booleans, n - 1));
        break;
    }
    instruction->code = codeOf(rule->rule);
    return true;
}

// Pushes from the bottom up, so that the context's stack ends in the same order, and turns each 1
// or 0 marked as Boolean back into a Boolean value.
void NumberProgram::handOver(ComputeContext& context, Quantity const* stack, unsigned depth, Booleans booleans,
                             Quantity const* kept, unsigned keptMask)
{
    for (unsigned i = 0; i < depth; ++i) {
        if (isBoolean(booleans, i))
            context.pushValue(Kiv::Value(stack[i].number != 0.0));
        else
            context.pushValue(Kiv::Value(stack[i].number, stack[i].unit));
    }
    // Visits the set bits from the lowest, clearing one each round: a mask of binary 1010 keeps
    // slot 1, then slot 3. The test against zero also guards __builtin_ctz, which is undefined for
    // 0.
    for (; keptMask != 0; keptMask &= keptMask - 1) {
        unsigned const slot = static_cast<unsigned>(__builtin_ctz(keptMask));
        context.keepRead(slot, Kiv::Value(kept[slot].number, kept[slot].unit));
    }
}

std::vector<char const*> NumberProgram::getInstructionNames() const
{
    // Indexed by Code_t, so a code added or moved there needs the same change here and in run()'s
    // label table.
    static char const* const NAMES[] = {
        "READ",
        "READ_KEEP",
        "READ_KEPT",
        "NUMBER",
        "ADD",
        "SUB",
        "MUL",
        "DIV",
        "ADD_NUMBER",
        "SUB_NUMBER",
        "MUL_NUMBER",
        "DIV_NUMBER",
        "NEG",
        "ABS",
        "SQRT",
        "SIN",
        "COS",
        "LESS",
        "GREATER",
        "LESS_EQUAL",
        "GREATER_EQUAL",
        "CHOOSE",
        "ADD_KEPT",
        "SUB_KEPT",
        "MUL_KEPT",
        "DIV_KEPT",
        "LESS_KEPT",
        "GREATER_KEPT",
        "LESS_EQUAL_KEPT",
        "GREATER_EQUAL_KEPT",
        "CHOOSE_KEPT",
        "EQUAL",
        "NOT_EQUAL",
        "FINISH",
    };
    static_assert(sizeof(NAMES) / sizeof(NAMES[0]) == FINISH + 1, "a name for every code");
    std::vector<char const*> names;
    // Joined literals make the list shorter than the operations: a read, a literal and an addition
    // give READ, ADD_NUMBER, FINISH.
    names.reserve(instructions.size());
    for (Instruction const& instruction : instructions)
        names.push_back(NAMES[instruction.code]);
    return names;
}

} // namespace Expression
} // namespace Kiv
