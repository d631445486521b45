// Cold starts that factorize their candidates at once: the list of
// candidates, and QPs whose crash starts reach the optimum of the exchange
// start (a mode-2 start from the bounds, B = I) with far fewer pivots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qp/qp.h"
#include "qp/qp_fixture.h"
#include "qp/vorn_support.h"

namespace tess {
namespace {

using testing::IVec;
using testing::QpFixture;
using testing::RVec;

TEST(CrashCandidates, EqualitiesFirstThenConstraintsHeldAtABound) {
  // Rows 4..8 at x = (1, 2, 3): x1+x2 = 3 (equality, held), x1 - x2 >= -1
  // (held at its lower bound), x2 + x3 <= 5 (held at its upper bound),
  // x1 + x3 in [0, 10] (held at neither), x3 = 7 (equality, violated).
  testing::ColumnStore A(3, {{0, 0, 0}, {1, 1, 0}, {1, -1, 0}, {0, 1, 1}, {1, 0, 1}, {0, 0, 1}});
  RVec x{1.0, 2.0, 3.0};
  RVec bl{0.0, 2.0, -1.0, 3.0, -1.0, -1e20, 0.0, 7.0};
  RVec bu{5.0, 2.0, 1.0, 3.0, 1e20, 5.0 + 1e-13, 10.0, 7.0};
  IVec ls(8);
  int nreq = -1, nopt = -1;
  crash_candidates(3, 8, A.av(), A.lav(), x, bl, bu, ls, nreq, nopt);
  ASSERT_EQ(nreq, 3);
  EXPECT_EQ(ls(1), 2);  // the fixed variable counts as an equality
  EXPECT_EQ(ls(2), 4);
  EXPECT_EQ(ls(3), 8);
  ASSERT_EQ(nopt, 2);
  EXPECT_EQ(ls(4), 5);
  EXPECT_EQ(ls(5), -6);  // within tol of its upper bound
}

// min 1/2 |x - y|^2 over convex sequences (second differences >= 0, all
// held at x = 0) in a box; with equalities, also the banded rows
// x(i) + x(i+1) = 1 for the first ne variables, violated at x = 0.
QpFixture sequence_qp(int n, int ne) {
  const int m = (n - 2) + ne;
  QpFixture q(n, m);
  q.G.assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    q.G[i][i] = 1.0;
    q.c[i] = -std::sin(0.37 * i) - 0.002 * (i - n / 2.0) * (i - n / 2.0);
    q.bl[i] = -10.0;
    q.bu[i] = 10.0;
  }
  for (int j = 0; j < n - 2; ++j) {
    q.A[j][j] = 1.0;
    q.A[j][j + 1] = -2.0;
    q.A[j][j + 2] = 1.0;
    q.bl[n + j] = 0.0;
  }
  for (int j = 0; j < ne; ++j) {
    q.A[n - 2 + j][j] = 1.0;
    q.A[n - 2 + j][j + 1] = 1.0;
    q.bl[n + n - 2 + j] = q.bu[n + n - 2 + j] = 1.0;
  }
  return q;
}

struct CrashCase {
  const char* what;
  int n, ne, mode;
};

const CrashCase crash_cases[] = {
    {"inequalities held at the start, mode 0", 90, 0, 0},
    {"inequalities held at the start, mode 1", 90, 0, 1},
    {"violated equalities as well, mode 0 (with its vertical step)", 90, 30, 0},
    {"violated equalities as well, mode 1", 90, 30, 1},
};

TEST(CrashStart, ReachesTheOptimumOfTheExchangeStart) {
  for (const CrashCase& c : crash_cases) {
    SCOPED_TRACE(c.what);
    QpFixture ref = sequence_qp(c.n, c.ne);
    ref.build();
    ASSERT_EQ(ref.vorn_solve(2, c.n), 0);
    ASSERT_LE(ref.kkt(c.n), 1e-8);
    QpFixture q = sequence_qp(c.n, c.ne);
    q.build();
    ASSERT_EQ(q.vorn_solve(c.mode, c.n), 0);
    EXPECT_LE(q.kkt(c.n), 1e-8);
    EXPECT_LE(q.infeasibility(), 1e-9);
    EXPECT_NEAR(q.f, ref.f, 1e-8 * std::fmax(1.0, std::fabs(ref.f)));
    EXPECT_NEAR(q.objective(), ref.objective(), 1e-8 * std::fmax(1.0, std::fabs(ref.f)));
    // The exchange start brings every held row in by one pivot.
    EXPECT_GE(ref.info[0], c.n / 2);
    EXPECT_LE(q.info[0], ref.info[0] / 4) << "crash " << q.info[0] << " vs " << ref.info[0];
  }
}

}  // namespace
}  // namespace tess
