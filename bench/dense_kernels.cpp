// Triangular solves with the packed reduced-Hessian factor (R' x = b and
// R x = b, R packed by rows with leading dimension kmax = k) and the
// pairwise rotation of two rows, at null-space dimension k.
#include <benchmark/benchmark.h>

#include <vector>

#include "qp/qp.h"

namespace {

// Upper triangle of order k packed by rows, well conditioned.
std::vector<double> packed(int k) {
  std::vector<double> r;
  for (int i = 1; i <= k; ++i)
    for (int j = i; j <= k; ++j) r.push_back(i == j ? 2.0 + 0.001 * i : 0.5 / (j - i + 1));
  return r;
}

void BM_rtsol(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  std::vector<double> r = packed(k), x(k);
  for (auto _ : state) {
    for (int i = 0; i < k; ++i) x[i] = 1.0 + 0.01 * i;
    int nn = 0;
    tess::rtsol(k, nn, k, tess::CRealView(r.data(), static_cast<int>(r.size())),
                tess::RealView(x.data(), k));
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(r.size()));
}

void BM_rsol(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  std::vector<double> r = packed(k), x(k);
  const int nn = static_cast<int>(r.size());
  for (auto _ : state) {
    for (int i = 0; i < k; ++i) x[i] = 1.0 + 0.01 * i;
    tess::rsol(k, nn, k, tess::CRealView(r.data(), nn), tess::RealView(x.data(), k));
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(r.size()));
}

void BM_rot(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  std::vector<double> x(k, 1.0), y(k, 0.5);
  for (auto _ : state) {
    tess::rot(k, tess::RealView(x.data(), k), tess::RealView(y.data(), k), 0.6, 0.8);
    benchmark::DoNotOptimize(x.data());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * k);
}

}  // namespace

BENCHMARK(BM_rtsol)->Arg(100)->Arg(500);
BENCHMARK(BM_rsol)->Arg(100)->Arg(500);
BENCHMARK(BM_rot)->Arg(100)->Arg(500);
BENCHMARK_MAIN();
