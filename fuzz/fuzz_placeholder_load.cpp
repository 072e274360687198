// libFuzzer target: loads its input as a stored placeholder (its block and the value
// after it, which may itself hold a placeholder or a diagram). Refused bytes must end
// in a StreamException with every field unchanged; a placeholder that loads must be
// stored again as bytes that load and store to the same bytes, with the same flags.
#include "BlockFuzzing.h"

#include <exp_placeholder.h>

using Kiv::Expression::Placeholder;

namespace {

Placeholder before()
{
    Placeholder placeholder("before", "kept");
    placeholder.setValue(Kiv::Value(7));
    placeholder.setShowDescription(false);
    return placeholder;
}

bool sameFlags(Placeholder const& a, Placeholder const& b)
{
    return a.getAutomaticToken() == b.getAutomaticToken() && a.getShowDescription() == b.getShowDescription();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Placeholder placeholder = before();
    if (!KivFuzz::loaded(KivFuzz::inputBytes(data, size), &placeholder)) {
        if (placeholder != before() || !sameFlags(placeholder, before()))
            std::abort();
        return 0;
    }
    // Compared by stored bytes: a stored NaN never equals itself.
    QByteArray const bytes = KivTest::stored(placeholder);
    Placeholder reloaded;
    if (!KivFuzz::loaded(bytes, &reloaded) || KivTest::stored(reloaded) != bytes || !sameFlags(reloaded, placeholder))
        std::abort();
    return 0;
}
