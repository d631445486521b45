// Basis factorization on sparse bases: start_up (also of a square system of
// equalities kept for good), one solve with B and one column exchange, for
// n = 1000, 10000 and 50000.  The columns have five nonzeros in rows near a
// centre that moves along the variables (the shape of a discretized or
// staged model), and 60% of the basis are such columns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "qp/qp.h"
#include "sparse/sparse.h"

namespace {

using namespace tess;

struct Basis {
  int n, m, nm, nk = 0;
  std::vector<double> a, ws, e, b, x;
  std::vector<int> la, lws, ls;
  std::mt19937 gen{12345u};

  explicit Basis(int n_) : n(n_), m(2 * n_), nm(3 * n_) {
    std::uniform_int_distribution<int> off(-8, 8);
    std::uniform_real_distribution<double> mag(0.5, 1.5);
    // Column 0 takes n entries and each of the m columns five. For n = 1000 that is 11000, so
    // la[0] = 11001, and the start of column j stands at la[11001 + j], with one more pointer
    // closing the last column.
    const int nnz = n + 5 * m;
    a.assign(nnz, 0.0);
    la.assign(nnz + m + 3, 0);
    la[0] = nnz + 1;
    int k = 1;
    la[la[0]] = 1;
    for (int i = 1; i <= n; ++i, ++k) la[k] = i;
    for (int j = 1; j <= m; ++j) {
      la[la[0] + j] = k;
      // Columns j and n + j share a centre, so there are two candidates for each row; for n =
      // 1000, columns 1 and 1001 are both centred on row 1.
      const int centre = (j - 1) % n + 1;
      std::vector<int> rows{centre};
      while (rows.size() < 5) {
        // Clamping at the ends produces repeated rows, which are drawn again until five distinct
        // ones are found; this needs n of at least 5.
        const int r = std::clamp(centre + off(gen), 1, n);
        if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
      }
      for (int r : rows) {
        la[k] = r;
        // The centre entry has magnitude 3 against at most 1.5 for the others, which makes it the
        // natural pivot of its column.
        a[k - 1] = (gen() % 2 ? 1.0 : -1.0) * (r == centre ? 3.0 : mag(gen));
        ++k;
      }
    }
    la[la[0] + m + 1] = k;
    wsc = Wsc{};
    // The limits are set before the vectors are sized from them, so what the library is told
    // agrees with what is allocated.
    wsc.mxws = 5 * n + 400 * n;
    wsc.mxlws = 8 * n + nm;
    ws.assign(wsc.mxws, 0.0);
    lws.assign(wsc.mxlws, 0);
    e.assign(nm, 0.0);
    ls.assign(nm, 0);
    b.assign(nm, 0.0);
    x.assign(nm, 0.0);
    std::normal_distribution<double> nd;
    for (auto& v : b) v = nd(gen);
    request();
  }
  CRealView av() const { return CRealView(a.data(), static_cast<int>(a.size())); }
  LaView lav() const { return LaView(la.data(), static_cast<int>(la.size())); }
  RealView wsv() { return RealView(ws.data(), static_cast<int>(ws.size())); }
  IntView lwsv() { return IntView(lws.data(), static_cast<int>(lws.size())); }

  // ls(1..nk): for each variable either its bound or the column centred on it.
  void request() {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<char> used(nm + 1, 0);
    nk = 0;
    for (int i = 1; i <= n; ++i) {
      const int c = u(gen) < 0.6 ? n + i : i;
      ls[nk++] = c;
      used[c] = 1;
    }
    int t = nk;
    for (int c = 1; c <= nm; ++c)
      if (!used[c]) ls[t++] = c;
  }
  // The state that a previous call leaves for this basis: the column centred
  // on variable i against the row of i, the bounds at unit positions, unit
  // weights; then start_up keeps it (mode 3) and refactorizes it.
  int keep() {
    std::vector<int> general, units;
    for (int j = 0; j < n; ++j) (ls[j] > n ? general : units).push_back(ls[j]);
    const std::vector<int> wanted = ls;
    int k = 0, mode = 0, ifail = 0;
    start_up(n, nm, nm, av(), lav(), k, RealView(e.data(), nm), IntView(ls.data(), nm), wsv(),
             lwsv(), mode, ifail);
    ls = wanted;
    const FactorArrays f = factor_arrays(wsv(), lwsv());
    const int nunit = static_cast<int>(units.size());
    for (int i = 1; i <= nunit; ++i) f.lr(i) = units[i - 1];
    for (int t = 0; t < n - nunit; ++t) {
      f.lr(nunit + 1 + t) = general[t] - n;
      f.lc(nunit + 1 + t) = general[t];
    }
    for (int i = 1; i <= n; ++i) f.li(f.lr(i)) = i;
    for (int i = nunit + 1; i <= n; ++i) f.li(f.lc(i)) = i;
    std::fill(e.begin(), e.end(), 0.0);
    for (int j = 0; j < n; ++j) e[ls[j] - 1] = 1.0;
    factorc.nunit = nunit;
    factorc.m1 = n - nunit;
    return start(3);
  }
  // The columns centred on every variable as a square system of equalities
  // kept for good (the weights found after the factorization), fresh.
  int start_kept() {
    for (int j = 0; j < nm; ++j) ls[j] = j < n ? n + 1 + j : (j < 2 * n ? j + 1 - n : j + 1);
    int ifail = 0, k = n, mode = 1;
    start_up(n, nm, nm, av(), lav(), k, 0, n, RealView(e.data(), nm), IntView(ls.data(), nm),
             wsv(), lwsv(), mode, ifail);
    return ifail;
  }
  int start(int mode) {
    int ifail = 0, k = nk;
    start_up(n, nm, nm, av(), lav(), k, RealView(e.data(), nm), IntView(ls.data(), nm), wsv(),
             lwsv(), mode, ifail);
    return ifail;
  }
  // Stored profile entries plus the nonzeros of the basis's general columns.
  double entries() {
    const FactorArrays f = factor_arrays(wsv(), lwsv());
    double s = 0;
    for (int r = 1; r <= n; ++r) s += f.plen(r);
    for (int i = factorc.nunit + 1; i <= n; ++i) s += col_end(lav(), f.lc(i) - n) - col_first(lav(), f.lc(i) - n);
    return s;
  }
};

void BM_StartUpFresh(benchmark::State& state) {
  Basis B(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Drawing the basis is part of the timed loop, and the generator moves on, so each pass
    // factorizes a different basis and the counters describe the last one.
    B.request();
    benchmark::DoNotOptimize(B.start(2));
  }
  state.counters["m1"] = factorc.m1;
  state.counters["entries"] = B.entries();
}

void BM_StartUpKeptEqualities(benchmark::State& state) {
  Basis B(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(B.start_kept());
  state.counters["m1"] = factorc.m1;
  state.counters["entries"] = B.entries();
}

void BM_StartUpKeep(benchmark::State& state) {
  Basis B(static_cast<int>(state.range(0)));
  B.keep();
  for (auto _ : state) benchmark::DoNotOptimize(B.start(3));
  state.counters["m1"] = factorc.m1;
  state.counters["entries"] = B.entries();
}

void BM_Solve(benchmark::State& state) {
  Basis B(static_cast<int>(state.range(0)));
  B.keep();
  const double entries = B.entries();
  for (auto _ : state) {
    fbsub(B.n, 1, B.n, B.av(), B.lav(), 0, CRealView(B.b.data(), B.n),
          RealView(B.x.data(), B.nm), CIntView(B.ls.data(), B.nm), B.wsv(), B.lwsv(), 0);
    benchmark::ClobberMemory();
  }
  state.counters["entries"] = entries;
  // This counter kind multiplies by the iterations and divides by the time, giving entries
  // processed per second.
  state.counters["entry_rate"] = benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TransposedSolve(benchmark::State& state) {
  Basis B(static_cast<int>(state.range(0)));
  B.keep();
  const double entries = B.entries();
  double enorm = 0;
  for (auto _ : state) {
    tfbsub(B.n, B.av(), B.lav(), 0, CRealView(B.b.data(), B.nm), RealView(B.x.data(), B.n),
           B.wsv(), B.lwsv(), enorm, 0);
    benchmark::ClobberMemory();
  }
  state.counters["entries"] = entries;
  state.counters["entry_rate"] = benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate);
}

// One exchange: a column outside the basis enters for the member with the
// largest pivot element (chosen untimed); refactorizations after every
// mxmc exchanges are included.
void BM_Pivot(benchmark::State& state) {
  Basis B(static_cast<int>(state.range(0)));
  B.keep();
  // Positions above n in ls are the members outside the basis.
  std::uniform_int_distribution<int> pick(B.n + 1, B.nm);
  int npiv = 0, failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int jq = 0;
    while (jq == 0) {
      const int j = pick(B.gen);
      // Bounds are passed over, so the entering member is a general column; abs removes any sign
      // that ls carries.
      if (std::abs(B.ls[j - 1]) > B.n) jq = j;
    }
    const int q = std::abs(B.ls[jq - 1]);
    // Here q names the column to solve for, in place of the empty right-hand side.
    fbsub(B.n, 1, B.n, B.av(), B.lav(), q, CRealView(), RealView(B.x.data(), B.nm),
          CIntView(B.ls.data(), B.nm), B.wsv(), B.lwsv(), 1);
    int jp = 1;
    // x is indexed by variable and not by position in ls, hence the double lookup.
    for (int j = 1; j <= B.n; ++j)
      if (std::fabs(B.x[std::abs(B.ls[j - 1]) - 1]) > std::fabs(B.x[std::abs(B.ls[jp - 1]) - 1])) jp = j;
    const int p = std::abs(B.ls[jp - 1]);
    state.ResumeTiming();
    int ifail = 0;
    pivot(p, q, B.n, B.nm, B.av(), B.lav(), RealView(B.e.data(), B.nm), B.wsv(), B.lwsv(), ifail,
          npiv);
    state.PauseTiming();
    // After a failed exchange the factors no longer serve, so a new basis is drawn and set up
    // untimed. After a good one, ls must be swapped to stay in step with the factors for the next
    // pass.
    if (ifail != 0) {
      ++failures;
      B.request();
      B.keep();
    } else {
      std::swap(B.ls[jp - 1], B.ls[jq - 1]);
    }
    state.ResumeTiming();
  }
  state.counters["failures"] = failures;
  state.counters["entries"] = B.entries();
  // Refactorizing the final basis gives a second entry count, to compare with the one left by the
  // exchanges.
  B.start(3);
  state.counters["entries_refactorized"] = B.entries();
}

BENCHMARK(BM_StartUpFresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpKeptEqualities)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpKeep)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransposedSolve)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pivot)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
