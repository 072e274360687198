// The host's road: ExpressionCache::getValue. Hits on a single token and on a compound
// expression with an empty and a full value store, a miss that parses and computes,
// a steady state that cycles more keys than the store holds, and, for comparison, a
// bare ordered-map lookup of the same key type among 51200 entries.
#include "TestObjects.h"

#include <exp_cache.h>
#include <exp_token_source.h>

#include <benchmark/benchmark.h>
#include <map>

using namespace Kiv::Expression;

namespace {

struct Fixture {
    Kiv::TObject parent;
    KivTest::TestStageObject object{&parent};
    TokenSource source{&object};
    Fixture()
    {
        object.tokens.set("a", Kiv::Value(2.5, Kiv::uLength));
        object.tokens.set("b", Kiv::Value(4.0));
    }
};

// Fills the store with `count` values under other indices than the measured key.
void fill(ExpressionCache& cache, Fixture& f, unsigned count)
{
    for (unsigned i = 1; i <= count; ++i)
        cache.getValue(&f.source, "a", KivTest::stage(1), KivTest::index(i));
}

void BM_Hit(benchmark::State& state, QString const& text)
{
    Fixture f;
    ExpressionCache cache;
    unsigned const stored = static_cast<unsigned>(state.range(0));
    fill(cache, f, stored == 0 ? 0 : stored - 1);
    cache.getValue(&f.source, text, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.getValue(&f.source, text, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX));
}
BENCHMARK_CAPTURE(BM_Hit, single_token, QString("a"))->Arg(0)->Arg(ExpressionCache::VALUE_CACHE_SIZE);
BENCHMARK_CAPTURE(BM_Hit, compound, QString("a * 2 + b"))->Arg(0)->Arg(ExpressionCache::VALUE_CACHE_SIZE);

void BM_MissParseAndCompute(benchmark::State& state)
{
    Fixture f;
    ExpressionCache cache;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.getValue(&f.source, "a * 2 + b", KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX));
        state.PauseTiming();
        cache.clear(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MissParseAndCompute);

void BM_SteadyStateBeyondTheLimit(benchmark::State& state)
{
    Fixture f;
    ExpressionCache cache;
    unsigned const keys = ExpressionCache::VALUE_CACHE_SIZE + ExpressionCache::VALUE_CACHE_SIZE / 4;
    unsigned i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.getValue(&f.source, "a", KivTest::stage(1), KivTest::index(i)));
        i = (i + 1) % keys;
    }
}
BENCHMARK(BM_SteadyStateBeyondTheLimit);

void BM_BareMapLookup(benchmark::State& state)
{
    Fixture f;
    std::map<ExpressionCache::ValueKey, Kiv::Value> map;
    for (unsigned i = 1; i < ExpressionCache::VALUE_CACHE_SIZE; ++i)
        map.emplace(ExpressionCache::ValueKey(&f.object, KivTest::stage(1), KivTest::index(i), "a"), Kiv::Value(1.0));
    ExpressionCache::ValueKey const key(&f.object, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX, "a");
    map.emplace(key, Kiv::Value(1.0));
    for (auto _ : state)
        benchmark::DoNotOptimize(map.find(key)->second);
}
BENCHMARK(BM_BareMapLookup);

} // namespace

BENCHMARK_MAIN();
