// libFuzzer target: reads its input as a placeholder text. A text that reads must give
// a placeholder whose own text reads back to the same fields; a text that does not
// read must leave every field as it was.
#include <exp_placeholder.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Kiv::Expression::Placeholder;

namespace {

Placeholder before()
{
    Placeholder placeholder("before", "kept");
    placeholder.setValue(Kiv::Value(7));
    placeholder.setShowDescription(false);
    return placeholder;
}

// Equality leaves the flags out.
bool sameFields(Placeholder const& a, Placeholder const& b)
{
    return a == b && a.getAutomaticToken() == b.getAutomaticToken() && a.getShowDescription() == b.getShowDescription();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QString const text = QString::fromUtf8(reinterpret_cast<char const*>(data), static_cast<int>(size));
    Placeholder placeholder = before();
    if (!placeholder.parseExpression(text)) {
        if (!sameFields(placeholder, before()))
            std::abort();
        return 0;
    }
    if (placeholder.getValue() != Kiv::Value::INVALID)
        std::abort();
    Placeholder again = before();
    if (!again.parseExpression(placeholder.createExpression()) || !sameFields(again, placeholder))
        std::abort();
    return 0;
}
