/*
 * Holds the out-of-line helpers for entering a versioned block and spelling a Boolean.
 */
#include "exp_value_type.h"

#include <KivTranslate.h>

namespace Kiv {
namespace Expression {

unsigned openVersionedBlock(Kiv::IO::InStream* stream, unsigned current, char const* context, char const* id)
{
    stream->openBlock();
    unsigned const version = stream->getBlockVersion();
    // Older versions pass, so callers must branch on the returned number. The block is still open
    // after the throw.
    if (version > current)
        throw Kiv::IO::StreamException(Kiv::translate(context, "Invalid block version.", id));
    return version;
}

QString booleanText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace Expression
} // namespace Kiv
