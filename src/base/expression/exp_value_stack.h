// The value stack of one evaluation.
//
// The first INLINE_CAPACITY values live inside the stack object, so that most
// evaluations take no memory from the heap; a deeper program moves its values to the
// heap once and doubles the room there when it runs out.
//
// A value whose payload is plain (a number, a Boolean, a marker) owns nothing, so the
// stack drops it without running its destructor, which would call into Qt for every
// operand. Every other value is destroyed as usual.
#pragma once

#include <KivValue.h>

#include <cstddef>
#include <new>
#include <utility>

namespace Kiv {
namespace Expression {

class ValueStack {
public:
    ValueStack() = default;
    ValueStack(ValueStack const&) = delete;
    ValueStack& operator=(ValueStack const&) = delete;
    ~ValueStack()
    {
        drop(count);
        if (values != inlineValues())
            ::operator delete(values);
    }

    size_t size() const { return count; }
    // The value `depth` places below the top (0 is the top); depth < size().
    Kiv::Value& fromTop(size_t depth) { return values[count - 1 - depth]; }

    void push(Kiv::Value const& value)
    {
        if (count == capacity)
            return pushGrowing(Kiv::Value(value));  // copied first: growing moves our values
        new (values + count) Kiv::Value(value);
        ++count;
    }
    void push(Kiv::Value&& value)
    {
        if (count == capacity)
            return pushGrowing(std::move(value));
        new (values + count) Kiv::Value(std::move(value));
        ++count;
    }
    // Pushes the value make() returns, built in its place on the stack (no temporary
    // to move and release). make() must not refer to values on this stack.
    template <typename Make> void emplace(Make&& make)
    {
        if (count == capacity)
            grow();
        new (values + count) Kiv::Value(make());
        ++count;
    }

    // Removes the `n` values at the top; n <= size().
    void drop(size_t n)
    {
        for (; n > 0; --n)
            release(values[--count]);
    }

private:
    static constexpr size_t INLINE_CAPACITY = 24;

    static void release(Kiv::Value& value)
    {
        if (!value.isPlainPayload())
            value.~Value();
    }

    Kiv::Value* inlineValues() { return std::launder(reinterpret_cast<Kiv::Value*>(buffer)); }

    // The rare paths, out of line so that pushes stay small enough to inline.
    void grow();
    void pushGrowing(Kiv::Value&& value);

    alignas(Kiv::Value) std::byte buffer[INLINE_CAPACITY * sizeof(Kiv::Value)];
    Kiv::Value* values = inlineValues();
    size_t count = 0;
    size_t capacity = INLINE_CAPACITY;
};

} // namespace Expression
} // namespace Kiv
