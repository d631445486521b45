// vorn on small QPs and LPs built directly in the column store.
#include "common/channel_capture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "common/records.h"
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
  EXPECT_EQ(q.vorn_solve(0, 2), 0);
  EXPECT_NEAR(q.x[0], 0.5, 1e-10);
  EXPECT_NEAR(q.x[1], 0.5, 1e-10);
  EXPECT_LE(q.kkt(2), 1e-10);
}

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

namespace tess::testing {
namespace {

TEST(VornResults, InfeasibleReturnsSumOfInfeasibilities) {
  QpFixture q(2, 2);
  q.c = {1.0, 1.0};
  q.A = {{1.0, 1.0}, {1.0, 1.0}};
  q.bl[2] = 3.0;  // x1 + x2 >= 3
  q.bu[3] = 1.0;  // x1 + x2 <= 1
  q.bl[0] = q.bl[1] = -10.0;
  q.bu[0] = q.bu[1] = 10.0;
  q.build();
  EXPECT_EQ(q.vorn_solve(0, 0), 3);
  EXPECT_NEAR(q.f, 2.0, 1e-12);
  const double s = q.x[0] + q.x[1];
  EXPECT_NEAR(std::fmax(3.0 - s, 0.0) + std::fmax(s - 1.0, 0.0), 2.0, 1e-12);
}

TEST(VornResults, UnboundedWithoutBox) {
  for (int kmax : {0, 2}) {
    QpFixture q(2, 1);
    q.c = {-1.0, 0.0};
    q.A = {{1.0, -1.0}};
    q.bu[2] = 1.0;  // x1 - x2 <= 1, x2 free: x1 unbounded above
    q.bl[0] = 0.0;
    q.build();
    EXPECT_EQ(q.vorn_solve(0, kmax), 1) << kmax;
  }
}

TEST(VornResults, InconsistentBoundsLeaveXUntouched) {
  QpFixture q = simple_qp();
  q.bl[2] = 2.0;
  q.bu[2] = 1.0;
  q.x = {5.0, -7.0};
  EXPECT_EQ(q.vorn_solve(0, 2), 2);
  EXPECT_EQ(q.x[0], 5.0);
  EXPECT_EQ(q.x[1], -7.0);
  // Equal bounds are an equality, not an error.
  q.bl[2] = q.bu[2] = 1.0;
  EXPECT_EQ(q.vorn_solve(0, 2), 0);
  EXPECT_NEAR(q.x[0] + q.x[1], 1.0, 1e-12);
}

TEST(VornResults, BadArgumentsWriteTheFiveValues) {
  struct Case { int mode, kmax, mlp; const char* values; };
  const Case cases[] = {{7, 2, 50, " 1 2 50 7 2"}, {-1, 2, 50, " 1 2 50 -1 2"},
                        {0, -1, 50, " 1 2 50 0 -1"}, {0, 2, 1, " 1 2 1 0 2"}};
  for (const Case& c : cases) {
    QpFixture q = simple_qp();
    q.mlp = c.mlp;
    q.info[0] = 99;
    std::string text = capture_channel(9, [&] { EXPECT_EQ(q.vorn_solve(c.mode, c.kmax, -1e20, 0, 9), 4); });
    EXPECT_NE(text.find("Incorrect m,n,mlp,mode or kmax in VORN"), std::string::npos);
    EXPECT_NE(text.find(c.values), std::string::npos) << text;
    EXPECT_EQ(q.info[0], 0);
  }
}

TEST(VornResults, ShortWorkspace) {
  QpFixture q = simple_qp();
  const int kmax = 2, n = 2, m = 1;
  const int kkk = kmax * (kmax + 9) / 2 + 2 * n + m;
  // vorn's own arrays do not fit, then the factorization's do not (the
  // factorization reports on the channel of noutc).
  const int nout = noutc.nout;
  noutc.nout = 9;
  for (int mxws : {wsc.kk + kkk - 1, wsc.kk + kkk + 5 * n}) {
    wsc.mxws = mxws;
    std::string text = capture_channel(9, [&] { EXPECT_EQ(q.vorn_solve(0, kmax, -1e20, 0, 9), 7); });
    EXPECT_NE(text.find("mxws"), std::string::npos) << text;
  }
  noutc.nout = nout;
}

// A degenerate vertex: at x = 0 the row x2 - x1 <= 0 blocks the freed bound
// of x2 with a zero step.
QpFixture degenerate_lp() {
  QpFixture q(2, 2);
  q.c = {-1.0, -2.0};
  q.A = {{-1.0, 1.0}, {1.0, 1.0}};
  q.bu[2] = 0.0;
  q.bu[3] = 4.0;
  q.bl[0] = q.bl[1] = 0.0;
  q.bu[0] = q.bu[1] = 10.0;
  return q;
}

TEST(VornResults, DegenerateVertexNeedsALevel) {
  QpFixture q = degenerate_lp();
  q.mlp = 2;
  q.build();
  std::string text = capture_channel(9, [&] { EXPECT_EQ(q.vorn_solve(0, 0, -1e20, 0, 9), 5); });
  EXPECT_NE(text.find("mlp too small in VORN 2"), std::string::npos) << text;
  for (int mlp : {3, 50}) {
    QpFixture d = degenerate_lp();
    d.mlp = mlp;
    d.build();
    EXPECT_EQ(d.vorn_solve(0, 0), 0);
    EXPECT_NEAR(d.f, -6.0, 1e-12);
    EXPECT_LE(d.kkt(0), 1e-12);
  }
}

// The unconstrained minimiser is interior and needs k = 3: a smaller kmax
// hands the face to the iterative solver, which reaches the same point;
// ifail = 6 only when that solver stops short (the Hilbert face).
TEST(VornResults, KmaxTooSmall) {
  QpFixture h = hilbert_qp(12);
  EXPECT_EQ(h.vorn_solve(0, 2), 6);
  QpFixture q(3, 0);
  q.c = {-1.0, -2.0, -3.0};
  q.G = {{2.0, 0.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 2.0}};
  for (int i = 0; i < 3; ++i) {
    q.bl[i] = -10.0;
    q.bu[i] = 10.0;
  }
  q.build();
  QpFixture big = q;
  EXPECT_EQ(q.vorn_solve(0, 1), 0);
  EXPECT_EQ(q.k, 3);
  EXPECT_NEAR(q.x[2], 1.5, 1e-12);
  EXPECT_LE(q.kkt(1), 1e-12);
  EXPECT_EQ(big.vorn_solve(0, 3), 0);
  EXPECT_EQ(big.k, 3);
  EXPECT_NEAR(big.x[2], 1.5, 1e-12);
}

}  // namespace
}  // namespace tess::testing

namespace tess::testing {
namespace {

// Highly degenerate LPs solve by vertex exchanges alone (kmax = 0).
TEST(VornLp, AssignmentProblem) {
  const int N = 5, n = N * N, m = 2 * N;
  const int cost[N][N] = {{7, 3, 9, 4, 6}, {2, 8, 5, 7, 3}, {6, 4, 3, 8, 9},
                          {5, 9, 6, 2, 7}, {8, 2, 7, 5, 4}};
  QpFixture q(n, m);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      q.c[i * N + j] = cost[i][j];
      q.A[i][i * N + j] = 1.0;      // row i sums to 1
      q.A[N + j][i * N + j] = 1.0;  // column j sums to 1
      q.bl[i * N + j] = 0.0;
      q.bu[i * N + j] = 1.0;
    }
  for (int r = 0; r < m; ++r) q.bl[n + r] = q.bu[n + r] = 1.0;
  q.build();
  // Brute force over the permutations.
  int perm[N] = {0, 1, 2, 3, 4}, best = 1 << 30;
  do {
    int s = 0;
    for (int i = 0; i < N; ++i) s += cost[i][perm[i]];
    best = std::min(best, s);
  } while (std::next_permutation(perm, perm + N));
  for (int mode : {0, 1}) {
    QpFixture a = q;
    ASSERT_EQ(a.vorn_solve(mode, 0), 0) << mode;
    EXPECT_NEAR(a.f, best, 1e-9);
    EXPECT_EQ(a.k, 0);
    EXPECT_LE(a.kkt(0), 1e-10);
  }
}

TEST(VornLp, KleeMinty) {
  // max sum 2^(D-j) x_j  s.t.  2 sum_{j<i} 2^(i-j) x_j + x_i <= 5^i, x >= 0.
  const int D = 7;
  QpFixture q(D, D);
  double five = 1.0;
  for (int i = 0; i < D; ++i) {
    q.c[i] = -std::ldexp(1.0, D - 1 - i);
    for (int j = 0; j < i; ++j) q.A[i][j] = std::ldexp(1.0, i - j + 1);
    q.A[i][i] = 1.0;
    five *= 5.0;
    q.bu[D + i] = five;
    q.bl[i] = 0.0;
  }
  q.build();
  ASSERT_EQ(q.vorn_solve(0, 0), 0);
  EXPECT_NEAR(q.f, -five, 1e-9 * five);
  EXPECT_NEAR(q.x[D - 1], five, 1e-9 * five);
  EXPECT_LE(q.kkt(0), 1e-10);
}

// Null space of the rows in N (each of length n), by elimination.
std::vector<std::vector<double>> null_space(std::vector<std::vector<double>> N, int n) {
  std::vector<int> pivcol;
  int row = 0;
  for (int col = 0; col < n && row < static_cast<int>(N.size()); ++col) {
    int best = row;
    for (int i = row; i < static_cast<int>(N.size()); ++i)
      if (std::fabs(N[i][col]) > std::fabs(N[best][col])) best = i;
    if (std::fabs(N[best][col]) < 1e-10) continue;
    std::swap(N[row], N[best]);
    const double p = N[row][col];
    for (double& v : N[row]) v /= p;
    for (int i = 0; i < static_cast<int>(N.size()); ++i)
      if (i != row && N[i][col] != 0.0) {
        const double t = N[i][col];
        for (int j = 0; j < n; ++j) N[i][j] -= t * N[row][j];
      }
    pivcol.push_back(col);
    ++row;
  }
  std::vector<std::vector<double>> Z;
  for (int free = 0; free < n; ++free) {
    if (std::find(pivcol.begin(), pivcol.end(), free) != pivcol.end()) continue;
    std::vector<double> zc(n, 0.0);
    zc[free] = 1.0;
    for (int r = 0; r < static_cast<int>(pivcol.size()); ++r) zc[pivcol[r]] = -N[r][free];
    Z.push_back(zc);
  }
  return Z;
}

// Whether the symmetric matrix M is positive semidefinite (Cholesky of
// M + shift I).
bool semidefinite(std::vector<std::vector<double>> M, double shift) {
  const int k = static_cast<int>(M.size());
  for (int i = 0; i < k; ++i) M[i][i] += shift;
  for (int j = 0; j < k; ++j) {
    double d = M[j][j];
    for (int t = 0; t < j; ++t) d -= M[j][t] * M[j][t];
    if (d <= 0.0) return false;
    M[j][j] = std::sqrt(d);
    for (int i = j + 1; i < k; ++i) {
      double s = M[i][j];
      for (int t = 0; t < j; ++t) s -= M[i][t] * M[j][t];
      M[i][j] = s / M[j][j];
    }
  }
  return true;
}

// Whether Z'GZ is positive semidefinite (to 1e-8) for the null space Z of
// the first n-k entries of ls.  With releasable_free, active inequalities
// whose multiplier is zero count as free: they could leave the active set,
// so a second-order point must have no negative curvature along them.
bool second_order(const QpFixture& q, bool releasable_free) {
  const int n = q.n;
  std::vector<std::vector<double>> N;
  for (int j = 1; j <= n - q.k; ++j) {
    const int i = std::abs(q.ls[j - 1]);
    const bool eq = q.bu[i - 1] - q.bl[i - 1] <= 1e-12;
    if (releasable_free && !eq && q.r[i - 1] == 0.0) continue;
    std::vector<double> row(n, 0.0);
    if (i <= n)
      row[i - 1] = 1.0;
    else
      row = q.A[i - n - 1];
    N.push_back(row);
  }
  auto Z = null_space(N, n);
  std::vector<std::vector<double>> H(Z.size(), std::vector<double>(Z.size(), 0.0));
  for (size_t a = 0; a < Z.size(); ++a)
    for (size_t b = 0; b < Z.size(); ++b)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) H[a][b] += Z[a][i] * q.G[i][j] * Z[b][j];
  return semidefinite(H, 1e-8);
}

// Nonconvex QPs end at a KKT point whose reduced Hessian on the null space
// of the final active set is positive semidefinite.
TEST(VornNonconvex, SecondOrderConditionInTheNullSpace) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const int n = 4 + static_cast<int>(seed % 5), m = 1 + static_cast<int>(seed % 3);
    QpFixture q = random_qp(seed, n, m, true);
    unsigned st = seed * 7919u;
    auto rnd = [&]() {
      st = st * 1103515245u + 12345u;
      return static_cast<double>((st >> 9) & 0xffff) / 32768.0 - 1.0;
    };
    q.G.assign(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) q.G[i][j] = q.G[j][i] = rnd();
    q.build();
    ASSERT_EQ(q.vorn_solve(0, n), 0) << "seed " << seed;
    EXPECT_LE(q.kkt(n), 1e-8) << "seed " << seed;
    EXPECT_TRUE(second_order(q, false)) << "seed " << seed << " k " << q.k;
  }
}

// A start point with zero gradient is stationary but not a minimum when the
// Hessian has negative curvature: with f = -x'x in a box every multiplier
// at x = 0 is zero, and the QP must still move to a corner.
TEST(VornNonconvex, StationaryStartMovesAlongNegativeCurvature) {
  for (int mode : {0, 1, 2}) {
    QpFixture q(2, 1);
    q.G = {{-2.0, 0.0}, {0.0, -2.0}};
    q.A = {{1.0, 1.0}};
    q.bu[2] = 3.5;
    for (int i = 0; i < 2; ++i) {
      q.bl[i] = -1.0;
      q.bu[i] = 2.0;
    }
    q.build();
    ASSERT_EQ(q.vorn_solve(mode, 2), 0) << "mode " << mode;
    EXPECT_LE(q.objective(), -2.0 + 1e-12) << "mode " << mode;
    EXPECT_NEAR(q.f, q.objective(), 1e-12);
    EXPECT_LE(q.infeasibility(), 1e-12);
    EXPECT_LE(q.kkt(2), 1e-10);
    EXPECT_TRUE(second_order(q, true)) << "mode " << mode << " k " << q.k;
  }
}

// The same inside the null space of an equality: at x = 0 the gradient is
// zero, and for x1 + x2 + x3 = 0 with G = diag(1/2, -1, -1) every edge of
// the box through x = 0 in that plane has negative curvature.
TEST(VornNonconvex, StationaryStartOnAnEqualityMovesAlongNegativeCurvature) {
  QpFixture q(3, 1);
  q.G = {{0.5, 0.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, 0.0, -1.0}};
  q.A = {{1.0, 1.0, 1.0}};
  q.bl[3] = q.bu[3] = 0.0;
  for (int i = 0; i < 3; ++i) {
    q.bl[i] = -1.0;
    q.bu[i] = 1.0;
  }
  q.build();
  ASSERT_EQ(q.vorn_solve(1, 3), 0);
  EXPECT_LT(q.objective(), -0.1);
  EXPECT_LE(q.infeasibility(), 1e-12);
  EXPECT_LE(q.kkt(3), 1e-10);
  EXPECT_TRUE(second_order(q, true)) << "k " << q.k;
}

// Warm and hot re-solves of a slightly perturbed QP reach the optimum of a
// cold solve with fewer pivots.  The factors a warm start reuses live in
// the workspace and the factorization's groups, so each warm re-solve
// directly follows the solve of its own unperturbed QP.
TEST(VornWarm, PerturbedResolveFromModes4And6) {
  int cold_total = 0, warm_total[2] = {0, 0};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const int n = 6 + static_cast<int>(seed % 7), m = 2 + static_cast<int>(seed % 5);
    const bool lp = seed % 5 == 0;
    const int kmax = lp ? 0 : n;
    auto perturb = [&](QpFixture& q) {
      for (int i = 0; i < n; ++i) q.c[i] += 0.02 * std::sin(7.0 * i + seed);
      for (int i = 1; i <= n; ++i) q.a[i - 1] = q.c[i - 1];
    };
    QpFixture ref = random_qp(seed, n, m, lp);
    perturb(ref);
    ASSERT_EQ(ref.vorn_solve(0, kmax), 0);
    cold_total += ref.info[0];
    for (int wi = 0; wi < 2; ++wi) {
      const int mode = wi == 0 ? 4 : 6;
      QpFixture q = random_qp(seed, n, m, lp);
      ASSERT_EQ(q.vorn_solve(0, kmax), 0);
      perturb(q);
      ASSERT_EQ(q.vorn_solve(mode, kmax), 0) << "seed " << seed << " mode " << mode;
      EXPECT_NEAR(q.f, ref.f, 1e-8 * (1.0 + std::fabs(ref.f))) << "seed " << seed;
      EXPECT_LE(q.kkt(kmax), 1e-8);
      warm_total[wi] += q.info[0];
    }
  }
  EXPECT_LT(warm_total[0], cold_total);
  EXPECT_LT(warm_total[1], cold_total);
  std::printf("pivots over 20 QPs: cold %d, mode 4 %d, mode 6 %d\n", cold_total,
              warm_total[0], warm_total[1]);
}

// The SQP method may put back the active set and step of an earlier QP
// (its remembered step) after a later QP has changed the basis, and then
// ask for a mode-4 start at a smaller radius.  The kept factors hold the
// later basis, so the list put back is factorized afresh and the QP still
// ends at its optimum.
TEST(VornWarm, ModeFourFromAListPutBackReachesTheOptimum) {
  int other_basis = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const int n = 6 + static_cast<int>(seed % 7), m = 2 + static_cast<int>(seed % 5);
    const bool lp = seed % 5 == 0;
    const int kmax = lp ? 0 : n;
    auto shrink_box = [&](QpFixture& q) {
      for (int i = 0; i < n; ++i) {
        q.bl[i] *= 0.5;
        q.bu[i] *= 0.5;
      }
    };
    QpFixture ref = random_qp(seed, n, m, lp);
    shrink_box(ref);
    ASSERT_EQ(ref.vorn_solve(0, kmax), 0);

    QpFixture q = random_qp(seed, n, m, lp);
    ASSERT_EQ(q.vorn_solve(0, kmax), 0);
    const std::vector<int> kept_ls = q.ls;
    const std::vector<double> kept_x = q.x;
    const int kept_k = q.k;
    // A later QP with the opposite linear term leaves another basis.
    const std::vector<double> c = q.c;
    for (int i = 0; i < n; ++i) q.a[i] = -c[i];
    ASSERT_EQ(q.vorn_solve(4, kmax), 0) << "seed " << seed;
    std::vector<int> was(kept_ls.begin(), kept_ls.begin() + (n - kept_k));
    std::vector<int> now(q.ls.begin(), q.ls.begin() + (n - q.k));
    for (int& i : was) i = std::abs(i);
    for (int& i : now) i = std::abs(i);
    std::sort(was.begin(), was.end());
    std::sort(now.begin(), now.end());
    other_basis += was != now ? 1 : 0;

    for (int i = 0; i < n; ++i) q.a[i] = c[i];
    q.ls = kept_ls;
    q.x = kept_x;
    q.k = kept_k;
    shrink_box(q);
    ASSERT_EQ(q.vorn_solve(4, kmax), 0) << "seed " << seed;
    EXPECT_NEAR(q.f, ref.f, 1e-8 * (1.0 + std::fabs(ref.f))) << "seed " << seed;
    EXPECT_LE(q.kkt(kmax), 1e-8) << "seed " << seed;
    EXPECT_LE(q.infeasibility(), 1e-9) << "seed " << seed;
  }
  EXPECT_GE(other_basis, 10);
}

}  // namespace
}  // namespace tess::testing

namespace tess::testing {
namespace {

TEST(VornModes, RepeatedEqualityIsDroppedInMode1) {
  QpFixture q(2, 2);
  q.c = {1.0, 2.0};
  q.G = {{1.0, 0.0}, {0.0, 1.0}};
  q.A = {{1.0, 1.0}, {1.0, 1.0}};
  q.bl[2] = q.bu[2] = 1.0;
  q.bl[3] = q.bu[3] = 1.0;  // the same equation twice
  q.bl[0] = q.bl[1] = -10.0;
  q.bu[0] = q.bu[1] = 10.0;
  q.build();
  std::string text = capture_channel(9, [&] { EXPECT_EQ(q.vorn_solve(1, 2, -1e20, 1, 9), 0); });
  EXPECT_NE(text.find(" 1  redundant equations"), std::string::npos) << text;
  // The copy left out stands at the end of ls; one equality is active.
  EXPECT_EQ(q.peq, 1);
  EXPECT_GT(std::abs(q.ls[3]), 2);
  EXPECT_NEAR(q.x[0] + q.x[1], 1.0, 1e-12);
  EXPECT_NEAR(q.x[0], 1.0, 1e-12);  // min x1 + 2 x2 + |x|^2/2 on x1 + x2 = 1
}

TEST(VornModes, FminAboveTheOptimumIsUnbounded) {
  QpFixture q = simple_qp();  // optimum -0.75
  EXPECT_EQ(q.vorn_solve(0, 2, -0.6), 1);
  EXPECT_LE(q.f, -0.6 + 1e-12);
  QpFixture low = simple_qp();
  EXPECT_EQ(low.vorn_solve(0, 2, -0.8), 0);
}

// A list put back from an earlier step may hold its equalities behind a
// bound.  They still never leave the basis, and a basis made almost only of
// them takes the weight 1 for each instead of a transposed solve apiece.
TEST(VornModes, EqualitiesBehindABoundKeepTheirWeights) {
  const int n = 120, m = n - 1;
  QpFixture q(n, m);
  q.c.assign(n, 1.0);
  for (int j = 0; j < m; ++j) {
    q.A[j][j] = 1.0;
    q.A[j][j + 1] = -1.0;
    q.bl[n + j] = q.bu[n + j] = 0.0;
  }
  for (int i = 0; i < n; ++i) {
    q.bl[i] = -10.0;
    q.bu[i] = 10.0;
  }
  q.bl[0] = 1.0;
  q.build();
  ASSERT_EQ(q.vorn_solve(0, 0), 0);
  ASSERT_EQ(q.k, 0);
  const auto bound =
      std::find_if(q.ls.begin(), q.ls.begin() + n, [&](int i) { return std::abs(i) <= n; });
  ASSERT_NE(bound, q.ls.begin() + n);
  std::rotate(q.ls.begin(), bound, bound + 1);
  ASSERT_EQ(q.vorn_solve(2, 0), 0);
  EXPECT_NEAR(q.f, n, 1e-10);
  EXPECT_LE(q.kkt(0), 1e-10);
  for (int j = 1; j <= m; ++j) EXPECT_EQ(q.e[n + j - 1], 1.0) << "equality " << j;
}

TEST(VornModes, EqualitiesStayActive) {
  for (unsigned seed = 3; seed <= 30; seed += 3) {
    const int n = 6, m = 4;
    QpFixture q = random_qp(seed, n, m, false);
    ASSERT_EQ(q.vorn_solve(1, n), 0);
    int neq = 0;
    for (int i = n; i < n + m; ++i) neq += q.bu[i] - q.bl[i] <= 1e-12;
    EXPECT_EQ(q.peq, neq) << "seed " << seed;
    for (int j = 1; j <= q.peq; ++j) {
      const int i = std::abs(q.ls[j - 1]);
      EXPECT_LE(q.bu[i - 1] - q.bl[i - 1], 1e-12);
    }
  }
}

}  // namespace
}  // namespace tess::testing

namespace tess::testing {
namespace {

// Many more rows than variables pass through the start point x = 0, so the
// first vertex is highly degenerate and the levels have to resolve it (LPs,
// and QPs whose curvature may be negative).
TEST(VornDegenerate, StartVertexThroughLevels) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    const int n = 3 + static_cast<int>(seed % 5), m = 3 * n;
    QpFixture q(n, m);
    unsigned st = seed * 2246822519u + 7u;
    auto rnd = [&]() {
      st = st * 1664525u + 1013904223u;
      return static_cast<double>((st >> 8) % 2001) / 1000.0 - 1.0;
    };
    for (int i = 0; i < n; ++i) {
      q.c[i] = rnd();
      q.bl[i] = i % 2 == 0 ? 0.0 : -1.0;  // x = 0 sits on some bounds too
      q.bu[i] = 1.0;
    }
    for (int j = 0; j < m; ++j) {
      for (int i = 0; i < n; ++i) q.A[j][i] = std::round(4.0 * rnd());
      q.bu[n + j] = 0.0;  // a_j'x <= 0
      if (j % 4 == 0) q.bl[n + j] = 0.0;  // some equalities a_j'x = 0
    }
    // Odd seeds make it a QP with a diagonal Hessian of mixed curvature.
    const bool qp = seed % 2 == 1;
    if (qp) {
      q.G.assign(n, std::vector<double>(n, 0.0));
      for (int i = 0; i < n; ++i) q.G[i][i] = 0.5 * rnd();
    }
    const int kmax = qp ? n : 0;
    q.build();
    for (int mode : {0, 1}) {
      QpFixture d = q;
      const int rc = d.vorn_solve(mode, kmax);
      ASSERT_EQ(rc, 0) << "seed " << seed << " mode " << mode;
      EXPECT_LE(d.kkt(kmax), 1e-9) << "seed " << seed << " mode " << mode;
      EXPECT_LE(d.infeasibility(), 1e-9);
    }
  }
}

// A step of a significant multiplier that is too short to change f in its
// last digit (f near 1e6 from a fixed variable, a row 2e-12 away, just
// above the zero tolerance) is a step all the same: the bound of x1 must
// not keep a zero multiplier in place of the true -1.
TEST(VornDegenerate, StepTooShortToShowInFIsTaken) {
  for (int kmax : {0, 2}) {
    QpFixture q(2, 1);
    q.c = {-1.0, 1e6};
    q.bl[0] = 0.0;
    q.bu[0] = 10.0;
    q.bl[1] = q.bu[1] = 1.0;
    q.A = {{1.0, 0.0}};
    q.bu[2] = 2e-12;
    q.x = {0.0, 1.0};
    q.build();
    ASSERT_EQ(q.vorn_solve(0, kmax), 0) << "kmax " << kmax;
    EXPECT_LE(q.kkt(kmax), 1e-12) << "kmax " << kmax << " x1 = " << q.x[0];
  }
}

}  // namespace
}  // namespace tess::testing

namespace tess::testing {
namespace {

// A hot start whose Newton step crosses an inactive row: the violation is
// repaired by a dual step inside the null space.
TEST(VornWarm, HotStartRepairsAViolationByADualStep) {
  for (int mode : {5, 6}) {
    QpFixture q(2, 1);
    q.c = {-1.0, -1.0};
    q.G = {{1.0, 0.0}, {0.0, 1.0}};
    q.A = {{1.0, 1.0}};
    q.bu[2] = 10.0;
    q.bl[0] = q.bl[1] = -100.0;
    q.bu[0] = q.bu[1] = 100.0;
    q.build();
    ASSERT_EQ(q.vorn_solve(0, 2), 0);
    ASSERT_EQ(q.k, 2);
    q.c = {-20.0, -20.0};
    for (int i = 1; i <= 2; ++i) q.a[i - 1] = q.c[i - 1];
    std::string text = capture_channel(9, [&] { EXPECT_EQ(q.vorn_solve(mode, 2, -1e20, 2, 9), 0); });
    EXPECT_NE(text.find("replace"), std::string::npos) << text;
    EXPECT_NEAR(q.x[0], 5.0, 1e-10) << mode;
    EXPECT_NEAR(q.x[1], 5.0, 1e-10) << mode;
    EXPECT_EQ(q.k, 1);
    EXPECT_LE(q.kkt(2), 1e-12);
  }
}

}  // namespace
}  // namespace tess::testing

namespace tess::testing {
namespace {

TEST(VornResults, NoVariablesIsABadArgument) {
  double f = 0.0, dummy[4] = {0, 0, 0, 0};
  int k = 0, peq = 0, ifail = -1, idummy[4] = {0, 0, 0, 0}, info = 7;
  int la[4] = {3, 0, 1, 1};
  std::string text = capture_channel(9, [&] {
    vorn(0, 0, k, 0, CRealView(dummy, 1), Span0<const int>(la, 4), RealView(dummy, 0),
         CRealView(dummy, 0), CRealView(dummy, 0), f, -1e20, RealView(dummy, 0),
         RealView(dummy, 0), RealView(dummy, 0), RealView(dummy, 0), IntView(idummy, 0),
         RealView(dummy, 2), IntView(idummy, 2), 2, peq, RealView(dummy, 4), IntView(idummy, 4),
         0, ifail, IntView(&info, 1), 0, 9);
  });
  EXPECT_EQ(ifail, 4);
  EXPECT_EQ(info, 0);
  EXPECT_NE(text.find("Incorrect m,n,mlp,mode or kmax in VORN 0 0 2 0 0"), std::string::npos)
      << text;
}

// A given active set that cannot be read (k outside 0..n, an entry of ls
// that is no constraint) is refused rather than followed out of bounds.
TEST(VornResults, UnreadableActiveSetIsABadArgument) {
  QpFixture q = simple_qp();
  q.k = 5;
  EXPECT_EQ(q.vorn_solve(2, 2), 4);
  QpFixture p = simple_qp();
  p.ls[1] = 7;
  EXPECT_EQ(p.vorn_solve(2, 2), 4);
  // A warm start whose kept map belongs to another kmax.
  QpFixture w = simple_qp();
  ASSERT_EQ(w.vorn_solve(0, 2), 0);
  EXPECT_EQ(w.vorn_solve(4, 1), 4);
  EXPECT_EQ(w.vorn_solve(4, 2), 0);
}

}  // namespace
}  // namespace tess::testing

namespace tess::testing {
namespace {

int count_of(const std::string& text, const char* what) {
  int c = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++c;
  return c;
}

// An optimum reached after more than minpiv pivots is refined by hot
// restarts (at most nrep, and only while each restart is followed by more
// than minpiv pivots or a real correction); one reached with fewer pivots
// is returned at once.
TEST(VornModes, RefinementRestartsAfterEnoughPivots) {
  QpFixture many = random_qp(7, 10, 6, true);
  std::string text = capture_channel(9, [&] { EXPECT_EQ(many.vorn_solve(0, 0, -1e20, 1, 9), 0); });
  ASSERT_GT(many.info[0], repc.minpiv);
  EXPECT_GE(count_of(text, "refinement step #"), 1) << text;
  EXPECT_LE(count_of(text, "refinement step #"), repc.nrep) << text;
  QpFixture few = simple_qp();
  text = capture_channel(9, [&] { EXPECT_EQ(few.vorn_solve(0, 2, -1e20, 1, 9), 0); });
  ASSERT_LE(few.info[0], repc.minpiv);
  EXPECT_EQ(count_of(text, "refinement step #"), 0) << text;
  EXPECT_NE(text.find("total number of restarts = 0"), std::string::npos);
}

}  // namespace
}  // namespace tess::testing
