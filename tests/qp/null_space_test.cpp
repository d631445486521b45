// Null-space directions and products on a factorized basis, checked against
// a dense reference: Z = B^(-T) E_V, the vertex direction B^(-T) e_p, the
// reduced Hessian Z'GZ and the reduced gradient Z'g.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qp/qp.h"
#include "qp/vorn_basis.h"

namespace tess {
namespace {

using testing::ColumnStore;
using testing::RVec;
using testing::VornBasis;

// Five variables, three general constraints (6, 7, 8).
ColumnStore problem() {
  return ColumnStore(5, {{1.0, -2.0, 0.5, 0.0, 3.0},
                         {1.0, 2.0, 1.0, 0.0, -1.0},
                         {0.0, 1.0, -1.0, 2.0, 3.0},
                         {1.0, 1.0, 1.0, 1.0, 1.0}});
}

std::vector<double> definite_g() {
  return {4.0, 0.5, 0.0, 0.4, 0.0,  //
          0.5, 3.0, 0.5, 0.0, 0.0,  //
          0.0, 0.5, 5.0, 0.0, -0.3, //
          0.4, 0.0, 0.0, 2.0, 0.0,  //
          0.0, 0.0, -0.3, 0.0, 6.0};
}

// Strong negative curvature along x4: the first freed direction still has
// positive curvature, the second one makes Z'GZ indefinite.
std::vector<double> indefinite_g() {
  return {4.0, 0.5, 0.0, 0.4, 0.0,  //
          0.5, 3.0, 0.5, 0.0, 0.0,  //
          0.0, 0.5, 5.0, 0.0, -0.3, //
          0.4, 0.0, 0.0, -20.0, 0.0, //
          0.0, 0.0, -0.3, 0.0, 6.0};
}

std::vector<double> first(const RealView& x, int n) { return std::vector<double>(x.data(), x.data() + n); }

TEST(NullSpace, ProductsWithZAndItsTranspose) {
  VornBasis b(problem(), definite_g(), 4);
  b.factorize({6, 7, 2}, {1, 4});
  const testing::Dense Z = b.Z();
  // Z'a_q for a general constraint and a variable outside the basis.
  for (int q : {8, 3, 5}) {
    RVec w(b.nm), v(b.kmax);
    ztaq(q, b.n, b.k, b.A.av(), b.A.lav(), RVec(b.n), v, w, b.V, b.wsF, b.lwsF);
    const std::vector<double> want = b.zt(b.normal(q));
    for (int j = 1; j <= b.k; ++j) EXPECT_NEAR(v(j), want[j - 1], 1e-12) << "q " << q;
  }
  // Z'y for a given vector.
  const RVec y{0.3, -1.0, 2.0, 0.7, -0.4};
  RVec w(b.nm), v(b.kmax);
  ztaq(0, b.n, b.k, b.A.av(), b.A.lav(), y, v, w, b.V, b.wsF, b.lwsF);
  const std::vector<double> zy = b.zt(y.data);
  for (int j = 1; j <= b.k; ++j) EXPECT_NEAR(v(j), zy[j - 1], 1e-12);
  // -Z z, and B^(-T)e_p - Z z for an active p; t may be the output array.
  const RVec zz{0.5, -2.0};
  for (int p : {0, 7, 2}) {
    RVec x(b.nm);
    zprod(p, b.n, b.k, b.A.av(), b.A.lav(), x, zz, b.V, x, b.ls, b.wsF, b.lwsF);
    std::vector<double> want(b.n, 0.0);
    if (p > 0) want = b.row_of_inverse(p);
    for (int i = 0; i < b.n; ++i) want[i] -= Z[0][i] * zz(1) + Z[1][i] * zz(2);
    for (int i = 1; i <= b.n; ++i) EXPECT_NEAR(x(i), want[i - 1], 1e-12) << "p " << p;
  }
}

// Freeing constraints one by one as the major iterations do: major_s gives
// the vertex direction and curvature, extend grows R, and a general
// constraint that became free is exchanged for a variable (revise).  Then
// minor directions, their reduced-gradient updates, and the two kinds of
// reduce.  At every stage the factor must represent Z'GZ.
void run_sequence(const std::vector<double>& G, bool indefinite) {
  VornBasis b(problem(), G, 4);
  b.factorize({6, 7, 2, 3, 5}, {});
  const int n = b.n;
  double gamma = 0.0;
  RVec w(b.nm);

  b.free_member(2, gamma, 1e-12);
  ASSERT_GT(gamma, 0.0);
  b.free_member(6, gamma, 1e-12);
  EXPECT_EQ(gamma <= 0.0, indefinite);
  ASSERT_EQ(b.k, 2);

  // Minor steps along the minor direction from several points, and the
  // reduced gradient of the objective c'x + x'Gx/2 kept up to date.  In the
  // indefinite case the points give both signs of the slope of the
  // negative-curvature direction, which minor_s turns into descent.
  auto gradient = [&](const std::vector<double>& y) {
    std::vector<double> g = b.Gx(y);
    for (int i = 0; i < n; ++i) g[i] += b.A.dense[0][i];
    return g;
  };
  const int j1 = n + 1, j2 = b.nm;
  bool flipped = false, kept = false;
  std::vector<double> x;
  for (const std::vector<double>& x0 : {std::vector<double>{0.1, -0.2, 0.3, 0.0, 0.5},
                                        std::vector<double>{-0.4, 0.9, 0.0, -0.6, 0.2},
                                        std::vector<double>{0.4, -0.9, 0.0, 0.6, -0.2}}) {
    x = x0;
    std::vector<double> rg = b.zt(gradient(x));
    for (int j = 1; j <= b.k; ++j) b.rg(j) = rg[j - 1];
    double rp = 0.0, gam = gamma;
    minor_s(n, b.k, b.kmax, b.A.av(), b.A.lav(), b.wsF, b.lwsF, b.s, b.R, b.u, b.rg, b.z, b.V, j1,
            j2, w.view(), b.ls, rp, gam);
    (minorc.c > 0.0 ? flipped : kept) = true;
    const std::vector<double> s = first(b.s, n);
    const std::vector<double> gs = b.Gx(s);
    EXPECT_NEAR(VornBasis::dot(gradient(x), s), -rp, 1e-10);  // rp is the descent rate
    EXPECT_GE(rp, 0.0);
    EXPECT_NEAR(VornBasis::dot(s, gs), gam, 1e-10);
    if (!indefinite) {
      EXPECT_NEAR(rp, gam, 1e-12);  // Newton step: line minimum at alpha = 1
    } else {
      EXPECT_LE(gam, 0.0);
    }
    for (int j = j1; j <= j2; ++j) {
      const int i = std::abs(b.ls(j));
      EXPECT_NEAR(w(i), i > n ? VornBasis::dot(b.normal(i), s) : s[i - 1], 1e-12);
    }
    const double alpha = 0.375;
    for (int i = 0; i < n; ++i) x[i] += alpha * s[i];
    rgup(b.k, b.u, b.rg, alpha, gam);
    rg = b.zt(gradient(x));
    for (int j = 1; j <= b.k; ++j) EXPECT_NEAR(b.rg(j), rg[j - 1], 1e-10) << "rgup " << j;
    gamma = gam;
  }
  if (indefinite) {
    EXPECT_TRUE(flipped);
    EXPECT_TRUE(kept);
  }

  // Constraint 8 enters by a basis exchange with the free column of the
  // largest |Z'a_8|.
  ASSERT_TRUE(b.enter(8, gamma, 1e-12));
  ASSERT_EQ(b.k, 1);
  EXPECT_NEAR(b.rg(1), b.zt(gradient(x))[0], 1e-10);

  // The last free variable reaches its bound: no exchange.
  const int q = b.V(1);
  int pos = 0;
  qinv(q, pos, b.k, b.v, b.V);
  ASSERT_EQ(pos, 1);
  reduce(b.k, b.kmax, 0, pos, b.R, b.rg, b.V, b.u, b.v, b.z, gamma, 1);
  EXPECT_EQ(b.k, 0);
}

TEST(NullSpace, MajorAndMinorStepsKeepReducedHessianDefinite) { run_sequence(definite_g(), false); }

TEST(NullSpace, MajorAndMinorStepsKeepReducedHessianIndefinite) { run_sequence(indefinite_g(), true); }

// A long random walk of the operations of the iteration on a sparse problem
// with an indefinite Hessian: constraints are freed (while the factor is
// definite), constraints and variables outside the basis enter by exchange,
// and free variables reach their bounds.  The basis exchanges go through
// the factor updates and the refactorizations they trigger; the factor of
// the reduced Hessian must represent Z'GZ throughout.
TEST(NullSpace, RandomWalkThroughFactorUpdatesAndRefactorizations) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  const int n = 10, m = 8;
  std::vector<std::vector<double>> cols(m + 1, std::vector<double>(n, 0.0));
  for (int j = 1; j <= m; ++j)
    for (int t = 0; t < 3; ++t) cols[j][gen() % n] = 2.0 * U(gen) + (U(gen) > 0 ? 0.5 : -0.5);
  std::vector<double> G(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    G[i * n + i] = 1.0 + 2.0 * U(gen);
    const int j = static_cast<int>(gen() % n);
    if (j != i) G[i * n + j] = G[j * n + i] = 0.5 * U(gen);
  }
  VornBasis b(ColumnStore(n, cols), G, 6);
  refactorc.mxmc = 4;  // refactorize after every few exchanges
  std::vector<int> act;
  for (int i = 1; i <= n; ++i) act.push_back(i);
  b.factorize(act, {});
  double gamma = 0.0;
  int frees = 0, enters = 0, drops = 0, indefinite = 0;
  for (int step = 0; step < 120 && !::testing::Test::HasFailure(); ++step) {
    const bool definite = b.k == 0 || gamma > 0.0;
    if (!definite) ++indefinite;
    const double pick = U(gen);
    if (definite && b.k < b.kmax && (b.k == 0 || pick > 0.0)) {
      const int p = b.active[gen() % b.active.size()];
      b.free_member(p, gamma, 1e-9);
      ++frees;
    } else if (pick > -0.5) {
      std::vector<int> outside;
      for (int c = 1; c <= n + m; ++c)
        if (std::find(b.active.begin(), b.active.end(), c) == b.active.end() &&
            std::find(b.free.begin(), b.free.end(), c) == b.free.end())
          outside.push_back(c);
      if (b.enter(outside[gen() % outside.size()], gamma, 1e-9)) ++enters;
    } else {
      const int iz = 1 + static_cast<int>(gen() % b.k);
      const int q = b.V(iz);
      int pos = 0;
      qinv(q, pos, b.k, b.v, b.V);
      ASSERT_EQ(pos, iz);
      reduce(b.k, b.kmax, 0, pos, b.R, b.rg, b.V, b.u, b.v, b.z, gamma, 0);
      b.free.erase(b.free.begin() + (iz - 1));
      b.active.push_back(q);
      b.relabel();
      b.expect_factor(gamma, 1e-7, "reduce");
      ++drops;
    }
  }
  EXPECT_GT(frees, 20);
  EXPECT_GT(enters, 10);
  EXPECT_GT(drops, 5);
  EXPECT_GT(indefinite, 5);
}

// At k = kmax the null space cannot grow, and the direction and curvature
// are still computed without writing s'Gs past the end of v.
TEST(MajorS, FullNullSpaceKeepsWithinItsVectors) {
  VornBasis b(problem(), definite_g(), 2);
  b.factorize({6, 7, 2}, {1, 4});
  b.load_cholesky();
  ASSERT_EQ(b.k, b.kmax);
  RVec w(b.nm);
  double gamma = 0.0, smax = 0.0, ep = 0.0;
  int imax = 0;
  major_s(7, b.n, b.k, b.kmax, b.A.av(), b.A.lav(), b.wsF, b.lwsF, b.s, b.gs, b.R, b.u,
          b.v.sub(1, b.kmax), b.z, b.V, b.ws, b.lws, b.n + 1, b.nm, w, b.ls, gamma, imax, smax, ep);
  const std::vector<double> dir(w.data.begin(), w.data.begin() + b.n);
  const std::vector<double> gdir = b.Gx(dir);
  for (double c : b.zt(gdir)) EXPECT_NEAR(c, 0.0, 1e-10);
  EXPECT_NEAR(gamma, VornBasis::dot(dir, gdir), 1e-10);
}

TEST(MinorS, ZeroReducedGradientReturnsAtOnce) {
  VornBasis b(problem(), definite_g(), 4);
  b.factorize({6, 7, 2}, {1, 4});
  b.load_cholesky();
  for (int j = 1; j <= b.k; ++j) b.rg(j) = 0.0;
  for (int i = 1; i <= b.nm; ++i) b.s(i) = 42.0;
  RVec w(b.nm, 7.0);
  double rp = -1.0, gamma = 1.0;
  minor_s(b.n, b.k, b.kmax, b.A.av(), b.A.lav(), b.wsF, b.lwsF, b.s, b.R, b.u, b.rg, b.z, b.V,
          b.n + 1, b.nm, w.view(), b.ls, rp, gamma);
  EXPECT_EQ(rp, 0.0);
  EXPECT_EQ(gamma, 0.0);
  for (int i = 1; i <= b.nm; ++i) {
    EXPECT_EQ(b.s(i), 42.0);
    EXPECT_EQ(w(i), 7.0);
  }
}

TEST(HotStart, NewtonStepMinimisesOverTheNullSpace) {
  VornBasis b(problem(), definite_g(), 4);
  b.factorize({6, 7, 2}, {1, 4});
  b.load_cholesky();
  const std::vector<double> x0 = {0.2, -1.0, 0.4, 1.5, -0.3};
  RVec x(b.n);
  for (int i = 1; i <= b.n; ++i) x(i) = x0[i - 1];
  RVec w(b.nm);
  double hnorm = -1.0;
  iprintc.qp_iprint = 1;
  noutc.nout = 42;
  // The saved copy of x goes to the G*s array, which also serves as y.
  const std::string text = capture_channel(42, [&] {
    hot_start(b.n, b.k, b.kmax, b.A.av(), b.A.lav(), x, b.gs, b.gs, b.R, b.v, b.V, w, b.ls,
              b.wsF, b.lwsF, b.ws, b.lws, hnorm);
  });
  EXPECT_NE(text.find("norm of horizontal step ="), std::string::npos) << text;
  std::vector<double> xn = x.data, g = b.Gx(xn), step(b.n);
  for (int i = 0; i < b.n; ++i) {
    g[i] += b.A.dense[0][i];
    step[i] = xn[i] - x0[i];
    EXPECT_EQ(b.gs(i + 1), x0[i]);
  }
  for (double c : b.zt(g)) EXPECT_NEAR(c, 0.0, 1e-10);
  EXPECT_NEAR(hnorm, std::sqrt(VornBasis::dot(step, step)), 1e-12);
  EXPECT_EQ(x(2), x0[1]);  // the active variable does not move
  for (int c : {6, 7})     // nor do the active general constraints
    EXPECT_NEAR(VornBasis::dot(b.normal(c), xn), VornBasis::dot(b.normal(c), x0), 1e-12);
}

}  // namespace
}  // namespace tess
