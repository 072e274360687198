/*
 * Registers units by name in a static map as they are constructed; Unit::find() resolves them from
 * there.
 */
#include "KivUnit.h"

#include <QMap>

namespace Kiv {

namespace {
QMap<QString, Unit const*>& units()
{
    static QMap<QString, Unit const*> map;
    return map;
}

Unit const& millimetre()
{
    static Unit const unit("mm", "mm");
    return unit;
}
Unit const& radian()
{
    static Unit const unit("rad", "rad");
    return unit;
}
} // namespace

Unit::Unit(char const* name, char const* symbol) : name(name), symbol(symbol)
{
    // Stores the address, so units must live on; a repeated name replaces the earlier entry.
    units().insert(QString::fromLatin1(name), this);
}

Unit const* Unit::find(QString const& name)
{
    return units().value(name, nullptr);
}

Unit const* const uLength = &millimetre();
Unit const* const uAngle = &radian();

} // namespace Kiv
