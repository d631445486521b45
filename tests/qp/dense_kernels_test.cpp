// Dense vector, packed-triangle and plane-reflection kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "qp/qp.h"

namespace tess {
namespace {

// Checks the small dense kernels against answers worked out by hand or rebuilt independently.
// Packed supplies a random triangle in the kernels' own storage order, and its dense entries are
// used to recompute products, so a solve or a sweep is judged by the identity it must keep. This
// view wraps a vector without copying, so kernel writes land in the test's own data and inputs are
// overwritten from one call to the next.
RealView view(std::vector<double>& v) { return RealView(v.data(), static_cast<int>(v.size())); }

// Packed upper triangle of order n in leading dimension nmax, random and
// well conditioned; dense(i, j) gives its entries.
struct Packed {
  int n, nmax;
  std::vector<double> r;
  Packed(int n_, int nmax_, unsigned seed) : n(n_), nmax(nmax_), r(nmax_ * (nmax_ + 1) / 2) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // All nmax rows are filled, even when n is smaller. Diagonal entries lie between 1 and 3, so
    // no pivot is near zero.
    for (int i = 1; i <= nmax; ++i)
      for (int j = i; j <= nmax; ++j) r[pos(i, j) - 1] = (i == j) ? 2.0 + u(gen) : u(gen);
  }
  // One-based position in row-wise storage, where row t holds nmax - t + 1 entries. With nmax = 6,
  // pos(2, 3) skips the 6 entries of row 1 and gives 1 + 6 + 1 = 8.
  int pos(int i, int j) const {
    int p = 1;
    for (int t = 1; t < i; ++t) p += nmax - t + 1;
    return p + j - i;
  }
  double dense(int i, int j) const { return (j < i) ? 0.0 : r[pos(i, j) - 1]; }
};

TEST(DenseKernels, RtsolThenRsolSolvesNormalEquations) {
  for (int nmax : {1, 5, 9}) {
    for (int n = 1; n <= nmax; n += 2) {
      Packed p(n, nmax, 7u + n + nmax);
      std::vector<double> b(n), x;
      for (int i = 0; i < n; ++i) b[i] = std::sin(1.0 + i);
      x = b;
      int nn = -1;
      // Solves R'y = b in place and leaves the position of the last diagonal entry in nn. rsol
      // takes that value as input, so this call must come first.
      rtsol(n, nn, nmax, CRealView(p.r.data(), static_cast<int>(p.r.size())), view(x));
      EXPECT_EQ(nn, p.pos(n, n));
      rsol(n, nn, nmax, CRealView(p.r.data(), static_cast<int>(p.r.size())), view(x));
      // Residual of R'R x = b.
      std::vector<double> rx(n, 0.0);
      for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) rx[i - 1] += p.dense(i, j) * x[j - 1];
      for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int i = 1; i <= j; ++i) s += p.dense(i, j) * rx[i - 1];
        EXPECT_NEAR(s, b[j - 1], 1e-12) << "n=" << n << " nmax=" << nmax;
      }
    }
  }
}

TEST(DenseKernels, AngleAndRotExactCases) {
  // c and s start at 7 to show that the zero pair really sets them.
  double a = 0, b = 0, c = 7, s = 7;
  angle(a, b, c, s);
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
  a = 3, b = 4;
  angle(a, b, c, s);
  EXPECT_DOUBLE_EQ(a, 5.0);
  EXPECT_EQ(b, 0.0);
  EXPECT_DOUBLE_EQ(c, 0.6);
  EXPECT_DOUBLE_EQ(s, 0.8);

  const std::vector<double> x0{0.1, -2.5, 1e300}, y0{0.3, 7.0, -1e-300};
  struct Case { double c, s; std::vector<double> x, y; };
  const Case cases[] = {
      {1.0, 0.0, x0, {-0.3, -7.0, 1e-300}},
      {-1.0, 0.0, {-0.1, 2.5, -1e300}, y0},
      {0.0, 1.0, y0, x0},
      {0.0, -1.0, {-0.3, -7.0, 1e-300}, {-0.1, 2.5, -1e300}},
  };
  for (const Case& t : cases) {
    std::vector<double> x = x0, y = y0;
    // The expected pairs follow x' = c x + s y and y' = s x - c y, so c = 1, s = 0 still flips the
    // sign of y. Comparison is exact, even with 1e300 beside 1e-300.
    rot(3, view(x), view(y), t.c, t.s);
    EXPECT_EQ(x, t.x) << t.c << " " << t.s;
    EXPECT_EQ(y, t.y) << t.c << " " << t.s;
  }
  // A general reflection applied twice is the identity.
  std::vector<double> x{1.5, -2}, y{0.25, 4};
  rot(2, view(x), view(y), 0.6, 0.8);
  EXPECT_DOUBLE_EQ(x[0], 0.6 * 1.5 + 0.8 * 0.25);
  EXPECT_DOUBLE_EQ(y[0], 0.8 * 1.5 - 0.6 * 0.25);
  rot(2, view(x), view(y), 0.6, 0.8);
  EXPECT_NEAR(x[1], -2, 1e-15);
  EXPECT_NEAR(y[1], 4, 1e-15);
}

// brots then frots: R'R + v v' is preserved in shape.  The backward sweep is
// an orthogonal transformation Q applied to [R; 0] and to v, so
// (Q R)'(Q R) = R'R, and it folds v into v(1); frots restores triangularity.
TEST(DenseKernels, BrotsFrotsKeepGramMatrix) {
  const int n = 5, nmax = 6, k = 4;
  Packed p(n, nmax, 3u);
  std::vector<double> v{0.5, -1.0, 2.0, 0.25, 0.0, 0.0};
  auto gram = [&](const Packed& q) {
    std::vector<double> g(n * n, 0.0);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        for (int t = 1; t <= n; ++t) g[(i - 1) * n + j - 1] += q.dense(t, i) * q.dense(t, j);
    return g;
  };
  // Hessenberg matrix H after brots: rows 1..n with subdiagonal in v.
  const std::vector<double> g0 = gram(p);
  // The start position is that of diagonal k: with nmax = 6 and k = 4 it is 1 + 6 + 5 + 4 = 16.
  brots(n, nmax, k, p.pos(k, k), view(p.r), view(v));
  const double vnorm = std::sqrt(0.25 + 1 + 4 + 0.0625);
  // Only the magnitude is checked, since the sign of the folded entry is left open.
  EXPECT_NEAR(std::fabs(v[0]), vnorm, 1e-14);
  // H'H = R'R with H(i+1, i) = v(i+1).
  std::vector<double> g(n * n, 0.0);
  // Below the diagonal, rows 2 to k come from v, because packed storage has no room for them; v(1)
  // is the folded length and not part of H.
  auto h = [&](int i, int j) { return (i == j + 1 && i <= k) ? v[i - 1] : p.dense(i, j); };
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int t = 1; t <= n; ++t) g[(i - 1) * n + j - 1] += h(t, i) * h(t, j);
  for (int t = 0; t < n * n; ++t) EXPECT_NEAR(g[t], g0[t], 1e-12);
  // k - 1 = 3 is the number of subdiagonal entries left to eliminate.
  frots(n, k - 1, nmax, view(p.r), view(v));
  const std::vector<double> g1 = gram(p);
  for (int t = 0; t < n * n; ++t) EXPECT_NEAR(g1[t], g0[t], 1e-12);
}

TEST(DenseKernels, VectorPrimitives) {
  std::vector<double> x{1, 2, 3}, y{10, 20, 30}, z(3);
  mysaxpy(0.0, view(x), view(y), 3);
  EXPECT_EQ(y, (std::vector<double>{10, 20, 30}));
  mysaxpy(2.0, view(x), view(y), 3);
  EXPECT_EQ(y, (std::vector<double>{12, 24, 36}));
  saxpyz(-1.0, view(x), view(y), view(z), 3);
  EXPECT_EQ(z, (std::vector<double>{11, 22, 33}));
  saxpyz(0.0, view(x), view(y), view(z), 3);
  EXPECT_EQ(z, y);
  saxpyx(3.0, view(x), view(y), 3);
  EXPECT_EQ(x, (std::vector<double>{15, 30, 45}));
  saxpyx(0.0, view(x), view(z), 3);
  EXPECT_EQ(x, z);
  // The first argument is the starting value of the sum, and only two entries count: 1 + 12² + 24²
  // = 721.
  EXPECT_DOUBLE_EQ(scpr(1.0, view(x), view(x), 2), 1 + 144 + 576);
  double xmax = -1;
  int imax = 42;
  std::vector<double> w{0, -3, 3, 1};
  linf(4, view(w), xmax, imax);
  EXPECT_EQ(xmax, 3.0);
  // The index is one-based, and the first of the tied magnitudes -3 and 3 wins.
  EXPECT_EQ(imax, 2);
  std::vector<double> zero(3, 0.0);
  imax = 42;
  linf(3, view(zero), xmax, imax);
  EXPECT_EQ(xmax, 0.0);
  // An all-zero vector leaves the index as the caller set it.
  EXPECT_EQ(imax, 42);
  linf(0, view(zero), xmax, imax);
  EXPECT_EQ(xmax, 0.0);
  double pa = 1, pb = 2;
  int ia = 3, ib = 4;
  rexch(pa, pb);
  iexch(ia, ib);
  EXPECT_EQ(pa, 2);
  EXPECT_EQ(ia, 4);
}

TEST(DenseKernels, XlenNearOverflow) {
  // Squaring big overflows, yet the length, about 0.43 of the largest double, is representable; a
  // plain sum of squares would fail here.
  const double big = std::numeric_limits<double>::max() / 4;
  std::vector<double> x{big, -big, big};
  const double len = xlen(1.0, view(x), 3);
  EXPECT_TRUE(std::isfinite(len));
  EXPECT_NEAR(len / (big * std::sqrt(3.0)), 1.0, 1e-15);
  std::vector<double> y{3, 4};
  EXPECT_DOUBLE_EQ(xlen(0.0, view(y), 2), 5.0);
  EXPECT_DOUBLE_EQ(xlen(1.0, view(y), 0), 1.0);
  EXPECT_EQ(xlen(0.0, view(y), 0), 0.0);
}

TEST(DenseKernels, ShiftsInBothDirections) {
  std::vector<double> x{1, 2, 3, 4};
  rshift(x.data(), 3, 1);
  EXPECT_EQ(x, (std::vector<double>{2, 3, 4, 4}));
  x = {1, 2, 3, 4};
  // A negative shift moves entries up, so the pointer starts at the destination and x[0] is still
  // read. The ranges overlap: copying from the low end would smear the 1 into every slot.
  rshift(x.data() + 1, 3, -1);
  EXPECT_EQ(x, (std::vector<double>{1, 1, 2, 3}));
  rshift(x.data(), 4, 0);
  EXPECT_EQ(x, (std::vector<double>{1, 1, 2, 3}));
  std::vector<int> l{1, 2, 3, 4, 5};
  // Three entries are taken from two places ahead, and the tail 4, 5 stays as it was.
  ishift(l.data(), 3, 2);
  EXPECT_EQ(l, (std::vector<int>{3, 4, 5, 4, 5}));
  l = {1, 2, 3, 4, 5};
  ishift(l.data() + 2, 3, -2);
  EXPECT_EQ(l, (std::vector<int>{1, 2, 1, 2, 3}));
}

}  // namespace
}  // namespace tess
