// The ratio test, the step along it and the new residual of the freed
// constraint.
#include <gtest/gtest.h>

#include <cmath>

#include "qp/qp.h"
#include "qp/vorn_support.h"

namespace tess {
namespace {

using testing::ColumnStore;
using testing::IVec;
using testing::RVec;

// Three variables with the bounds [0, 100]; inactive at positions 1..3.
struct RatioCase {
  RVec r, w;
  RVec bl{0.0, 0.0, 0.0}, bu{100.0, 100.0, 100.0};
  IVec ls{1, 2, 3};
};

TEST(Ratio, NothingMovesKeepsCallersStepAndPosition) {
  RatioCase c{{1.0, -2.0, 0.0}, {0.0, 0.0, 0.0}};
  double amax = 3.5, alpha = -1.0;
  int q = 7, qm = -1;
  ratio(1, 3, c.r, c.w, c.bl, c.bu, c.ls, amax, alpha, q, qm, 1e-12);
  EXPECT_EQ(alpha, 3.5);
  EXPECT_EQ(amax, 3.5);
  EXPECT_EQ(q, 7);
  EXPECT_EQ(qm, 0);
}

TEST(Ratio, EqualRatiosGoToLargestPivotThenFirstAndOtherBoundCounts) {
  // Positions 1 and 3 block at 2 with the equal pivots 1 (first wins);
  // position 2 falls past its other bound at (0.5 + 0 - 100) / -1 = 99.5; a
  // violated constraint moving away (w > 0, r < 0) never blocks.
  RatioCase c{{2.0, 0.5, 2.0}, {1.0, -1.0, 1.0}};
  double amax = 10.0, alpha = 0.0;
  int q = 0, qm = 0;
  ratio(1, 3, c.r, c.w, c.bl, c.bu, c.ls, amax, alpha, q, qm, 1e-12);
  EXPECT_EQ(alpha, 2.0);
  EXPECT_EQ(q, 1);
  EXPECT_EQ(qm, 0);

  // Of equal ratios the later, larger pivot blocks: at 2 (pivots 1 and 2)
  // and at a degenerate vertex (ratio 0, pivots 1e-6 and 0.5).
  struct Tie {
    RVec r, w;
    double alpha;
    int q;
  };
  const Tie ties[] = {{{2.0, 0.5, 4.0}, {1.0, -1.0, 2.0}, 2.0, 3},
                      {{0.0, 0.0, 3.0}, {1e-6, 0.5, 1.0}, 0.0, 2}};
  for (const Tie& t : ties) {
    RatioCase e{t.r, t.w};
    amax = 10.0;
    q = 0;
    ratio(1, 3, e.r, e.w, e.bl, e.bu, e.ls, amax, alpha, q, qm, 1e-12);
    EXPECT_EQ(alpha, t.alpha);
    EXPECT_EQ(q, t.q);
    EXPECT_EQ(qm, 0);
  }

  // A tie with the caller's own limit keeps the caller's position.
  RatioCase f{{2.0, 50.0, 50.0}, {1.0, 0.0, 0.0}};
  amax = 2.0;
  q = 7;
  ratio(1, 3, f.r, f.w, f.bl, f.bu, f.ls, amax, alpha, q, qm, 1e-12);
  EXPECT_EQ(alpha, 2.0);
  EXPECT_EQ(q, 7);

  RatioCase d{{-1.0, 0.3, 5.0}, {1.0, -1.0, 0.0}};
  d.bu = {100.0, 1.0, 100.0};  // constraint 2 has range 1: other bound at 0.7
  amax = 10.0;
  q = 0;
  ratio(1, 3, d.r, d.w, d.bl, d.bu, d.ls, amax, alpha, q, qm, 1e-12);
  EXPECT_DOUBLE_EQ(alpha, 0.7);
  EXPECT_EQ(q, 2);
}

// With tol = 1e-8, position 1 blocks first at 0 with the pivot 1e-6, but
// relaxed by tol its ratio is 1e-2; position 2 blocks within that at 2e-3
// with the pivot 1 and is taken, position 3 (pivot 2) blocks beyond it.  No
// residual falls below -tol along the step taken.
TEST(Ratio, NearlyEqualRatiosWithinTolGoToLargestPivot) {
  const double tol = 1e-8;
  RatioCase c{{0.0, 2e-3, 0.5}, {1e-6, 1.0, 2.0}};
  double amax = 10.0, alpha = 0.0;
  int q = 0, qm = 0;
  ratio(1, 3, c.r, c.w, c.bl, c.bu, c.ls, amax, alpha, q, qm, tol);
  EXPECT_EQ(alpha, 2e-3);
  EXPECT_EQ(amax, 2e-3);
  EXPECT_EQ(q, 2);
  EXPECT_EQ(qm, 0);
  for (int i = 1; i <= 3; ++i) EXPECT_GE(c.r(i) - alpha * c.w(i), -tol) << "constraint " << i;

  // The relaxed bound does not pass the caller's limit.
  amax = 1e-3;
  q = 7;
  ratio(1, 3, c.r, c.w, c.bl, c.bu, c.ls, amax, alpha, q, qm, tol);
  EXPECT_EQ(alpha, 0.0);
  EXPECT_EQ(q, 1);
}

TEST(Ratio, PhaseOneStepsToLargestBreakpointWithinLimit) {
  // Violated constraints moving towards feasibility become satisfied at
  // breakpoints 1, 3 and 2 (positions 1, 2, 3).
  RatioCase c{{-1.0, -3.0, -2.0}, {-1.0, -1.0, -1.0}};
  struct Case {
    double amax, alpha;
    int q, qm;
  };
  const Case cases[] = {{2.5, 2.0, 3, 3}, {0.5, 0.5, 9, 0}, {3.0, 3.0, 2, 2}};
  for (const Case& k : cases) {
    double amax = k.amax, alpha = 0.0;
    int q = 9, qm = -1;
    ratio(1, 3, c.r, c.w, c.bl, c.bu, c.ls, amax, alpha, q, qm, 1e-12);
    EXPECT_EQ(alpha, k.alpha) << "amax " << k.amax;
    EXPECT_EQ(q, k.q) << "amax " << k.amax;
    EXPECT_EQ(qm, k.qm) << "amax " << k.amax;
  }

  // Of equal breakpoints the larger pivot is stepped to: the largest one
  // within the limit (2, pivots 1 and 2) and the only one (1, pivots 1 and 2).
  struct Tie {
    RVec r, w;
    double alpha;
    int q;
  };
  const Tie ties[] = {{{-1.0, -2.0, -4.0}, {-1.0, -1.0, -2.0}, 2.0, 3},
                      {{-1.0, -2.0, 5.0}, {-1.0, -2.0, 0.0}, 1.0, 2}};
  for (const Tie& t : ties) {
    RatioCase e{t.r, t.w};
    double amax = 3.0, alpha = 0.0;
    int q = 9, qm = -1;
    ratio(1, 3, e.r, e.w, e.bl, e.bu, e.ls, amax, alpha, q, qm, 1e-12);
    EXPECT_EQ(alpha, t.alpha);
    EXPECT_EQ(q, t.q);
    EXPECT_EQ(qm, t.q);
  }
}

TEST(Update, ResidualGrowingPastMidRangeIsReferredToOtherBound) {
  // Variable 1 in [0, 1] at 0.2, referred to its lower bound; a step with
  // d = alpha*w = -0.7 moves it to 0.9, nearer the upper bound.
  ColumnStore A(1, {{0.0}});
  RVec x{0.2}, bl{0.0}, bu{1.0}, r{0.2}, w{-0.35}, g{0.0};
  IVec ls{1};
  int ninf = -1;
  double sinf = -1.0;
  update(1, 1, 1, A.av(), A.lav(), g, r, w, x, bl, bu, ls, 2.0, ninf, sinf, 1e-12);
  EXPECT_NEAR(r(1), 0.1, 1e-15);
  EXPECT_DOUBLE_EQ(x(1), 0.9);
  EXPECT_EQ(w(1), 0.35);
  EXPECT_EQ(ls(1), -1);
  EXPECT_EQ(ninf, 0);
  EXPECT_EQ(sinf, 0.0);
}

// The residuals and phase-1 gradient that update maintains agree with a
// fresh computation at the new point: a step chosen by the ratio test from a
// point with violated variables and general constraints.
TEST(Update, MaintainsResidualsAndPhaseOneGradientAlongRatioStep) {
  const int n = 3;
  ColumnStore A(n, {{0, 0, 0}, {1, 1, 0}, {0, 2, -1}, {1, 0, 1}});
  RVec bl{0, -1, 0, 1, 3.5, 0}, bu{4, 1, 10, 3, 5, 0.5};
  // x1 below and x2 above its range, constraint 5 below its range, 6 at
  // its upper bound; along dx several constraints reach a bound at once.
  RVec x{-0.5, 2.0, 1.0};
  const RVec dx{1.0, -0.5, -2.0};
  IVec ls{1, 2, 3, 4, 5, 6};
  RVec r(n + 3), w(n + 3), g(n);
  int jv = 0, ninf = 0;
  residuals(n, 1, n + 3, A.av(), A.lav(), x, bl, bu, r, ls, jv, ninf);
  ASSERT_GT(ninf, 1);
  double f = 0, ff = 0;
  setfg1(n, n + 3, A.av(), A.lav(), x, bl, bu, f, ff, g, 0, 1, 1, ls, r);
  // w(i): rate of decrease of r(i) along dx, signed by the reference bound.
  RVec dxv = dx;
  for (int j = 1; j <= n + 3; ++j) {
    const int i = std::abs(ls(j));
    const double rate = A.value(i, dxv);
    w(i) = ls(j) > 0 ? -rate : rate;
  }
  double amax = 1e37, alpha = 0.0;
  int q = 0, qm = 0;
  ratio(1, n + 3, r, w, bl, bu, ls, amax, alpha, q, qm, 1e-12);
  ASSERT_GT(alpha, 0.0);
  ASSERT_LT(alpha, 1e30);
  double sinf = 0.0;
  int ninf_after = 0;
  update(n, 1, n + 3, A.av(), A.lav(), g, r, w, x, bl, bu, ls, alpha, ninf_after, sinf, 1e-12);

  RVec r2(n + 3), g2(n);
  IVec ls2 = ls;
  int ninf2 = 0;
  residuals(n, 1, n + 3, A.av(), A.lav(), x, bl, bu, r2, ls2, jv, ninf2);
  double f2 = 0, ff2 = 0;
  setfg1(n, n + 3, A.av(), A.lav(), x, bl, bu, f2, ff2, g2, 0, 1, 1, ls2, r2);
  EXPECT_LT(ninf_after, ninf);  // some violations were removed on the way
  EXPECT_EQ(ninf_after, ninf2);
  EXPECT_NEAR(sinf, f2, 1e-12);
  for (int i = 1; i <= n + 3; ++i) EXPECT_NEAR(r(i), r2(i), 1e-12) << "constraint " << i;
  EXPECT_EQ(ls.data, ls2.data);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(g(i), g2(i), 1e-12) << "variable " << i;
}

TEST(Update, ViolationRemovedWithinTolLeavesPhaseOneGradient) {
  // Constraint 2 (general, normal (1, 2)) referred to its lower bound, violated
  // by 1; a step of 0.5 with w = -2 satisfies it up to rounding below tol.
  ColumnStore A(2, {{0, 0}, {1, 2}});
  RVec x{0, 0}, bl{-10, -10, 1.0}, bu{10, 10, 5}, r{10, 10, -1.0 + 1e-13};
  RVec w{0, 0, -2.0}, g{-1.0, -2.0};
  IVec ls{1, 2, 3};
  int ninf = -1;
  double sinf = -1;
  update(2, 3, 3, A.av(), A.lav(), g, r, w, x, bl, bu, ls, 0.5, ninf, sinf, 1e-12);
  EXPECT_EQ(r(3), 0.0);
  EXPECT_EQ(ninf, 0);
  EXPECT_EQ(sinf, 0.0);
  EXPECT_EQ(g(1), 0.0);
  EXPECT_EQ(g(2), 0.0);

  // A violated constraint that does not move is counted.
  RVec r1{-0.25}, w1{0.0}, x1{-0.25}, g1{-1.0}, bl1{0.0}, bu1{1.0};
  IVec ls1{1};
  ColumnStore B(1, {{0.0}});
  update(1, 1, 1, B.av(), B.lav(), g1, r1, w1, x1, bl1, bu1, ls1, 3.0, ninf, sinf, 1e-12);
  EXPECT_EQ(ninf, 1);
  EXPECT_EQ(sinf, 0.25);
  EXPECT_EQ(g1(1), -1.0);
}

struct SetrpOut {
  double xp, gp, rp, ff;
  int lsp, npb;
};

SetrpOut run_setrp(bool pseudo, bool isvar, double alpha, double xp, double blp, double bup,
                   int lsp, double ff = 0.0, int npb = 0) {
  SetrpOut o{xp, 0.0, -99.0, ff, lsp, npb};
  setrp(pseudo, isvar, alpha, o.xp, blp, bup, o.gp, o.rp, o.lsp, o.npb, o.ff, 1e-12);
  return o;
}

TEST(Setrp, OrdinaryConstraintResidualAndReference) {
  // Freed across its whole range: residual 0 at the other bound.
  SetrpOut o = run_setrp(false, true, 3.0, 1.0, 1.0, 4.0, 2);
  EXPECT_EQ(o.rp, 0.0);
  EXPECT_EQ(o.lsp, -2);
  EXPECT_EQ(o.xp, 4.0);
  // Part of the range from the upper bound: x moves down by alpha.
  o = run_setrp(false, true, 1.0, 4.0, 1.0, 4.0, -2);
  EXPECT_EQ(o.rp, 1.0);
  EXPECT_EQ(o.lsp, -2);
  EXPECT_EQ(o.xp, 3.0);
  // Past the middle of the range: referred to the nearer, other bound.
  o = run_setrp(false, true, 2.5, 1.0, 1.0, 4.0, 2);
  EXPECT_EQ(o.rp, 0.5);
  EXPECT_EQ(o.lsp, -2);
  // A general constraint: xp and gp are neither read nor written.
  o = run_setrp(false, false, 0.5, 123.0, 0.0, 1.0, 7);
  EXPECT_EQ(o.xp, 123.0);
  EXPECT_EQ(o.gp, 0.0);
  EXPECT_EQ(o.rp, 0.5);
}

TEST(Setrp, PseudoBounds) {
  // Violated below by 1 and moved up by 1: onto the bound, out of the
  // phase-1 gradient and of the pseudo-bound count.
  SetrpOut o = run_setrp(true, true, 1.0, -1.0, 0.0, 2.0, 1, 1.0, 1);
  EXPECT_EQ(o.xp, 0.0);
  EXPECT_EQ(o.rp, 0.0);
  EXPECT_EQ(o.gp, 1.0);
  EXPECT_EQ(o.ff, 0.0);
  EXPECT_EQ(o.npb, 0);
  EXPECT_EQ(o.lsp, 1);
  // Violated above by 2, moved down by 0.5: still violated, gradient kept.
  o = run_setrp(true, true, 0.5, 4.0, 0.0, 2.0, -1, 2.5, 2);
  EXPECT_EQ(o.xp, 3.5);
  EXPECT_EQ(o.rp, -1.5);
  EXPECT_EQ(o.gp, 0.0);
  EXPECT_EQ(o.ff, 0.5);
  EXPECT_EQ(o.npb, 1);
  EXPECT_EQ(o.lsp, -1);
  // Inside the range: referred to the nearer bound after the move.
  o = run_setrp(true, true, 0.5, 1.2, 0.0, 2.0, 1);
  EXPECT_DOUBLE_EQ(o.xp, 1.7);
  EXPECT_DOUBLE_EQ(o.rp, 0.3);
  EXPECT_EQ(o.lsp, -1);
  o = run_setrp(true, true, 0.5, 1.2, 0.0, 2.0, -1);
  EXPECT_DOUBLE_EQ(o.rp, 0.7);
  EXPECT_EQ(o.lsp, 1);
}

}  // namespace
}  // namespace tess
