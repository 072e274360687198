// The fast tier of a compute: the operations of a program's first part that work on
// numbers and on Booleans (token reads, literals, arithmetic, comparisons, the
// condition, a few functions), compiled to instructions that run on doubles, each
// number with its unit beside it.
//
// Which operations qualify, and which kind of value each stack position holds, is
// known when the program is compiled; only the values of token reads are not. So the
// program checks each value a read gives, and where one is not a number, or where an
// operation needs more than its rule on numbers (a divisor of zero, the root of a
// negative number), it gives the values it holds to the context's stack as the
// operations would have left them and names the operation the general evaluator goes
// on with. Every result is the operations' own: each instruction applies its
// operation's rule (exp_number_rules.h) and unit rule, and the reads are the
// operations' reads.
#pragma once

#include "exp_execution_cache.h"
#include "exp_compute_context.h"
#include "exp_expression.h"
#include "exp_number_rules.h"
#include "exp_operations_token.h"
#include "exp_token_source.h"
#include "exp_value_rules.h"

#include <KivValue.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace Kiv {
namespace Expression {

class NumberProgram {
public:
    // The program of the longest first part of `operations` it can run (none when the
    // first operation does not qualify).
    explicit NumberProgram(std::vector<Operation*> const& operations);

    // How many operations, from the first, the program runs in their place.
    size_t getLength() const { return length; }
    // The names of its instructions in order, from the first to FINISH ("READ",
    // "ADD_NUMBER", "GREATER_EQUAL_KEPT", ...), for tests and debugging; none when the
    // program runs no operation.
    std::vector<char const*> getInstructionNames() const;

    // Runs the program on `operations`, the ones it was compiled from, with `cache`. True
    // when it ran them all and left one value, which is then in *result (a value without
    // payload before). Otherwise false: it built the context, whose stack holds the values
    // and whose slots the reads it kept, and *next is the operation to go on with.
    // Defined in this header for its one caller, Expression::compute(), so that the
    // reads' small helpers inline into it. (It is not inlined itself: GCC does not
    // inline a function that takes the addresses of its labels.)
    bool run(ExecutionCache* cache, LazyComputeContext* context, std::vector<Operation*> const& operations,
             Kiv::Value* result, size_t* next) const;

private:
    enum Code_t : std::uint8_t {
        READ,      // a token the program reads once
        READ_KEEP, // the first read of a token read again later: kept
        READ_KEPT, // a later read of such a token
        NUMBER,
        ADD,
        SUB,
        MUL,
        DIV,
        // A literal and the arithmetic operation that takes it as its right operand
        // (a divisor that is not zero).
        ADD_NUMBER,
        SUB_NUMBER,
        MUL_NUMBER,
        DIV_NUMBER,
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
        // A later read of a kept token and the operation after it, which takes the read
        // as its last operand; that operation's instruction follows and runs on its own
        // when the read is not in the frame (or is a divisor of zero).
        ADD_KEPT,
        SUB_KEPT,
        MUL_KEPT,
        DIV_KEPT,
        LESS_KEPT,
        GREATER_KEPT,
        LESS_EQUAL_KEPT,
        GREATER_EQUAL_KEPT,
        CHOOSE_KEPT,
        // Equality with its tolerance.
        EQUAL,
        NOT_EQUAL,
        FINISH,
    };
    // A number and its unit, as the program holds them; a Boolean is 1 or 0 without unit.
    struct Quantity {
        double number;
        Kiv::Unit const* unit;
    };

    // The deepest stack the program keeps, in the frame of the compute; a deeper
    // program leaves the rest to the general evaluator.
    static constexpr unsigned MAXIMUM_DEPTH = 16;
    using Booleans = std::uint32_t; // bit i: stack position i (from the bottom) holds a Boolean
    static_assert(MAXIMUM_DEPTH <= sizeof(Booleans) * 8, "a bit for every stack position");
    static_assert(ComputeContext::KEPT_READ_COUNT <= 32, "a bit for every kept read");

    struct Instruction {
        Code_t code;
        std::uint8_t depth;      // the values on the stack before it
        std::uint8_t slot;       // a kept token's reads: the context's slot for them
        Booleans booleans;       // the kinds of those values
        std::uint32_t operation; // the (first) operation it runs
        double number;           // the literal (a Boolean as 1 or 0)
    };

    // Where the reads of one run read: the source and its direct tokens are found at
    // the first read.
    struct Reads {
        ExecutionCache const* cache;
        TokenSource const* source = nullptr;
        Kiv::TokenInterface const* direct = nullptr; // see TokenSource::getDirectTokens()
    };

    static bool compile(Operation const& operation, Instruction* instruction, unsigned* depth, Booleans* booleans);
    // The instruction of a rule the operations share.
    static Code_t codeOf(NumberOperation::Rule_t rule);
    // Joins a literal to the arithmetic operation after it, and marks the later reads of
    // a kept token that an operation takes at once.
    void joinOperands();
    static bool isBoolean(Booleans booleans, unsigned position) { return (booleans >> position) & 1u; }
    // A literal the program holds: its joined instructions take it as a number without unit.
    static bool isPlainNumber(Kiv::Value const& value) { return value.isDoublePayload() && !value.getUnit(); }
    // The read of `variable`, built in `storage`. *keepable: the read is the token's own
    // (neither answered under its updated name nor thrown), as a kept read must be.
    static Kiv::Value* read(Reads* reads, OperationVariable const& variable, void* storage, bool* keepable);
    // Gives the context `depth` values of `stack` as the operations would have left them,
    // and the reads kept in `kept`, slot i where bit i of `keptMask` is set.
    static void handOver(ComputeContext& context, Quantity const* stack, unsigned depth, Booleans booleans,
                         Quantity const* kept, unsigned keptMask);

    std::vector<Instruction> instructions; // ends with FINISH, at the depth the program leaves
    size_t length = 0;
};

inline Kiv::Value* NumberProgram::read(Reads* reads, OperationVariable const& variable, void* storage, bool* keepable)
{
    if (!reads->source) {
        reads->source = reads->cache->getSource();
        reads->direct = reads->source->getDirectTokens();
    }
    QString const& name = variable.getName();
    bool updated = false;
    try {
        Kiv::Value* value;
        if (reads->direct) {
            // The object's answer; a plain number is the read's value as it stands.
            Kiv::IndexIdentifier const& index = reads->cache->getCurrentIndex();
            Kiv::StageIdentifier const& stage = reads->cache->getCurrentStageId();
            value = new (storage) Kiv::Value(reads->direct->getValue(name, index, stage));
            if (!value->isDoublePayload() && value->isUnknownMarker())
                ComputeContext::completeUnknownRead(value, reads->source, name, index, stage, &updated);
        } else {
            value =
                new (storage) Kiv::Value(ComputeContext::getTokenValue(*reads->cache, reads->source, name, &updated));
        }
        *keepable = !updated;
        return value;
    } catch (Kiv::Value& thrown) {
        // As compute() takes a value a read throws: as the operation's result.
        *keepable = false;
        return new (storage) Kiv::Value(std::move(thrown));
    }
}

// Labels as values are an extension of GCC and Clang, which build the library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
inline bool NumberProgram::run(ExecutionCache* cache, LazyComputeContext* context,
                               std::vector<Operation*> const& operations, Kiv::Value* result, size_t* next) const
{
    // Each instruction jumps to the next one's code itself, and the processor predicts
    // each of these jumps on its own: with the one shared jump of a switch, short
    // programs ran about a quarter slower.
    static void* const CODES[] = {&&read,         &&read,      &&readKept,    &&number,        &&add,
                                  &&sub,          &&mul,       &&div,         &&addNumber,     &&subNumber,
                                  &&mulNumber,    &&divNumber, &&negate,      &&abs,           &&sqrt,
                                  &&sin,          &&cos,       &&less,        &&greater,       &&lessEqual,
                                  &&greaterEqual, &&choose,    &&addKept,     &&subKept,       &&mulKept,
                                  &&divKept,      &&lessKept,  &&greaterKept, &&lessEqualKept, &&greaterEqualKept,
                                  &&chooseKept,   &&equal,     &&notEqual,    &&finish};
    static_assert(sizeof(CODES) / sizeof(CODES[0]) == FINISH + 1, "a label for every code");
    using namespace NumberRules;
    // The top value is held apart, in registers as a rule; the values below it are in
    // stack[1] up to `below` (exclusive). A push moves the top down to *below, so the
    // first push of a run moves the empty top to stack[0].
    Quantity stack[MAXIMUM_DEPTH + 1];
    Quantity* below = stack;
    double top = 0;
    Kiv::Unit const* topUnit = nullptr;
    // The numbers the program keeps for later reads of a token: slot i where bit i of
    // keptMask is set. They go to the context's slots only when the run hands over.
    Quantity kept[ComputeContext::KEPT_READ_COUNT];
    unsigned keptMask = 0;
    Reads reads{cache};
    Instruction const* pc = instructions.data();
#define KIV_NEXT_INSTRUCTION()                                                                                         \
    do {                                                                                                               \
        ++pc;                                                                                                          \
        goto* CODES[pc->code];                                                                                         \
    } while (false)
#define KIV_PUSH()                                                                                                     \
    do {                                                                                                               \
        below->number = top;                                                                                           \
        below->unit = topUnit;                                                                                         \
        ++below;                                                                                                       \
    } while (false)
    goto* CODES[pc->code];
readKept:
    if (keptMask & (1u << pc->slot)) {
        KIV_PUSH();
        top = kept[pc->slot].number;
        topUnit = kept[pc->slot].unit;
        KIV_NEXT_INSTRUCTION();
    }
    // The first read was not kept (answered under the token's updated name): a read
    // of its own, kept when it is the token's.
read: {
    KIV_PUSH();
    alignas(Kiv::Value) unsigned char storage[sizeof(Kiv::Value)];
    bool keepable = false;
    Kiv::Value* const value =
        read(&reads, static_cast<OperationVariable const&>(*operations[pc->operation]), storage, &keepable);
    bool const keep = keepable && pc->code != READ;
    if (value->isDoublePayload()) { // a number needs no destructor
        top = value->getDoublePayload();
        topUnit = value->getUnit();
        if (keep) {
            kept[pc->slot] = Quantity{top, topUnit};
            keptMask |= 1u << pc->slot;
        }
        KIV_NEXT_INSTRUCTION();
    }
    ComputeContext& general = context->get();
    handOver(general, stack + 1, pc->depth, pc->booleans, kept, keptMask);
    if (keep)
        general.keepRead(pc->slot, *value);
    general.pushValue(std::move(*value));
    value->~Value();
    *next = pc->operation + 1;
    return false;
}
number:
    KIV_PUSH();
    top = pc->number;
    topUnit = nullptr;
    KIV_NEXT_INSTRUCTION();
    // The arithmetic on the value below the top and the top, where `condition` holds.
#define KIV_ARITHMETIC(label, condition, rule)                                                                         \
    label:                                                                                                             \
    if (!(condition)) /* the operation reports it */                                                                   \
        goto handOverHere;                                                                                             \
    --below;                                                                                                           \
    top = rule(below->number, top);                                                                                    \
    topUnit = resultUnit(below->unit, topUnit);                                                                        \
    KIV_NEXT_INSTRUCTION();
    KIV_ARITHMETIC(add, true, add)
    KIV_ARITHMETIC(sub, true, subtract)
    KIV_ARITHMETIC(mul, true, multiply)
    KIV_ARITHMETIC(div, !isZeroDivisor(top), divide)
    // The same with a literal without unit for its right operand.
#define KIV_ARITHMETIC_WITH_NUMBER(label, rule)                                                                        \
    label:                                                                                                             \
    top = rule(top, pc->number);                                                                                       \
    topUnit = resultUnit(topUnit, nullptr);                                                                            \
    KIV_NEXT_INSTRUCTION();
    KIV_ARITHMETIC_WITH_NUMBER(addNumber, add)
    KIV_ARITHMETIC_WITH_NUMBER(subNumber, subtract)
    KIV_ARITHMETIC_WITH_NUMBER(mulNumber, multiply)
    KIV_ARITHMETIC_WITH_NUMBER(divNumber, divide) // the compile left a divisor of zero to the operation
negate:
    top = NumberRules::negate(top); // the unit stays
    KIV_NEXT_INSTRUCTION();
abs:
    top = absolute(top);
    KIV_NEXT_INSTRUCTION();
sqrt:
    if (isNegativeRadicand(top)) // the operation reports it
        goto handOverHere;
    top = squareRoot(top);
    KIV_NEXT_INSTRUCTION();
sin:
    top = sine(top);
    topUnit = nullptr;
    KIV_NEXT_INSTRUCTION();
cos:
    top = cosine(top);
    topUnit = nullptr;
    KIV_NEXT_INSTRUCTION();
    // A comparison of the value below the top and the top: a Boolean.
#define KIV_COMPARISON(label, rule)                                                                                    \
    label:                                                                                                             \
    --below;                                                                                                           \
    top = rule(below->number, top) ? 1.0 : 0.0;                                                                        \
    topUnit = nullptr;                                                                                                 \
    KIV_NEXT_INSTRUCTION();
    KIV_COMPARISON(less, isLess)
    KIV_COMPARISON(greater, isGreater)
    KIV_COMPARISON(lessEqual, isLessEqual)
    KIV_COMPARISON(greaterEqual, isGreaterEqual)
    KIV_COMPARISON(equal, isEqual)
    KIV_COMPARISON(notEqual, !isEqual) // the negation of the same rule, as the operation's
choose: {
    bool const condition = below[-2].number != 0.0;
    top = NumberRules::choose(condition, below[-1].number, top);
    topUnit = NumberRules::choose(condition, below[-1].unit, topUnit);
    below -= 2;
    KIV_NEXT_INSTRUCTION();
}
    // The kept read in the frame: the operation on it, and past the operation's own
    // instruction. Otherwise the read as READ_KEPT makes it, then that instruction.
#define KIV_WITH_KEPT_OPERAND(label, condition, result, unit)                                                          \
    label:                                                                                                             \
    if (!(keptMask & (1u << pc->slot)) || !(condition))                                                                \
        goto readKept;                                                                                                 \
    {                                                                                                                  \
        Quantity const operand = kept[pc->slot];                                                                       \
        top = (result);                                                                                                \
        topUnit = (unit);                                                                                              \
        ++pc;                                                                                                          \
        KIV_NEXT_INSTRUCTION();                                                                                        \
    }
#define KIV_ARITHMETIC_WITH_KEPT(label, condition, rule)                                                               \
    KIV_WITH_KEPT_OPERAND(label, condition, rule(top, operand.number), resultUnit(topUnit, operand.unit))
#define KIV_COMPARISON_WITH_KEPT(label, rule) KIV_WITH_KEPT_OPERAND(label, true, rule(top, operand.number), nullptr)
    KIV_ARITHMETIC_WITH_KEPT(addKept, true, add)
    KIV_ARITHMETIC_WITH_KEPT(subKept, true, subtract)
    KIV_ARITHMETIC_WITH_KEPT(mulKept, true, multiply)
    KIV_ARITHMETIC_WITH_KEPT(divKept, !isZeroDivisor(kept[pc->slot].number), divide)
    KIV_COMPARISON_WITH_KEPT(lessKept, isLess)
    KIV_COMPARISON_WITH_KEPT(greaterKept, isGreater)
    KIV_COMPARISON_WITH_KEPT(lessEqualKept, isLessEqual)
    KIV_COMPARISON_WITH_KEPT(greaterEqualKept, isGreaterEqual)
chooseKept:
    if (!(keptMask & (1u << pc->slot)))
        goto readKept;
    {
        bool const condition = (--below)->number != 0.0;
        top = NumberRules::choose(condition, top, kept[pc->slot].number);
        topUnit = NumberRules::choose(condition, topUnit, kept[pc->slot].unit);
        ++pc;
        KIV_NEXT_INSTRUCTION();
    }
#undef KIV_COMPARISON_WITH_KEPT
#undef KIV_ARITHMETIC_WITH_KEPT
#undef KIV_WITH_KEPT_OPERAND
#undef KIV_COMPARISON
#undef KIV_ARITHMETIC_WITH_NUMBER
#undef KIV_ARITHMETIC
#undef KIV_PUSH
#undef KIV_NEXT_INSTRUCTION
finish:
    if (length == operations.size() && pc->depth == 1) {
        if (pc->booleans & 1u)
            result->setBoolean(top != 0.0);
        else
            result->setNumber(top, topUnit);
        return true;
    }
    // The instruction at pc is left to the general evaluator.
handOverHere:
    below->number = top;
    below->unit = topUnit;
    handOver(context->get(), stack + 1, pc->depth, pc->booleans, kept, keptMask);
    *next = pc->operation;
    return false;
}
#pragma GCC diagnostic pop

} // namespace Expression
} // namespace Kiv
