// The "$" text operations of Tools: one segment walker, and what each operation makes
// of the ordinary text and of the segments it finds.
#include "exp_tools.h"

#include "KivExpressionFormat"
#include "exp_cache.h"
#include "exp_symbol.h"

#include <KivException.h>
#include <KivNumberText.h>
#include <KivText.h>
#include <KivValue.h>

#include <QStringView>
#include <algorithm>
#include <boost/container/small_vector.hpp>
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
    QChar const* start = text.constData();
    QChar const* const end = start + text.size();
    bool inside = false;
    for (QChar const* c = start; c != end; ++c) {
        if (*c != QLatin1Char('$'))
            continue;
        QStringView const part(start, c - start);
        if (inside)
            onSegment(part);
        else if (!part.isEmpty())
            onText(part);
        inside = !inside;
        start = c + 1;
    }
    if (!inside && start != end)
        onText(QStringView(start, end - start));
}

bool isBlank(QStringView segment)
{
    return std::all_of(segment.begin(), segment.end(), [](QChar c) { return c.isSpace(); });
}

// The text of one segment after the other in one buffer: on a warm cache the key is
// only looked up, so the buffer stays unshared and is filled again without allocating.
class SegmentText {
public:
    QString const& of(QStringView segment)
    {
        buffer.resize(static_cast<int>(segment.size()));
        std::copy(segment.begin(), segment.end(), buffer.begin());
        return buffer;
    }

private:
    QString buffer;
};

// False for a segment that the format grammar cannot read, so that ordinary segments
// are spared building a grammar: its text form starts with the word "format" (lower
// case) after ASCII whitespace only.
bool mayBeFormattedExpression(QStringView segment)
{
    auto const isAsciiSpace = [](QChar c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto const first = std::find_if_not(segment.begin(), segment.end(), isAsciiSpace);
    return segment.mid(first - segment.begin()).startsWith(QLatin1String("format"));
}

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
            if (value.getFormattedText().getText(Kiv::Value::FormattedText::HTML, &markup))
                return markup;
            return Kiv::tokenizeRT(Kiv::Value::INVALID.toString(), false);
        }
        if (type == qMetaTypeId<Symbol>())
            return value.value<Symbol>().toHtml();
        return Kiv::tokenizeRT(value.toString(), false);
    }
    return QString();
}

// Appends the rendered value. Numbers and texts, what most segments hold, are written
// straight into the result: the text Value::toString gives them, which rich text leaves
// as it is for a number and escapes by tokenizeRT for a text.
void appendRendered(Kiv::Value const& value, Tools::TextMode_t mode, QString* out)
{
    if (mode != Tools::PLAIN_TEXT && mode != Tools::RICH_TEXT)
        return;  // renders as nothing
    switch (value.userType()) {
    case QMetaType::Double:
        Kiv::appendNumberText(*static_cast<double const*>(value.constData()), out);
        return;
    case QMetaType::QString: {
        QString const& text = *static_cast<QString const*>(value.constData());
        if (mode == Tools::PLAIN_TEXT || !Kiv::needsTokenizeRT(text, false))
            out->append(text);
        else
            out->append(Kiv::tokenizeRT(text, false));
        return;
    }
    default:
        out->append(renderValue(value, mode));
    }
}

// The pieces of a text in runs: the values of a run's segments are asked for at once,
// under one hold of the cache's lock, and rendered after it, outside the lock, each
// piece in text order. A run holds at most SEGMENTS segments and PIECES pieces.
template <typename Request, typename Render>
class RenderedRun {
public:
    RenderedRun(Request request, Render render) : request(request), render(render) {}

    void addText(QStringView text, QString* out)
    {
        if (segments.empty())
            out->append(text.data(), static_cast<int>(text.size()));
        else
            add(text, false, out);
    }
    void addSegment(QStringView segment, QString* out)
    {
        segments.push_back(segment);
        add(segment, true, out);
    }
    void flush(QString* out)
    {
        if (segments.empty())
            return;
        values.resize(segments.size());
        request(segments.data(), segments.size(), values.data());
        size_t next = 0;
        for (size_t i = 0; i < pieceCount; ++i) {
            if (pieces[i].isSegment)
                render(values[next++]);
            else
                out->append(pieces[i].text, pieces[i].size);
        }
        values.clear();
        segments.clear();
        pieceCount = 0;
    }

private:
    static constexpr size_t SEGMENTS = 16;
    static constexpr size_t PIECES = 48;
    // Plain data, so that the array costs nothing until it is filled.
    struct Piece {
        QChar const* text;
        int size;
        bool isSegment;
    };

    void add(QStringView text, bool isSegment, QString* out)
    {
        pieces[pieceCount++] = Piece{text.data(), static_cast<int>(text.size()), isSegment};
        if (segments.size() == SEGMENTS || pieceCount == PIECES)
            flush(out);
    }

    Request request;
    Render render;
    // Built only as far as a run needs them: a text has few segments mostly.
    boost::container::small_vector<QStringView, SEGMENTS> segments;
    boost::container::small_vector<Kiv::Value, SEGMENTS> values;
    Piece pieces[PIECES];
    size_t pieceCount = 0;
};

template <typename Request, typename Render>
RenderedRun(Request, Render) -> RenderedRun<Request, Render>;

} // namespace

QString Tools::resolveExpressions(ExpressionCache* cache, TokenSource const* source, Kiv::StageIdentifier const& stage,
                                  Kiv::IndexIdentifier const& index, QString const& text, TextMode_t mode)
{
    if (!cache)
        throw Kiv::ProgError("Kiv::Expression::Tools::resolveExpressions", "exp_tools", __LINE__, "No cache");
    QString result;
    result.reserve(text.size() + 64);
    RenderedRun run(
        [&](QStringView const* segments, size_t count, Kiv::Value* values) {
            cache->getValues(source, segments, count, stage, index, values);
        },
        [&](Kiv::Value const& value) { appendRendered(value, mode, &result); });
    forEachSegment(
        text, [&](QStringView ordinary) { run.addText(ordinary, &result); },
        [&](QStringView segment) {
            if (isBlank(segment))
                run.addText(QStringView(u"$"), &result);
            else
                run.addSegment(segment, &result);
        });
    run.flush(&result);
    return result;
}

bool Tools::extractExpressions(QString const& text, std::vector<QString>* out)
{
    if (!out)
        throw Kiv::ProgError("Kiv::Expression::Tools::extractExpressions", "exp_tools", __LINE__, "No output");
    std::set<QString> segments;
    forEachSegment(
        text, [](QStringView) {},
        [&](QStringView segment) {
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
    SegmentText segmentText;
    FormattedExpression formatted;
    forEachSegment(
        text, [](QStringView) {},
        [&](QStringView segment) {
            if (isBlank(segment))
                return;
            QString const& untrimmed = segmentText.of(segment);
            bool const isFormatted = mayBeFormattedExpression(segment) && formatted.parse(untrimmed);
            QString const& evaluated = isFormatted ? formatted.getExpression() : untrimmed;
            out->push_back(cache->getValue(source, evaluated, stage, index));
        });
    return true;
}

} // namespace Expression
} // namespace Kiv
