/*
 * Defines the constants that stand for no stage and no index, and the display texts of both
 * identifiers.
 */
#include "KivIdentifier.h"

#include <QStringList>

namespace Kiv {

StageIdentifier const StageIdentifier::NO_STAGE;
IndexIdentifier const IndexIdentifier::NO_INDEX;

QString StageIdentifier::toString() const
{
    return *this == NO_STAGE ? QStringLiteral("<no stage>") : QString::number(identifier);
}

QString IndexIdentifier::toString() const
{
    QStringList parts;
    for (unsigned index : indices)
        parts << QString::number(index);
    // Indices 3 and 5 give "[3,5]"; NO_INDEX gives "[]".
    return "[" + parts.join(',') + "]";
}

} // namespace Kiv
