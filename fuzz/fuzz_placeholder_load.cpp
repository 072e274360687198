// libFuzzer target: loads its input as a stored placeholder (its block and the value
// after it, which may itself hold a placeholder or a diagram). Refused bytes must end
// in a StreamException with every field unchanged; a placeholder that loads must be
// stored again as bytes that load and store to the same bytes, with the same flags.
#include "BlockFuzzing.h"
#include "PlaceholderFuzzing.h"

using Kiv::Expression::Placeholder;

using KivFuzz::placeholderBefore;
using KivFuzz::sameFields;
using KivFuzz::sameFlags;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Placeholder placeholder = placeholderBefore();
    if (!KivFuzz::loaded(KivFuzz::inputBytes(data, size), &placeholder)) {
        if (!sameFields(placeholder, placeholderBefore()))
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
