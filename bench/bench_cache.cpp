// The host's road: ExpressionCache::getValue. Hits on a single token and on a compound
// expression with 1 and 51200 stored values, beside a bare ordered-map lookup of the
// same key type under the same kind of lock; a miss that parses and computes; a steady
// state that cycles more keys than the store holds; a filtered clear of a full store
// with a view-dependent object; the renaming retry of a long text.
#include "TestObjects.h"

#include <exp_cache.h>
#include <exp_token_source.h>

#include <KivMutex.h>
#include <KivVector.h>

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
    fill(cache, f, static_cast<unsigned>(state.range(0)) - 1);
    cache.getValue(&f.source, text, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.getValue(&f.source, text, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX));
}
BENCHMARK_CAPTURE(BM_Hit, single_token, QString("a"))->Arg(1)->Arg(ExpressionCache::VALUE_CACHE_SIZE);
BENCHMARK_CAPTURE(BM_Hit, compound, QString("a * 2 + b"))->Arg(1)->Arg(ExpressionCache::VALUE_CACHE_SIZE);

// The host's own road to a hit: the process-wide cache, reached through its accessor.
void BM_HitThroughTheProcessCache(benchmark::State& state)
{
    Fixture f;
    QString const text("a * 2 + b");
    ExpressionCache::getExpressionCache()->clear(nullptr);
    ExpressionCache::getExpressionCache()->getValue(&f.source, text, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX);
    for (auto _ : state)
        benchmark::DoNotOptimize(ExpressionCache::getExpressionCache()->getValue(
            &f.source, text, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX));
    ExpressionCache::getExpressionCache()->clear(nullptr);
}
BENCHMARK(BM_HitThroughTheProcessCache);

// The baseline of the hits: the same key found in a map of as many entries under a
// recursive lock, the value copied out.
void BM_BareMapLookupUnderLock(benchmark::State& state)
{
    Fixture f;
    Kiv::Mutex mutex{Kiv::Mutex::Recursive};
    std::map<ExpressionCache::ValueKey, Kiv::Value> map;
    for (unsigned i = 1; i < static_cast<unsigned>(state.range(0)); ++i)
        map.emplace(ExpressionCache::ValueKey(&f.object, KivTest::stage(1), KivTest::index(i), "a"), Kiv::Value(1.0));
    QString const text("a");
    map.emplace(ExpressionCache::ValueKey(&f.object, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX, text),
                Kiv::Value(1.0));
    for (auto _ : state) {
        Kiv::AutoMutex const lock(mutex);
        Kiv::Value const value =
            map.find(ExpressionCache::ValueKey(&f.object, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX, text))
                ->second;
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_BareMapLookupUnderLock)->Arg(1)->Arg(ExpressionCache::VALUE_CACHE_SIZE);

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

// A full store in which one object holds a view-dependent value; the filter drops one
// value in 64.
void BM_ClearWithFilter(benchmark::State& state)
{
    struct EveryOther : ExpressionCache::ValueFilter {
        bool isMatching(Kiv::TObject const*, QString const&, Kiv::StageIdentifier const&,
                        Kiv::IndexIdentifier const&) const override
        {
            return ++calls % 64 == 0;
        }
        mutable unsigned calls = 0;
    } filter;
    Fixture f;
    Fixture viewDependent;
    viewDependent.object.tokens.set("v", Kiv::Value::fromPayload(Kiv::Vec2d(1, 2)));
    ExpressionCache cache;
    cache.registerViewDependentType(qMetaTypeId<Kiv::Vec2d>());
    for (auto _ : state) {
        state.PauseTiming();
        cache.getValue(&viewDependent.source, "v", KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX);
        fill(cache, f, ExpressionCache::VALUE_CACHE_SIZE - 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cache.clearValues(&filter));
    }
}
BENCHMARK(BM_ClearWithFilter)->Unit(benchmark::kMillisecond);

// A text of about 160 KB whose every name is renamed, once through the cache (parse,
// compute, rename, parse and compute again).
void BM_RenamingRetryLongText(benchmark::State& state)
{
    Fixture f;
    f.object.tokens.set("c", Kiv::Value(1.0));
    QString text("unknown");
    while (text.size() < 160 * 1024)
        text += " + c";
    ExpressionCache cache;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.getValue(&f.source, text, KivTest::stage(1), Kiv::IndexIdentifier::NO_INDEX));
        state.PauseTiming();
        cache.clear(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RenamingRetryLongText)->Unit(benchmark::kMillisecond);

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
