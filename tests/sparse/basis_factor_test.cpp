// Fresh factorization and column exchanges on random sparse bases, checked
// against dense products with the basis columns.
#include <gtest/gtest.h>

#include "basis_fixture.h"

namespace tess {
namespace {

using testing::BasisProblem;
using testing::FactorForms;
using testing::pivot_sequence;
using testing::request;
using testing::Tolerances;

using BasisFactorForms = FactorForms;

TEST_P(BasisFactorForms, StartUpModesGiveAccurateSolvesAndWeights) {
  Tolerances t(1e-12);
  for (int n : {5, 30, 200}) {
    for (int mode : {0, 1, 2}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " mode=" << mode);
      BasisProblem P(n, 2 * n, 5, 100u * n + mode, 100 * n + 1000);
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

TEST_P(BasisFactorForms, PivotSequencesAcrossRefactorizations) {
  Tolerances t(1e-12);
  struct Case { int n, pivots, check_every; };
  for (const Case c : {Case{5, 200, 1}, Case{12, 200, 5}, Case{60, 200, 10}, Case{400, 200, 50}}) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n);
    BasisProblem P(c.n, 2 * c.n, 5, 7u + c.n, 100 * c.n + 1000);
    ASSERT_EQ(P.start(2, request(P, c.n)), 0);
    int refacts = 0;
    const std::set<int> kinds = pivot_sequence(P, c.pivots, c.check_every, refacts);
    if (HasFatalFailure()) return;
    EXPECT_EQ(kinds.size(), 4u) << "not every kind of exchange was made";
    EXPECT_GE(refacts, 2);
    P.check_basis(0, "after the pivot sequence");
  }
}

TEST_P(BasisFactorForms, LargeBasisSolvesAfterPivots) {
  Tolerances t(1e-12);
  BasisProblem P(2000, 3000, 5, 2026u, 400 * 2000);
  // The sparse LU form factorizes afresh more often, with other rounding;
  // the weights carried through 200 exchanges drift a little further.
  if (GetParam()) P.wtol = 1e-7;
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

INSTANTIATE_TEST_SUITE_P(Forms, BasisFactorForms, ::testing::Bool(), testing::form_test_name);

// A general block large enough for the solves with a dense right-hand side
// to sum each row in lanes: the residual of such solves after the fresh
// factorization and after exchanges (whose steepest-edge update makes one
// each).  The columns have their nonzeros near a centre that moves along
// the variables (a staged model).  The weights are left to the smaller
// bases above: here their updates drift past the check's tolerance within
// a few dozen exchanges, whichever order the sums take.
TEST(BasisFactor, DenseSolvesOnALargeBlock) {
  Tolerances t(1e-12);
  const int n = 8000;
  std::mt19937 gen(2027u);
  std::uniform_int_distribution<int> off(-8, 8);
  std::uniform_real_distribution<double> mag(0.5, 1.5);
  std::vector<std::vector<std::pair<int, double>>> cols;
  for (int j = 0; j < 3 * n / 2; ++j) {
    const int centre = j % n + 1;
    std::set<int> rows{centre};
    while (rows.size() < 5) rows.insert(std::clamp(centre + off(gen), 1, n));
    std::vector<std::pair<int, double>> c;
    for (int r : rows) c.push_back({r, (gen() % 2 ? 1.0 : -1.0) * (r == centre ? 3.0 : mag(gen))});
    cols.push_back(c);
  }
  BasisProblem P(n, cols, 200 * n);
  ASSERT_EQ(P.start(2, request(P, n)), 0);
  ASSERT_GE(factorc.m1, 4096) << "the block is too small for the dense solves";
  for (int k = 0; k < 3; ++k) ASSERT_LT(P.solve_residual(), 1e-10) << "after start_up";
  int refacts = 0;
  const int no_checks = 41;
  pivot_sequence(P, 40, no_checks, refacts);
  if (HasFatalFailure()) return;
  EXPECT_GE(refacts, 1);
  for (int k = 0; k < 3; ++k) ASSERT_LT(P.solve_residual(), 1e-10) << "after pivots";
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

using testing::BasisProblem;
using testing::CaptureMessages;
using Cols = std::vector<std::vector<std::pair<int, double>>>;

// A solve stopped part way and taken up again from where it stopped ends
// with the same vector, to the bit, as the solve made at once.
TEST(BasisFactor, StoppedSolveTakenUpAgainIsTheWholeSolve) {
  Tolerances t(1e-12);
  const int n = 300;
  BasisProblem P(n, 2 * n, 5, 4242u);
  ASSERT_EQ(P.start(2, request(P, n)), 0);
  const FactorArrays f = factor_arrays(P.wsv(), P.lwsv());
  const int first = factorc.nunit + 1;
  ASSERT_LT(first + 10, n);
  const LaView la = P.lav();
  for (int q = n + 1; q <= P.nm; q += 37) {
    std::vector<double> whole(n + 1, 0.0);
    int lo = n + 1;
    for (int k = col_first(la, q - n); k < col_end(la, q - n); ++k) {
      const int pos = f.li(la(k));
      whole[pos] = P.a[k - 1];
      lo = std::min(lo, pos);
    }
    const std::vector<double> rhs = whole;
    RealView tw(whole.data() + 1, n);
    block_solve(first, n, n, lo, first, P.av(), la, tw, f.lfin, f.du, f.prof, f.lr, f.lc, f.li,
                f.plen, f.poff);
    for (int stop : {first + 1, (first + n) / 2, n}) {
      SCOPED_TRACE(::testing::Message() << "q=" << q << " stop=" << stop);
      std::vector<double> parts = rhs;
      RealView tp(parts.data() + 1, n);
      block_solve(first, n, n, lo, stop, P.av(), la, tp, f.lfin, f.du, f.prof, f.lr, f.lc, f.li,
                  f.plen, f.poff);
      block_solve(first, n, stop - 1, first, first, P.av(), la, tp, f.lfin, f.du, f.prof, f.lr,
                  f.lc, f.li, f.plen, f.poff);
      for (int i = 1; i <= n; ++i) ASSERT_EQ(parts[i], whole[i]) << "position " << i;
    }
  }
}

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

namespace tess {
namespace {

TEST(BasisFactorEdgesDeathTest, TransposedSolveForANonMemberStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::BasisProblem P(6, 6, 3, 4u);
  ASSERT_EQ(P.start(0, 0), 0);
  std::vector<double> x(6);
  double enorm = 0;
  // Constraint 7 (column 1) is not in the basis B = I.
  EXPECT_EXIT(tfbsub(6, P.av(), P.lav(), 7, CRealView(), RealView(x.data(), 6), P.wsv(),
                     P.lwsv(), enorm, 1),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// A pivot that runs out of profile space leaves factors that start_up must
// not try to keep: it falls back to a fresh factorization.
TEST(BasisFactorEdges, FactorsLeftByAnOverflowAreNotKept) {
  Tolerances t(1e-12);
  const testing::FactorForm form(false);
  long used = 0;
  {
    testing::BasisProblem P(60, 120, 5, 31u);
    ASSERT_EQ(P.start(2, testing::request(P, 60)), 0);
    const FactorArrays f = factor_arrays(P.wsv(), P.lwsv());
    for (int r = 1; r <= 60; ++r) used += f.plen(r);
  }
  // The smallest file (in steps of 10) in which the start succeeds.
  int size = static_cast<int>(used);
  while (true) {
    testing::BasisProblem Q(60, 120, 5, 31u, size);
    testing::CaptureMessages quiet;
    if (Q.start(2, testing::request(Q, 60)) == 0) break;
    size += 10;
  }
  // A start that did not fit may have asked for the sparse LU form.
  factorc.lu_wanted = 0;
  testing::BasisProblem P(60, 120, 5, 31u, size);
  ASSERT_EQ(P.start(2, testing::request(P, 60)), 0);
  int ifail = 0;
  testing::CaptureMessages out;
  for (int q = 61; q <= P.nm && ifail != 7; ++q) {
    if (P.e[q - 1] != 0.0) continue;
    std::vector<double> w = P.solve_column(q, 1);
    int p = 0;
    for (int c : P.members())
      if (p == 0 || std::fabs(w[c - 1]) > std::fabs(w[p - 1])) p = c;
    ifail = testing::exchange(P, p, q);
  }
  ASSERT_EQ(ifail, 7);
  EXPECT_NE(out.text().find("VORN: increase mxws by "), std::string::npos);
  ASSERT_EQ(P.start(3, 0), 0);
  EXPECT_EQ(P.last_mode, 2);
  EXPECT_EQ(factorc.m1, 0);
  P.check_basis(0, "B = I after the fallback");
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

TEST(BasisFactorEdges, WeightUpdateFormula) {
  Tolerances t(0.25);
  std::vector<double> wq{0.5, 3.0, 0.0}, yt{10.0, 1.0, 0.0}, e{1.0, 2.0, 0.0};
  std::vector<int> lr{1, 2, 3}, lc{0, 0, 0};
  update_weights(1, 3, 1, 0, 1.0, 1.0, CRealView(wq.data(), 3), CRealView(yt.data(), 3),
                 RealView(e.data(), 3), CIntView(lr.data(), 3), CIntView(lc.data(), 3));
  EXPECT_EQ(e[0], 0.25);  // 1 - 0.5*10 + 0.25 < 0: the weight becomes emin
  EXPECT_NEAR(e[1], std::sqrt(4.0 - 3.0 * 1.0 + 9.0), 1e-15);
  EXPECT_EQ(e[2], 0.0);  // not in the basis
}

// Members are found by position: the variable whose row stands there, and
// the general constraint whose column stands there inside g1..g2.  Members
// whose entries vanish keep their weight, unless it lies below emin.
TEST(BasisFactorEdges, WeightUpdateByPosition) {
  Tolerances t(0.25);
  // Five variables, general constraints 6..8.  Position 1: variable 1 (unit
  // member); positions 2..4: columns 6, 7, 8 in the rows of variables 2..4;
  // position 5: variable 5 (unit member).
  std::vector<double> wq{1.0, 2.0, 0.0, 0.0, 0.0}, yt{0.5, -1.0, 0.0, 0.0, 0.0};
  std::vector<double> e{1.0, 0.0, 0.0, 0.0, 0.1, 1.5, 3.0, 0.125};
  std::vector<int> lr{1, 2, 3, 4, 5}, lc{0, 6, 7, 8, 0};
  const double ep = 2.0, h = 4.0, ratio = ep / h;
  auto expect = [](double ei, double d, double aa) {
    return std::max(0.25, std::sqrt(std::max(0.0, ei * ei - d * aa + d * d)));
  };
  update_weights(1, 5, 2, 4, ep, h, CRealView(wq.data(), 5), CRealView(yt.data(), 5),
                 RealView(e.data(), 8), CIntView(lr.data(), 5), CIntView(lc.data(), 5));
  EXPECT_NEAR(e[0], expect(1.0, ratio * 1.0, 0.5), 1e-15);
  for (int v = 2; v <= 4; ++v) EXPECT_EQ(e[v - 1], 0.0) << v;  // unit columns out
  EXPECT_EQ(e[4], 0.25);                                       // zero entries, below emin
  EXPECT_NEAR(e[5], expect(1.5, ratio * 2.0, -1.0), 1e-15);
  EXPECT_EQ(e[6], 3.0);   // zero entries: unchanged
  EXPECT_EQ(e[7], 0.25);  // zero entries, below emin
}

// A member where the entering column has no entry (wq = 0) keeps its row of
// inv(B), so its weight stays, floored at emin, whatever yt holds there; the
// members beside it still follow the formula.
TEST(BasisFactorEdges, WeightUpdateWithoutEnteringEntry) {
  Tolerances t(0.25);
  std::vector<double> wq{0.0, 0.0, 2.0, 0.0}, yt{-7.0, 3.0, 1.0, 1e300};
  std::vector<double> e{1.5, 0.1, 2.0, 1e-300};
  std::vector<int> lr{1, 2, 3, 4}, lc{0, 0, 0, 0};
  const double ep = 3.0, h = -2.0, d = (ep / h) * 2.0;
  update_weights(1, 4, 1, 0, ep, h, CRealView(wq.data(), 4), CRealView(yt.data(), 4),
                 RealView(e.data(), 4), CIntView(lr.data(), 4), CIntView(lc.data(), 4));
  EXPECT_EQ(e[0], 1.5);
  EXPECT_EQ(e[1], 0.25);
  EXPECT_NEAR(e[2], std::sqrt(4.0 - d * 1.0 + d * d), 1e-15);
  EXPECT_EQ(e[3], 0.25);
}

TEST(BasisFactorEdges, WeightsNeverBelowEmin) {
  Tolerances t(1.0);
  BasisProblem P(40, 80, 5, 77u);
  ASSERT_EQ(P.start(2, request(P, 40)), 0);
  int refacts = 0;
  pivot_sequence(P, 80, 1000, refacts);
  for (int c : P.members()) EXPECT_GE(P.e[c - 1], 1.0) << c;
  EXPECT_LT(P.solve_residual(), 1e-10);
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// Nearly dependent general columns (pairs that differ by delta in one row)
// make bases whose fresh factors have pivots far below 1 but above tol;
// the factor update can then show a rounding-sized pivot of its own.  An
// exchange that pivot reports near-singular must be near-singular for a
// fresh factorization of the same new basis too, or vorn restarts for
// nothing.
TEST(BasisFactor, ReportedNearSingularExchangesAreNearSingularAfresh) {
  Tolerances t(1e-12);
  int reported = 0, exchanges = 0;
  for (double delta : {1e-6, 1e-8, 1e-10}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      const int n = 24;
      std::mt19937 gen(seed);
      std::uniform_int_distribution<int> row(1, n);
      std::uniform_real_distribution<double> mag(0.5, 1.5);
      std::vector<std::vector<std::pair<int, double>>> cols;
      for (int j = 0; j < n; ++j) {
        std::vector<std::pair<int, double>> c;
        std::set<int> rows;
        while (rows.size() < 4) rows.insert(row(gen));
        for (int r : rows) c.push_back({r, (gen() % 2 ? 1.0 : -1.0) * mag(gen)});
        cols.push_back(c);
        c.front().second += delta;
        cols.push_back(c);
      }
      BasisProblem P(n, cols);
      ASSERT_EQ(P.start(2, request(P, n)), 0);
      std::uniform_int_distribution<int> pick_in(1, P.n), pick_out(P.n + 1, P.nm);
      int npiv = 0;
      for (int it = 0; it < 300; ++it) {
        // Mostly the twin of a member enters (general columns n+2i-1 and
        // n+2i are twins), so that both of a pair become members.
        int jq = pick_out(P.gen);
        const int member = std::abs(P.ls[pick_in(P.gen) - 1]);
        if (member > n && P.gen() % 4 != 0) {
          const int j = member - n, twin = n + (j % 2 ? j + 1 : j - 1);
          for (int jj = n + 1; jj <= P.nm; ++jj)
            if (std::abs(P.ls[jj - 1]) == twin) jq = jj;
        }
        const int q = std::abs(P.ls[jq - 1]);
        const std::vector<double> w = P.solve_column(q, 1);
        double wmax = 0;
        for (int j = 1; j <= n; ++j) wmax = std::max(wmax, std::fabs(w[std::abs(P.ls[j - 1]) - 1]));
        if (wmax < 1e-6) continue;
        // The leaving member: one whose pivot element is not negligible,
        // short of the dominant one (the twin's, about 1), so that the
        // pivots of the new basis reach down to delta.
        std::vector<int> cand;
        for (int j = 1; j <= n; ++j) {
          const int c = std::abs(P.ls[j - 1]);
          if (std::fabs(w[c - 1]) > 1e-11 * wmax && std::fabs(w[c - 1]) < 0.5 * wmax)
            cand.push_back(j);
        }
        if (cand.empty()) continue;
        const int jp = cand[P.gen() % cand.size()];
        const int p = std::abs(P.ls[jp - 1]);
        int ifail = -1;
        pivot(p, q, P.n, P.nm, P.av(), P.lav(), P.ev(), P.wsv(), P.lwsv(), ifail, npiv);
        ASSERT_LE(ifail, 1);
        ++exchanges;
        std::swap(P.ls[jp - 1], P.ls[jq - 1]);
        if (ifail == 0) continue;
        ++reported;
        int fresh = -1;
        refactor(P.n, P.nm, P.av(), P.lav(), P.wsv(), P.lwsv(), fresh);
        EXPECT_NE(fresh, 0) << "delta=" << delta << " seed=" << seed << " pivot " << it;
        ASSERT_EQ(P.start(2, n), 0);
      }
    }
  }
  EXPECT_GT(reported, 0) << "no near-singular exchange among " << exchanges;
}

}  // namespace
}  // namespace tess
