// Updates of the reduced-Hessian factor at growing null-space dimension k:
// one extend followed by one reduce with a basis exchange of the first free
// column (the most expensive place: every row is rotated), and the ratio
// test over many inactive constraints.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qp/qp.h"

namespace {

using tess::IntView;
using tess::RealView;

// Times an update of a packed triangular factor and a ratio test on made-up data. Factor holds the
// triangle and its work vectors; grow() builds it one dimension at a time, and each timed pass
// extends it by one and reduces it again, so the dimension is the same at the start of every pass.
// The ratio test is separate and shares nothing with Factor.
struct Factor {
  int kmax, k = 0;
  double gamma = 1.0;
  std::vector<double> R, u, v, z, rg;
  std::vector<int> V;
  explicit Factor(int kmax_)
      : kmax(kmax_), R(kmax_ * (kmax_ + 1) / 2, 0.0), u(kmax_ + 1), v(kmax_ + 1), z(kmax_ + 1),
        rg(kmax_ + 1), V(kmax_ + 1) {}
  RealView view(std::vector<double>& x) { return RealView(x.data(), static_cast<int>(x.size())); }
  // Grows a well-conditioned definite factor to dimension k.
  void grow(int target) {
    // The loop relies on extend to raise k. At k = 3 it passes u = 0.1/4, 0.1/5, 0.1/6 and gamma =
    // 2.25, a new diagonal well above the other entries.
    while (k < target) {
      for (int i = 1; i <= k; ++i) u[i - 1] = 0.1 / (i + k);
      gamma = 2.0 + 1.0 / (k + 1);
      tess::extend(k, kmax, k + 1, view(R), view(u), view(v), IntView(V.data(), kmax), gamma);
    }
  }
};

void BM_ExtendReduce(benchmark::State& state) {
  const int k0 = static_cast<int>(state.range(0));
  // One dimension is spare because extend runs before reduce; k0 = 16 needs kmax = 17 and 153
  // packed entries.
  Factor f(k0 + 1);
  f.grow(k0);
  for (auto _ : state) {
    // The inputs are written afresh because the library gets them through writable views.
    for (int i = 1; i <= f.k; ++i) f.u[i - 1] = 0.1 / (i + f.k);
    f.gamma = 2.5;
    tess::extend(f.k, f.kmax, 7, f.view(f.R), f.view(f.u), f.view(f.v),
                 IntView(f.V.data(), f.kmax), f.gamma);
    // k is now one larger, and v covers the new column too; its first element is the largest,
    // matching the column that leaves.
    for (int i = 1; i <= f.k; ++i) f.v[i - 1] = i == 1 ? 2.0 : 0.3 / i;
    tess::reduce(f.k, f.kmax, 1, 1, f.view(f.R), f.view(f.rg), IntView(f.V.data(), f.kmax),
                 f.view(f.u), f.view(f.v), f.view(f.z), f.gamma, 1);
    benchmark::DoNotOptimize(f.R.data());
  }
  // In the row-packed triangle the first k entries are row 1, so this looks at that row and its
  // diagonal only.
  for (int i = 1; i <= f.k; ++i)
    if (!std::isfinite(f.R[i - 1]) || f.R[0] <= 0.0) state.SkipWithError("factor degenerated");
  state.SetComplexityN(k0);
}
BENCHMARK(BM_ExtendReduce)->RangeMultiplier(2)->Range(16, 256)->Complexity(benchmark::oNSquared);

void BM_Ratio(benchmark::State& state) {
  const int nm = static_cast<int>(state.range(0));
  std::vector<double> r(nm), w(nm), bl(nm, 0.0), bu(nm, 10.0);
  std::vector<int> ls(nm);
  // The periods 3, 7 and 5 mix negative indices, negative residuals and zero slopes. For i = 4 the
  // residual is 0.25 + 1.48 = 1.73.
  for (int i = 1; i <= nm; ++i) {
    ls[i - 1] = i % 3 == 0 ? -i : i;
    r[i - 1] = i % 7 == 0 ? -0.5 : 0.25 + std::fmod(0.37 * i, 3.0);
    w[i - 1] = i % 5 == 0 ? 0.0 : std::sin(1.3 * i);
  }
  for (auto _ : state) {
    // The results are reset for each pass, so no step length carries over.
    double amax = 1e37, alpha = 0.0;
    int q = 0, qm = 0;
    tess::ratio(1, nm, tess::CRealView(r.data(), nm), tess::CRealView(w.data(), nm),
                tess::CRealView(bl.data(), nm), tess::CRealView(bu.data(), nm),
                tess::CIntView(ls.data(), nm), amax, alpha, q, qm, 1e-12);
    benchmark::DoNotOptimize(alpha);
  }
  state.SetComplexityN(nm);
}
BENCHMARK(BM_Ratio)->RangeMultiplier(8)->Range(64, 32768)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
