// Cost of the arithmetic operators on numbers, vectors and texts, through compute().
#include <exp_operations_arithmetic.h>
#include <exp_operations_math.h>

#include <KivUnit.h>
#include <KivVector.h>

#include <benchmark/benchmark.h>

using namespace Kiv::Expression;
using Kiv::Value;

namespace {

// Builds the program once, ahead of the timed loop, so an iteration measures compute() alone and
// not the allocation of operations. T must be default constructible.
template <typename T>
void computeBinary(benchmark::State& state, Value const& left, Value const& right)
{
    Expression expression;
    // Postfix order: both operands go in before the operator that uses them, left first. With
    // constants alone no token is read, so compute() gets by with a null cache.
    expression.addOperation(new OperationConstant(left));
    expression.addOperation(new OperationConstant(right));
    expression.addOperation(new T());
    for (auto _ : state)
        benchmark::DoNotOptimize(expression.compute(nullptr));
}

} // namespace

static void BM_AddNumbers(benchmark::State& state)
{
    // Only the left operand carries a unit, so the unit handling of a mixed sum is timed too.
    computeBinary<OperationAdd>(state, Value(2.0, Kiv::uLength), Value(3.0));
}
BENCHMARK(BM_AddNumbers);

static void BM_AddTexts(benchmark::State& state)
{
    computeBinary<OperationAdd>(state, Value("abc"), Value("def"));
}
BENCHMARK(BM_AddTexts);

static void BM_MulVectorByNumber(benchmark::State& state)
{
    computeBinary<OperationMul>(state, Value(2.0), Value::fromPayload(Kiv::Vec3d(1, 2, 3)));
}
BENCHMARK(BM_MulVectorByNumber);

static void BM_PowNumbers(benchmark::State& state)
{
    computeBinary<OperationPow>(state, Value(2.0), Value(10.0));
}
BENCHMARK(BM_PowNumbers);

BENCHMARK_MAIN();
