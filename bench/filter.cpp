// The filter test of one trial point against full filters of growing
// length, and the Kuhn-Tucker test on a banded Jacobian of n columns.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qp/qp.h"
#include "sqp/sqp.h"

namespace {

// A Pareto filter of maxf - 1 entries (h rising, f falling) and its
// upper-bound entry at h = 100.
void fill(std::vector<double>& st, int maxf, int& nf) {
  nf = 0;
  for (int i = 1; i < maxf; ++i) {
    ++nf;
    st[i - 1] = -static_cast<double>(i);
    st[maxf + i - 1] = 99.0 * i / maxf;
    st[2 * maxf + i - 1] = 0.0;
    st[3 * maxf + i - 1] = 1.0;
  }
  ++nf;
  st[nf - 1] = -1.0e20;
  st[maxf + nf - 1] = 100.0;
  st[2 * maxf + nf - 1] = 0.0;
  st[3 * maxf + nf - 1] = 1.0;
}

// The acceptance test alone, on a fixed filter.
void BM_CheckAccept(benchmark::State& state) {
  const int maxf = static_cast<int>(state.range(0));
  std::vector<double> st(4 * maxf);
  int nf = 0;
  fill(st, maxf, nf);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> uh(0.0, 100.0), uf(-static_cast<double>(maxf), 0.0);
  for (auto _ : state) {
    int pos = 0, acc = 0;
    char code[3] = "  ";
    tess::check_accept(uf(gen), uh(gen), nf, maxf, pos, tess::CRealView(st.data(), 4 * maxf), 2,
                       6, 0, acc, code);
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_CheckAccept)->Arg(10)->Arg(100)->Arg(1000);

// Test and insertion into a full filter, the filter restored (copied) for
// every point.
void BM_AddToFilter(benchmark::State& state) {
  const int maxf = static_cast<int>(state.range(0));
  std::vector<double> st(4 * maxf), init(4 * maxf);
  int nf0 = 0;
  fill(init, maxf, nf0);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> uh(0.0, 100.0), uf(-static_cast<double>(maxf), 0.0);
  for (auto _ : state) {
    st = init;
    int nf = nf0, pos = 0, acc = 0;
    char code[3] = "  ";
    tess::add_to_filter(uf(gen), uh(gen), 1.0, nf, maxf, tess::RealView(st.data(), 4 * maxf), pos,
                        acc, code, 100.0, 2, 6, 0);
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_AddToFilter)->Arg(10)->Arg(100)->Arg(1000);

void BM_ConvTest(benchmark::State& state) {
  // n variables, m = n/2 rows of 3 entries, half of them active.
  const int n = static_cast<int>(state.range(0)), m = n / 2;
  std::vector<double> a;
  std::vector<int> la;
  const int nnz = n + 3 * m;
  a.reserve(nnz);
  la.assign(nnz + m + 3, 0);
  la[0] = nnz + 1;
  la[nnz + 1] = 1;
  for (int i = 1; i <= n; ++i) {
    a.push_back(1.0 / i);
    la[a.size()] = i;
  }
  for (int j = 1; j <= m; ++j) {
    la[nnz + 1 + j] = static_cast<int>(a.size()) + 1;
    for (int t = 0; t < 3; ++t) {
      a.push_back(1.0 + t);
      la[a.size()] = (2 * j + t - 1) % n + 1;
    }
  }
  la[nnz + 1 + m + 1] = static_cast<int>(a.size()) + 1;
  // Active: the first m/2 rows; then the variables and the other rows.
  const int k = n - m / 2;
  std::vector<int> ls;
  for (int i = 1; i <= m / 2; ++i) ls.push_back(n + i);
  for (int i = 1; i <= n; ++i) ls.push_back(i);
  for (int i = m / 2 + 1; i <= m; ++i) ls.push_back(n + i);
  std::vector<double> r(n + m, 0.5), v(n), bl(n + m, -1.0), bu(n + m, 1.0), x(n, 0.0),
      c(m, -1.0);
  tess::qptolc.qptol = 1e-12;
  for (auto _ : state) {
    double kt = 0, amax = 0, lmax = 0;
    int done = 0, ifail = 0, held = 0;
    tess::conv_test(n, k, tess::CIntView(ls.data(), n + m), tess::CRealView(r.data(), n + m),
                    tess::RealView(v.data(), n), tess::CRealView(a.data(), nnz),
                    tess::Span0<const int>(la.data(), nnz + m + 3),
                    tess::CRealView(bl.data(), n + m), tess::CRealView(bu.data(), n + m), 0.0,
                    1.0, 10.0, held, true, kt, amax, lmax, 0.0, -1.0e20,
                    tess::CRealView(x.data(), n), tess::CRealView(c.data(), m), done, 6, 0, ifail);
    benchmark::DoNotOptimize(kt);
  }
}
BENCHMARK(BM_ConvTest)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
