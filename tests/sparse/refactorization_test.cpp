// Reordering and refactorization of a kept basis, and the paths that fall
// back when that basis is singular.
#include <gtest/gtest.h>

#include <numeric>

#include "basis_fixture.h"

namespace tess {
namespace {

using testing::BasisProblem;
using testing::CaptureMessages;
using Cols = std::vector<std::vector<std::pair<int, double>>>;

struct Saved {
  Epsc e = epsc;
  Refactorc r = refactorc;
  Saved() { epsc.emin = 1e-12; refactorc = Refactorc{}; }
  ~Saved() { epsc = e; refactorc = r; }
};

// The factorization state of a basis whose general columns cols stand at
// the last positions against the rows `rows` (in that order); the other
// variables hold unit positions.  ls lists the members first.
FactorArrays set_state(BasisProblem& P, const std::vector<int>& cols,
                       const std::vector<int>& rows) {
  EXPECT_EQ(P.start(0, 0), 0);
  const FactorArrays f = factor_arrays(P.wsv(), P.lwsv());
  const int n = P.n, g = static_cast<int>(cols.size()), nunit = n - g;
  std::vector<char> general(n + 1, 0);
  for (int r : rows) general[r] = 1;
  int k = 0;
  for (int v = 1; v <= n; ++v)
    if (!general[v]) f.lr(++k) = v;
  for (int t = 0; t < g; ++t) {
    f.lr(nunit + 1 + t) = rows[t];
    f.lc(nunit + 1 + t) = cols[t];
  }
  for (int c = n + 1; c <= P.nm; ++c) f.li(c) = 0;
  for (int i = 1; i <= n; ++i) f.li(f.lr(i)) = i;
  for (int i = nunit + 1; i <= n; ++i) f.li(f.lc(i)) = i;
  factorc.nunit = nunit;
  factorc.m1 = g;
  std::vector<char> member(P.nm + 1, 0);
  for (int i = 1; i <= nunit; ++i) member[f.lr(i)] = 1;
  for (int c : cols) member[c] = 1;
  int t = 0;
  for (int c = 1; c <= P.nm; ++c)
    if (member[c]) P.ls[t++] = c;
  for (int c = 1; c <= P.nm; ++c)
    if (!member[c]) P.ls[t++] = c;
  return f;
}

int reorder(BasisProblem& P, const FactorArrays& f) {
  int ifail = -1;
  re_order(P.n, P.nm, P.av(), P.lav(), f.lr, f.lc, f.li, f.lblk, f.plen, f.poff, f.rprev, f.rnext,
           f.lfin, f.prof, sparsec.mxprof, ifail);
  return ifail;
}

int refactorize(BasisProblem& P, const FactorArrays& f) {
  int ifail = -1;
  re_factor(P.n, P.nm, P.av(), P.lav(), f.lr, f.lc, f.li, f.lblk, f.plen, f.poff, f.rprev,
            f.rnext, f.lfin, f.prof, sparsec.mxprof, f.du, ifail);
  return ifail;
}

// The general block after re_order: every column reaches only rows up to
// its completion position, which lies in its block and does not decrease
// inside the block; a block of one position has its diagonal entry.
void check_block_form(const BasisProblem& P, const FactorArrays& f) {
  const int n = P.n;
  for (int j = factorc.nunit + 1; j <= n; ++j) {
    const int c = f.lc(j) - n;
    bool diag = false;
    for (int k = P.la[P.la[0] + c]; k < P.la[P.la[0] + c + 1]; ++k) {
      const int pos = f.li(P.la[k]);
      diag = diag || pos == j;
      if (pos > factorc.nunit) {
        EXPECT_LE(pos, f.lfin(j)) << "column at " << j;
      }
    }
    EXPECT_GE(f.lfin(j), j);
    EXPECT_LE(f.lfin(j), f.lblk(j));
    if (f.lblk(j) == j) {
      EXPECT_TRUE(diag) << "zero diagonal in the block of one at " << j;
    } else {
      EXPECT_EQ(f.lblk(j + 1), f.lblk(j));
      EXPECT_GE(f.lfin(j + 1), f.lfin(j));
    }
  }
}

void check_solves(BasisProblem& P) {
  EXPECT_LT(P.solve_residual(), 1e-10);
  for (int p : P.members()) {
    double enorm;
    std::vector<double> x;
    EXPECT_LT(P.transposed_residual(p, enorm, x), 1e-10) << "member " << p;
  }
}

TEST(Refactorization, AugmentingPathChain) {
  // Columns e_j + e_(j+1) listed with row j last, so that every cheap
  // assignment takes row j, and a last column e_1 that can only be matched
  // by moving every row along the chain.
  const int n = 7;
  Cols cols;
  for (int j = 1; j < n; ++j) cols.push_back({{j + 1, 1.0}, {j, 2.0}});
  cols.push_back({{1, 1.0}});
  BasisProblem P(n, cols);
  std::vector<int> c(n), r(n);
  std::iota(c.begin(), c.end(), n + 1);
  std::iota(r.begin(), r.end(), 1);
  const FactorArrays f = set_state(P, c, r);
  ASSERT_EQ(reorder(P, f), 0);
  check_block_form(P, f);
  ASSERT_EQ(refactorize(P, f), 0);
  check_solves(P);
}

TEST(Refactorization, TriangularBasisGivesSingletonBlocks) {
  // Lower bidiagonal columns in scrambled positions.
  const int n = 8;
  Cols cols;
  for (int j = 1; j <= n; ++j) {
    cols.push_back({{j, 2.0 + j}});
    if (j < n) cols.back().push_back({j + 1, 1.0});
  }
  BasisProblem P(n, cols);
  std::vector<int> c{n + 3, n + 1, n + 8, n + 5, n + 2, n + 7, n + 4, n + 6};
  std::vector<int> r{5, 2, 7, 1, 8, 3, 6, 4};
  const FactorArrays f = set_state(P, c, r);
  ASSERT_EQ(reorder(P, f), 0);
  check_block_form(P, f);
  for (int j = 1; j <= n; ++j) EXPECT_EQ(f.lblk(j), j);
  ASSERT_EQ(refactorize(P, f), 0);
  for (int j = 1; j <= n; ++j) {
    EXPECT_EQ(f.plen(f.lr(j)), 0);
    EXPECT_EQ(f.du(j), aij(f.lr(j), f.lc(j) - n, P.av(), P.lav()));
  }
  check_solves(P);
}

TEST(Refactorization, FullBlockKeepsItsOrder) {
  const int n = 4;
  Cols cols;
  for (int j = 1; j <= 3; ++j) cols.push_back({{2, 1.0 + j}, {3, 1.0 / j}, {4, j * j - 3.5}});
  BasisProblem P(n, cols);
  const FactorArrays f = set_state(P, {n + 1, n + 2, n + 3}, {2, 3, 4});
  ASSERT_EQ(reorder(P, f), 0);
  check_block_form(P, f);
  for (int j = 2; j <= n; ++j) {
    EXPECT_EQ(f.lblk(j), n);
    EXPECT_EQ(f.lfin(j), n);
  }
  ASSERT_EQ(refactorize(P, f), 0);
  check_solves(P);
}

TEST(Refactorization, RandomBasesReorderedAndRefactorized) {
  Saved s;
  for (unsigned seed : {1u, 2u, 3u}) {
    BasisProblem P(150, 300, 4, seed);
    std::vector<int> c;
    for (int j = P.n + 1; j <= P.nm && static_cast<int>(c.size()) < P.n; ++j) c.push_back(j);
    // Factorize a fresh basis, then reorder and refactorize the result.
    for (int j = 0; j < P.n; ++j) P.ls[j] = c[j];
    ASSERT_EQ(P.start(2, P.n), 0);
    const FactorArrays f = factor_arrays(P.wsv(), P.lwsv());
    ASSERT_EQ(reorder(P, f), 0);
    check_block_form(P, f);
    ASSERT_EQ(refactorize(P, f), 0);
    check_solves(P);
  }
}

TEST(Refactorization, StructurallySingularBasis) {
  Saved s;
  // Two columns that only meet row 1, and a third for the fresh start.
  const int n = 3;
  Cols cols{{{1, 1.0}}, {{1, 2.0}}, {{2, 1.0}, {3, 1.0}}};
  BasisProblem P(n, cols);
  const FactorArrays f = set_state(P, {n + 1, n + 2}, {1, 2});
  EXPECT_EQ(reorder(P, f), 1);
  // start_up keeping that basis falls back to a fresh factorization of the
  // constraints asked for.
  set_state(P, {n + 1, n + 2}, {1, 2});
  P.ls[0] = n + 3;
  P.ls[1] = n + 1;
  CaptureMessages out;
  ASSERT_EQ(P.start(3, 2), 0);
  EXPECT_EQ(P.last_mode, 2);
  EXPECT_NE(out.text().find("failure in re_order (1)"), std::string::npos);
  EXPECT_EQ(factorc.m1, 2);
  check_solves(P);
  P.check_basis(0, "after the fallback");
}

// Column e_1 in the basis and 2 e_1 entering for the bound of variable 2:
// the exchange is made but the new basis is singular.
TEST(Refactorization, NearSingularExchange) {
  Saved s;
  const int n = 3;
  Cols cols{{{1, 1.0}}, {{1, 2.0}}};
  for (int mxmc : {30, 0}) {
    SCOPED_TRACE(mxmc);
    BasisProblem P(n, cols);
    P.ls[0] = n + 1;
    ASSERT_EQ(P.start(2, 1), 0);
    refactorc.mxmc = mxmc;
    int ifail = -1, npiv = 0;
    CaptureMessages out;
    pivot(2, n + 2, n, P.nm, P.av(), P.lav(), P.ev(), P.wsv(), P.lwsv(), ifail, npiv);
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(npiv, 1);
    // The weight of the entering column comes from the pivot element eps.
    EXPECT_DOUBLE_EQ(P.e[n + 2 - 1], 1.0 / epsc.eps);
    if (mxmc == 0) {
      EXPECT_NE(out.text().find("failure in re_order (3)"), std::string::npos);
    }
    // Keeping that basis is refused and a fresh one is built from ls.
    if (mxmc == 30) {
      P.ls[0] = n + 1;
      P.ls[1] = 2;
      ASSERT_EQ(P.start(3, 2), 0);
      EXPECT_EQ(P.last_mode, 2);
      check_solves(P);
    }
  }
}

TEST(Refactorization, RowListsTooLargeForTheFile) {
  Saved s;
  const int n = 4;
  Cols cols;
  for (int j = 1; j <= 3; ++j) cols.push_back({{2, 1.0 + j}, {3, 1.0 / j}, {4, j * j - 3.5}});
  // Nine arcs are counted into the rows; the lists need 9 + 1 entries.
  BasisProblem P(n, cols, 7);
  const FactorArrays f = set_state(P, {n + 1, n + 2, n + 3}, {2, 3, 4});
  CaptureMessages out;
  EXPECT_EQ(reorder(P, f), 7);
  EXPECT_NE(out.text().find("VORN: increase mxws by  3"), std::string::npos) << out.text();
}

}  // namespace
}  // namespace tess
