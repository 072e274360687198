// An RGBA colour, one unsigned byte per component; the Qt metatype "Kiv::Color".
#pragma once

#include <QMetaType>
#include <cstdint>

namespace Kiv {

// A default colour is opaque black, and leaving out alpha in the other constructor also gives 255.
// There are no setters, so changing one component means assigning a whole new Color. Equality
// includes alpha: two reds that differ only in opacity are unequal.
class Color {
public:
    Color() = default;
    Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
        : red(red), green(green), blue(blue), alpha(alpha) {}

    std::uint8_t getRed() const { return red; }
    std::uint8_t getGreen() const { return green; }
    std::uint8_t getBlue() const { return blue; }
    std::uint8_t getAlpha() const { return alpha; }

    friend bool operator==(Color const& a, Color const& b)
    {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    }
    friend bool operator!=(Color const& a, Color const& b) { return !(a == b); }

private:
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

} // namespace Kiv

// Has to stay at global scope, because it specializes a Qt template.
Q_DECLARE_METATYPE(Kiv::Color)
