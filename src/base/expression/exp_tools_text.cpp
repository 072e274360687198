// The "$" text operations of Tools: one segment walker, and what each operation makes
// of the ordinary text and of the segments it finds.
#include "exp_tools.h"

#include "exp_cache.h"
#include "exp_symbol.h"

#include <KivException.h>
#include <KivText.h>
#include <KivValue.h>

#include <set>

namespace Kiv {
namespace Expression {

namespace {

// Walks the text: each run of ordinary text goes to onText, each closed segment
// (untrimmed, without its signs) to onSegment, in text order. A segment still open at
// the end is dropped with its "$".
template <typename OnText, typename OnSegment>
void forEachSegment(QString const& text, OnText onText, OnSegment onSegment)
{
    int start = 0;
    bool inside = false;
    for (int sign = text.indexOf(QLatin1Char('$')); sign >= 0; sign = text.indexOf(QLatin1Char('$'), start)) {
        QStringRef const part = text.midRef(start, sign - start);
        if (inside)
            onSegment(part);
        else if (!part.isEmpty())
            onText(part);
        inside = !inside;
        start = sign + 1;
    }
    if (!inside && start < text.size())
        onText(text.midRef(start));
}

bool isBlank(QStringRef const& segment) { return segment.trimmed().isEmpty(); }

int formattedTextType()
{
    static int const id = qRegisterMetaType<Kiv::Value::FormattedText>("Kiv::Value::FormattedText");
    return id;
}

QString renderValue(Kiv::Value const& value, Tools::TextMode_t mode)
{
    int const type = value.userType();
    switch (mode) {
    case Tools::PLAIN_TEXT:
        if (type == qMetaTypeId<Symbol>())
            return value.value<Symbol>().getDescription();
        return value.toString();
    case Tools::RICH_TEXT:
        if (type == formattedTextType()) {
            QString markup;
            if (value.getFormattedText().getText(0, &markup))
                return markup;
            return Kiv::tokenizeRT(Kiv::Value::INVALID.toString(), false);
        }
        if (type == qMetaTypeId<Symbol>())
            return value.value<Symbol>().toHtml();
        return Kiv::tokenizeRT(value.toString(), false);
    }
    return QString();
}

} // namespace

QString Tools::resolveExpressions(ExpressionCache* cache, TokenSource const* source, Kiv::StageIdentifier const& stage,
                                  Kiv::IndexIdentifier const& index, QString const& text, TextMode_t mode)
{
    if (!cache)
        throw Kiv::ProgError("Kiv::Expression::Tools::resolveExpressions", "exp_tools", __LINE__, "No cache");
    QString result;
    result.reserve(text.size());
    forEachSegment(
        text, [&](QStringRef const& ordinary) { result += ordinary; },
        [&](QStringRef const& segment) {
            if (isBlank(segment))
                result += QLatin1Char('$');
            else
                result += renderValue(cache->getValue(source, segment.toString(), stage, index), mode);
        });
    return result;
}

bool Tools::extractExpressions(QString const& text, std::vector<QString>* out)
{
    if (!out)
        throw Kiv::ProgError("Kiv::Expression::Tools::extractExpressions", "exp_tools", __LINE__, "No output");
    std::set<QString> segments;
    forEachSegment(
        text, [](QStringRef const&) {},
        [&](QStringRef const& segment) {
            if (!isBlank(segment))
                segments.insert(segment.trimmed().toString());
        });
    out->assign(segments.begin(), segments.end());
    return !out->empty();
}

bool Tools::getExpressionResults(ExpressionCache* cache, TokenSource const* source, Kiv::StageIdentifier const& stage,
                                 Kiv::IndexIdentifier const& index, QString const& text, std::vector<Kiv::Value>* out)
{
    if (!out)
        return false;
    if (!cache)
        throw Kiv::ProgError("Kiv::Expression::Tools::getExpressionResults", "exp_tools", __LINE__, "No cache");
    out->clear();
    forEachSegment(
        text, [](QStringRef const&) {},
        [&](QStringRef const& segment) {
            if (!isBlank(segment))
                out->push_back(cache->getValue(source, segment.toString(), stage, index));
        });
    return true;
}

} // namespace Expression
} // namespace Kiv
