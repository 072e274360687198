// libFuzzer target: reads its input as a placeholder text. A text that reads must give
// a placeholder whose own text reads back to the same fields; a text that does not
// read must leave every field as it was.
#include "PlaceholderFuzzing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Kiv::Expression::Placeholder;

using KivFuzz::placeholderBefore;
using KivFuzz::sameFields;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QString const text = QString::fromUtf8(reinterpret_cast<char const*>(data), static_cast<int>(size));
    Placeholder placeholder = placeholderBefore();
    if (!placeholder.parseExpression(text)) {
        if (!sameFields(placeholder, placeholderBefore()))
            std::abort();
        return 0;
    }
    if (placeholder.getValue() != Kiv::Value::INVALID)
        std::abort();
    Placeholder again = placeholderBefore();
    if (!again.parseExpression(placeholder.createExpression()) || !sameFields(again, placeholder))
        std::abort();
    return 0;
}
