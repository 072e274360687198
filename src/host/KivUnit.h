// Physical units. A unit is an object with a fixed address; values refer to it by
// pointer and units compare by identity. uLength (millimetre) and uAngle (radian)
// are the units the expression language itself names.
#pragma once

#include <QString>

namespace Kiv {

class Unit {
public:
    Unit(char const* name, char const* symbol);
    Unit(Unit const&) = delete;
    Unit& operator=(Unit const&) = delete;

    QString getName() const { return QString::fromLatin1(name); }
    QString getSymbol() const { return QString::fromUtf8(symbol); }

    // The registered unit of that name (as stored by Value::save), or null.
    static Unit const* find(QString const& name);

private:
    char const* name;
    char const* symbol;
};

extern Unit const* const uLength;
extern Unit const* const uAngle;

} // namespace Kiv
