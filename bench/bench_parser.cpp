// Parsing and computing representative formulas: parse alone (a fresh grammar every
// time, as the parser requires), compute of a parsed program, and both together.
// Counters report nanoseconds per operation of the program for the compute runs.
#include "TestObjects.h"

#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_functions.h>
#include <exp_token_source.h>

#include <benchmark/benchmark.h>
#include <memory>

using namespace Kiv::Expression;

namespace {

char const* const FORMULAS[] = {
    "a * 2 + b / 4 - c",                          // arithmetic with tokens
    "sqr(a * a + b * b) > 3 ? abs(c) : round(c)",  // functions, comparison and condition
    "len(t[1:3]) + len(t) == 6 and t[0] == 'a'",   // texts and indices
    "max(a) - min(a)",                             // loop functions over the stages
};

struct Fixture {
    KivTest::TestStageObject object;
    Fixture()
    {
        static bool const initialized = (Function::initialize(), true);
        (void)initialized;
        for (unsigned s = 1; s <= 3; ++s) {
            object.tokens.set("a", Kiv::Value(1.5 * s, Kiv::uLength), KivTest::stage(s));
            object.tokens.set("b", Kiv::Value(2.0 * s, Kiv::uLength), KivTest::stage(s));
        }
        object.tokens.set("c", Kiv::Value(-2.5));
        object.tokens.set("t", Kiv::Value("abcdef"));
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_Parse(benchmark::State& state)
{
    QString const text = FORMULAS[state.range(0)];
    fixture();
    for (auto _ : state)
        delete Expression::parse(text);
    state.SetLabel(text.toStdString());
}
BENCHMARK(BM_Parse)->DenseRange(0, 3);

void BM_Compute(benchmark::State& state)
{
    QString const text = FORMULAS[state.range(0)];
    std::unique_ptr<Expression> const expression(Expression::parse(text));
    TokenSource const source(&fixture().object);
    for (auto _ : state) {
        ExecutionCache cache(&source, KivTest::stage(2), Kiv::IndexIdentifier::NO_INDEX);
        benchmark::DoNotOptimize(expression->compute(&cache));
    }
    state.counters["ns_per_operation"] = benchmark::Counter(
        double(state.iterations()) * double(expression->getOperations().size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(text.toStdString());
}
BENCHMARK(BM_Compute)->DenseRange(0, 3);

void BM_ParseAndCompute(benchmark::State& state)
{
    QString const text = FORMULAS[state.range(0)];
    TokenSource const source(&fixture().object);
    for (auto _ : state) {
        std::unique_ptr<Expression> const expression(Expression::parse(text));
        ExecutionCache cache(&source, KivTest::stage(2), Kiv::IndexIdentifier::NO_INDEX);
        benchmark::DoNotOptimize(expression->compute(&cache));
    }
    state.SetLabel(text.toStdString());
}
BENCHMARK(BM_ParseAndCompute)->DenseRange(0, 3);

} // namespace

BENCHMARK_MAIN();
