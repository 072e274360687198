// Cost of computing hand-built programs: the evaluator loop and value-stack traffic.
#include <exp_expression.h>

#include <benchmark/benchmark.h>

using namespace Kiv::Expression;

static void BM_ComputeConstant(benchmark::State& state)
{
    Expression expression;
    expression.addOperation(new OperationConstant(Kiv::Value(2.5, Kiv::uLength)));
    for (auto _ : state)
        benchmark::DoNotOptimize(expression.compute(nullptr));
}
BENCHMARK(BM_ComputeConstant);

BENCHMARK_MAIN();
