// The state of one evaluation: its value stack, error flag and message, the reads it
// keeps for a token the program names more than once, and the token reads every
// operation shares.
#pragma once

#include "exp_value_stack.h"

#include <KivObject.h>
#include <KivValue.h>

#include <QString>
#include <cstddef>
#include <new>
#include <utility>

namespace Kiv {
namespace Expression {

class ExecutionCache;
class TokenSource;

// The value stack (its back is the top), the error flag and latest domain-error message,
// and the evaluation context.
class ComputeContext {
public:
    // The reads a compute keeps for the program's later reads of the same token.
    static constexpr unsigned KEPT_READ_COUNT = 8;

    explicit ComputeContext(ExecutionCache* cache) : cache(cache) {}
    ComputeContext(ComputeContext const&) = delete;
    ComputeContext& operator=(ComputeContext const&) = delete;
    ~ComputeContext()
    {
        // A plain payload owns nothing: its destructor, a call into Qt, can be skipped.
        for (unsigned filled = keptReads; filled != 0; filled &= filled - 1) {
            Kiv::Value& value = kept.values[__builtin_ctz(filled)];
            if (!value.isPlainPayload())
                value.~Value();
        }
    }

    ExecutionCache* getCache() const { return cache; }

    void pushValue(Kiv::Value const& value) { stack.push(value); }
    void pushValue(Kiv::Value&& value) { stack.push(std::move(value)); }
    // Pushes the value make() returns, built in its place on the stack; make() must not
    // refer to values on the stack.
    template <typename Make> void emplaceValue(Make&& make) { stack.emplace(std::forward<Make>(make)); }
    // ExpressionException "value stack is empty" when nothing is left.
    Kiv::Value popValue()
    {
        Kiv::Value top;
        popValue(&top);
        return top;
    }
    void popValue(Kiv::Value* out)
    {
        *out = std::move(getValueFromTop(0));
        stack.drop(1);
    }
    // Operations may work on their operands in place: the value `depth` places below
    // the top (0 is the top), "value stack is empty" when there is none.
    Kiv::Value& getValueFromTop(size_t depth)
    {
        if (stack.size() <= depth)
            throwEmptyStack();
        return stack.fromTop(depth);
    }
    // Replaces the `count` values at the top (the caller has read them) with `result`.
    void replaceValues(size_t count, Kiv::Value&& result)
    {
        stack.fromTop(count - 1) = std::move(result);
        stack.drop(count - 1);
    }
    // The same for the results Kiv::Value(number, unit) and Kiv::Value(flag), written in
    // place.
    void replaceWithNumber(size_t count, double number, Kiv::Unit const* unit)
    {
        stack.fromTop(count - 1).setNumber(number, unit);
        stack.drop(count - 1);
    }
    void replaceWithBoolean(size_t count, bool flag)
    {
        stack.fromTop(count - 1).setBoolean(flag);
        stack.drop(count - 1);
    }
    void dropValues(size_t count) { stack.drop(count); }
    size_t getStackSize() const { return stack.size(); }

    bool isErrorFlag() const { return errorFlag; }
    QString const& getErrorMessage() const { return errorMessage; }
    // A domain error: sets the flag and message, and pushes `result` (INVALID by default).
    void reportDomainError(QString const& message, Kiv::Value const& result = Kiv::Value::INVALID);

    // The token at the cache's current index and stage; a token the source answers
    // with UNKNOWN is read once more under its name from the token-update database.
    Kiv::Value getTokenValue(TokenSource const* source, QString const& name) const
    {
        return getTokenValue(*cache, source, name);
    }
    // The same read for a caller without a context of its own (a loop call reading a
    // lone token at every stage). Sets *updated when the token was read under its
    // updated name.
    static Kiv::Value getTokenValue(ExecutionCache const& cache, TokenSource const* source, QString const& name,
                                    bool* updated = nullptr);
    // The same read at `stage` in place of the cache's current stage.
    static Kiv::Value getTokenValueAt(ExecutionCache const& cache, TokenSource const* source, QString const& name,
                                      Kiv::StageIdentifier const& stage);
    // The same read for a token the program reads more than once: the first read that
    // the source answers under this name is kept in `slot` (below KEPT_READ_COUNT) and
    // answers the later ones. A read answered under the token's updated name is never
    // kept, as that name may be a token whose every read differs.
    Kiv::Value getKeptTokenValue(unsigned slot, TokenSource const* source, QString const& name)
    {
        if (keptReads & (1u << slot))
            return kept.values[slot];
        return readAndKeep(slot, source, name);
    }
    // Keeps `value`, a read the source answered under the token's own name, in `slot`,
    // which holds none yet.
    void keepRead(unsigned slot, Kiv::Value const& value)
    {
        new (&kept.values[slot]) Kiv::Value(value);
        keptReads |= 1u << slot;
    }

    // The read of `name` at `index` and `stage` through `direct`, the direct tokens of
    // `source` (TokenSource::getDirectTokens()), which a reader of many tokens takes
    // once: the same value as the other reads give, from one call to them as a rule.
    // Sets *updated when the token was read under its updated name.
    static Kiv::Value readDirect(Kiv::TokenInterface const& direct, TokenSource const* source, QString const& name,
                                 Kiv::IndexIdentifier const& index, Kiv::StageIdentifier const& stage,
                                 bool* updated = nullptr)
    {
        Kiv::Value value = direct.getValue(name, index, stage);
        if (value.isUnknownMarker())
            completeUnknownRead(&value, source, name, index, stage, updated);
        return value;
    }
    // The rest of a direct read the tokens answered with UNKNOWN: the special symbols,
    // then the updated name.
    static void completeUnknownRead(Kiv::Value* value, TokenSource const* source, QString const& name,
                                    Kiv::IndexIdentifier const& index, Kiv::StageIdentifier const& stage,
                                    bool* updated);
    // The same at the cache's relative index `offset` (ExpressionException when it
    // cannot be computed).
    Kiv::Value getRelativeTokenValue(TokenSource const* source, QString const& name, int offset) const;

private:
    // Storage for the kept reads, built one slot at a time.
    union KeptReads {
        KeptReads() {}
        ~KeptReads() {}
        Kiv::Value values[KEPT_READ_COUNT];
    };

    [[noreturn]] static void throwEmptyStack();
    Kiv::Value readAndKeep(unsigned slot, TokenSource const* source, QString const& name);

    ExecutionCache* cache;
    bool errorFlag = false;
    unsigned keptReads = 0; // bit i: kept.values[i] holds a read
    QString errorMessage;
    ValueStack stack;
    KeptReads kept;
};

// A ComputeContext built in its owner's frame when it is first wanted (a compute that
// the number program finishes wants none), and destroyed with its owner.
class LazyComputeContext {
public:
    explicit LazyComputeContext(ExecutionCache* cache) : cache(cache) {}
    LazyComputeContext(LazyComputeContext const&) = delete;
    LazyComputeContext& operator=(LazyComputeContext const&) = delete;
    ~LazyComputeContext()
    {
        if (context)
            context->~ComputeContext();
    }

    ComputeContext& get() { return context ? *context : *(context = new (storage) ComputeContext(cache)); }

private:
    ExecutionCache* cache;
    ComputeContext* context = nullptr;
    alignas(ComputeContext) unsigned char storage[sizeof(ComputeContext)];
};

} // namespace Expression
} // namespace Kiv
