// Jacobian columns of the complementarity rows (gradientmpec) for p
// conditions (x(j) - 0, x(p+j) - 0) in forms 1 (one merged row), 2 (a row
// per condition) and 9 (two rows per condition).
#include <benchmark/benchmark.h>

#include <vector>

#include "mpec/mpec.h"

namespace {

// Builds p index pairs and an empty sparse store, then times how gradientmpec appends the columns
// for the chosen form. The form reaches the library through the global cmpec.compl_frm, which must
// be set before the loop.
void run(benchmark::State& state, int frm) {
  const int p = static_cast<int>(state.range(0));
  const int n = 2 * p;
  // For p = 16 this gives 1 row in form 1, 16 in form 2 and 32 in form 9.
  const int mp = frm == 1 ? 1 : frm == 9 ? 2 * p : p;
  std::vector<int> lvar(p), rvar(p);
  for (int j = 1; j <= p; ++j) {
    lvar[j - 1] = j;
    rvar[j - 1] = p + j;
  }
  std::vector<double> x(n, 0.5), bl(n + mp, 0.0), bu(n + mp, 1e20), c1(mp);
  const int cap = n + 4 * p;
  std::vector<double> a(cap);
  // Slot 0, cap row indices and mp + 2 column pointers make up the length.
  std::vector<int> la(cap + mp + 3);
  la[0] = cap + 1;
  tess::cmpec.compl_frm = frm;
  for (auto _ : state) {
    // Every pass must start from a store holding only the n entries of column 0. With p = 16, cap
    // is 96, so la[97] = 1 and la[98] = 33.
    la[la[0]] = 1;
    int mxa = n;
    la[la[0] + 1] = mxa + 1;
    tess::gradientmpec(n, 0, n, mp, p, 0, mxa, {x.data(), n}, {lvar.data(), p},
                       {rvar.data(), p}, {c1.data(), mp}, {bl.data(), n + mp},
                       {bu.data(), n + mp}, {a.data(), cap}, {la.data(), (int)la.size()});
    benchmark::DoNotOptimize(mxa);
  }
  state.SetComplexityN(p);
}

void BM_FormOneMergedRow(benchmark::State& s) { run(s, 1); }
void BM_FormTwoRows(benchmark::State& s) { run(s, 2); }
void BM_FormNineRows(benchmark::State& s) { run(s, 9); }

BENCHMARK(BM_FormOneMergedRow)->RangeMultiplier(4)->Range(16, 4096)->Complexity();
BENCHMARK(BM_FormTwoRows)->RangeMultiplier(4)->Range(16, 4096)->Complexity();
BENCHMARK(BM_FormNineRows)->RangeMultiplier(4)->Range(16, 4096)->Complexity();

}  // namespace

BENCHMARK_MAIN();
