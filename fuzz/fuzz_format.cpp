// libFuzzer target: reads its input as the text form of a formatted expression and as
// its stream form. What parses must be written and read back to an equal object by
// either form, and the call text the host writes for its format must also read as an
// expression of the language that shows the same unit; anything else is a finding.
// The text form's splices trim the text before each added parameter, so trailing
// blanks of the expression and the colour text (and with them the colour mode of "k "
// against "k") do not count there, nor does the format's own colour beside a colour
// token or expression.
#include <KivException.h>
#include <KivExpressionFormat>
#include <exp_expression.h>
#include <exp_functions.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

using Kiv::Expression::Expression;
using Kiv::Expression::FormattedExpression;

namespace {

QString colorText(FormattedExpression const& fe)
{
    switch (fe.getColorMode()) {
    case FormattedExpression::COLOR_TOKEN: return fe.getColorToken();
    case FormattedExpression::COLOR_EXPRESSION: return fe.getColorExpression();
    default: return QString();
    }
}

bool same(FormattedExpression const& a, FormattedExpression const& b)
{
    return a.getExpression() == b.getExpression() && a.getFormat() == b.getFormat()
           && a.getColorMode() == b.getColorMode() && colorText(a) == colorText(b)
           && a.getDateFormat() == b.getDateFormat() && a.isFormatted() == b.isFormatted();
}

// Blanks at the end of the expression and of the colour text are insignificant. So is
// the format's own colour while the colour comes from a token or an expression: the text
// form does not write it then (a text may still give both, as in "color=k, color=1,2,3").
FormattedExpression withoutInsignificantParts(FormattedExpression fe)
{
    fe.setExpression(fe.getExpression().trimmed());
    if (fe.getColorMode() != FormattedExpression::COLOR_RGB) {
        fe.setColorExpression(colorText(fe).trimmed());
        Kiv::TokenFormat uncolored = fe.getFormat();
        uncolored.setHasColor(false);
        fe.setFormat(uncolored);
    }
    return fe;
}

// A "$" segment of a host text is evaluated as an expression, so the call text must also
// read as one, to the same unit: 2 rendered through the format with its unit shown ends
// in that unit. The number's own rendering is not compared, nor the format's colour,
// which the call text writes as a bare "#rrggbb".
void checkCallTextIsExpression(FormattedExpression const& parsed)
{
    Kiv::TokenFormat shown = parsed.getFormat();
    shown.setHasColor(false);
    shown.setMaxWidth(0);
    shown.setShowUnit(true);
    FormattedExpression probe(QStringLiteral("2"));
    probe.setFormat(shown);
    probe.setDateFormat(parsed.getDateFormat());
    try {
        std::unique_ptr<Expression> expression(Expression::parse(probe.toString()));
        QString const rendered = expression->compute(nullptr).toString();
        if (!shown.getUnit().isEmpty() && !rendered.endsWith(' ' + shown.getUnit()))
            std::abort();
    } catch (Kiv::Exception const&) {
        std::abort();
    }
}

void checkTextForm(QString const& text)
{
    FormattedExpression parsed;
    if (!parsed.parse(text))
        return;
    FormattedExpression back;
    if (!back.parse(parsed.toString()) || !same(withoutInsignificantParts(back), withoutInsignificantParts(parsed)))
        std::abort();
    checkCallTextIsExpression(parsed);
}

void checkStreamForm(std::string const& bytes)
{
    std::istringstream input(bytes);
    FormattedExpression read;
    if (!(input >> read))
        return;
    std::ostringstream output;
    output << read;
    std::istringstream again(output.str());
    FormattedExpression back;
    if (!(again >> back) || !same(back, read))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kiv::Expression::Function::initialize();
    FormattedExpression::initialize(); // the expression parser knows "format" only once registered
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    checkTextForm(QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())));
    checkStreamForm(bytes);
    return 0;
}
