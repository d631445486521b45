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
    const int mc_before = refactorc.mc;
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
