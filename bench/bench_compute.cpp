// Compute of five formulas on a host object whose token lookup is a hash, beside a
// QJSEngine call of the same compiled function (when Qt Qml is available), beside the
// formula's token reads alone (the host's share of a compute, which no evaluator can
// save), beside the same program on numbers in place of the tokens (the evaluator's
// work alone), and loop functions over four stages beside the plain compute of a
// formula, and formulas over lengths beside their twins over plain numbers (a fresh
// ExecutionCache for each compute). Every formula is also computed by the operations
// alone, without the number program.
//
// Every run ends with a table of ratios measured in that run (between the fastest of
// the repetitions when run with --benchmark_repetitions, best with
// --benchmark_enable_random_interleaving=true on a loaded machine): compute / QJSEngine per
// formula, token reads alone / QJSEngine, token reads plus the program on numbers /
// QJSEngine, the evaluator's own time per operation (compute less the token reads),
// loop function / plain compute, formula over lengths / its plain twin, and compute /
// the operations alone.
#include <KivObject.h>
#include <KivUnit.h>
#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_functions.h>
#include <exp_token_source.h>

#include <QHash>
#include <benchmark/benchmark.h>

#ifdef KIV_BENCH_QJSENGINE
#include <QCoreApplication>
#include <QJSEngine>
#endif

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace Kiv::Expression;

namespace {

struct Formula {
    char const* expression;
    char const* script;     // the same formula in JavaScript
    char const* reads;      // the tokens a compute reads from the host, in order (once each)
    char const* constants;  // the same program with the tokens' numbers in their place
};

Formula const FORMULAS[] = {
    {"a*2+b", "a*2+b", "ab", "2*2+3"},
    {"(a+b)*(a-b)/2", "(a+b)*(a-b)/2", "ab", "(2+3)*(2-3)/2"},
    {"sqr(a*a+b*b)", "Math.sqrt(a*a+b*b)", "ab", "sqr(2*2+3*3)"},
    {"a>b ? a : b", "a>b ? a : b", "ab", "2>3 ? 2 : 3"},
    {"sin(a)+cos(b)*2-abs(a-b)", "Math.sin(a)+Math.cos(b)*2-Math.abs(a-b)", "ab", "sin(2)+cos(3)*2-abs(2-3)"},
};
constexpr int FORMULA_COUNT = sizeof(FORMULAS) / sizeof(FORMULAS[0]);

char const* const LOOP_FORMULAS[] = {"a*2+b", "avg(a)", "max(a)-min(a)", "avg(a*2+b)"};
constexpr int LOOP_FORMULA_COUNT = sizeof(LOOP_FORMULAS) / sizeof(LOOP_FORMULAS[0]);
constexpr unsigned STAGE_COUNT = 4;

// Each formula over the lengths ua and ub beside its twin over the plain numbers a and b.
struct LengthFormula {
    char const* lengths;
    char const* plain;
};
LengthFormula const LENGTH_FORMULAS[] = {
    {"ua*2+ub", "a*2+b"},
    {"ua>ub ? ua : ub", "a>b ? a : b"},
    {"(ua+ub)*2-(ua-ub)/2", "(a+b)*2-(a-b)/2"},
};
constexpr int LENGTH_FORMULA_COUNT = sizeof(LENGTH_FORMULAS) / sizeof(LENGTH_FORMULAS[0]);

// Tokens a = 2 and b = 3 at every stage (a grows by one per stage), and the lengths
// ua = 2 mm and ub = 3 mm, looked up in a hash.
class HashedTokens : public Kiv::TokenInterface {
public:
    using Kiv::TokenInterface::getValue;
    Kiv::Value getValue(QString const& name, Kiv::IndexIdentifier const&, Kiv::StageIdentifier const& stage) const override
    {
        auto const found = values.constFind(name);
        if (found == values.constEnd())
            return Kiv::Value::UNKNOWN;
        unsigned const s = stage.getIdentifier();
        return s >= 1 && s <= found->size() ? (*found)[s - 1] : Kiv::Value::INVALID;
    }
    QHash<QString, std::vector<Kiv::Value>> values;
};

class HashedObject : public Kiv::StageObject {
public:
    HashedObject()
    {
        for (unsigned s = 1; s <= STAGE_COUNT; ++s) {
            setStage(Kiv::StageIdentifier(s));
            tokens.values["a"].push_back(Kiv::Value(1.0 + s));
            tokens.values["b"].push_back(Kiv::Value(3.0));
            tokens.values["ua"].push_back(Kiv::Value(2.0, Kiv::uLength));
            tokens.values["ub"].push_back(Kiv::Value(3.0, Kiv::uLength));
        }
    }
    Kiv::TokenInterface const* getTokenInterface() const override { return &tokens; }
    HashedTokens tokens;
};

HashedObject const& object()
{
    static HashedObject const* const instance = [] {
        Function::initialize();
        return new HashedObject;
    }();
    return *instance;
}

// With --benchmark_repetitions, the fastest repetition: load from elsewhere on the
// machine only ever adds time. The ratios below are taken between these.
double minimum(std::vector<double> const& times)
{
    return *std::min_element(times.begin(), times.end());
}

// The formula as the parser leaves it, or its operations alone: the same operations
// (with the slots of their kept reads) without the number program.
std::unique_ptr<Expression> formula(char const* text, bool program)
{
    std::unique_ptr<Expression> parsed(Expression::parse(text));
    if (program)
        return parsed;
    auto operations = std::make_unique<Expression>();
    for (Operation const* operation : parsed->getOperations())
        operations->addOperation(operation->clone());
    return operations;
}

void computeFormula(benchmark::State& state, char const* text, bool program = true)
{
    // The object first: it registers the loop functions the formula may call.
    TokenSource const source(&object());
    std::unique_ptr<Expression> const expression = formula(text, program);
    // Stage 1: a = 2, b = 3.
    ExecutionCache cache(&source, Kiv::StageIdentifier(1), Kiv::IndexIdentifier::NO_INDEX);
    for (auto _ : state)
        benchmark::DoNotOptimize(expression->compute(&cache));
    state.counters["ns_per_operation"] = benchmark::Counter(
        double(state.iterations()) * double(expression->getOperations().size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(text);
}

// The same with a fresh ExecutionCache for each compute, as a host computes a formula
// once per object.
void computeWithFreshCache(benchmark::State& state, char const* text, bool program)
{
    TokenSource const source(&object());
    std::unique_ptr<Expression> const expression = formula(text, program);
    for (auto _ : state) {
        ExecutionCache cache(&source, Kiv::StageIdentifier(1), Kiv::IndexIdentifier::NO_INDEX);
        benchmark::DoNotOptimize(expression->compute(&cache));
    }
    state.SetLabel(text);
}

void BM_Compute(benchmark::State& state)
{
    computeFormula(state, FORMULAS[state.range(0)].expression);
}
BENCHMARK(BM_Compute)->DenseRange(0, FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);

// The same through the operations alone.
void BM_ComputeOperations(benchmark::State& state)
{
    computeFormula(state, FORMULAS[state.range(0)].expression, false);
}
BENCHMARK(BM_ComputeOperations)->DenseRange(0, FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);

// A formula over lengths, its twin over plain numbers, and the formula over lengths
// through the operations alone.
void BM_Lengths(benchmark::State& state)
{
    computeWithFreshCache(state, LENGTH_FORMULAS[state.range(0)].lengths, true);
}
BENCHMARK(BM_Lengths)->DenseRange(0, LENGTH_FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);

void BM_LengthTwins(benchmark::State& state)
{
    computeWithFreshCache(state, LENGTH_FORMULAS[state.range(0)].plain, true);
}
BENCHMARK(BM_LengthTwins)->DenseRange(0, LENGTH_FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);

void BM_LengthsOperations(benchmark::State& state)
{
    computeWithFreshCache(state, LENGTH_FORMULAS[state.range(0)].lengths, false);
}
BENCHMARK(BM_LengthsOperations)->DenseRange(0, LENGTH_FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);

// The formula's program with numbers where it reads tokens: the evaluator's work alone.
void BM_ComputeConstants(benchmark::State& state)
{
    computeFormula(state, FORMULAS[state.range(0)].constants);
}
BENCHMARK(BM_ComputeConstants)->DenseRange(0, FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);

// The formula's token reads straight from the host object's token interface, as a
// compute makes them: the floor of a compute on this host.
void BM_TokenReads(benchmark::State& state)
{
    Formula const& formula = FORMULAS[state.range(0)];
    std::vector<QString> names;
    for (char const* name = formula.reads; *name; ++name)
        names.push_back(QString(QChar(*name)));
    Kiv::TokenInterface const* const tokens = object().getTokenInterface();
    Kiv::StageIdentifier const stage(1);
    for (auto _ : state)
        for (QString const& name : names)
            benchmark::DoNotOptimize(tokens->getValue(name, Kiv::IndexIdentifier::NO_INDEX, stage));
    state.SetLabel(formula.expression);
}
BENCHMARK(BM_TokenReads)->DenseRange(0, FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);

// A loop function keeps its result in the execution cache: a fresh cache per compute
// makes every compute run the loop.
void BM_LoopCompute(benchmark::State& state)
{
    char const* const text = LOOP_FORMULAS[state.range(0)];
    // The object first: it registers the loop functions the formula may call.
    TokenSource const source(&object());
    std::unique_ptr<Expression> const expression(Expression::parse(text));
    for (auto _ : state) {
        ExecutionCache cache(&source, Kiv::StageIdentifier(1), Kiv::IndexIdentifier::NO_INDEX);
        benchmark::DoNotOptimize(expression->compute(&cache));
    }
    state.SetLabel(text);
}
BENCHMARK(BM_LoopCompute)->DenseRange(0, LOOP_FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);

#ifdef KIV_BENCH_QJSENGINE
// The formula compiled once as a function of its tokens a and b, called with 2 and 3.
void BM_QJSEngine(benchmark::State& state)
{
    Formula const& formula = FORMULAS[state.range(0)];
    QJSEngine engine;
    QJSValue function = engine.evaluate(QStringLiteral("(function(a, b) { return %1; })").arg(formula.script));
    QJSValueList const arguments{QJSValue(2.0), QJSValue(3.0)};
    for (auto _ : state)
        benchmark::DoNotOptimize(function.call(arguments));
    state.SetLabel(formula.expression);
}
BENCHMARK(BM_QJSEngine)->DenseRange(0, FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);

// The same function reading its tokens from an object's properties, as the compute reads
// them from the host object.
void BM_QJSEngineObject(benchmark::State& state)
{
    Formula const& formula = FORMULAS[state.range(0)];
    QJSEngine engine;
    QJSValue function = engine.evaluate(
        QStringLiteral("(function(o) { var a = o.a, b = o.b; return %1; })").arg(formula.script));
    QJSValue tokens = engine.newObject();
    tokens.setProperty("a", 2.0);
    tokens.setProperty("b", 3.0);
    QJSValueList const arguments{tokens};
    for (auto _ : state)
        benchmark::DoNotOptimize(function.call(arguments));
    state.SetLabel(formula.expression);
}
BENCHMARK(BM_QJSEngineObject)->DenseRange(0, FORMULA_COUNT - 1)->ComputeStatistics("min", minimum);
#endif

// The console output, then the ratios of this run's times.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // A single run's time, or with repetitions their minimum (also when only the
        // aggregates are displayed).
        for (Run const& run : runs) {
            bool const single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            bool const fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (!run.error_occurred && (single || fastest))
                times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nRatios of this run:\n");
        for (int i = 0; i < FORMULA_COUNT; ++i) {
            std::string const compute = "BM_Compute/" + std::to_string(i);
            std::string const reads = "BM_TokenReads/" + std::to_string(i);
            std::string const formula = FORMULAS[i].expression;
            printRatio(compute, "BM_QJSEngine/" + std::to_string(i), formula + "  compute / QJSEngine call");
            printRatio(compute, "BM_QJSEngineObject/" + std::to_string(i),
                       formula + "  compute / QJSEngine call reading an object");
            printRatio(reads, "BM_QJSEngine/" + std::to_string(i), formula + "  token reads alone / QJSEngine call");
            printSumRatio(reads, "BM_ComputeConstants/" + std::to_string(i), "BM_QJSEngine/" + std::to_string(i),
                          formula + "  token reads + program on numbers / QJSEngine");
            printOwnTime(compute, reads, formula);
            printRatio(compute, "BM_ComputeOperations/" + std::to_string(i),
                       formula + "  compute / the operations alone");
        }
        for (int i = 1; i < LOOP_FORMULA_COUNT; ++i)
            printRatio("BM_LoopCompute/" + std::to_string(i), "BM_LoopCompute/0",
                       std::string(LOOP_FORMULAS[i]) + "  over " + std::to_string(STAGE_COUNT) + " stages / "
                           + LOOP_FORMULAS[0]);
        for (int i = 0; i < LENGTH_FORMULA_COUNT; ++i) {
            std::string const lengths = "BM_Lengths/" + std::to_string(i);
            std::string const formula = LENGTH_FORMULAS[i].lengths;
            printRatio(lengths, "BM_LengthTwins/" + std::to_string(i),
                       formula + "  / " + LENGTH_FORMULAS[i].plain);
            printRatio(lengths, "BM_LengthsOperations/" + std::to_string(i),
                       formula + "  compute / the operations alone");
        }
    }

private:
    void printRatio(std::string const& measured, std::string const& baseline, std::string const& label) const
    {
        auto const a = times.find(measured);
        auto const b = times.find(baseline);
        if (a == times.end() || b == times.end() || b->second <= 0)
            return;
        std::printf("  %-64s %6.2f\n", label.c_str(), a->second / b->second);
    }

    // (a + b) / baseline: what the parts of a compute cost together.
    void printSumRatio(std::string const& a, std::string const& b, std::string const& baseline,
                       std::string const& label) const
    {
        auto const x = times.find(a);
        auto const y = times.find(b);
        auto const z = times.find(baseline);
        if (x == times.end() || y == times.end() || z == times.end() || z->second <= 0)
            return;
        std::printf("  %-64s %6.2f\n", label.c_str(), (x->second + y->second) / z->second);
    }

    // Compute less the token reads, per operation of the program.
    void printOwnTime(std::string const& compute, std::string const& reads, std::string const& formula) const
    {
        auto const a = times.find(compute);
        auto const b = times.find(reads);
        if (a == times.end() || b == times.end())
            return;
        size_t const operations = std::unique_ptr<Expression>(Expression::parse(formula.c_str()))->getOperations().size();
        std::printf("  %-64s %6.2f\n", (formula + "  evaluator's own ns per operation").c_str(),
                    (a->second - b->second) / double(operations));
    }

    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
#ifdef KIV_BENCH_QJSENGINE
    QCoreApplication application(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
