#include "exp_value_stack.h"

namespace Kiv {
namespace Expression {

void ValueStack::grow()
{
    size_t const larger = capacity * 2;
    auto* const moved = static_cast<Kiv::Value*>(::operator new(larger * sizeof(Kiv::Value)));
    for (size_t i = 0; i < count; ++i) {
        new (moved + i) Kiv::Value(std::move(values[i]));
        release(values[i]);
    }
    if (values != inlineValues())
        ::operator delete(values);
    values = moved;
    capacity = larger;
}

void ValueStack::pushGrowing(Kiv::Value&& value)
{
    // Moved out first: `value` may live in the storage that growing gives up.
    Kiv::Value pushed(std::move(value));
    grow();
    new (values + count) Kiv::Value(std::move(pushed));
    ++count;
}

} // namespace Expression
} // namespace Kiv
