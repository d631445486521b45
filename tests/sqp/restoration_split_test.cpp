// The J/Jt split of the nonlinear rows after a feasibility LP, the test for
// violated linear rows and bounds, and the two violation sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sqp/sqp.h"

namespace tess {
namespace {

// n = 2 variables, m = 4 rows typed "NLNN"; k = 0, so ls(1..2) are active.
// Active: row 1 (QP index 3) at its lower bound with multiplier 0.75,
// variable 1 at its upper.
// Inactive: row 3 above its upper bound (violated), linear row 2 violated,
// row 4 satisfied, variable 2.
struct RestorationSplitCase : ::testing::Test {
  int n = 2, m = 4, k = 0;
  std::vector<int> ls{3, -1, -5, 4, 6, 2};
  std::vector<double> r{0.5, 0.0, 0.75, -1.0, -0.25, 0.0};
  std::vector<char> cstype{'N', 'L', 'N', 'N'};
  std::vector<int> jlist = std::vector<int>(4, 0);

  CIntView lsv() { return CIntView(ls.data(), n + m); }
  CRealView rv() { return CRealView(r.data(), n + m); }
  Span1<const char> ct() { return Span1<const char>(cstype.data(), m); }
};

TEST_F(RestorationSplitCase, ViolatedInactiveNonlinearRowsFormJ_OthersJt) {
  int nj = -1, njt = -1;
  find_j_set(n, m, k, nj, njt, lsv(), rv(), ct(), IntView(jlist.data(), m));
  // J keeps the sign of the violated side; Jt is filled from the end, the
  // inactive rows first, then the active ones; the linear row is in neither.
  ASSERT_EQ(nj, 1);
  EXPECT_EQ(jlist[0], -5);
  ASSERT_EQ(njt, 2);
  EXPECT_EQ(jlist[3], 6);
  EXPECT_EQ(jlist[2], 3);
}

TEST_F(RestorationSplitCase, ActiveRowsWithMultiplierWithinUnitStayInJt) {
  // Trading a unit of violation of such a row for |lambda| <= 1 units of the
  // J violation gains nothing, whatever the multiplier's sign.
  for (double lambda : {-0.75, -1.0, 1.0}) {
    r[2] = lambda;  // multiplier of the active row 1
    int nj = 0, njt = 0;
    find_j_set(n, m, k, nj, njt, lsv(), rv(), ct(), IntView(jlist.data(), m));
    EXPECT_EQ(nj, 1) << lambda;
    EXPECT_EQ(njt, 2) << lambda;
    EXPECT_EQ(jlist[2], 3) << lambda;
  }
}

TEST_F(RestorationSplitCase, ActiveRowWithMultiplierAboveUnitJoinsJOnItsMultipliersSide) {
  // Moving the row off its bound by t costs t of its own violation and saves
  // |lambda| t of the J violation: it joins J, on the side the multiplier
  // points to (positive: below the lower bound), whichever bound ls names.
  struct Row {
    int entry;      // ls(1): QP index 3 with its bound side
    double rval;    // r(3)
    int expected;   // its J entry
  };
  const Row rows[] = {{3, 2.0, 3}, {3, -3.0, -3}, {-3, 2.0, -3}, {-3, -1.5, 3}};
  for (const Row& row : rows) {
    ls[0] = row.entry;
    r[2] = row.rval;
    int nj = 0, njt = 0;
    find_j_set(n, m, k, nj, njt, lsv(), rv(), ct(), IntView(jlist.data(), m));
    ASSERT_EQ(nj, 2) << row.entry << " " << row.rval;
    EXPECT_EQ(jlist[0], -5);
    EXPECT_EQ(jlist[1], row.expected) << row.entry << " " << row.rval;
    ASSERT_EQ(njt, 1);
    EXPECT_EQ(jlist[3], 6);
  }
}

TEST_F(RestorationSplitCase, LinearInfeasibilitySeesOnlyInactiveBoundsAndLinearRows) {
  struct Row {
    const char* what;
    int pos;       // position in ls to change
    int entry;     // new ls entry there (QP index with side)
    double rval;   // r of that index
    int expected;
  };
  // The fixture itself has the violated linear row 2 (index 4) inactive.
  EXPECT_EQ(lin_inf(n, m, k, lsv(), rv(), ct()), 1);
  r[3] = 0.0;  // the linear row satisfied: only the nonlinear row 3 is violated
  EXPECT_EQ(lin_inf(n, m, k, lsv(), rv(), ct()), 0);
  const Row rows[] = {
      {"violated simple bound", 6, 2, -1e-3, 1},
      {"simple bound on its bound", 6, 2, 0.0, 0},
      {"violated nonlinear row only", 5, 6, -4.0, 0},
  };
  for (const Row& row : rows) {
    std::vector<int> ls2 = ls;
    std::vector<double> r2 = r;
    ls2[row.pos - 1] = row.entry;
    r2[std::abs(row.entry) - 1] = row.rval;
    EXPECT_EQ(lin_inf(n, m, k, CIntView(ls2.data(), n + m), CRealView(r2.data(), n + m), ct()),
              row.expected)
        << row.what;
  }
  // An active linear row with a negative multiplier is no violation.
  std::vector<int> ls3{4, -1, -5, 3, 6, 2};
  EXPECT_EQ(lin_inf(n, m, k, CIntView(ls3.data(), n + m), rv(), ct()), 0);
}

TEST(RestorationSplit, JnormSumsViolationsOfEachSet) {
  // Rows 1..4 with bounds [0,1], [-inf-ish, 2], [3,3], [-1, 1]; values put
  // row 1 below (0.5), row 3 above (1.25), row 4 inside, row 2 above (0.5).
  const int n = 3, m = 4;
  std::vector<double> blc{0.0, -1e20, 3.0, -1.0}, buc{1.0, 2.0, 3.0, 1.0};
  std::vector<double> c{-0.5, 2.5, 4.25, 0.0};
  // J = {row 1 lower, row 3 upper}, Jt = {row 4, row 2} from the end.
  std::vector<int> jlist{n + 1, -(n + 3), n + 2, -(n + 4)};
  double hj = -1, hjt = -1;
  jnorm(n, m, CRealView(blc.data(), m), CRealView(buc.data(), m), CRealView(c.data(), m), 2, 2,
        CIntView(jlist.data(), m), hj, hjt);
  EXPECT_DOUBLE_EQ(hj, 0.5 + 1.25);
  EXPECT_DOUBLE_EQ(hjt, 0.5);
  // Empty sets give zero sums whatever the list holds.
  jnorm(n, m, CRealView(blc.data(), m), CRealView(buc.data(), m), CRealView(c.data(), m), 0, 0,
        CIntView(jlist.data(), m), hj, hjt);
  EXPECT_EQ(hj, 0.0);
  EXPECT_EQ(hjt, 0.0);
}

}  // namespace
}  // namespace tess
