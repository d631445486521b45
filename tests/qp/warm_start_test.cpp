// Residuals of the inactive constraints and recomputed denominators.
#include <gtest/gtest.h>

#include <cmath>

#include "qp/qp.h"
#include "qp/vorn_basis.h"
#include "qp/vorn_support.h"

namespace tess {
namespace {

using testing::ColumnStore;
using testing::IVec;
using testing::RVec;
using testing::VornBasis;

ColumnStore warm_problem() {
  return ColumnStore(5, {{0, 0, 0, 0, 0},
                         {1.0, 2.0, 1.0, 0.0, -1.0},
                         {0.0, 1.0, -1.0, 2.0, 3.0},
                         {1.0, 1.0, 1.0, 1.0, 1.0}});
}

// Active: constraint 6 (an equality, a6'x = 2), constraint 7 at its upper
// bound 5, variable 2; free variables 1 and 4.
struct WarmCase {
  VornBasis b{warm_problem(), std::vector<double>(25, 0.0), 3};
  RVec bl{-10, 0, -10, -10, -10, 2, -1, -10}, bu{10, 1, 10, 10, 10, 2, 5, 10};
  WarmCase() {
    b.factorize({6, 7, 2}, {1, 4});
    b.ls(2) = -7;
  }
  void run(RVec& x, RVec& r, double& vstep) {
    RVec y(b.n);
    warm_start(b.n, b.nm, b.n - b.k, b.A.av(), b.A.lav(), x, bl, bu, r, b.ls, b.V, b.wsF,
               b.lwsF, y, vstep);
  }
};

TEST(WarmStart, VerticalStepRestoresActiveConstraints) {
  WarmCase c;
  RVec x{0.3, 1.0 - 1e-13, 0.7, 1.9, -0.4}, r(c.b.nm, 9.0);
  const RVec x0 = x;
  double vstep = -1.0;
  c.run(x, r, vstep);
  EXPECT_EQ(x(2), 1.0);  // snapped onto its upper bound, referred to it
  EXPECT_EQ(c.b.ls(3), -2);
  EXPECT_EQ(r(2), 0.0);
  EXPECT_NEAR(c.b.A.value(6, x), 2.0, 1e-13);
  EXPECT_NEAR(c.b.A.value(7, x), 5.0, 1e-13);
  EXPECT_NEAR(x(1), x0(1), 1e-15);  // free variables stay where they were
  EXPECT_NEAR(x(4), x0(4), 1e-15);
  RVec snapped = x0;
  snapped(2) = 1.0;
  EXPECT_NEAR(r(6), c.b.A.value(6, snapped) - 2.0, 1e-15);
  EXPECT_NEAR(r(7), c.b.A.value(7, snapped) - 5.0, 1e-15);
  double moved = 0.0;
  for (int i = 1; i <= c.b.n; ++i) moved = std::max(moved, std::fabs(x(i) - snapped(i)));
  EXPECT_NEAR(vstep, moved, 1e-15);
  EXPECT_GT(vstep, 0.1);
}

TEST(WarmStart, FeasiblePointOnlySnapsAndHalfwayGoesToLower) {
  WarmCase c;
  // a6'x = 2 and a7'x = 5 hold exactly once x2 is snapped onto 1.
  RVec x{0.0, 1.0 - 1e-13, 0.0, 2.0, 0.0}, r(c.b.nm);
  double vstep = -1.0;
  c.run(x, r, vstep);
  EXPECT_EQ(vstep, 0.0);
  EXPECT_EQ(x.data, (std::vector<double>{0.0, 1.0, 0.0, 2.0, 0.0}));

  WarmCase h;
  h.bu(2) = 2.0;
  h.b.ls(3) = -2;
  RVec xh{0.0, 1.0, 0.0, 2.0, 0.0};
  h.run(xh, r, vstep);
  EXPECT_EQ(h.b.ls(3), 2);  // halfway: referred to the lower bound
  EXPECT_EQ(xh(2), 1.0);    // and left where it is, a pseudo-bound
  EXPECT_EQ(vstep, 0.0);
}

TEST(Residuals, NearerBoundTiesLowerTinyZeroFirstOfEqualViolations) {
  const int n = 3;
  ColumnStore A(n, {{0, 0, 0}, {1, 1, 0}, {0, 1, -1}});
  // x1 halfway in [0, 2]; x2 violated above by 1; x3 violated by -tol/2;
  // constraint 4 (x1 + x2 = 4) violated below by 1, like x2; constraint 5
  // (x2 - x3) nearer its upper bound.
  const double tol = epsc.tol;
  RVec x{1.0, 3.0, -tol / 2}, bl{0, 0, 0, 5, -10}, bu{2, 2, 1, 6, 3.5};
  IVec ls{-1, 2, 3, 4, 5};
  RVec r(5);
  int jv = -7, ninf = -1;
  residuals(n, 1, 5, A.av(), A.lav(), x, bl, bu, r, ls, jv, ninf);
  EXPECT_EQ(ls.data, (std::vector<int>{1, -2, 3, 4, -5}));
  EXPECT_EQ(r(1), 1.0);
  EXPECT_EQ(r(2), -1.0);
  EXPECT_EQ(r(3), 0.0);
  EXPECT_EQ(r(4), -1.0);
  EXPECT_NEAR(r(5), 0.5, 1e-12);
  EXPECT_EQ(ninf, 2);
  EXPECT_EQ(jv, 2);

  // Nothing violated: jv is left alone.
  RVec y{1.0, 1.0, 0.5};
  jv = -7;
  residuals(n, 1, 3, A.av(), A.lav(), y, bl, bu, r, ls, jv, ninf);
  EXPECT_EQ(ninf, 0);
  EXPECT_EQ(jv, -7);
}

// After a restart from a feasible point: violations within rel of the size
// of a constraint's terms are cleared, larger ones stay and are counted.
TEST(ClearSlightViolations, RelativeToTheTermsOfEachConstraint) {
  const int n = 3;
  // Constraint 4: 1e4 x1 - 1e4 x3 >= 0 (large cancelling terms);
  // constraint 5: x1 + x2 + x3 >= 1.8 + 1e-8.
  ColumnStore A(n, {{0, 0, 0}, {1e4, 0, -1e4}, {1, 1, 1}});
  const double rel = 1e-10;
  // x1 below its bound by 5e-12 (cleared), x2 below by 3e-10 (kept); row 4
  // misses by 5e-8 against terms of 8e3 (cleared); row 5 by about 1e-8
  // against terms of 1.8 (kept, the most violated).
  RVec x{0.4 - 5e-12, 1.0 - 3e-10, 0.4}, bl{0.4, 1.0, 0.0, 0.0, 1.8 + 1e-8},
      bu{9.5, 9.5, 1.0, 1e20, 1e20};
  IVec ls{1, 2, 3, 4, 5};
  RVec r(5);
  int jv = -7, ninf = -1;
  residuals(n, 1, 5, A.av(), A.lav(), x, bl, bu, r, ls, jv, ninf);
  ASSERT_EQ(ninf, 4);
  clear_slight_violations(n, 1, 5, A.av(), A.lav(), x, bl, bu, r, ls, rel, jv, ninf);
  EXPECT_EQ(r(1), 0.0);
  EXPECT_LT(r(2), 0.0);
  EXPECT_EQ(r(3), 0.4);
  EXPECT_EQ(r(4), 0.0);
  EXPECT_LT(r(5), 0.0);
  EXPECT_EQ(ninf, 2);
  EXPECT_EQ(jv, 5);

  // Everything within rel: nothing left, jv alone.
  RVec y{0.4 - 5e-12, 1.0, 0.4};
  residuals(n, 1, 4, A.av(), A.lav(), y, bl, bu, r, ls, jv, ninf);
  jv = -7;
  clear_slight_violations(n, 1, 4, A.av(), A.lav(), y, bl, bu, r, ls, rel, jv, ninf);
  EXPECT_EQ(ninf, 0);
  EXPECT_EQ(jv, -7);
}

TEST(ResetW, RecomputesNonzeroDenominatorsOrientedLikeSigns) {
  const int n = 2;
  ColumnStore A(n, {{0, 0}, {1, -1}, {2, 1}});
  RVec s{0.5, 2.0, 0, 0};  // entries 3..4 are scratch of the direction
  IVec ls{1, -2, 3, -4};
  // Raw rates along s: x1 0.5, x2 2, c3 = -1.5, c4 = 3.
  const RVec raw{0.5, 2.0, -1.5, 3.0};
  for (int sense : {0, 1}) {
    RVec want = raw;
    signs(1, 4, sense, want, ls, 1e-12);
    RVec w{1.0, -3.0, 7.0, 0.0};  // w(4) = 0: must stay 0
    reset_w(1, 4, sense, n, A.av(), A.lav(), w, ls, s, 1e-12);
    for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(w(i), want(i)) << "sense " << sense << " i " << i;
    EXPECT_EQ(w(4), 0.0);
  }
  // A recomputed rate within tol becomes 0.
  RVec t{1e-13, 0, 0, 0}, w{5.0, 0, 0, 0};
  reset_w(1, 1, 1, n, A.av(), A.lav(), w, ls, t, 1e-12);
  EXPECT_EQ(w(1), 0.0);
}

TEST(WarmStart, ReportsTheStepOnlyAtPositiveQpPrintLevel) {
  for (int level : {0, 1}) {
    WarmCase c;
    iprintc.qp_iprint = level;
    noutc.nout = 41;
    RVec x{0.3, 1.0, 0.7, 1.9, -0.4}, r(c.b.nm);
    double vstep = 0.0;
    const std::string text = capture_channel(41, [&] { c.run(x, r, vstep); });
    EXPECT_EQ(text.find("infinity norm of vertical step =") != std::string::npos, level > 0)
        << text;
  }
}

}  // namespace
}  // namespace tess
