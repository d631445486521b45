// Hessian-times-vector products with the stored triangle: plain (wdotd
// through gdotx without scaling) and with variable scaling, on a banded
// Hessian of n variables and half-bandwidth 5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "qp/qp.h"
#include "sqp/sqp.h"

namespace {

// Builds a banded symmetric matrix as one stored triangle and times gdotx on it, with and without
// scaling. The mode and offset pass through the global scalec, and run() sets them before the
// matrix is built, because the offset decides where its values start in ws.
struct Banded {
  std::vector<double> ws;
  std::vector<int> lws;
};

Banded banded(int n, int half_band, int off) {
  Banded h;
  // The scale factors fill the first off places, so the matrix values begin after them, while lws
  // is not shifted.
  h.ws.assign(off, 2.0);
  std::vector<int> rows, starts;
  for (int j = 1; j <= n; ++j) {
    starts.push_back(static_cast<int>(rows.size()) + 1);
    // Column j keeps rows from j - 5 to j, cut off at row 1. For n = 1000 that gives 6 * 1000 - 15
    // = 5985 entries.
    for (int r = std::max(1, j - half_band); r <= j; ++r) {
      rows.push_back(r);
      h.ws.push_back(r == j ? 4.0 : -0.5);
    }
  }
  const int nnz = static_cast<int>(rows.size());
  h.lws.assign(nnz + n + 2, 0);
  h.lws[0] = nnz + 1;
  for (int k = 1; k <= nnz; ++k) h.lws[k] = rows[k - 1];
  for (int j = 1; j <= n; ++j) h.lws[nnz + j] = starts[j - 1];
  // The closing pointer ends column n; for n = 1000, lws[6986] = 5986.
  h.lws[nnz + n + 1] = nnz + 1;
  return h;
}

void run(benchmark::State& state, int mode) {
  const int n = static_cast<int>(state.range(0));
  tess::scalec.scale_mode = mode;
  tess::scalec.off = mode > 0 ? n : 0;
  tess::hessc.hess_set = 1;
  Banded h = banded(n, 5, tess::scalec.off);
  std::vector<double> x(n, 1.0), v(n);
  for (auto _ : state) {
    tess::gdotx(n, tess::RealView(x.data(), n), tess::CRealView(h.ws.data(), h.ws.size()),
                tess::CIntView(h.lws.data(), h.lws.size()), tess::RealView(v.data(), n));
    benchmark::DoNotOptimize(v.data());
  }
  // The scale factors are left out of the count.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(h.ws.size() - tess::scalec.off));
}

void BM_gdotx_unscaled(benchmark::State& state) { run(state, 0); }
void BM_gdotx_scaled(benchmark::State& state) { run(state, 1); }

}  // namespace

BENCHMARK(BM_gdotx_unscaled)->Arg(1000)->Arg(100000);
BENCHMARK(BM_gdotx_scaled)->Arg(1000)->Arg(100000);
BENCHMARK_MAIN();
