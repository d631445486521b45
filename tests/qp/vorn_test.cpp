// vorn on small QPs and LPs built directly in the column store.
#include <gtest/gtest.h>

#include "qp_fixture.h"

namespace tess::testing {
namespace {

QpFixture simple_qp() {
  QpFixture q(2, 1);
  q.c = {-1.0, -1.0};
  q.G = {{1.0, 0.0}, {0.0, 1.0}};
  q.A = {{1.0, 1.0}};
  q.bu[2] = 1.0;
  q.bl[0] = q.bl[1] = -10.0;
  q.bu[0] = q.bu[1] = 10.0;
  q.build();
  return q;
}

TEST(Vorn, SimpleConvexQp) {
  QpFixture q = simple_qp();
  EXPECT_EQ(q.vorn_solve(0, 2, -1e20, 3), 0);
  EXPECT_NEAR(q.x[0], 0.5, 1e-10);
  EXPECT_NEAR(q.x[1], 0.5, 1e-10);
  EXPECT_LE(q.kkt(2), 1e-10);
}

}  // namespace
}  // namespace tess::testing

namespace tess::testing {
namespace {

// A random convex QP: G = L L' + I/10 (or 0 for an LP), general rows with
// ranges, equalities and one-sided bounds, boxes on the variables; the
// start point x = 0 is feasible for the boxes only.
QpFixture random_qp(unsigned seed, int n, int m, bool lp) {
  unsigned state = seed * 2654435761u + 12345u;
  auto rnd = [&]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
  };
  QpFixture q(n, m);
  for (int i = 0; i < n; ++i) q.c[i] = rnd();
  if (!lp) {
    std::vector<std::vector<double>> L(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) L[i][j] = (rnd() > 0.3) ? rnd() : 0.0;
    q.G.assign(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = i == j ? 0.1 : 0.0;
        for (int t = 0; t < n; ++t) s += L[i][t] * L[j][t];
        q.G[i][j] = s;
      }
  }
  // Rows through a known interior point xs, so the QP is feasible.
  std::vector<double> xs(n);
  for (int i = 0; i < n; ++i) xs[i] = 0.5 * rnd();
  for (int j = 0; j < m; ++j) {
    double v = 0.0;
    for (int i = 0; i < n; ++i) {
      q.A[j][i] = (rnd() > 0.0) ? rnd() : 0.0;
      v += q.A[j][i] * xs[i];
    }
    double kind = rnd();
    if (kind < -0.6) {
      q.bl[n + j] = q.bu[n + j] = v;
    } else if (kind < 0.0) {
      q.bl[n + j] = v - 0.5 * (1.0 + rnd());
    } else if (kind < 0.5) {
      q.bu[n + j] = v + 0.2 * (1.0 + rnd());
    } else {
      q.bl[n + j] = v - 0.3;
      q.bu[n + j] = v + 0.3;
    }
  }
  for (int i = 0; i < n; ++i) {
    q.bl[i] = -1.0 - (rnd() + 1.0);
    q.bu[i] = 1.0 + (rnd() + 1.0);
  }
  q.build();
  return q;
}

// Convex QPs and LPs from modes 0, 1 and 2 reach the same objective, with
// the optimality conditions checked from the data.
TEST(Vorn, RandomConvexQpsAgreeAcrossColdModes) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const bool lp = seed % 4 == 0;
    const int n = 3 + static_cast<int>(seed % 9), m = 1 + static_cast<int>(seed % 7);
    const int kmax = lp ? 0 : n;
    double fref = 0.0;
    for (int mode = 0; mode <= 2; ++mode) {
      QpFixture q = random_qp(seed, n, m, lp);
      if (mode == 2) {
        // The active set found from a cold start is handed back.
        QpFixture q0 = random_qp(seed, n, m, lp);
        ASSERT_EQ(q0.vorn_solve(0, kmax), 0);
        q.ls = q0.ls;
        q.k = q0.k;
      }
      ASSERT_EQ(q.vorn_solve(mode, kmax), 0) << "seed " << seed << " mode " << mode;
      EXPECT_LE(q.kkt(kmax), 1e-8) << "seed " << seed << " mode " << mode;
      EXPECT_LE(q.infeasibility(), 1e-9);
      EXPECT_NEAR(q.f, q.objective(), 1e-9 * (1.0 + std::fabs(q.f)));
      if (mode == 0)
        fref = q.f;
      else
        EXPECT_NEAR(q.f, fref, 1e-8 * (1.0 + std::fabs(fref))) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace tess::testing
