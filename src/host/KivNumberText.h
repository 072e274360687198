// The host's text of a number: the shortest digits that read back as the same double,
// laid out as QString::number(number, 'g', QLocale::FloatingPointShortest) lays them
// out, byte for byte, without going through QLocale.
//
// Layout: plain decimal unless the decimal exponent X (the number is d.ddd * 10^X) is
// below -4 or the decimal form would need more than five zeros after the digits; then
// "d.ddde+XX" with a sign and at least two exponent digits. Zero of either sign is "0",
// a NaN of any sign is "nan", infinities are "inf" and "-inf".
#pragma once

#include <QString>

namespace Kiv {

// Enough for every double: "-1.7976931348623157e+308" is the longest text.
constexpr int NUMBER_TEXT_CAPACITY = 32;

// Writes the text (ASCII, not terminated) to out, which holds NUMBER_TEXT_CAPACITY
// characters, and returns its length.
int writeNumberText(double number, char* out);
QString numberText(double number);
// Appends the text without a temporary string.
void appendNumberText(double number, QString* out);

} // namespace Kiv
