// Loading large stored values with Kiv::Value::load: a byte array nested in lists to the
// nesting bound, the same one level deeper (refused), and a table of empty rows. Beside
// the time of a load, each reports peak_growth_MB: how far the resident set rose above
// where it stood before one load, the stored bytes already in memory. On Linux only;
// glibc is told to hand every large block back to the system when it is freed, so that
// the figure counts what the load keeps alive, not what an earlier run left mapped.
#include "StoredBytes.h"

#include <exp_library.h>
#include <exp_table.h>

#include <KivIO.h>
#include <KivValue.h>

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

unsigned const MEGABYTE = 1024 * 1024;

// A figure of /proc/self/status in kB ("VmRSS:", "VmHWM:"); 0 where there is none.
long statusKilobytes(char const* key)
{
    long kilobytes = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, key, std::strlen(key)) == 0)
                kilobytes = std::atol(line + std::strlen(key));
        std::fclose(status);
    }
    return kilobytes;
}

// The value stored in `bytes`; INVALID when they are refused.
Kiv::Value loaded(QByteArray const& bytes)
{
    Kiv::IO::InStream in(bytes);
    Kiv::Value value = Kiv::Value::INVALID;
    try {
        value.load(&in);
    } catch (Kiv::IO::StreamException const&) {
    }
    return value;
}

// How many MB the resident set rose above its level before `bytes` were loaded.
double peakGrowthMegabytes(QByteArray const& bytes)
{
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);  // the peak restarts from the current resident set
        std::fclose(clear);
    }
    long const before = statusKilobytes("VmRSS:");
    loaded(bytes);
    return double(statusKilobytes("VmHWM:") - before) / 1024.0;
}

void measureLoads(benchmark::State& state, QByteArray const& bytes)
{
    state.counters["peak_growth_MB"] = peakGrowthMegabytes(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

QByteArray withCount(unsigned count, QByteArray const& rest)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    out.writeUInt(count);
    return bytes + rest;
}

// A stored value: a byte array of `megabytes` MB in lists `depth` levels deep in all,
// written level by level (save() writes no value deeper than the bound).
QByteArray nestedBytes(unsigned megabytes, unsigned depth)
{
    QString type = "QByteArray";
    QByteArray payload = withCount(megabytes * MEGABYTE, QByteArray(int(megabytes * MEGABYTE), 'x'));
    for (unsigned level = 1; level < depth; ++level) {
        QByteArray element;
        Kiv::IO::OutStream out(&element);
        out.writeString(type);
        out.writeUInt(unsigned(payload.size()));
        payload = withCount(1, element + payload);
        type = "QVariantList";
    }
    return KivTest::storedPayload(type, payload);
}

void BM_LoadNestedBytes(benchmark::State& state)
{
    measureLoads(state, nestedBytes(unsigned(state.range(0)), unsigned(state.range(1))));
}
BENCHMARK(BM_LoadNestedBytes)
    ->ArgNames({"MB", "depth"})
    ->ArgsProduct({{1, 16}, {Kiv::Value::MAXIMUM_STORED_NESTING, Kiv::Value::MAXIMUM_STORED_NESTING + 1}})
    ->Unit(benchmark::kMillisecond);

// A table value of `rows` empty rows: its block holds little more than 4 bytes a row.
void BM_LoadTableOfEmptyRows(benchmark::State& state)
{
    Kiv::Expression::Table table;
    for (int64_t row = 0; row < state.range(0); ++row)
        table.addRow({});
    QByteArray const bytes = KivTest::stored(Kiv::Value::fromPayload(table));
    table = Kiv::Expression::Table();
    measureLoads(state, bytes);
}
BENCHMARK(BM_LoadTableOfEmptyRows)->ArgName("rows")->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // a fixed threshold: large blocks always go back
#endif
    QCoreApplication application(argc, argv);
    Kiv::Expression::InitLibrary();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
