// Updates of the reduced-Hessian factor.  Every update is checked against
// the matrix it must represent, H = R'R (gamma > 0) or H = R'R - uu'
// (gamma <= 0), transformed densely: a new column and row for extend, and
// M'HM for the change of null-space basis Z -> Z M that reduce and revise
// make.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qp/qp.h"
#include "qp/vorn_support.h"

namespace tess {
namespace {

using testing::IVec;
using testing::RVec;
using Dense = std::vector<std::vector<double>>;

Dense zeros(int r, int c) { return Dense(r, std::vector<double>(c, 0.0)); }

// Position of (i, j) in the packed upper triangle with leading dimension kmax.
int packed(int i, int j, int kmax) { return 1 + (i - 1) * (kmax + 1) - (i - 1) * i / 2 + j - i; }

// The factor and vectors of the reduced Hessian, kmax = 6, as vorn keeps them.
struct Factor {
  static constexpr int kmax = 6;
  int k = 0;
  double gamma = 1.0;
  RVec R{RVec(kmax * (kmax + 1) / 2, 0.0)};
  RVec u{RVec(kmax + 1, 0.0)}, v{RVec(kmax + 1, 0.0)}, z{RVec(kmax + 1, 0.0)};
  RVec rg{RVec(kmax, 0.0)};
  IVec V{IVec(kmax, 0)};

  double& at(int i, int j) { return R(packed(i, j, kmax)); }
  // The represented matrix: R'R, minus uu' for an indefinite factor.
  Dense matrix() {
    Dense h = zeros(k, k);
    for (int i = 1; i <= k; ++i)
      for (int j = 1; j <= k; ++j) {
        double s = 0.0;
        for (int l = 1; l <= std::min(i, j); ++l) s += at(l, i) * at(l, j);
        if (gamma <= 0.0) s -= u(i) * u(j);
        h[i - 1][j - 1] = s;
      }
    return h;
  }
  // Loads the Cholesky factor of a positive definite h.
  void cholesky(const Dense& h) {
    k = static_cast<int>(h.size());
    for (int j = 1; j <= k; ++j) {
      for (int i = 1; i <= j; ++i) {
        double s = h[i - 1][j - 1];
        for (int l = 1; l < i; ++l) s -= at(l, i) * at(l, j);
        at(i, j) = i == j ? std::sqrt(s) : s / at(i, i);
      }
    }
  }
  // Solves R'x = b by forward substitution.
  std::vector<double> rt_solve(std::vector<double> b) {
    for (int i = 1; i <= k; ++i) {
      for (int l = 1; l < i; ++l) b[i - 1] -= at(l, i) * b[l - 1];
      b[i - 1] /= at(i, i);
    }
    return b;
  }
};

void expect_close(const Dense& got, const Dense& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  double scale = 1.0;
  for (const auto& row : want)
    for (double x : row) scale = std::max(scale, std::fabs(x));
  for (size_t i = 0; i < want.size(); ++i)
    for (size_t j = 0; j < want.size(); ++j)
      EXPECT_NEAR(got[i][j], want[i][j], tol * scale) << what << " (" << i + 1 << "," << j + 1 << ")";
}

// M'HM for the k x (k-1) matrix M that drops column iz of the null-space
// basis in favour of combinations Z_j - (v_j / v_iz) Z_iz.
Dense drop_column(const Dense& h, const std::vector<double>& v, int iz) {
  const int k = static_cast<int>(h.size());
  Dense m = zeros(k, k - 1);
  for (int j = 1, c = 1; j <= k; ++j) {
    if (j == iz) continue;
    m[j - 1][c - 1] = 1.0;
    m[iz - 1][c - 1] = -v[j - 1] / v[iz - 1];
    ++c;
  }
  Dense out = zeros(k - 1, k - 1);
  for (int a = 0; a < k - 1; ++a)
    for (int b = 0; b < k - 1; ++b)
      for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) out[a][b] += m[i][a] * h[i][j] * m[j][b];
  return out;
}

// M'HM for revise: M is the identity but for its last row (-v(1..k-1), 1)/v(k).
Dense replace_last(const Dense& h, const std::vector<double>& v) {
  const int k = static_cast<int>(h.size());
  Dense m = zeros(k, k);
  for (int j = 0; j < k; ++j) {
    m[j][j] = 1.0;
    m[k - 1][j] = -v[j] / v[k - 1];
  }
  m[k - 1][k - 1] = 1.0 / v[k - 1];
  Dense out = zeros(k, k);
  for (int a = 0; a < k; ++a)
    for (int b = 0; b < k; ++b)
      for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) out[a][b] += m[i][a] * h[i][j] * m[j][b];
  return out;
}

// Loads major_s's outputs for a new column with Z'Gs = b and s'Gs = t on a
// definite factor, and returns the matrix extend must produce.
Dense prepare_extend(Factor& f, const std::vector<double>& b, double t) {
  Dense h = f.matrix();
  const std::vector<double> u = f.rt_solve(b);
  double uu = 0.0;
  for (int i = 1; i <= f.k; ++i) {
    f.u(i) = u[i - 1];
    f.v(i) = b[i - 1];
    uu += u[i - 1] * u[i - 1];
  }
  f.v(f.k + 1) = t;
  f.gamma = t - uu;
  for (auto& row : h) row.push_back(0.0);
  h.push_back(std::vector<double>(f.k + 1, 0.0));
  for (int i = 0; i < f.k; ++i) h[i][f.k] = h[f.k][i] = b[i];
  h[f.k][f.k] = t;
  return h;
}

TEST(Extend, FirstColumnDefiniteAndIndefinite) {
  Factor f;
  f.v(1) = 4.0;
  f.gamma = 4.0;
  extend(f.k, Factor::kmax, 9, f.R, f.u, f.v, f.V, f.gamma);
  EXPECT_EQ(f.k, 1);
  EXPECT_EQ(f.V(1), 9);
  EXPECT_EQ(f.R(1), 2.0);

  Factor g;
  g.v(1) = -4.0;
  g.gamma = -4.0;
  extend(g.k, Factor::kmax, 3, g.R, g.u, g.v, g.V, g.gamma);
  EXPECT_EQ(g.k, 1);
  EXPECT_DOUBLE_EQ(g.R(1), 2.0);
  EXPECT_DOUBLE_EQ(g.u(1), -std::sqrt(8.0));
  EXPECT_LE(g.gamma, 0.0);
  EXPECT_NEAR(g.matrix()[0][0], -4.0, 1e-14);
}

TEST(Extend, NewColumnRepresentsBorderedMatrix) {
  const Dense h0 = {{4, 1, 0.5}, {1, 3, -0.2}, {0.5, -0.2, 2}};
  const std::vector<double> b = {0.3, -1.1, 0.7};
  for (double t : {5.0, 0.9, -2.0, 0.0}) {
    Factor f;
    f.cholesky(h0);
    const Dense want = prepare_extend(f, b, t);
    const bool definite = f.gamma > 0.0;
    extend(f.k, Factor::kmax, 7, f.R, f.u, f.v, f.V, f.gamma);
    EXPECT_EQ(f.k, 4);
    EXPECT_EQ(f.V(4), 7);
    EXPECT_EQ(f.gamma > 0.0, definite);
    expect_close(f.matrix(), want, 1e-13, "extend");
  }
}

TEST(Reduce, DropLastFreeColumnNeedsNoRotation) {
  Factor f;
  f.cholesky({{4, 1, 0.5}, {1, 3, -0.2}, {0.5, -0.2, 2}});
  for (int i = 1; i <= 3; ++i) f.V(i) = 10 + i;
  f.v(3) = 1.0;  // Z'e_q for q = V(3)
  const RVec before = f.R;
  reduce(f.k, Factor::kmax, 0, 3, f.R, f.rg, f.V, f.u, f.v, f.z, f.gamma, 1);
  EXPECT_EQ(f.k, 2);
  for (int i = 1; i <= 2; ++i)
    for (int j = i; j <= 2; ++j)
      EXPECT_EQ(f.at(i, j), before(packed(i, j, Factor::kmax))) << i << "," << j;
  EXPECT_EQ(f.V(1), 11);
  EXPECT_EQ(f.V(2), 12);
}

TEST(Reduce, DroppingNegativeCurvatureMakesFactorDefinite) {
  // H has negative curvature along its second coordinate; without it the
  // remaining block diag(2, 3) is definite.
  const Dense h = {{2, 0.5, 0}, {0.5, -1, 0.2}, {0, 0.2, 3}};
  Factor f;
  f.cholesky({{2, 0.5, 0}, {0.5, 3, 0.2}, {0, 0.2, 3}});  // H + uu', u = 2 e_2
  f.u(2) = 2.0;
  f.gamma = -1.0;
  expect_close(f.matrix(), h, 1e-14, "set-up");
  for (int i = 1; i <= 3; ++i) f.V(i) = i;
  f.v(2) = 1.0;
  reduce(f.k, Factor::kmax, 0, 2, f.R, f.rg, f.V, f.u, f.v, f.z, f.gamma, 0);
  EXPECT_EQ(f.k, 2);
  EXPECT_GT(f.gamma, 0.0);
  expect_close(f.matrix(), {{2, 0}, {0, 3}}, 1e-14, "definite factor");
  EXPECT_EQ(f.V(2), 3);
}

// Random chains of updates as the iteration makes them: extend on a definite
// factor (or from k = 0), revise after extend, and reduce with and without a
// basis exchange, on definite and indefinite reduced Hessians.
TEST(ReducedHessian, ChainsOfUpdatesKeepTheRepresentedMatrix) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  for (int trial = 0; trial < 60; ++trial) {
    Factor f;
    f.gamma = 0.0;
    Dense h;  // the matrix the factor must represent
    std::vector<double> rg;
    int label = 100;
    for (int step = 0; step < 14; ++step) {
      const bool can_extend = f.k < Factor::kmax && (f.k == 0 || f.gamma > 0.0);
      const int what = can_extend && (f.k == 0 || U(gen) > -0.2) ? 0 : 1;
      if (what == 0) {
        std::vector<double> b(f.k);
        for (double& x : b) x = U(gen);
        const double t = 2.0 * U(gen) + (trial % 3 == 0 ? -0.5 : 1.0);
        h = prepare_extend(f, b, t);
        extend(f.k, Factor::kmax, ++label, f.R, f.u, f.v, f.V, f.gamma);
        rg.push_back(U(gen));
        f.rg(f.k) = rg.back();
        expect_close(f.matrix(), h, 1e-9, "extend");
        if (U(gen) > 0.0) {  // the new free column is exchanged at once
          std::vector<double> v(f.k);
          for (double& x : v) x = U(gen);
          v[f.k - 1] = (U(gen) > 0 ? 1.0 : -1.0) * (0.5 + std::fabs(v[f.k - 1]));
          for (int i = 1; i <= f.k; ++i) f.v(i) = v[i - 1];
          h = replace_last(h, v);
          std::vector<double> rgn = rg;
          rgn[f.k - 1] = rg[f.k - 1] / v[f.k - 1];
          for (int i = 0; i < f.k - 1; ++i) rgn[i] = rg[i] - v[i] * rgn[f.k - 1];
          rg = rgn;
          revise(f.k, Factor::kmax, f.R, f.rg, f.V, ++label, f.u, f.v, f.z, f.gamma);
          EXPECT_EQ(f.V(f.k), label);
          expect_close(f.matrix(), h, 1e-8, "revise");
        }
      } else if (f.k > 0) {
        const int iz = 1 + static_cast<int>(gen() % f.k);
        const bool exchange = U(gen) > -0.3;
        std::vector<double> v(f.k, 0.0);
        if (exchange) {
          for (double& x : v) x = U(gen);
          v[iz - 1] = (U(gen) > 0 ? 1.0 : -1.0) * (0.5 + std::fabs(v[iz - 1]));
        } else {
          v[iz - 1] = 1.0;
        }
        for (int i = 1; i <= f.k; ++i) f.v(i) = v[i - 1];
        std::vector<int> vl;
        for (int i = 1; i <= f.k; ++i)
          if (i != iz) vl.push_back(f.V(i));
        std::vector<double> rgn;
        for (int i = 1; i <= f.k; ++i)
          if (i != iz) rgn.push_back(rg[i - 1] - v[i - 1] / v[iz - 1] * rg[iz - 1]);
        rg = rgn;
        h = drop_column(h, v, iz);
        reduce(f.k, Factor::kmax, exchange ? 1 : 0, iz, f.R, f.rg, f.V, f.u, f.v, f.z, f.gamma, 1);
        expect_close(f.matrix(), h, 1e-8, exchange ? "reduce with exchange" : "reduce");
        for (int i = 1; i <= f.k; ++i) {
          EXPECT_EQ(f.V(i), vl[i - 1]);
          EXPECT_NEAR(f.rg(i), rg[i - 1], 1e-10);
        }
      }
      if (f.k == 0) f.gamma = 0.0;
    }
  }
}

TEST(Rgup, DefiniteScalesAndIndefiniteSubtractsCurvatureTerm) {
  RVec u{1.0, 2.0}, rg{4.0, -2.0};
  rgup(2, u, rg, 0.25, 1.0);
  EXPECT_EQ(rg(1), 3.0);
  EXPECT_EQ(rg(2), -1.5);
  EXPECT_EQ(minorc.c, 0.75);
  minorc.c = -2.0;
  rgup(2, u, rg, 0.5, -1.0);
  EXPECT_EQ(rg(1), 4.0);
  EXPECT_EQ(rg(2), 0.5);
}

TEST(Qinv, FreeVariableGivesUnitVectorOtherwiseNothing) {
  IVec V{4, 7, 2, 0};
  RVec v{9, 9, 9, 9};
  int pos = -1;
  qinv(5, pos, 3, v, V);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(v.data, (std::vector<double>{9, 9, 9, 9}));
  qinv(0, pos, 3, v, V);  // V(4) = 0 lies beyond k
  EXPECT_EQ(pos, 0);
  qinv(2, pos, 3, v, V);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(v.data, (std::vector<double>{0, 0, 1, 9}));
}

}  // namespace
}  // namespace tess
