#include "KivNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Kiv {

namespace {

// The shortest round-trip digits of a finite, non-zero magnitude and its decimal
// exponent: the number is 0.digits * 10^decimalPoint.
struct ShortestDigits {
    char digits[20];
    int count = 0;
    int decimalPoint = 0;
};

// Every decimal of at most 15 significant digits reads back as a double of its own
// (DBL_DIG): when m / 10^k, both exact and correctly rounded by the division, gives the
// magnitude and m has at most 15 digits, no shorter decimal and no other one of that
// length reads back as it, so m's digits are the shortest. This finds the digits of
// measured numbers (a few decimals) without the general search.
bool shortDecimalDigits(double magnitude, ShortestDigits* out)
{
    constexpr double LIMIT = 1e15;
    double scale = 1;
    for (int k = 0; k <= 22; ++k, scale *= 10) {
        double const scaled = magnitude * scale;
        if (scaled >= LIMIT)
            return false;
        // Any nearby integer will do: the division decides.
        auto digits = static_cast<std::uint64_t>(scaled + 0.5);
        if (digits == 0 || static_cast<double>(digits) / scale != magnitude)
            continue;
        int trailingZeros = 0;
        for (; digits % 10 == 0; digits /= 10)
            ++trailingZeros;
        char reversed[16];
        int count = 0;
        for (; digits != 0; digits /= 10)
            reversed[count++] = static_cast<char>('0' + digits % 10);
        out->count = count;
        std::reverse_copy(reversed, reversed + count, out->digits);
        out->decimalPoint = count + trailingZeros - k;
        return true;
    }
    return false;
}

ShortestDigits shortestDigits(double magnitude)
{
    ShortestDigits result;
    if (shortDecimalDigits(magnitude, &result))
        return result;
    // Scientific form: "d[.ddd]e[+-]XX[X]".
    char scientific[NUMBER_TEXT_CAPACITY];
    char const* const end =
        std::to_chars(scientific, scientific + sizeof scientific, magnitude, std::chars_format::scientific).ptr;
    char const* c = scientific;
    for (; *c != 'e'; ++c)
        if (*c != '.')
            result.digits[result.count++] = *c;
    bool const negativeExponent = c[1] == '-';
    int exponent = 0;
    for (c += 2; c != end; ++c)
        exponent = exponent * 10 + (*c - '0');
    result.decimalPoint = (negativeExponent ? -exponent : exponent) + 1;
    return result;
}

char* writeExponentForm(ShortestDigits const& number, char* out)
{
    *out++ = number.digits[0];
    if (number.count > 1) {
        *out++ = '.';
        std::memcpy(out, number.digits + 1, number.count - 1);
        out += number.count - 1;
    }
    int exponent = number.decimalPoint - 1;
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    exponent = std::abs(exponent);
    if (exponent >= 100)
        *out++ = static_cast<char>('0' + exponent / 100);
    *out++ = static_cast<char>('0' + exponent / 10 % 10);
    *out++ = static_cast<char>('0' + exponent % 10);
    return out;
}

// Byte by byte: the texts are short, shorter than a call of memcpy costs.
char* writeDecimalForm(ShortestDigits const& number, char* out)
{
    int const point = number.decimalPoint;
    if (point <= 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = point; i < 0; ++i)
            *out++ = '0';
    }
    for (int i = 0; i < number.count; ++i) {
        if (i == point && point > 0)
            *out++ = '.';
        *out++ = number.digits[i];
    }
    for (int i = number.count; i < point; ++i)
        *out++ = '0';
    return out;
}

} // namespace

int writeNumberText(double number, char* out)
{
    char* const start = out;
    if (std::isnan(number)) {
        std::memcpy(out, "nan", 3);
        return 3;
    }
    if (number == 0) {
        *out = '0';
        return 1;
    }
    if (std::signbit(number))
        *out++ = '-';
    if (std::isinf(number)) {
        std::memcpy(out, "inf", 3);
        return static_cast<int>(out + 3 - start);
    }
    ShortestDigits const digits = shortestDigits(std::fabs(number));
    bool const exponentForm = digits.decimalPoint < -3 || digits.decimalPoint > digits.count + 5;
    out = exponentForm ? writeExponentForm(digits, out) : writeDecimalForm(digits, out);
    return static_cast<int>(out - start);
}

QString numberText(double number)
{
    char text[NUMBER_TEXT_CAPACITY];
    return QString::fromLatin1(text, writeNumberText(number, text));
}

void appendNumberText(double number, QString* out)
{
    char text[NUMBER_TEXT_CAPACITY];
    out->append(QLatin1String(text, writeNumberText(number, text)));
}

} // namespace Kiv
