// The sparse LU form of the basis factors: when it is taken, when its
// updates give way to a fresh factorization, and a singular exchange.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basis_fixture.h"

namespace tess {
namespace {

using testing::BasisProblem;
using Cols = std::vector<std::vector<std::pair<int, double>>>;

// Asks for the general columns n+1..n+count, every other constraint after
// them, and starts up in mode 1.
int start_general(BasisProblem& P, int count) {
  int t = 0;
  for (int c = P.n + 1; c <= P.n + count; ++c) P.ls[t++] = c;
  for (int c = 1; c <= P.nm; ++c)
    if (c <= P.n || c > P.n + count) P.ls[t++] = c;
  return P.start(1, count);
}

// Tests that start in the sparse LU form, with the tolerances of the
// factorization tests.
class SparseLuForm : public ::testing::Test {
 private:
  testing::Tolerances tolerances_{1e-12};
  testing::FactorForm form_{true};
};

// The Jacobian of a field on a 40 x 40 grid, each row meeting its
// neighbours one and two places away in either direction, has a profile of
// about 650 entries per row and an LU within its band.  A profile that overflows
// a file of 100 entries per row asks for more room; one that overflows 600
// asks for the LU, which then fits, solves, exchanges and refactorizes.
TEST(SparseLu, TakenOnceAProfileOverflowsALongFile) {
  const testing::Tolerances tolerances(1e-12);
  const testing::FactorForm form(false);
  const int k = 40, n = k * k;
  Cols cols;
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      const int r = i * k + j + 1;
      std::vector<std::pair<int, double>> c{{r, 4.0 + 0.01 * r}};
      for (int d : {-2, -1, 1, 2}) {
        const double v = d == 1 || d == -1 ? -1.0 : -0.5;
        if (i + d >= 0 && i + d < k) c.push_back({r + d * k, v});
        if (j + d >= 0 && j + d < k) c.push_back({r + d, v});
      }
      cols.push_back(c);
    }
  }
  for (int j = 1; j <= n; j += 7) cols.push_back({{j, 1.0}, {n + 1 - j, 0.5}});
  BasisProblem short_file(n, cols, 100 * n);
  EXPECT_EQ(start_general(short_file, n), 7);
  EXPECT_EQ(factorc.lu_wanted, 0);
  BasisProblem P(n, cols, 600 * n);
  EXPECT_EQ(start_general(P, n), 7);
  EXPECT_EQ(factorc.lu_wanted, 1);
  ASSERT_EQ(start_general(P, n), 0);
  EXPECT_EQ(factorc.lu, 1);
  EXPECT_EQ(factorc.m1, n);
  P.check_basis(40, "after the fresh factorization");
  int refacts = 0;
  pivot_sequence(P, 80, 20, refacts);
  if (HasFatalFailure()) return;
  EXPECT_GE(refacts, 2);
  ASSERT_EQ(P.start(3, n), 0);
  EXPECT_EQ(P.last_mode, 3);
  P.check_basis(40, "after start_up mode 3");
}

// A diagonal basis has no entries off the diagonal, and exchanges of its
// columns for columns of two entries give updates of two entries each:
// they go on as updates, also into the next call of the QP solver, whose
// count of updates starts from zero (a call in mode 4 goes on with the
// factors that the last one left).  A dense column that enters gives an
// update of n entries, more than the factors and their diagonal hold beside
// the updates already made, and the factorization starts afresh, long
// before mxmc; once the factors hold the dense column, the next one is an
// update again.
TEST_F(SparseLuForm, UpdatesLastAcrossCallsUntilTheyOutgrowTheFactors) {
  const int n = 40;
  Cols cols;
  for (int j = 1; j <= n; ++j) cols.push_back({{j, 2.0}});  // n+1..2n
  for (int j = 1; j <= n; ++j) cols.push_back({{j, -3.0}, {(j + 6) % n + 1, 1.0}});
  for (int j = 1; j <= 2; ++j) {  // 3n+1, 3n+2: dense
    std::vector<std::pair<int, double>> c;
    for (int i = 1; i <= n; ++i) c.push_back({i, 1.0 + 0.1 * i * j});
    cols.push_back(c);
  }
  BasisProblem P(n, cols);
  ASSERT_EQ(start_general(P, n), 0);
  ASSERT_EQ(factorc.lu, 1);
  for (int j = 1; j <= 8; ++j) {
    ASSERT_EQ(testing::exchange(P, n + j, 2 * n + j), 0);
    EXPECT_EQ(refactorc.mc, j) << "a sparse exchange was not kept as an update";
  }
  refactorc.mc = 0;
  P.check_basis(0, "in the next call");
  ASSERT_EQ(testing::exchange(P, n + 20, 3 * n + 1), 0);
  EXPECT_EQ(refactorc.mc, 0) << "updates larger than the factors were kept";
  ASSERT_EQ(testing::exchange(P, n + 21, 3 * n + 2), 0);
  EXPECT_EQ(refactorc.mc, 1);
  P.check_basis(0, "after the exchanges");
}

// An exchange whose entering column repeats a member is singular: its
// pivot element is zero, the fresh factorization finds the dependence, and
// the factors are left unusable, so that a start in mode 3 factorizes the
// list it is given afresh.
TEST_F(SparseLuForm, SingularExchangeLeavesNoFactors) {
  const int n = 6;
  Cols cols;
  for (int j = 1; j <= n; ++j) cols.push_back({{j, 1.0}, {j % n + 1, 0.5}});
  cols.push_back({{2, 2.0}, {3, 1.0}});  // twice the column of constraint n+2
  BasisProblem P(n, cols);
  ASSERT_EQ(start_general(P, n), 0);
  EXPECT_EQ(testing::exchange(P, n + 1, 2 * n + 1), 1);
  EXPECT_EQ(factorc.m1, -1);
  ASSERT_EQ(P.start(3, n), 0);
  EXPECT_EQ(P.last_mode, 2);
  P.check_basis(0, "after the fresh start");
}

}  // namespace
}  // namespace tess
