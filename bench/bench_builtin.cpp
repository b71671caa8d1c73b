// Points per second of the built-in systems beside PROJ on the equivalent
// EPSG pairs, with the ratio of the two.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/BuiltIn.h"
#include "engine/PointTransform.h"
#include "foundation/FastNumbers.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include <memory>

namespace {

// key names the benchmarks and the ratio lines, and containing "kor65" sets the built-in flag;
// epsgFrom and epsgTo are the PROJ codes for the same pair.
struct Pair {
  const char* key;
  const char* from;  // built-in names
  const char* to;
  const char* epsgFrom;
  const char* epsgTo;
  double x0, y0;  // centre of the sample area in the source system
};

const Pair kPairs[] = {
    {"1992->2000/7", "1992", "2000/7", "EPSG:2180", "EPSG:2178", 400000, 700000},
    {"1965/3->2000/6 kor65", "1965/3", "2000/6", "EPSG:2173", "EPSG:2177", 5999000, 3501000},
    {"1942/21->1992", "1942/21", "1992", "EPSG:3331", "EPSG:2180", 5650000, 7500000},
};

constexpr int kPoints = 4096;

// Points step by a fixed angle with radius 90000 * sqrt((i + 0.5) / kPoints), so they fill a disc
// about evenly by area. Example: i = 0 gives a radius of about 994 and i = 4095 about 89994.
std::vector<std::pair<double, double>> Sample(const Pair& p) {
  std::vector<std::pair<double, double>> pts;
  pts.reserve(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double a = i * 2.399963, r = 90000.0 * std::sqrt((i + 0.5) / kPoints);
    pts.emplace_back(p.x0 + r * std::cos(a), p.y0 + r * std::sin(a));
  }
  return pts;
}

void BM_BuiltIn(benchmark::State& state, const Pair& p) {
  TBuiltInTransform t;
  const bool kor65 = std::string(p.key).find("kor65") != std::string::npos;
  // A pair the built-in code refuses is reported as skipped instead of timed.
  if (!t.SetSourceProjection(p.from, kor65) || !t.SetDestProjection(p.to, kor65)) {
    state.SkipWithError("built-in pair refused");
    return;
  }
  const auto pts = Sample(p);
  double sx = 0;
  for (auto _ : state) {
    for (const auto& q : pts) {
      double X, Y;
      t.TransformBuiltIn(X, Y, q.first, q.second);
      sx += X + Y;
    }
  }
  // The sum of all results keeps the timed loop from being optimised away.
  benchmark::DoNotOptimize(sx);
  state.SetItemsProcessed(state.iterations() * kPoints);
}

// The double path alone (points it refuses count as done).
void BM_BuiltInFast(benchmark::State& state, const Pair& p) {
  TBuiltInTransform t;
  const bool kor65 = std::string(p.key).find("kor65") != std::string::npos;
  // The set results are not checked here.
  t.SetSourceProjection(p.from, kor65);
  t.SetDestProjection(p.to, kor65);
  const auto pts = Sample(p);
  double sx = 0;
  for (auto _ : state) {
    for (const auto& q : pts) {
      double X = 0, Y = 0;
      t.TransformBuiltInFast(X, Y, q.first, q.second);
      sx += X + Y;
    }
  }
  benchmark::DoNotOptimize(sx);
  state.SetItemsProcessed(state.iterations() * kPoints);
}

// A worker of one shared transformation per thread, points for texts with
// 3 decimals: the double path with its guard, the reference elsewhere.
void BM_WorkerForText(benchmark::State& state, const Pair& p) {
  // Thread 0 builds the shared transformation; each iteration then makes a fresh worker from it,
  // and FastPoints is summed over those workers.
  static std::shared_ptr<const TPointTransform> shared;
  if (state.thread_index() == 0) {
    TBuiltInTransform t;
    const bool kor65 = std::string(p.key).find("kor65") != std::string::npos;
    t.SetSourceProjection(p.from, kor65);
    t.SetDestProjection(p.to, kor65);
    shared = TPointTransform::BuiltInPair(t);
  }
  const auto pts = Sample(p);
  double sx = 0;
  long fast = 0;
  for (auto _ : state) {
    TPointWorker w(shared);
    for (const auto& q : pts) {
      double X, Y;
      w.TransformForText(q.first, q.second, 3, 3, X, Y);
      sx += X + Y;
    }
    fast += w.FastPoints();
  }
  benchmark::DoNotOptimize(sx);
  state.SetItemsProcessed(state.iterations() * kPoints);
  // The share of points taken by the double path, averaged over the threads.
  state.counters["double_path"] = benchmark::Counter(
      static_cast<double>(fast) / (static_cast<double>(state.iterations()) * kPoints),
      benchmark::Counter::kAvgThreads);
}

// The number work of one text line "X Y" with 3 decimals: two numbers
// read, one point, two numbers written; today's routines beside the short
// paths (no file input or output, no line scanning).
void BM_LinePieces(benchmark::State& state, const Pair& p, bool shortPaths) {
  TBuiltInTransform t;
  const bool kor65 = std::string(p.key).find("kor65") != std::string::npos;
  t.SetSourceProjection(p.from, kor65);
  t.SetDestProjection(p.to, kor65);
  TPointWorker w(TPointTransform::BuiltInPair(t));
  std::vector<std::pair<std::string, std::string>> lines;
  // The input texts are made once, outside the timed loop.
  for (const auto& q : Sample(p))
    lines.emplace_back(FloatToStrNoNegZero(q.first, 3), FloatToStrNoNegZero(q.second, 3));
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const auto& [a, b] : lines) {
      double X, Y;
      if (shortPaths) {
        w.TransformForText(StrToFloatTolerantFast(a), StrToFloatTolerantFast(b), 3, 3, X, Y);
        AppendFloatNoNegZero(out, X, 3);
        out += ' ';
        AppendFloatNoNegZero(out, Y, 3);
      } else {
        t.TransformBuiltIn(X, Y, StrToFloatTolerant(a), StrToFloatTolerant(b));
        out += FloatToStrNoNegZero(X, 3);
        out += ' ';
        out += FloatToStrNoNegZero(Y, 3);
      }
      out += "\r\n";
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Proj(benchmark::State& state, const Pair& p) {
  PJ_CONTEXT* ctx = proj_context_create();
  // The raw operation is normalised and then destroyed; only the normalised one is timed.
  PJ* raw = proj_create_crs_to_crs(ctx, p.epsgFrom, p.epsgTo, nullptr);
  PJ* op = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr;
  proj_destroy(raw);
  if (!op) {
    state.SkipWithError("PROJ pair not available");
    proj_context_destroy(ctx);
    return;
  }
  const auto pts = Sample(p);
  double sx = 0;
  for (auto _ : state) {
    for (const auto& q : pts) {
      // (easting, northing) after normalisation
      const PJ_COORD c = proj_trans(op, PJ_FWD, proj_coord(q.second, q.first, 0, 0));
      sx += c.xy.x + c.xy.y;
    }
  }
  benchmark::DoNotOptimize(sx);
  state.SetItemsProcessed(state.iterations() * kPoints);
  proj_destroy(op);
  proj_context_destroy(ctx);
}

// Console output plus the built-in / PROJ ratio of every pair.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Keeps items_per_second per benchmark name, leaving out runs that ended in an error.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end() && !r.error_occurred) rate_[r.benchmark_name()] = it->second;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Pair& p : kPairs) {
      const std::string b = std::string("BuiltIn/") + p.key, j = std::string("PROJ/") + p.key;
      // A ratio is printed only when both rates exist and the PROJ rate is positive.
      if (rate_.count(b) && rate_.count(j) && rate_[j] > 0)
        std::printf("%-24s built-in %.3g points/s, PROJ %.3g points/s, ratio %.2f\n", p.key,
                    rate_[b], rate_[j], rate_[b] / rate_[j]);
    }
  }

private:
  std::map<std::string, double> rate_;
};

}  // namespace

// Registers six benchmarks per pair; WorkerForText runs with 1 and with 8 threads and is measured
// in real time.
int main(int argc, char** argv) {
  for (const Pair& p : kPairs) {
    benchmark::RegisterBenchmark((std::string("BuiltIn/") + p.key).c_str(), BM_BuiltIn, p);
    benchmark::RegisterBenchmark((std::string("PROJ/") + p.key).c_str(), BM_Proj, p);
    benchmark::RegisterBenchmark((std::string("BuiltInFast/") + p.key).c_str(), BM_BuiltInFast, p);
    benchmark::RegisterBenchmark((std::string("WorkerForText/") + p.key).c_str(), BM_WorkerForText,
                                 p)
        ->Threads(1)
        ->Threads(8)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("LinePieces/today/") + p.key).c_str(),
                                 BM_LinePieces, p, false);
    benchmark::RegisterBenchmark((std::string("LinePieces/short/") + p.key).c_str(),
                                 BM_LinePieces, p, true);
  }
  benchmark::Initialize(&argc, argv);
  // Unrecognised arguments end the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
