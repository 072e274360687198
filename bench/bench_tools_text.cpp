// Texts with "$" expressions on a warm cache: resolveExpressions of texts with 1, 10 and
// 50 segments in plain and rich text, and getExpressionResults of the same texts (which
// tries the segments as formatted expressions: those that start with "format"), each
// beside the same number of bare cache requests for the segments' texts.
#include "CacheableObject.h"

#include <exp_cache.h>
#include <exp_tools.h>

#include <benchmark/benchmark.h>
#include <vector>

using namespace Kiv::Expression;

namespace {

struct Fixture : KivTest::CacheableObject {
    ExpressionCache cache;
    QString text;
    std::vector<QString> segments;

    // A label, a value and a unit per segment, as a report line has them: measured
    // lengths (whose rendering is the host's number-to-text conversion), or names.
    // Formatted segments, format(token, '8.2'), are evaluated by their token alone.
    Fixture(int segmentCount, bool numbers, bool formatted = false)
    {
        for (int i = 0; i < segmentCount; ++i) {
            QString const token = QString("d%1").arg(i);
            object.tokens.set(token, numbers ? Kiv::Value(10.0 + i / 100.0, Kiv::uLength)
                                             : Kiv::Value(QString("circle %1").arg(i)));
            segments.push_back(token);
            QString const segment = formatted ? QString("format(%1, '8.2')").arg(token) : token;
            text += QString("Diameter %1: $%2$ mm; ").arg(i).arg(segment);
        }
        for (QString const& segment : segments)
            request(segment);
    }
    Kiv::Value request(QString const& segment)
    {
        return cache.getValue(&source, segment, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX);
    }
};

// The texts of the requests are equal to the stored keys but held apart from them, as
// texts read from a document are (the same QString objects compare faster, by address).
void BM_BareRequests(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)), true);
    std::vector<QString> texts;
    for (QString const& segment : f.segments)
        texts.emplace_back(segment.constData(), segment.size());
    for (auto _ : state)
        for (QString const& text : texts)
            benchmark::DoNotOptimize(f.request(text));
}
BENCHMARK(BM_BareRequests)->Arg(1)->Arg(10)->Arg(50);

void BM_BareRequestsSameTexts(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)), true);
    for (auto _ : state)
        for (QString const& segment : f.segments)
            benchmark::DoNotOptimize(f.request(segment));
}
BENCHMARK(BM_BareRequestsSameTexts)->Arg(1)->Arg(10)->Arg(50);

void BM_Resolve(benchmark::State& state, Tools::TextMode_t mode, bool numbers)
{
    Fixture f(static_cast<int>(state.range(0)), numbers);
    for (auto _ : state)
        benchmark::DoNotOptimize(Tools::resolveExpressions(&f.cache, &f.source, KivTest::stage(1),
                                                           Kiv::IndexIdentifier::NO_INDEX, f.text, mode));
}
BENCHMARK_CAPTURE(BM_Resolve, plain_names, Tools::PLAIN_TEXT, false)->Arg(1)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(BM_Resolve, rich_names, Tools::RICH_TEXT, false)->Arg(1)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(BM_Resolve, plain_lengths, Tools::PLAIN_TEXT, true)->Arg(1)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(BM_Resolve, rich_lengths, Tools::RICH_TEXT, true)->Arg(1)->Arg(10)->Arg(50);

void BM_ExpressionResults(benchmark::State& state, bool formatted)
{
    Fixture f(static_cast<int>(state.range(0)), true, formatted);
    std::vector<Kiv::Value> values;
    for (auto _ : state) {
        Tools::getExpressionResults(&f.cache, &f.source, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX, f.text,
                                    &values);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK_CAPTURE(BM_ExpressionResults, plain_segments, false)->Arg(1)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(BM_ExpressionResults, formatted_segments, true)->Arg(1)->Arg(10)->Arg(50);

} // namespace

BENCHMARK_MAIN();
