// Hessian storage: the identity Hessian, W x against a dense reference, and
// the scaled product S W S x.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "qp/qp.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

// Restores the shared groups that these tests change.
class HessianTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared groups are copied whole before each test body, so a test may set any of their
    // fields without undoing it, even when an assertion ends the test early.
    saved_hess_ = hessc;
    saved_scale_ = scalec;
  }
  void TearDown() override {
    hessc = saved_hess_;
    scalec = saved_scale_;
  }
  Hessc saved_hess_;
  Scalec saved_scale_;
};

// A random upper triangle of an n x n symmetric matrix in the stored format,
// placed behind `off` leading reals, with the dense matrix it stands for.
struct StoredHessian {
  // The `off` leading reals come first, then the kept entries column by column, rows ascending
  // within a column.
  std::vector<double> ws;
  // With b = nnz + 1: lws[0] holds b, lws[1..nnz] the 1-based rows, lws[b..b+n-1] the 1-based
  // column starts and lws[b+n] the end mark nnz + 1. For two entries in two columns, {3, 1,1, 1,2,
  // 3} has b = 3, rows 1 and 1, starts 1 and 2, end 3.
  std::vector<int> lws;
  std::vector<double> dense;  // n x n, row-major
};

StoredHessian random_hessian(int n, int off, std::mt19937& rng) {
  std::uniform_real_distribution<double> val(-2.0, 2.0);
  std::bernoulli_distribution keep(0.5);
  StoredHessian h;
  h.ws.assign(off, 0.0);
  h.dense.assign(n * n, 0.0);
  std::vector<int> rows, starts;
  for (int j = 1; j <= n; ++j) {
    // Recorded before the column's entries are drawn, so an empty column gets the same start as
    // the column after it.
    starts.push_back(static_cast<int>(rows.size()) + 1);
    for (int r = 1; r <= j; ++r) {
      if (!keep(rng)) continue;
      const double v = val(rng);
      rows.push_back(r);
      h.ws.push_back(v);
      h.dense[(r - 1) * n + (j - 1)] += v;
      // Mirrors the entry below the diagonal; without the test a diagonal value would be counted
      // twice.
      if (r != j) h.dense[(j - 1) * n + (r - 1)] += v;
    }
  }
  const int nnz = static_cast<int>(rows.size());
  const int b = nnz + 1;
  h.lws.assign(b + n + 1, 0);
  h.lws[0] = b;
  for (int k = 1; k <= nnz; ++k) h.lws[k] = rows[k - 1];
  for (int j = 1; j <= n; ++j) h.lws[b + j - 1] = starts[j - 1];
  h.lws[b + n] = nnz + 1;
  return h;
}

TEST_F(HessianTest, IdentityHessianStoresUnitDiagonalAndZeroesObjective) {
  const int n = 5;
  // The fill values -7 and 3 differ from the expected 1 and 0, so an entry left unwritten is
  // noticed. The three extra reals in a lie beyond the objective column.
  std::vector<double> ws(n, -7.0), a(n + 3, 3.0), x{1, -2, 3, -4, 5}, v(n);
  std::vector<int> lws(2 * n + 2, -1);
  hessc.hess_set = 0;
  ident_hessian(n, IntView(lws.data(), lws.size()), RealView(ws.data(), n),
                RealView(a.data(), a.size()));
  EXPECT_EQ(hessc.hess_set, 1);
  EXPECT_EQ(lws[0], n + 1);
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(lws[i], i) << "row index of entry " << i;
    EXPECT_EQ(lws[n + i], i) << "start of column " << i;
    EXPECT_EQ(ws[i - 1], 1.0);
    EXPECT_EQ(a[i - 1], 0.0);
  }
  EXPECT_EQ(lws[2 * n + 1], n + 1);
  EXPECT_EQ(a[n], 3.0) << "only the dense objective column is cleared";
  wdotd(n, CRealView(x.data(), n), CRealView(ws.data(), n), CIntView(lws.data(), lws.size()),
        RealView(v.data(), n));
  EXPECT_EQ(v, x);
}

TEST_F(HessianTest, ProductMatchesDenseSymmetricMatrix) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  hessc.hess_set = 1;
  // x dense, and x with most entries zero (as the directions of vertex
  // steps are), which the product passes over.
  for (int n : {1, 2, 5, 13, 40}) {
    for (double nonzero : {1.0, 0.2}) {
      const StoredHessian h = random_hessian(n, 0, rng);
      std::bernoulli_distribution keep(nonzero);
      // The 99s show up in the result if the product adds to v instead of overwriting it.
      std::vector<double> x(n), v(n, 99.0);
      for (double& xi : x) xi = keep(rng) ? val(rng) : 0.0;
      wdotd(n, CRealView(x.data(), n), CRealView(h.ws.data(), h.ws.size()),
            CIntView(h.lws.data(), h.lws.size()), RealView(v.data(), n));
      for (int i = 0; i < n; ++i) {
        double ref = 0.0;
        for (int j = 0; j < n; ++j) ref += h.dense[i * n + j] * x[j];
        EXPECT_NEAR(v[i], ref, 1e-13) << "n=" << n << " nonzero=" << nonzero << " row " << i + 1;
      }
    }
  }
}

// The diagonal apart from the free variables, against the dense matrix:
// G_ii where row i of G has no entry in a free column, -infinity there and
// for the free variables; random sparse triangles and free sets.
TEST_F(HessianTest, UncoupledDiagonalMarksWhatTheFreeVariablesReach) {
  std::mt19937 rng(5);
  hessc.hess_set = 1;
  for (int n : {1, 3, 8, 30}) {
    for (int k : {0, 1, n / 3, n}) {
      const StoredHessian h = random_hessian(n, 0, rng);
      std::vector<int> V(n);
      for (int i = 0; i < n; ++i) V[i] = i + 1;
      std::shuffle(V.begin(), V.end(), rng);
      std::vector<bool> free(n, false);
      for (int j = 0; j < k; ++j) free[V[j] - 1] = true;
      std::vector<double> d(n, 99.0);
      gdiag_uncoupled(n, k, CIntView(V.data(), n), CRealView(h.ws.data(), h.ws.size()),
                      CIntView(h.lws.data(), h.lws.size()), RealView(d.data(), n));
      for (int i = 0; i < n; ++i) {
        bool coupled = free[i];
        for (int j = 0; j < n; ++j)
          coupled = coupled || (free[j] && j != i && h.dense[i * n + j] != 0.0);
        const double want = coupled ? -std::numeric_limits<double>::infinity() : h.dense[i * n + i];
        EXPECT_EQ(d[i], want) << "n=" << n << " k=" << k << " i=" << i + 1;
      }
    }
  }
}

TEST_F(HessianTest, DiagonalCountsOnceOffDiagonalActsOnBothRows) {
  // W = [[2, 3], [3, 0]] stored as (1,1)=2, (1,2)=3.
  std::vector<double> ws{2.0, 3.0}, x{1.0, 10.0}, v(2);
  std::vector<int> lws{3, 1, 1, 1, 2, 3};
  hessc.hess_set = 1;
  wdotd(2, CRealView(x.data(), 2), CRealView(ws.data(), 2), CIntView(lws.data(), 6),
        RealView(v.data(), 2));
  // Row 1 gives 2*1 + 3*10 = 32. Row 2 gives 3*1 + 0*10 = 3, from the mirrored entry alone.
  EXPECT_EQ(v[0], 32.0);
  EXPECT_EQ(v[1], 3.0);
}

TEST_F(HessianTest, ScaledProductIsSWSxAndRestoresX) {
  std::mt19937 rng(11);
  const int n = 6, m = 3, off = n + m;
  // One factor per variable, then one per constraint; the reference product uses only the first n.
  const double factors[off] = {4.0, 0.5, 1.0, 0.125, 2.0, 8.0, 16.0, 0.25, 2.0};
  for (int mode : {0, 1, 2, 3}) {
    StoredHessian h = random_hessian(n, off, rng);
    scalec.scale_mode = mode;
    scalec.off = mode > 0 ? off : 0;
    // Mode 0 has no factor block, so the values must begin at ws[0] to agree with scalec.off = 0.
    if (mode == 0) h.ws.erase(h.ws.begin(), h.ws.begin() + off);
    else std::copy(factors, factors + off, h.ws.begin());
    // In mode 2 the factors are stored but the reference leaves them out, so the product must skip
    // the block without applying it.
    const bool vs = mode == 1 || mode == 3;
    std::vector<double> x{0.3, -1.7, 2.2, 0.9, -0.4, 1.1}, x0 = x, v(n);
    hessc.hess_set = 1;
    gdotx(n, RealView(x.data(), n), CRealView(h.ws.data(), h.ws.size()),
          CIntView(h.lws.data(), h.lws.size()), RealView(v.data(), n));
    EXPECT_EQ(x, x0) << "power-of-two factors restore x exactly, mode " << mode;
    for (int i = 0; i < n; ++i) {
      double ref = 0.0;
      for (int j = 0; j < n; ++j)
        ref += (vs ? factors[i] : 1.0) * h.dense[i * n + j] * (vs ? factors[j] : 1.0) * x0[j];
      // The tolerance grows with the reference because a pair of factors can enlarge an entry up
      // to 8*8 = 64 times.
      EXPECT_NEAR(v[i], ref, 1e-12 * (1.0 + std::abs(ref))) << "mode " << mode << " row " << i + 1;
    }
    // Only the Hessian values become NaN, the factors before them stay. A product that still used
    // these values would give NaN, which fails the comparison with zero.
    for (std::size_t k = scalec.off; k < h.ws.size(); ++k) h.ws[k] = std::nan("");
    hessc.hess_set = 0;
    gdotx(n, RealView(x.data(), n), CRealView(h.ws.data(), h.ws.size()),
          CIntView(h.lws.data(), h.lws.size()), RealView(v.data(), n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(v[i], 0.0) << "hess_set = 0, mode " << mode;
  }
}

}  // namespace
}  // namespace tess
