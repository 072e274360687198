// The fast tier of a compute: the operations of a program's first part that work on
// numbers without unit and on Booleans (token reads, literals, arithmetic, comparisons,
// the condition, a few functions), compiled to instructions that run on plain doubles.
//
// Which operations qualify, and which kind of value each stack position holds, is
// known when the program is compiled; only the values of token reads are not. So the
// program checks each value a read gives, and where one is not a number without unit,
// or where an operation needs more than its plain rule (a divisor of zero, the root of
// a negative number), it gives the values it holds to the context's stack as the
// operations would have left them and names the operation the general evaluator goes
// on with. Every result is the operations' own: each instruction computes as its
// operation does for doubles without unit, and the reads are the operations' reads.
#pragma once

#include "exp_execution_cache.h"
#include "exp_expression.h"
#include "exp_operations_token.h"
#include "exp_value_rules.h"

#include <KivValue.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kiv {
namespace Expression {

class NumberProgram {
public:
    // The program of the longest first part of `operations` it can run (none when the
    // first operation does not qualify).
    explicit NumberProgram(std::vector<Operation*> const& operations);

    // How many operations, from the first, the program runs in their place.
    size_t getLength() const { return instructions.size(); }

    // Runs the program on `operations`, the ones it was compiled from. True when it ran
    // them all and left one value, which is then in *result (a value without payload
    // before). Otherwise false: the values are on the context's stack and *next is the
    // operation to go on with.
    // Defined in this header for its one caller, Expression::compute(), whose unit
    // holds the token reads, which it then takes inline. (It is not inlined itself: GCC
    // does not inline a function that takes the addresses of its labels.)
    bool run(ComputeContext& context, std::vector<Operation*> const& operations, Kiv::Value* result,
             size_t* next) const;

private:
    enum Code_t : std::uint8_t {
        READ,
        NUMBER,
        ADD,
        SUB,
        MUL,
        DIV,
        NEG,
        ABS,
        SQRT,
        SIN,
        COS,
        LESS,
        GREATER,
        LESS_EQUAL,
        GREATER_EQUAL,
        CHOOSE,
    };

    // The deepest stack the program keeps, in the frame of the compute; a deeper
    // program leaves the rest to the general evaluator.
    static constexpr unsigned MAXIMUM_DEPTH = 16;
    using Booleans = std::uint32_t; // bit i: stack position i (from the bottom) holds a Boolean
    static_assert(MAXIMUM_DEPTH <= sizeof(Booleans) * 8, "a bit for every stack position");

    struct Instruction {
        Code_t code;
        std::uint8_t depth; // the values on the stack before it
        Booleans booleans;  // the kinds of those values
        double number;      // NUMBER: the literal (a Boolean as 1 or 0)
    };

    static bool compile(Operation const& operation, Instruction* instruction, unsigned* depth, Booleans* booleans);
    static bool isBoolean(Booleans booleans, unsigned position) { return (booleans >> position) & 1u; }
    static bool isPlainNumber(Kiv::Value const& value) { return value.isDoublePayload() && !value.getUnit(); }
    // Makes the read of `operation`, an OperationVariable; see run() for the outcome.
    static bool readNumber(ComputeContext& context, Operation const& operation, double* number);
    // Gives the context `depth` values of `stack` as the operations would have left them.
    static void handOver(ComputeContext& context, double const* stack, unsigned depth, Booleans booleans);
    // handOver() after a read whose value is on the context's stack and stays on top.
    static void handOverUnder(ComputeContext& context, double const* stack, unsigned depth, Booleans booleans);

    std::vector<Instruction> instructions;
    unsigned finalDepth = 0;
    Booleans finalBooleans = 0;
};

// The read an OperationVariable makes, its value built on the context's stack (a read
// kept before is taken in place). A number without unit moves to *number and leaves
// the stack as it was; any other value, also one the read throws, stays on the stack.
inline bool NumberProgram::readNumber(ComputeContext& context, Operation const& operation, double* number)
{
    auto const& read = static_cast<OperationVariable const&>(operation);
    unsigned const slot = read.getKeptRead();
    if (slot != OperationVariable::NO_KEPT_READ) {
        Kiv::Value const* const kept = context.findKeptRead(slot);
        if (kept && isPlainNumber(*kept)) {
            *number = kept->getDoublePayload();
            return true;
        }
    }
    // The operation's read, built in place here: a plain number needs no destructor.
    alignas(Kiv::Value) unsigned char storage[sizeof(Kiv::Value)];
    Kiv::Value* value = nullptr;
    TokenSource const* const source = context.getCache()->getSource();
    try {
        value = new (storage) Kiv::Value(read.read(context, source));
    } catch (Kiv::Value& thrown) {
        // As compute() takes a value a read throws: as the operation's result.
        context.pushValue(std::move(thrown));
        return false;
    }
    if (isPlainNumber(*value)) {
        *number = value->getDoublePayload();
        return true;
    }
    context.pushValue(std::move(*value));
    value->~Value();
    return false;
}

// Labels as values are an extension of GCC and Clang, which build the library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
inline bool NumberProgram::run(ComputeContext& context, std::vector<Operation*> const& operations, Kiv::Value* result,
                               size_t* next) const
{
    // Each instruction jumps to the next one's code itself, and the processor predicts
    // each of these jumps on its own: with the one shared jump of a switch, short
    // programs ran about a quarter slower.
    static void* const CODES[] = {&&read,      &&number, &&add,     &&sub,       &&mul,          &&div,
                                  &&negate,    &&abs,    &&sqrt,    &&sin,       &&cos,          &&less,
                                  &&greater,   &&lessEqual, &&greaterEqual, &&choose};
    double stack[MAXIMUM_DEPTH];
    double* top = stack; // one past the top value
    size_t const length = instructions.size();
    Instruction const* const program = instructions.data();
    size_t i = 0;
#define KIV_NEXT_INSTRUCTION()                                                                                         \
    do {                                                                                                               \
        if (++i == length)                                                                                             \
            goto finished;                                                                                             \
        goto* CODES[program[i].code];                                                                                  \
    } while (false)
    goto* CODES[program[0].code];
read:
    if (!readNumber(context, *operations[i], top)) {
        handOverUnder(context, stack, program[i].depth, program[i].booleans);
        *next = i + 1;
        return false;
    }
    ++top;
    KIV_NEXT_INSTRUCTION();
number:
    *top++ = program[i].number;
    KIV_NEXT_INSTRUCTION();
add:
    top[-2] = top[-2] + top[-1];
    --top;
    KIV_NEXT_INSTRUCTION();
sub:
    top[-2] = top[-2] - top[-1];
    --top;
    KIV_NEXT_INSTRUCTION();
mul:
    top[-2] = top[-2] * top[-1];
    --top;
    KIV_NEXT_INSTRUCTION();
div:
    if (fuzzyEqual(top[-1], 0.0)) { // the operation reports it
        handOver(context, stack, program[i].depth, program[i].booleans);
        *next = i;
        return false;
    }
    top[-2] = top[-2] / top[-1];
    --top;
    KIV_NEXT_INSTRUCTION();
negate:
    top[-1] = top[-1] * -1.0;
    KIV_NEXT_INSTRUCTION();
abs:
    top[-1] = std::fabs(top[-1]);
    KIV_NEXT_INSTRUCTION();
sqrt:
    if (top[-1] < 0) { // the operation reports it
        handOver(context, stack, program[i].depth, program[i].booleans);
        *next = i;
        return false;
    }
    top[-1] = std::sqrt(top[-1]);
    KIV_NEXT_INSTRUCTION();
sin:
    top[-1] = std::sin(top[-1]);
    KIV_NEXT_INSTRUCTION();
cos:
    top[-1] = std::cos(top[-1]);
    KIV_NEXT_INSTRUCTION();
less:
    top[-2] = top[-2] < top[-1] ? 1.0 : 0.0;
    --top;
    KIV_NEXT_INSTRUCTION();
greater:
    top[-2] = top[-2] > top[-1] ? 1.0 : 0.0;
    --top;
    KIV_NEXT_INSTRUCTION();
lessEqual:
    top[-2] = top[-2] <= top[-1] ? 1.0 : 0.0;
    --top;
    KIV_NEXT_INSTRUCTION();
greaterEqual:
    top[-2] = top[-2] >= top[-1] ? 1.0 : 0.0;
    --top;
    KIV_NEXT_INSTRUCTION();
choose:
    top[-3] = top[-3] != 0.0 ? top[-2] : top[-1];
    top -= 2;
    KIV_NEXT_INSTRUCTION();
#undef KIV_NEXT_INSTRUCTION
finished:
    if (length == operations.size() && finalDepth == 1) {
        if (finalBooleans & 1u)
            result->setBoolean(stack[0] != 0.0);
        else
            result->setNumber(stack[0], nullptr);
        return true;
    }
    handOver(context, stack, finalDepth, finalBooleans);
    *next = length;
    return false;
}
#pragma GCC diagnostic pop

} // namespace Expression
} // namespace Kiv
