// Number texts of the file transformers: the reference routines beside
// their short paths, on coordinates as the transformers write and read them.
#include "foundation/FastNumbers.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

namespace {

// The fixed seed 1 makes every call return the same 4096 values in [4,000,000, 8,000,000), so all
// benchmarks and runs see identical input.
std::vector<double> Coordinates()
{
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> d(4000000, 8000000);
    std::vector<double> v(4096);
    for (double& x : v)
        x = d(rng);
    return v;
}

// The texts are written by FloatToStrNoNegZero itself, so the parsers read exactly what the
// formatter writes.
std::vector<std::string> Texts(int decimals)
{
    std::vector<std::string> t;
    for (double x : Coordinates())
        t.push_back(FloatToStrNoNegZero(x, decimals));
    return t;
}

void BM_FloatToStrNoNegZero(benchmark::State& state)
{
    const auto v = Coordinates();
    // range(0) is the Arg registered below, 3 or 6 decimals.
    const int d = static_cast<int>(state.range(0));
    // Summing the text lengths keeps each result in use so the call is not dropped.
    std::size_t n = 0;
    for (auto _ : state)
        for (double x : v)
            n += FloatToStrNoNegZero(x, d).size();
    benchmark::DoNotOptimize(n);
    // One item is one conversion, 4096 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(v.size()));
}

void BM_AppendFloatNoNegZero(benchmark::State& state)
{
    const auto v = Coordinates();
    const int d = static_cast<int>(state.range(0));
    std::string out;
    for (auto _ : state) {
        // All 4096 texts go into one string per iteration, unlike the previous benchmark, which
        // builds a separate string for every value.
        out.clear();
        for (double x : v)
            AppendFloatNoNegZero(out, x, d);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(v.size()));
}

// One body for all four parsers; each BENCHMARK_CAPTURE below passes a lambda and a name suffix.
template <class F>
void BM_Parse(benchmark::State& state, F parse)
{
    // The texts are built before the loop with 3 decimals, so only parsing is timed.
    const auto t = Texts(3);
    double s = 0;
    for (auto _ : state)
        for (const auto& x : t)
            s += parse(x);
    benchmark::DoNotOptimize(s);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(t.size()));
}

// std::from_chars on the same texts is the baseline; its result code is ignored, and v starts at
// 0, which is what gets added when parsing fails.
void BM_FromChars(benchmark::State& state)
{
    const auto t = Texts(3);
    double s = 0;
    for (auto _ : state)
        for (const auto& x : t) {
            double v = 0;
            std::from_chars(x.data(), x.data() + x.size(), v);
            s += v;
        }
    benchmark::DoNotOptimize(s);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(t.size()));
}

} // namespace

// Each formatter runs twice, at 3 and at 6 decimals.
BENCHMARK(BM_FloatToStrNoNegZero)->Arg(3)->Arg(6);
BENCHMARK(BM_AppendFloatNoNegZero)->Arg(3)->Arg(6);
BENCHMARK_CAPTURE(BM_Parse, StrToFloatTolerant,
                  [](const std::string& s) { return StrToFloatTolerant(s); });
BENCHMARK_CAPTURE(BM_Parse, StrToFloatTolerantFast,
                  [](const std::string& s) { return StrToFloatTolerantFast(s); });
BENCHMARK_CAPTURE(BM_Parse, StrToFloatPoint, [](const std::string& s) { return StrToFloatPoint(s); });
BENCHMARK_CAPTURE(BM_Parse, StrToFloatPointFast,
                  [](const std::string& s) { return StrToFloatPointFast(s); });
BENCHMARK(BM_FromChars);
BENCHMARK_MAIN();
