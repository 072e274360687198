// Parsing and computing representative formulas: parse alone (a fresh grammar every
// time, as the parser requires), compute of a parsed program, and both together.
// Counters report nanoseconds per operation of the program for the compute runs.
#include <KivObject.h>
#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_functions.h>
#include <exp_token_source.h>

#include <QHash>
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

// Tokens in a hash per stage, so that the measurement shows the evaluator rather than
// the host's token lookup.
class HashedTokens : public Kiv::TokenInterface {
public:
    using Kiv::TokenInterface::getValue;
    Kiv::Value getValue(QString const& name, Kiv::IndexIdentifier const&, Kiv::StageIdentifier const& stage) const override
    {
        auto const staged = perStage.find(name);
        if (staged != perStage.end()) {
            unsigned const s = stage.getIdentifier();
            return s >= 1 && s <= staged->size() ? (*staged)[s - 1] : Kiv::Value::INVALID;
        }
        return fixed.value(name, Kiv::Value::UNKNOWN);
    }
    QHash<QString, std::vector<Kiv::Value>> perStage;
    QHash<QString, Kiv::Value> fixed;
};

class BenchObject : public Kiv::StageObject {
public:
    BenchObject()
    {
        for (unsigned s = 1; s <= 3; ++s)
            setStage(Kiv::StageIdentifier(s));
    }
    Kiv::TokenInterface const* getTokenInterface() const override { return &tokens; }
    HashedTokens tokens;
};

struct Fixture {
    BenchObject object;
    Fixture()
    {
        static bool const initialized = (Function::initialize(), true);
        (void)initialized;
        for (unsigned s = 1; s <= 3; ++s) {
            object.tokens.perStage["a"].push_back(Kiv::Value(1.5 * s, Kiv::uLength));
            object.tokens.perStage["b"].push_back(Kiv::Value(2.0 * s, Kiv::uLength));
        }
        object.tokens.fixed["c"] = Kiv::Value(-2.5);
        object.tokens.fixed["t"] = Kiv::Value("abcdef");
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
        ExecutionCache cache(&source, Kiv::StageIdentifier(2), Kiv::IndexIdentifier::NO_INDEX);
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
        ExecutionCache cache(&source, Kiv::StageIdentifier(2), Kiv::IndexIdentifier::NO_INDEX);
        benchmark::DoNotOptimize(expression->compute(&cache));
    }
    state.SetLabel(text.toStdString());
}
BENCHMARK(BM_ParseAndCompute)->DenseRange(0, 3);

} // namespace

BENCHMARK_MAIN();
