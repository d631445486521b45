// Fresh factorization and column exchanges on random sparse bases, checked
// against dense products with the basis columns.
#include <gtest/gtest.h>

#include <set>

#include "basis_fixture.h"

namespace tess {
namespace {

using testing::BasisProblem;

struct Tolerances {
  Epsc saved = epsc;
  Refactorc saved_r = refactorc;
  Tolerances(double emin) {
    epsc.emin = emin;
    refactorc = Refactorc{};
  }
  ~Tolerances() {
    epsc = saved;
    refactorc = saved_r;
  }
};

// Asks for nb members: about a third bounds and the rest general columns.
int request(BasisProblem& P, int nb) {
  std::vector<int> bounds(P.n), gens(P.m);
  for (int i = 0; i < P.n; ++i) bounds[i] = i + 1;
  for (int j = 0; j < P.m; ++j) gens[j] = P.n + j + 1;
  std::shuffle(bounds.begin(), bounds.end(), P.gen);
  std::shuffle(gens.begin(), gens.end(), P.gen);
  int k = 0;
  for (int i = 0; i < nb / 3; ++i) P.ls[k++] = (i % 2 ? -1 : 1) * bounds[i];
  for (int j = 0; k < nb && j < P.m; ++j) P.ls[k++] = gens[j];
  // The others follow, so that ls stays a permutation.
  std::set<int> used;
  for (int j = 0; j < k; ++j) used.insert(std::abs(P.ls[j]));
  int t = k;
  for (int c = 1; c <= P.nm; ++c)
    if (!used.count(c)) P.ls[t++] = c;
  return k;
}

// Exchanges chosen at random among the four kinds (bound or general leaving,
// bound or general entering); the leaving member is one with a pivot element
// of at least a tenth of the largest.  Returns the kinds made.
std::set<int> pivot_sequence(BasisProblem& P, int count, int check_every, int& refacts) {
  std::set<int> kinds;
  refacts = 0;
  std::uniform_int_distribution<int> pick_in(1, P.n), pick_out(P.n + 1, P.nm);
  int npiv = 0;
  for (int it = 0; it < count; ++it) {
    const bool want_bound = P.gen() % 2;
    int jq = 0;
    for (int tries = 0; tries < 50 && jq == 0; ++tries) {
      const int j = pick_out(P.gen);
      if ((std::abs(P.ls[j - 1]) <= P.n) == want_bound) jq = j;
    }
    if (jq == 0) jq = pick_out(P.gen);
    const int q = std::abs(P.ls[jq - 1]);
    std::vector<double> w = P.solve_column(q, 1);
    double wmax = 0;
    for (int j = 1; j <= P.n; ++j) wmax = std::max(wmax, std::fabs(w[std::abs(P.ls[j - 1]) - 1]));
    if (wmax < 1e-6) continue;
    std::vector<int> cand;
    for (int j = 1; j <= P.n; ++j)
      if (std::fabs(w[std::abs(P.ls[j - 1]) - 1]) >= 0.1 * wmax) cand.push_back(j);
    const int jp = cand[P.gen() % cand.size()];
    const int p = std::abs(P.ls[jp - 1]);
    const int mc_before = refactorc.mc, nunit_before = factorc.nunit;
    int ifail = -1;
    pivot(p, q, P.n, P.nm, P.av(), P.lav(), P.ev(), P.wsv(), P.lwsv(), ifail, npiv);
    EXPECT_EQ(ifail, 0) << "pivot " << it << " p=" << p << " q=" << q;
    if (ifail != 0) return kinds;
    if (mc_before == refactorc.mxmc) {
      EXPECT_EQ(refactorc.mc, 0);
      ++refacts;
    } else {
      EXPECT_EQ(refactorc.mc, mc_before + 1);
    }
    kinds.insert((p > P.n) * 2 + (q > P.n));
    // A bound for a bound or a column for a column keeps nunit; a column
    // leaving for a bound adds a unit column, the reverse removes one.
    EXPECT_EQ(factorc.nunit - nunit_before, (p > P.n) - (q > P.n));
    std::swap(P.ls[jp - 1], P.ls[jq - 1]);
    if ((it + 1) % check_every == 0) {
      P.check_basis(8, "during the pivot sequence");
      if (::testing::Test::HasFatalFailure()) return kinds;
    }
  }
  return kinds;
}

TEST(BasisFactor, StartUpModesGiveAccurateSolvesAndWeights) {
  Tolerances t(1e-12);
  for (int n : {5, 30, 200}) {
    for (int mode : {0, 1, 2}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " mode=" << mode);
      BasisProblem P(n, 2 * n, 5, 100u * n + mode);
      const int nk = mode == 0 ? 0 : request(P, n);
      ASSERT_EQ(P.start(mode, nk), 0);
      EXPECT_EQ(refactorc.mxmc, 30);
      EXPECT_EQ(refactorc.mc, 0);
      EXPECT_EQ(factorc.m1 + factorc.nunit, n);
      if (mode == 0) {
        EXPECT_EQ(factorc.m1, 0);
      } else {
        EXPECT_GT(factorc.m1, 0);
      }
      // ls is a permutation with the n members first.
      std::set<int> all;
      for (int c : P.ls) all.insert(std::abs(c));
      EXPECT_EQ(static_cast<int>(all.size()), P.nm);
      P.check_basis(0, "after start_up");
      // Mode 3 keeps that basis and refactorizes it afresh.
      const std::vector<int> before = P.members();
      const std::vector<double> e_before = P.e;
      ASSERT_EQ(P.start(3, n), 0);
      EXPECT_EQ(P.last_mode, 3);
      EXPECT_EQ(P.members(), before);
      for (int c = 0; c < P.nm; ++c) EXPECT_EQ(P.e[c], e_before[c]);
      P.check_basis(0, "after start_up mode 3");
    }
  }
}

TEST(BasisFactor, PivotSequencesAcrossRefactorizations) {
  Tolerances t(1e-12);
  struct Case { int n, pivots, check_every; };
  for (const Case c : {Case{5, 200, 1}, Case{12, 200, 5}, Case{60, 200, 10}, Case{400, 200, 50}}) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n);
    BasisProblem P(c.n, 2 * c.n, 5, 7u + c.n);
    ASSERT_EQ(P.start(2, request(P, c.n)), 0);
    int refacts = 0;
    const std::set<int> kinds = pivot_sequence(P, c.pivots, c.check_every, refacts);
    if (HasFatalFailure()) return;
    EXPECT_EQ(kinds.size(), 4u) << "not every kind of exchange was made";
    EXPECT_GE(refacts, 2);
    P.check_basis(0, "after the pivot sequence");
  }
}

TEST(BasisFactor, LargeBasisSolvesAfterPivots) {
  Tolerances t(1e-12);
  BasisProblem P(2000, 3000, 5, 2026u, 200 * 2000);
  ASSERT_EQ(P.start(2, request(P, 2000)), 0);
  P.check_basis(20, "after start_up");
  int refacts = 0;
  pivot_sequence(P, 200, 100, refacts);
  if (HasFatalFailure()) return;
  EXPECT_GE(refacts, 2);
  P.check_basis(20, "after pivots");
  ASSERT_EQ(P.start(3, 2000), 0);
  EXPECT_EQ(P.last_mode, 3);
  P.check_basis(20, "after start_up mode 3");
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

using testing::BasisProblem;
using testing::CaptureMessages;
using Cols = std::vector<std::vector<std::pair<int, double>>>;

TEST(BasisFactorEdges, EminFromColumnNorms) {
  Tolerances t(0.0);
  {
    BasisProblem P(3, Cols{{{1, 3.0}, {2, 4.0}}, {{3, 1.0}}});
    ASSERT_EQ(P.start(0, 0), 0);
    EXPECT_DOUBLE_EQ(epsc.emin, 0.2);
  }
  epsc.emin = 0.0;
  BasisProblem P(3, Cols{{{1, 0.6}, {2, 0.8}}, {{3, -1.0}}});
  ASSERT_EQ(P.start(0, 0), 0);
  EXPECT_EQ(epsc.emin, 1.0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(P.e[i - 1], 1.0);
}

TEST(BasisFactorEdges, DependentColumnIsDropped) {
  Tolerances t(1e-12);
  const int n = 4;
  // Column 3 is column 1 plus column 2.
  BasisProblem P(n, Cols{{{1, 1.0}, {2, 2.0}}, {{2, 1.0}, {3, -1.0}}, {{1, 1.0}, {2, 3.0}, {3, -1.0}},
                         {{4, 2.0}}});
  const int want[] = {n + 1, n + 2, n + 3, n + 4};
  for (int j = 0; j < 4; ++j) P.ls[j] = want[j];
  for (int j = 4; j < P.nm; ++j) P.ls[j] = j - 3;
  ASSERT_EQ(P.start(2, 4), 0);
  // Whichever of the three comes last in the elimination order is dropped.
  EXPECT_EQ(factorc.m1, 3);
  int dropped = 0;
  for (int c = n + 1; c <= n + 3; ++c) {
    if (P.e[c - 1] != 0.0) continue;
    dropped = c;
    bool after = false;
    for (int j = n + 1; j <= P.nm; ++j) after = after || P.ls[j - 1] == c;
    EXPECT_TRUE(after) << "the dropped column is listed after position n";
  }
  EXPECT_NE(dropped, 0);
  EXPECT_GT(P.e[n + 4 - 1], 0.0);
  P.check_basis(0, "without the dependent column");
}

TEST(BasisFactorEdges, ResetSequenceKeepsSigns) {
  Tolerances t(1e-12);
  BasisProblem P(20, 40, 4, 5u);
  const int nk = request(P, 20);
  ASSERT_EQ(P.start(2, nk), 0);
  // Ask to keep the basis with two members fewer listed, some signed.
  std::vector<int> active(P.ls.begin(), P.ls.begin() + 18);
  for (int j = 0; j < 18; j += 4) active[j] = -active[j];
  std::copy(active.begin(), active.end(), P.ls.begin());
  const std::vector<int> before = P.members();
  ASSERT_EQ(P.start(3, 18), 0);
  EXPECT_EQ(P.last_mode, 3);
  std::set<int> now, was(before.begin(), before.end());
  for (int j = 0; j < 20; ++j) {
    now.insert(std::abs(P.ls[j]));
    for (int a : active) {
      if (std::abs(a) == std::abs(P.ls[j])) {
        EXPECT_EQ(a, P.ls[j]);
      }
    }
  }
  EXPECT_EQ(now, was);
  for (int c : P.members()) EXPECT_GT(P.e[c - 1], 0.0);
  P.check_basis(0, "after the reset sequence");
}

TEST(BasisFactorEdges, ShortWorkspaceAndCachedSolves) {
  Tolerances t(1e-12);
  BasisProblem P(10, 20, 3, 8u);
  wsc.mxws = 50;  // 5n reals and nothing for the profile file
  {
    CaptureMessages out;
    EXPECT_EQ(P.start(0, 0), 7);
    EXPECT_EQ(out.text(),
              " not enough real (ws) or integer (lws) workspace\n"
              " you give values for mxws and mxlws as 50 110\n"
              " minimum values for mxws and mxlws are 50 110\n");
  }
  wsc.mxws = static_cast<int>(P.ws.size());
  ASSERT_EQ(P.start(2, request(P, 10)), 0);
  std::vector<double> b(P.nm, 1.0), x(P.n);
  double enorm = -7.0;
  tfbsub(P.n, P.av(), P.lav(), 0, CRealView(b.data(), P.nm), RealView(x.data(), P.n), P.wsv(),
         P.lwsv(), enorm, 1);
  EXPECT_EQ(enorm, -7.0);
  EXPECT_EQ(factorc.pcache, 0);
  // A cached solve is reused until newg drops it.
  std::vector<double> y1 = P.solve_column(P.n + 1, 1);
  EXPECT_EQ(factorc.qcache, P.n + 1);
  newg();
  EXPECT_EQ(factorc.qcache, -1);
  EXPECT_EQ(P.solve_column(P.n + 1, 1), y1);
}

}  // namespace
}  // namespace tess
