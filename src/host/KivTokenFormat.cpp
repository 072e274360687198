/*
 * Turns numbers into text under a set of format options and carries those options in three written
 * forms. A spec text such as "+8.2[mm]" is parsed by the constructor, toString() writes a
 * "format(...)" expression around such a spec, and the stream operators write and read a versioned
 * line of words. For output, formatQuantity() converts the number to the wanted unit,
 * formatNumber() makes the digits and fitText() applies the widths. The setters clamp or replace
 * values out of range, while the stream reader refuses them.
 */
#include "KivTokenFormat.h"

#include "KivNumberText.h"
#include "KivText.h"
#include "KivUnit.h"
#include "KivValue.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

namespace Kiv {

// Keys of the named parameters. toString() writes them as "key=value", so a changed spelling
// changes the expressions it produces.
char const* const TokenFormat::PARAM_SIGNED = "signed";
char const* const TokenFormat::PARAM_WIDTH = "width";
char const* const TokenFormat::PARAM_MAX_WIDTH = "max_width";
char const* const TokenFormat::PARAM_PRECISION = "precision";
char const* const TokenFormat::PARAM_RELATIVE = "relative";
char const* const TokenFormat::PARAM_SHOW_UNIT = "show_unit";
char const* const TokenFormat::PARAM_UNIT = "unit";
char const* const TokenFormat::PARAM_COLOR = "color";
char const* const TokenFormat::PARAM_TRANSLATED = "translated";

namespace {

char const STREAM_VERSION[] = "tf1";

// ASCII blanks only: the space and the range from tab to carriage return. A no-break space is not
// skipped and makes a format text invalid.
bool isBlank(QChar c)
{
    ushort const u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

// ASCII digits only, because readDigits() gets the value by subtracting '0'; QChar::isDigit()
// would also accept digits of other scripts.
bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Decimal digits at `i` (at least one) not above `limit`; advances past them.
bool readDigits(QString const& text, int& i, long long limit, long long* out)
{
    int const start = i;
    long long value = 0;
    for (; i < text.length() && isDigit(text[i]); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Testing after every digit keeps the value small enough that the next multiplication by
        // 10 cannot overflow, however long the text is. On this exit *out is left unset.
        if (value > limit)
            return false;
    }
    *out = value;
    return i > start;
}

// The format text syntax of the class comment; false for anything else.
bool readFormatText(QString const& text, TokenFormat* format)
{
    // Every part is optional but the order is fixed: sign, width, precision, exponent letter,
    // unit. "+8.2e[mm]" gives the sign, width 8, two decimals, FLOAT_EXPONENT_LOWER and the unit
    // "mm". A failure may come after some parts were already stored, so the caller must discard
    // the format when the result is false.
    int i = 0;
    int const n = text.length();
    auto skip = [&] {
        while (i < n && isBlank(text[i]))
            ++i;
    };
    long long number = 0;
    skip();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        format->setSign(text[i++] == '+');
    skip();
    if (i < n && isDigit(text[i])) {
        if (!readDigits(text, i, std::numeric_limits<unsigned>::max(), &number))
            return false;
        // A width up to the unsigned maximum is accepted and limited; a larger one refuses the
        // whole text. The limit is applied before the cast because a number such as 4294967295
        // does not fit an int.
        format->setWidth(static_cast<int>(std::min<long long>(number, TokenFormat::MAXIMUM_WIDTH)));
    }
    skip();
    if (i < n && text[i] == '.') {
        ++i;
        skip();
        bool negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        // The negative limit is one larger than the positive one, as the int range is:
        // ".-2147483648" is accepted and then limited, ".2147483648" is refused. A point without
        // digits after it is refused too.
        if (!readDigits(text, i, negative ? -static_cast<long long>(std::numeric_limits<int>::min())
                                          : std::numeric_limits<int>::max(),
                        &number))
            return false;
        format->setPrecision(static_cast<int>(std::max<long long>(std::min<long long>(negative ? -number : number,
                                                                                        TokenFormat::MAXIMUM_PRECISION),
                                                                    -TokenFormat::MAXIMUM_PRECISION)));
        format->setPrecisionMode(TokenFormat::PRECISION_DECIMALS);
    }
    skip();
    if (i < n && (text[i] == 'e' || text[i] == 'E'))
        format->setFloatMode(text[i++] == 'e' ? TokenFormat::FLOAT_EXPONENT_LOWER : TokenFormat::FLOAT_EXPONENT_UPPER);
    skip();
    if (i < n && text[i] == '[') {
        int const end = text.indexOf(']', i + 1);
        // A second '[' before the closing bracket refuses the text, so a unit read here never
        // contains a bracket. Blanks inside the brackets stay part of the unit.
        int const nested = text.indexOf('[', i + 1);
        if (end < 0 || (nested >= 0 && nested < end))
            return false;
        format->setUnit(text.mid(i + 1, end - i - 1));
        i = end + 1;
    }
    skip();
    // Anything left over, such as a part out of order, makes the text invalid.
    return i == n;
}

// Known units of one kind, as factors of the kind's base unit.
struct UnitFactor {
    char const* base;
    char const* name;
    double factor;
};
// The factor says how many base units one named unit holds, so a number in the base unit is
// divided by it: 50.8 mm are 2 in.
UnitFactor const UNIT_FACTORS[] = {
    {"mm", "mm", 1.0},  {"mm", "cm", 10.0},         {"mm", "m", 1000.0}, {"mm", "in", 25.4},
    {"mm", "pt", 25.4 / 72.0}, {"rad", "rad", 1.0}, {"rad", "deg", 3.141592653589793 / 180.0},
};

double unitFactor(QString const& base, QString const& name)
{
    for (UnitFactor const& entry : UNIT_FACTORS)
        if (base == QLatin1String(entry.base) && name == QLatin1String(entry.name))
            return entry.factor;
    // Zero means that there is no conversion; formatQuantity() uses the result directly as its
    // condition, so no entry may have the factor 0.
    return 0.0;
}

// Rounds to a multiple of 10^-decimals for decimals < 0 and writes it without point.
QString roundedToTens(double number, int decimals)
{
    // With decimals = -2 the scale is 100: 1234 becomes 12.34, rounds to 12 and is written "1200".
    // Halves round away from zero, so 1250 gives "1300".
    double const scale = std::pow(10.0, -decimals);
    return QString::number(std::round(number / scale) * scale, 'f', 0);
}

// The exponent of a number written as "d.ddde+XX".
int exponentOf(QString const& scientific)
{
    return scientific.mid(scientific.indexOf('e') + 1).toInt();
}

// The positional form of a number written as "d.ddde+XX" whose exponent is above its
// count of decimals: its digits and then zeros. Rounding the number itself to tens
// would bring back the digits of the binary value ("1e+300" is 1000000000000000052...).
QString digitsAndZeros(QString const& scientific)
{
    // "1.2e+03" has the digits "12" and one decimal, so 3 - 1 = 2 zeros follow: "1200". A leading
    // minus stays in place.
    QString digits = scientific.left(scientific.indexOf('e'));
    int const point = digits.indexOf('.');
    int const decimals = point < 0 ? 0 : digits.length() - point - 1;
    if (point >= 0)
        digits.remove(point, 1);
    return digits + QString(exponentOf(scientific) - decimals, '0');
}

// Whether a written number has no digit but zeros before its exponent ("-0.00").
bool roundsToZero(QString const& text)
{
    for (QChar const c : text) {
        if (c == 'e' || c == 'E')
            break;
        if (c.unicode() >= '1' && c.unicode() <= '9')
            return false;
    }
    return true;
}

} // namespace

TokenFormat::TokenFormat(QString const& formatText)
{
    // Parsing into a separate object keeps a half-read text from leaving traces: after a failure
    // this object has its defaults and only `valid` differs.
    TokenFormat parsed;
    if (readFormatText(formatText, &parsed))
        *this = parsed;
    else
        valid = false;
}

void TokenFormat::setWidth(int value)
{
    // Zero switches the padding in fitText() off, so negative values end up as "no width".
    width = std::clamp(value, 0, MAXIMUM_WIDTH);
}

void TokenFormat::setMaxWidth(int value)
{
    maxWidth = std::clamp(value, 0, MAXIMUM_WIDTH);
}

void TokenFormat::setPrecision(int value)
{
    // Negative values are kept: with PRECISION_DECIMALS they round to tens, hundreds and so on.
    precision = std::clamp(value, -MAXIMUM_PRECISION, MAXIMUM_PRECISION);
}

void TokenFormat::setPrecisionMode(int mode)
{
    precisionMode = (mode == PRECISION_DECIMALS || mode == PRECISION_SIGNIFICANT) ? mode : PRECISION_NONE;
}

void TokenFormat::setFloatMode(FloatMode_t mode)
{
    floatMode = (mode == FLOAT_EXPONENT_UPPER || mode == FLOAT_EXPONENT_LOWER) ? mode : FLOAT_PLAIN;
}

bool TokenFormat::operator==(TokenFormat const& other) const
{
    // The colour counts only when it is in use: two uncoloured formats are equal whatever colour
    // they store.
    return valid == other.valid && sign == other.sign && width == other.width && maxWidth == other.maxWidth
           && precision == other.precision && precisionMode == other.precisionMode && floatMode == other.floatMode
           && unit == other.unit && showUnit == other.showUnit && colored == other.colored
           && (!colored || color == other.color) && translated == other.translated;
}

QString TokenFormat::toString(QString const& expression) const
{
    QString text = "format(" + expression;
    if (!valid)
        return text + ")";
    // The spec text is read unescaped by the format grammar but as a quoted literal by
    // the expression parser: only a unit that needs no escape reads the same in both.
    bool const unitInSpec = !unit.contains('[') && !unit.contains(']') && quotePythonString(unit) == unit;
    QString spec;
    if (sign)
        spec += '+';
    if (width > 0)
        spec += QString::number(width);
    // Both precision modes write the point here. Since the spec reader always takes it as
    // decimals, significant digits need the PARAM_RELATIVE parameter below to be told apart.
    if (precisionMode != PRECISION_NONE)
        spec += '.' + QString::number(precision);
    if (floatMode != FLOAT_PLAIN)
        spec += floatMode == FLOAT_EXPONENT_LOWER ? 'e' : 'E';
    if (!unit.isEmpty() && unitInSpec)
        spec += '[' + unit + ']';
    if (!spec.isEmpty())
        text += ", '" + spec + "'";
    auto parameter = [&text](char const* key, QString const& value) { text += ", " + QLatin1String(key) + "=" + value; };
    // A precision without a mode cannot go into the spec, where the point would switch
    // PRECISION_DECIMALS on.
    if (precisionMode == PRECISION_NONE && precision != 0)
        parameter(PARAM_PRECISION, QString::number(precision));
    if (precisionMode == PRECISION_SIGNIFICANT)
        parameter(PARAM_RELATIVE, QStringLiteral("false"));
    if (maxWidth > 0)
        parameter(PARAM_MAX_WIDTH, QString::number(maxWidth));
    if (!unitInSpec)
        parameter(PARAM_UNIT, "'" + quotePythonString(unit) + "'");
    if (showUnit)
        parameter(PARAM_SHOW_UNIT, QStringLiteral("true"));
    if (colored) // "#rrggbb", "#rrggbbaa" when not opaque
        parameter(PARAM_COLOR, Value::fromPayload(color).toString());
    return text + ")";
}

QString TokenFormat::formatNumber(double number) const
{
    // Infinities and nan have no digits to round, so they leave before the precision and exponent
    // rules. Only positive infinity depends on `sign`.
    if (!std::isfinite(number))
        return std::isnan(number) ? QStringLiteral("nan") : number > 0 ? (sign ? "+inf" : "inf") : "-inf";
    bool const exponent = floatMode != FLOAT_PLAIN;
    QString text;
    switch (precisionMode) {
    case PRECISION_DECIMALS:
        // The exponent form has no rounding to tens, so a negative precision counts as 0 decimals
        // there.
        if (exponent)
            text = QString::number(number, 'e', std::max(precision, 0));
        else
            text = precision >= 0 ? QString::number(number, 'f', precision) : roundedToTens(number, precision);
        break;
    case PRECISION_SIGNIFICANT: {
        // The magnitude is the rounded number's: 9.96 to two digits is 1.0e+01, so "10".
        int const digits = std::max(precision, 1);
        QString const scientific = QString::number(number, 'e', digits - 1);
        if (exponent) {
            text = scientific;
        } else {
            // 0.01234 to two digits is "1.2e-02", which gives 1 + 2 = 3 decimals and "0.012". 1234
            // is "1.2e+03", which gives -2, so digitsAndZeros() writes "1200".
            int const decimals = digits - 1 - exponentOf(scientific);
            text = decimals >= 0 ? QString::number(number, 'f', decimals) : digitsAndZeros(scientific);
        }
        break;
    }
    default:
        text = exponent ? QString::number(number, 'e', QLocale::FloatingPointShortest) : numberText(number);
        break;
    }
    // This must follow the switch, since exponentOf() and digitsAndZeros() look for a lower-case
    // 'e'.
    if (floatMode == FLOAT_EXPONENT_UPPER)
        text.replace('e', 'E');
    // A small negative number can lose all its digits in rounding: -0.004 to two decimals would
    // read "-0.00" and becomes "0.00".
    if (text.startsWith('-') && roundsToZero(text))
        text.remove(0, 1);
    if (sign && number > 0)
        text.prepend('+');
    return text;
}

QString TokenFormat::formatQuantity(double number, Unit const* numberUnit) const
{
    QString label = numberUnit ? numberUnit->getSymbol() : QString();
    if (!unit.isEmpty()) {
        // A number without a unit is not converted; the format's unit only serves as its label. If
        // no factor is known for the pair, the number keeps its own value and symbol.
        if (!numberUnit) {
            label = unit;
        } else if (double const factor = unitFactor(numberUnit->getName(), unit)) {
            number /= factor;
            label = unit;
        }
    }
    // Formatting follows the conversion, so the precision applies to the number in the displayed
    // unit.
    QString text = formatNumber(number);
    if (showUnit && !label.isEmpty())
        text += ' ' + label;
    return fitText(text, true);
}

QString TokenFormat::fitText(QString const& text, bool isNumber) const
{
    QString fitted = text;
    // A cut number would read as a different one, so 12345 at a maximum of 3 becomes "###" and not
    // "123". Other text keeps its beginning. Padding comes afterwards, so a `width` above
    // `maxWidth` still fills up with blanks on the left.
    if (maxWidth > 0 && fitted.length() > maxWidth)
        fitted = isNumber ? QString(maxWidth, '#') : fitted.left(maxWidth);
    return width > 0 ? fitted.rightJustified(width, ' ') : fitted;
}

std::ostream& operator<<(std::ostream& stream, TokenFormat const& format)
{
    Color const& c = format.getColor();
    // The casts to unsigned come before the shifts because 255 << 24 does not fit a signed int.
    // Opaque red is written as "ff0000ff".
    unsigned const rgba = (unsigned(c.getRed()) << 24) | (unsigned(c.getGreen()) << 16) | (unsigned(c.getBlue()) << 8)
                          | c.getAlpha();
    // The order of the words must match operator>>. The unit is tokenized so that it stays one
    // word even when it is empty or contains blanks; otherwise the reader would take the next
    // field for it.
    stream << STREAM_VERSION << ' ' << int(format.isValid()) << ' ' << int(format.getSign()) << ' '
           << format.getWidth() << ' ' << format.getMaxWidth() << ' ' << format.getPrecision() << ' '
           << format.getPrecisionMode() << ' ' << int(format.getFloatMode()) << ' '
           << tokenize(TString(format.getUnit().toUtf8()), true) << ' ' << int(format.getShowUnit()) << ' '
           << int(format.hasColor()) << ' ' << QString::number(rgba, 16).rightJustified(8, '0').toStdString() << ' '
           << int(format.getTranslated());
    return stream;
}

std::istream& operator>>(std::istream& stream, TokenFormat& format)
{
    std::string version, unitWord, colorWord;
    int valid = 0, sign = 0, width = 0, maxWidth = 0, precision = 0, precisionMode = 0, floatMode = 0, showUnit = 0,
        colored = 0, translated = 0;
    stream >> version;
    // The version is tested before anything else is read, so a foreign text fails at its first
    // word.
    if (version != STREAM_VERSION) {
        stream.setstate(std::ios::failbit);
        return stream;
    }
    stream >> valid >> sign >> width >> maxWidth >> precision >> precisionMode >> floatMode >> unitWord >> showUnit
        >> colored >> colorWord >> translated;
    auto flag = [](int value) { return value == 0 || value == 1; };
    bool colorRead = colorWord.size() == 8;
    unsigned rgba = 0;
    for (char c : colorWord) {
        // Only lower-case hex digits are accepted, as operator<< writes them. A bad digit counts
        // as 0 but clears `colorRead`, which refuses the whole input below.
        int const digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        colorRead = colorRead && digit >= 0;
        rgba = rgba * 16 + unsigned(std::max(digit, 0));
    }
    // The ranges are tested here because the setters would silently turn a bad value into a
    // permitted one. Testing the stream once is enough, as a failed extraction makes all later
    // ones fail.
    if (!stream || !flag(valid) || !flag(sign) || !flag(showUnit) || !flag(colored) || !flag(translated)
        || width < 0 || width > TokenFormat::MAXIMUM_WIDTH || maxWidth < 0 || maxWidth > TokenFormat::MAXIMUM_WIDTH
        || std::abs(precision) > TokenFormat::MAXIMUM_PRECISION || precisionMode < 0 || precisionMode > 2
        || floatMode < 0 || floatMode > 2 || !colorRead) {
        stream.setstate(std::ios::failbit);
        return stream;
    }
    TokenFormat read;
    read.valid = valid != 0;
    read.setSign(sign != 0);
    read.setWidth(width);
    read.setMaxWidth(maxWidth);
    read.setPrecision(precision);
    read.setPrecisionMode(precisionMode);
    read.setFloatMode(static_cast<TokenFormat::FloatMode_t>(floatMode));
    read.setUnit(untokenize(TString(unitWord), true).toQString());
    read.setShowUnit(showUnit != 0);
    read.setColor(Color(rgba >> 24, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF));
    read.setHasColor(colored != 0);
    read.setTranslated(translated != 0);
    // The target is assigned only after every test has passed, so a failed read leaves the
    // caller's format unchanged.
    format = read;
    return stream;
}

} // namespace Kiv
