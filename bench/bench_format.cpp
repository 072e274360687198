// Formatted expressions: parse of a typical text form (a fresh format grammar and one
// expression grammar per attempt, as the parser requires), and compute of the format
// function beside the bare token it formats.
#include "TestObjects.h"

#include <KivExpressionFormat>
#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_token_source.h>

#include <benchmark/benchmark.h>
#include <memory>

using namespace Kiv::Expression;

namespace {

struct Fixture {
    KivTest::TestStageObject object;
    Fixture()
    {
        static bool const initialized = (FormattedExpression::initialize(), true);
        (void)initialized;
        object.tokens.set("a", Kiv::Value(3.14159, Kiv::uLength));
    }
};

void computeText(benchmark::State& state, char const* text)
{
    Fixture fixture;
    std::unique_ptr<Expression> const expression(Expression::parse(text));
    TokenSource const source(&fixture.object);
    for (auto _ : state) {
        ExecutionCache cache(&source, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX);
        benchmark::DoNotOptimize(expression->compute(&cache));
    }
}

} // namespace

static void BM_FormattedExpressionParse(benchmark::State& state)
{
    QString const text("format(a + b, '+8.2[mm]', color=k, date_format='dd.MM.yyyy')");
    for (auto _ : state) {
        FormattedExpression fe;
        benchmark::DoNotOptimize(fe.parse(text));
    }
}
BENCHMARK(BM_FormattedExpressionParse);

static void BM_ComputePlainToken(benchmark::State& state)
{
    computeText(state, "a");
}
BENCHMARK(BM_ComputePlainToken);

static void BM_ComputeFormatOfToken(benchmark::State& state)
{
    computeText(state, "format(a, '8.2')");
}
BENCHMARK(BM_ComputeFormatOfToken);

BENCHMARK_MAIN();
