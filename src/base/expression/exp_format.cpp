/*
 * Carries an expression and the way its value is to be shown between three forms: the object's
 * fields, the text of a format call and a versioned stream record. Text is read by
 * parseFormatGrammar into a fresh object and written by toString, which extends the call text
 * parameter by parameter. The colour text and colorMode belong together, as the mode decides what
 * the text means and which getter may be called. The second half evaluates the format function
 * itself; initialize has to register it before expressions can use it.
 */
#include "exp_format.h"

#include "exp_errors.h"
#include "exp_expression.h"
#include "exp_operations_presentation.h"
#include "exp_tools.h"

#include <KivException.h>
#include <KivText.h>
#include <KivTranslate.h>

#include <QDate>
#include <QSet>
#include <istream>
#include <ostream>
#include <utility>

namespace Kiv {
namespace Expression {

// The three colour words are written into streams as the mode. Changing one would make existing
// records read back as COLOR_RGB, the fallback for an unknown word.
char const* const FormattedExpression::PARAM_COLOR_RGB = "rgb";
char const* const FormattedExpression::PARAM_COLOR_TOKEN = "token";
char const* const FormattedExpression::PARAM_COLOR_EXPRESSION = "expression";
// toString writes this parameter name and formatFunction looks for it, so both must use the same
// constant.
char const* const FormattedExpression::PARAM_DATE_FORMAT = "date_format";

namespace {

// The stream form this writer writes; readers take 0 (as 1) to this one.
unsigned const STREAM_VERSION = 3;

// Where the ProgErrors of this class have always said they were raised.
unsigned const LINE_COLOR_TOKEN = 98;
unsigned const LINE_COLOR_EXPRESSION = 107;
unsigned const LINE_SPLICE_COLOR_TOKEN = 464;
unsigned const LINE_SPLICE_COLOR_EXPRESSION = 478;
unsigned const LINE_SPLICE_TRANSLATED = 493;
unsigned const LINE_SPLICE_DATE_FORMAT = 505;

// Gives the word that the stream reader compares to restore the mode. The empty word for a value
// outside the enumeration would be read back as COLOR_RGB.
char const* colorModeWord(FormattedExpression::ColorMode_t mode)
{
    switch (mode) {
    case FormattedExpression::COLOR_RGB: return FormattedExpression::PARAM_COLOR_RGB;
    case FormattedExpression::COLOR_TOKEN: return FormattedExpression::PARAM_COLOR_TOKEN;
    case FormattedExpression::COLOR_EXPRESSION: return FormattedExpression::PARAM_COLOR_EXPRESSION;
    }
    return "";
}

// The reader takes the result with a plain >> into a string, so it must be a single non-empty word
// even when the text is empty or contains blanks. textOfWord is the inverse.
std::string wordOf(QString const& text)
{
    return Kiv::tokenize(Kiv::TString(text.toUtf8()), true);
}

QString textOfWord(std::string const& word)
{
    return Kiv::untokenize(Kiv::TString(word), true).toQString();
}

// Puts `parameter` (ending in ")") in place of the closing parenthesis of a call text.
void spliceParameter(QString* text, unsigned line, QString const& parameter)
{
    // Since the parameter brings its own closing parenthesis, calls can follow one another:
    // format(x, '8.2') with ", translated=true)" becomes format(x, '8.2', translated=true), which
    // again ends as the next call requires.
    if (!text->startsWith(QLatin1String("format"), Qt::CaseInsensitive) || !text->endsWith(')'))
        throw Kiv::ProgError("Kiv::Expression::FormattedExpression::toString", "exp_format", line,
                             "Formatless token output format not expected");
    *text = text->left(text->length() - 1).trimmed() + parameter;
}

} // namespace

// ---- FormattedExpression --------------------------------------------------------------

FormattedExpression::FormattedExpression() : FormattedExpression(QString()) {}

// Starts as unformatted, so toString returns the bare expression until parse or the stream reader
// sets formatted.
FormattedExpression::FormattedExpression(QString const& expression)
    : expression(expression), format(QString()), colorMode(COLOR_RGB), formatted(false)
{
}

void FormattedExpression::setColorToken(QString const& token)
{
    colorMode = COLOR_TOKEN;
    color = token;
}

// A text that is a single token is stored as COLOR_TOKEN, after which getColorExpression throws.
// Callers therefore have to ask for the mode before choosing a getter.
void FormattedExpression::setColorExpression(QString const& text)
{
    color = text;
    colorMode = Tools::isSingleToken(text) ? COLOR_TOKEN : COLOR_EXPRESSION;
}

// The check matters because color can still hold an earlier text while the mode is COLOR_RGB, and
// because both other modes share the one string.
QString const& FormattedExpression::getColorToken() const
{
    if (colorMode != COLOR_TOKEN)
        throw Kiv::ProgError("Kiv::Expression::FormattedExpression::getColorToken", "KivExpressionFormat",
                             LINE_COLOR_TOKEN, "Illegal color mode");
    return color;
}

QString const& FormattedExpression::getColorExpression() const
{
    if (colorMode != COLOR_EXPRESSION)
        throw Kiv::ProgError("Kiv::Expression::FormattedExpression::getColorExpression", "KivExpressionFormat",
                             LINE_COLOR_EXPRESSION, "Illegal color mode");
    return color;
}

QString FormattedExpression::toString() const
{
    // Without a valid format the colour and the date format are left out as well.
    if (!formatted || !format.isValid())
        return expression;
    QString result;
    if (colorMode == COLOR_TOKEN || colorMode == COLOR_EXPRESSION) {
        // The host writes no colour of its own; its text is only trimmed, since
        // simplifying would also rewrite blanks inside the expression's quoted texts.
        Kiv::TokenFormat uncolored = format;
        uncolored.setHasColor(false);
        result = uncolored.toString(expression).trimmed();
        bool const token = colorMode == COLOR_TOKEN;
        // The colour is inserted without quotes because it is itself an expression.
        spliceParameter(&result, token ? LINE_SPLICE_COLOR_TOKEN : LINE_SPLICE_COLOR_EXPRESSION,
                        QString(", color=%1)").arg(token ? getColorToken() : getColorExpression()));
    } else {
        result = format.toString(expression);
    }
    // This applies to all colour modes, so the text from either branch above must be a call
    // beginning with format, or spliceParameter throws.
    if (format.getTranslated())
        spliceParameter(&result, LINE_SPLICE_TRANSLATED, QStringLiteral(", translated=true)"));
    // A date format dd.MM.yyyy gives ", date_format='dd.MM.yyyy')". Both values go into one arg
    // call, so a %1 inside the date format is not replaced.
    if (!dateFormat.isEmpty())
        spliceParameter(&result, LINE_SPLICE_DATE_FORMAT,
                        QString(", %1='%2')").arg(PARAM_DATE_FORMAT, Kiv::quotePythonString(dateFormat)));
    return result;
}

// Parses into a local object, so a failure changes nothing here but formatted; the old expression
// and colour stay. Success replaces all fields, including those the text does not mention.
bool FormattedExpression::parse(QString const& text)
{
    std::string input(text.toUtf8().constData());
    FormattedExpression local;
    if (!parseFormatGrammar(input, local)) {
        formatted = false;
        return false;
    }
    local.formatted = true;
    *this = std::move(local);
    return true;
}

std::ostream& operator<<(std::ostream& stream, FormattedExpression const& source)
{
    // The mode is asked first because the getter for the wrong mode throws. COLOR_RGB writes an
    // empty text in the colour's place, so the number of fields stays the same.
    FormattedExpression::ColorMode_t const mode = source.getColorMode();
    QString const colorText = mode == FormattedExpression::COLOR_TOKEN        ? source.getColorToken()
                              : mode == FormattedExpression::COLOR_EXPRESSION ? source.getColorExpression()
                                                                              : QString();
    // The order must match operator>>. The closing blank is needed: without it, reading the last
    // word at the end of the stream would set eofbit, and the reader's good() check would reject a
    // complete record.
    stream << STREAM_VERSION << ' ' << wordOf(source.getExpression()) << ' ' << source.getFormat() << ' '
           << wordOf(QString::fromLatin1(colorModeWord(mode))) << ' ' << wordOf(colorText) << ' '
           << source.getFormat().getTranslated() << ' ' << wordOf(source.getDateFormat()) << ' ';
    return stream;
}

std::istream& operator>>(std::istream& stream, FormattedExpression& target)
{
    // If no number can be read, the version stays 0, the following reads fail too and the check
    // below rejects the record.
    unsigned version = 0;
    stream >> version;
    // A newer layout is unknown: nothing of it can be read.
    if (version > STREAM_VERSION) {
        stream.setstate(std::ios::failbit);
        return stream;
    }
    std::string expressionWord, modeWord, colorWord, dateWord;
    Kiv::TokenFormat format;
    stream >> expressionWord >> format >> modeWord >> colorWord;
    bool translated = false;
    // Older records lack these fields: translated exists from version 2 on and the date format
    // from version 3 on. Reading them regardless would consume data that follows the record.
    if (version >= 2)
        stream >> translated;
    if (version >= 3)
        stream >> dateWord;
    // The object stays unchanged; failbit tells the caller so even where only eofbit is set.
    if (!stream.good()) {
        stream.setstate(std::ios::failbit);
        return stream;
    }
    // The flag is a field of its own in the record, so it is put into the format here; for version
    // 1 that means false.
    format.setTranslated(translated);
    target.expression = textOfWord(expressionWord);
    target.format = format;
    // The record does not contain this flag, so an object read from a stream counts as formatted
    // even if the written one did not.
    target.formatted = true;
    QString const mode = textOfWord(modeWord);
    if (mode == QLatin1String(FormattedExpression::PARAM_COLOR_TOKEN)) {
        target.colorMode = FormattedExpression::COLOR_TOKEN;
        target.color = textOfWord(colorWord);
    } else if (mode == QLatin1String(FormattedExpression::PARAM_COLOR_EXPRESSION)) {
        // The setter classifies the text again, so a record marked as expression whose colour is a
        // single token ends up as COLOR_TOKEN.
        target.setColorExpression(textOfWord(colorWord));
    } else {
        target.colorMode = FormattedExpression::COLOR_RGB;
    }
    target.dateFormat = textOfWord(dateWord);
    return stream;
}

// ---- The "format" function -------------------------------------------------------------

Kiv::Color colorFromValue(Kiv::Value const& value)
{
    Kiv::Value text;
    // Hexadecimal text is tried first: #ff8000 gives 255, 128, 0 with alpha 255, and #ff800080 has
    // alpha 128. Text of another length or with a bad digit pair goes on to the general conversion
    // below.
    if (value.convertTo(QMetaType::QString, &text)) {
        QString const hex = text.toString();
        std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
        if (hex.startsWith('#') && (hex.length() == 7 || hex.length() == 9) && readHexPair(hex, 1, &red)
            && readHexPair(hex, 3, &green) && readHexPair(hex, 5, &blue)
            && (hex.length() == 7 || readHexPair(hex, 7, &alpha)))
            return Kiv::Color(red, green, blue, alpha);
    }
    int const colorType = qMetaTypeId<Kiv::Color>();
    Kiv::Value converted;
    if (!value.convertTo(colorType, &converted) || converted.userType() != colorType)
        raiseEvaluationError("A color value is expected.", "id=1134");
    return converted.value<Kiv::Color>();
}

Kiv::Value formatFunction(std::vector<Function::Parameter> const& parameters)
{
    // The first invalid argument becomes the result, before names or formats are checked, so a
    // missing value passes through without an error.
    for (Function::Parameter const& parameter : parameters)
        if (!parameter.getValue().isValid())
            return parameter.getValue();
    if (parameters.empty())
        raiseEvaluationError("formatting functions must at least one parameter", "id=30539#draft");

    Kiv::Value const& value = parameters[0].getValue();
    Kiv::TokenFormat format{QString()};
    size_t firstNamed = 1;
    // Only an unnamed string in second place is the format text. An unnamed second argument of
    // another type is left to the loop, which reports it as parameter #2.
    if (parameters.size() >= 2 && parameters[1].getName().isEmpty()
        && parameters[1].getValue().userType() == QMetaType::QString) {
        QString const formatText = parameters[1].getValue().toString();
        format = Kiv::TokenFormat(formatText);
        if (!format.isValid())
            raiseEvaluationError(evaluationMessage("The format \"%1\" is invalid.", "id=1139").arg(formatText));
        firstNamed = 2;
    }

    // Kept apart from the format so that precision and relative may come in either order. Starting
    // from PRECISION_NONE, precision=2 selects decimals and relative=true then changes that to
    // significant; the other way round, precision finds a mode already set and leaves it.
    int precisionMode = format.getPrecisionMode();
    QString dateFormat;
    QSet<QString> seen;
    for (size_t i = firstNamed; i < parameters.size(); ++i) {
        QString const& name = parameters[i].getName();
        Kiv::Value const& argument = parameters[i].getValue();
        if (name.isEmpty())
            raiseEvaluationError(
                evaluationMessage("unnamed parameter not allowed for parameter #%1 of format", "id=1140#draft")
                    .arg(i + 1));
        if (seen.contains(name))
            raiseEvaluationError(evaluationMessage("Duplicate parameter \"%1\".", "id=1141").arg(name));
        seen.insert(name);

        if (name == QLatin1String(Kiv::TokenFormat::PARAM_WIDTH)) {
            format.setWidth(argument.toInt());
        } else if (name == QLatin1String(Kiv::TokenFormat::PARAM_MAX_WIDTH)) {
            format.setMaxWidth(argument.toInt());
        } else if (name == QLatin1String(Kiv::TokenFormat::PARAM_PRECISION)) {
            format.setPrecision(argument.toInt());
            if (precisionMode == Kiv::TokenFormat::PRECISION_NONE)
                precisionMode = Kiv::TokenFormat::PRECISION_DECIMALS;
        } else if (name == QLatin1String(Kiv::TokenFormat::PARAM_RELATIVE)) {
            precisionMode = argument.toBool() ? Kiv::TokenFormat::PRECISION_SIGNIFICANT
                                              : Kiv::TokenFormat::PRECISION_DECIMALS;
        } else if (name == QLatin1String(Kiv::TokenFormat::PARAM_SIGNED)) {
            format.setSign(argument.toBool());
        } else if (name == QLatin1String(Kiv::TokenFormat::PARAM_SHOW_UNIT)) {
            format.setShowUnit(argument.toBool());
        } else if (name == QLatin1String(Kiv::TokenFormat::PARAM_UNIT)) {
            format.setUnit(argument.toString());
        } else if (name == QLatin1String(Kiv::TokenFormat::PARAM_COLOR)) {
            format.setColor(colorFromValue(argument));
        } else if (name == QLatin1String(Kiv::TokenFormat::PARAM_TRANSLATED)) {
            format.setTranslated(argument.toBool());
        } else if (name == QLatin1String(FormattedExpression::PARAM_DATE_FORMAT)) {
            dateFormat = argument.toString();
        } else if (name != QLatin1String("use_ellipsis")) {
            // The name use_ellipsis is accepted but changes nothing; other names not handled above
            // end here.
            raiseEvaluationError(evaluationMessage("The parameter \"%1\" is unknown.", "id=1142").arg(name));
        }
    }
    format.setPrecisionMode(precisionMode);

    int const type = value.userType();
    // Dates ignore the token format, colour included. Without a date_format the ordinary text
    // conversion is used, and an empty Value is returned if that fails.
    if (type == QMetaType::QDate) {
        if (!dateFormat.isEmpty())
            return Kiv::Value(value.toDate().toString(dateFormat));
        Kiv::Value text;
        return value.convertTo(QMetaType::QString, &text) ? text : Kiv::Value();
    }
    // Values of these types are returned unchanged, whatever parameters were given.
    if (isFormatLessType(type))
        return value;
    // The colour is expressed as HTML, with two hexadecimal digits per component: 255, 128, 0
    // becomes #ff8000, and alpha is left out. All four texts go into one arg call, so a percent
    // sign in the formatted value is not taken for a placeholder.
    if (format.hasColor()) {
        Kiv::Color const& c = format.getColor();
        auto hex = [](std::uint8_t component) { return QString("%1").arg(component, 2, 16, QChar('0')); };
        Kiv::Value::FormattedText rich;
        rich.setText(Kiv::Value::FormattedText::HTML,
                     QString("<font color=\"#%1%2%3\">%4</font>")
                         .arg(hex(c.getRed()), hex(c.getGreen()), hex(c.getBlue()),
                              Kiv::tokenizeRT(value.toString(format), false)));
        return Kiv::Value(rich);
    }
    return Kiv::Value(value.toString(format));
}

// Registered as PLAIN, so the grammar reads its arguments as named or unnamed values in the
// calling expression, not as separate loop expressions.
void FormattedExpression::initialize()
{
    Function const function("format", Kiv::translate("Expression_Function_other", "Formatted output", "id=31471"),
                            Function::Category::STRING, Function::LoopMode::PLAIN, Function::EditMode::FORMAT,
                            {"STRING", "FORMAT"});
    Function::registerFunction(function, &formatFunction);
}

} // namespace Expression
} // namespace Kiv
