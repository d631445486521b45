// Objective and gradient of the two phases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qp/qp.h"
#include "qp/vorn_support.h"

namespace tess {
namespace {

using testing::ColumnStore;
using testing::IVec;
using testing::RVec;

TEST(Setfg1, SumOfViolationsAndItsGradient) {
  const int n = 4;
  ColumnStore A(n, {{0, 0, 0, 0}, {1, -2, 0, 1}, {0, 1, 3, 0}, {2, 0, 0, -1}});
  RVec bl{0, 0, -1, 0, 1, -1, 0}, bu{1, 2, 1, 0.5, 2, 1, 0};
  // Position 1 is an active equality-like bound (ignored), positions 2..3
  // pseudo-bounds (x2 violated above, x3 inside), position 4 an ordinary
  // active bound (ignored), 5..7 inactive.
  IVec ls{1, -2, 3, 4, 5, -6, 7};
  const int peq = 1, lp = 4, j1 = 5;
  RVec x{0.2, 2.5, 0.3, 0.1};
  RVec r(7), g(n);
  int jv = 0, ninf = 0;
  residuals(n, j1, 7, A.av(), A.lav(), x, bl, bu, r, ls, jv, ninf);
  double f = 0.0, ff = 0.0;
  setfg1(n, 7, A.av(), A.lav(), x, bl, bu, f, ff, g, peq, lp, j1, ls, r);
  // The sum of infeasibilities recomputed from scratch over the pseudo-bounds
  // and the inactive constraints (not the active positions 1 and 4).
  IVec ref{2, 3, 5, 6, 7};
  auto phase1 = [&](const RVec& y) {
    double s = 0.0;
    for (int i : ref.data) {
      const double v = A.value(i, y);
      s += std::max(bl(i) - v, 0.0) + std::max(v - bu(i), 0.0);
    }
    return s;
  };
  EXPECT_NEAR(f, phase1(x), 1e-14);
  EXPECT_NEAR(ff, 0.5, 1e-15);
  ASSERT_GE(ninf, 2);  // both kinds of violation take part
  for (int i = 1; i <= n; ++i) {
    const double h = 1e-6;
    RVec xp = x, xm = x;
    xp(i) += h;
    xm(i) -= h;
    EXPECT_NEAR(g(i), (phase1(xp) - phase1(xm)) / (2 * h), 1e-8) << "variable " << i;
  }
}

struct HessianGuard {
  Hessc saved = hessc;
  ~HessianGuard() { hessc = saved; }
};

TEST(Setfg2, QuadraticObjectiveAndLpIgnoresStoredHessian) {
  HessianGuard guard;
  const int n = 3;
  const std::vector<double> G = {2, 1, 0, 1, 3, -1, 0, -1, 1};
  ColumnStore A(n, {{1, -2, 0.5}});
  std::vector<double> ws;
  std::vector<int> lws;
  int kk = 0, ll = 0;
  testing::store_hessian(n, G, ws, lws, kk, ll);
  hessc.hess_set = 1;
  RVec x{0.5, -1.0, 2.0}, g(n);
  double f = 0.0;
  RealView wsv(ws.data(), kk);
  IntView lwsv(lws.data(), ll);
  setfg2(n, 2, A.av(), A.lav(), x, f, g, wsv, lwsv);
  double cx = 0.0, xgx = 0.0;
  for (int i = 1; i <= n; ++i) {
    double gi = A.dense[0][i - 1];
    for (int j = 1; j <= n; ++j) gi += G[(i - 1) * n + j - 1] * x(j);
    EXPECT_NEAR(g(i), gi, 1e-15) << i;
    cx += A.dense[0][i - 1] * x(i);
    xgx += x(i) * (gi - A.dense[0][i - 1]);
  }
  EXPECT_NEAR(f, cx + 0.5 * xgx, 1e-14);

  setfg2(n, 0, A.av(), A.lav(), x, f, g, wsv, lwsv);
  EXPECT_EQ(f, cx);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(g(i), A.dense[0][i - 1]);
}

}  // namespace
}  // namespace tess
