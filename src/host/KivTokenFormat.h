// The output format in which the host renders a value as text.
//
// Decisions every caller may rely on:
// - A format text reads [+|-][width][.precision][e|E][[unit]], every part optional and
//   in this order, blanks allowed between the parts: "+" sets the sign flag ("-"
//   clears it), the width is an unsigned decimal number, ".precision" a signed one
//   (it also sets PRECISION_DECIMALS), "e" and "E" set FLOAT_EXPONENT_LOWER and
//   FLOAT_EXPONENT_UPPER, "[unit]" any text without brackets (blanks kept). The empty
//   text is valid and equals TokenFormat(); anything else (such as "abc") makes
//   isValid() false and leaves the default settings.
// - Width, maximum width and precision come from formula text, so the setters cap
//   them: width and maximum width into [0, MAXIMUM_WIDTH] (0 means none), precision
//   into [-MAXIMUM_PRECISION, MAXIMUM_PRECISION].
// - Precision modes: PRECISION_NONE renders numbers in their shortest exact form;
//   PRECISION_DECIMALS rounds to `precision` digits after the point (a negative
//   precision rounds to tens, hundreds, ...); PRECISION_SIGNIFICANT keeps `precision`
//   significant digits (at least one) of the rounded number (9.96 to two is "10").
// - Float modes: FLOAT_PLAIN writes positional numbers; FLOAT_EXPONENT_UPPER (1) and
//   FLOAT_EXPONENT_LOWER (2) write scientific notation with "E" or "e".
// - The sign flag writes "+" before positive numbers. The width pads on the left with
//   blanks. A number wider than the maximum width is written as that many "#" (a cut
//   number would read as another one); other texts are cut to the maximum width.
// - The unit: a value with a length or angle unit is converted into the format's unit
//   when that is a known unit of the same kind (mm, cm, m, in, pt; rad, deg);
//   show-unit appends a blank and the unit shown: the format's unit for such a
//   conversion or for a value without unit, else the value's own unit symbol.
// - The colour is part of the format only while hasColor() is true (setColor sets it);
//   operator== compares colours only then. Translated formats render translatable
//   values (Value::translate) through their translation.
// - toString(expression) writes the call text "format(expression[, 'spec'][, key=value]...)"
//   with lower-case keywords, no blank before the closing ")", the colour only when
//   hasColor() is set, and never the translated flag; the format grammar of the
//   expression library (FormattedExpression::parse) reads it back to an equal format
//   (translated aside). The unit goes into the spec ('[mm]') unless it holds a bracket
//   or a character that quotePythonString escapes (quotes, backslash, tab, line ends);
//   such a unit is written as unit='...' escaped, so that the text also reads as an
//   expression of the language. Precision mode 2 is
//   written as ", relative=false" after the spec, which that reader maps to mode 2.
// - operator<< writes "tf1" and then twelve blank-separated words (no blank inside a
//   word, the unit tokenized); operator>> reads exactly those and sets failbit on a
//   different version word or a field out of range, leaving the target unchanged.
#pragma once

#include "KivColor.h"

#include <QString>
#include <iosfwd>

namespace Kiv {

class Unit;

class TokenFormat {
public:
    enum PrecisionMode_t : int { PRECISION_NONE = 0, PRECISION_DECIMALS = 1, PRECISION_SIGNIFICANT = 2 };
    enum FloatMode_t : int { FLOAT_PLAIN = 0, FLOAT_EXPONENT_UPPER = 1, FLOAT_EXPONENT_LOWER = 2 };

    static constexpr int MAXIMUM_WIDTH = 1024;
    static constexpr int MAXIMUM_PRECISION = 64;

    // Keywords of the call text.
    static char const* const PARAM_SIGNED;     // "signed"
    static char const* const PARAM_WIDTH;      // "width"
    static char const* const PARAM_MAX_WIDTH;  // "max_width"
    static char const* const PARAM_PRECISION;  // "precision"
    static char const* const PARAM_RELATIVE;   // "relative"
    static char const* const PARAM_SHOW_UNIT;  // "show_unit"
    static char const* const PARAM_UNIT;       // "unit"
    static char const* const PARAM_COLOR;      // "color"
    static char const* const PARAM_TRANSLATED; // "translated"

    TokenFormat() = default;
    // Explicit, so that a text never turns into a format on its own.
    explicit TokenFormat(QString const& formatText);

    bool isValid() const { return valid; }

    bool getSign() const { return sign; }
    void setSign(bool flag) { sign = flag; }
    int getWidth() const { return width; }
    void setWidth(int value);
    int getMaxWidth() const { return maxWidth; }
    void setMaxWidth(int value);
    int getPrecision() const { return precision; }
    void setPrecision(int value);
    int getPrecisionMode() const { return precisionMode; }
    // A mode outside the enumeration is PRECISION_NONE.
    void setPrecisionMode(int mode);
    FloatMode_t getFloatMode() const { return floatMode; }
    void setFloatMode(FloatMode_t mode);
    QString const& getUnit() const { return unit; }
    void setUnit(QString const& name) { unit = name; }
    bool getShowUnit() const { return showUnit; }
    void setShowUnit(bool flag) { showUnit = flag; }
    Color const& getColor() const { return color; }
    // Also sets hasColor().
    void setColor(Color const& value)
    {
        color = value;
        colored = true;
    }
    bool hasColor() const { return colored; }
    void setHasColor(bool flag) { colored = flag; }
    bool getTranslated() const { return translated; }
    void setTranslated(bool flag) { translated = flag; }

    bool operator==(TokenFormat const& other) const;
    bool operator!=(TokenFormat const& other) const { return !(*this == other); }

    QString toString(QString const& expression) const;
    // The number in this format (sign, precision, float mode); no unit, no widths.
    QString formatNumber(double number) const;
    // A number of the given unit (null for none) with its unit conversion, show-unit
    // and widths.
    QString formatQuantity(double number, Unit const* numberUnit) const;
    // The text cut to the maximum width (a number: replaced by "#"s) and padded to the width.
    QString fitText(QString const& text, bool isNumber = false) const;

private:
    bool valid = true;
    bool sign = false;
    int width = 0;
    int maxWidth = 0;
    int precision = 0;
    int precisionMode = PRECISION_NONE;
    FloatMode_t floatMode = FLOAT_PLAIN;
    QString unit;
    bool showUnit = false;
    Color color;
    bool colored = false;
    bool translated = false;

    friend std::istream& operator>>(std::istream& stream, TokenFormat& format);
};

std::ostream& operator<<(std::ostream& stream, TokenFormat const& format);
std::istream& operator>>(std::istream& stream, TokenFormat& format);

} // namespace Kiv
