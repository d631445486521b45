// MPEC post-processing on constructed multipliers: folding of the
// complementarity multipliers, split variables, slacks, the measures and the
// degeneracy summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpec/mpec.h"

namespace tess {
namespace {

constexpr double inf = 1e20;

// n = 3 model variables, m = 1 model row with slack 4, one doubly bounded
// pair split into 5 and 6 with the linear row 2 (x3 = x5 - x6):
//   condition 1: (+1, +4), 2: (5, +2), 3: (6, -2).
// At x: h1 = 0, l1 = 2; h2 = 1.5, l2 = 0; h3 = 0, l3 = 4.
struct PostFixture {
  int n = 3, m = 1, q = 1, p = 3, np = 6, mp = 0;
  std::vector<int> lvar{1, 5, 6}, rvar{4, 2, -2}, cslack{4}, la;
  std::vector<double> x{0, 0, 1.5, 2, 1.5, 0}, bl{0, 0, -inf, 0, 0, 0}, bu{inf, 4, inf, inf, inf, inf};
  std::vector<double> lam, c;

  explicit PostFixture(int frm) {
    cmpec.compl_frm = frm;
    mp = m + q + (frm == 1 ? 1 : frm == 9 ? 2 * p : p);
    bl.resize(np + mp, 0.0);
    bu.resize(np + mp, 0.0);
    lam = {0.1, 0.2, 0.0, 0.4, 0.5, 0.6};
    lam.resize(np + mp, 0.0);
    lam[np] = 9.0;  // the slacked model row
    c.assign(mp, 0.0);
    // Store: column 0 dense over np, column 1 (1:1, 4:-1), column 2 the split row.
    const int cap = 20;
    la.assign(cap + mp + 3, 0);
    la[0] = cap + 1;
    for (int k = 1; k <= np; ++k) la[k] = k;
    const int rows[] = {1, 4, 3, 5, 6};
    for (int k = 0; k < 5; ++k) la[np + 1 + k] = rows[k];
    la[la[0]] = 1;
    la[la[0] + 1] = np + 1;
    la[la[0] + 2] = np + 3;
    la[la[0] + 3] = np + 6;
  }

  void run(double& compl_, double& maxcmult, int iprint) {
    postprocessmpec(n, np, m, mp, p, q, 4, 17, {lvar.data(), p}, {rvar.data(), p},
                    {cslack.data(), m}, {lam.data(), np + mp}, {x.data(), np}, {c.data(), mp},
                    {bl.data(), np + mp}, {bu.data(), np + mp}, {la.data(), (int)la.size()},
                    compl_, maxcmult, iprint, 6);
  }
};

TEST(MpecPostprocess, FormTwoFoldsEachRowIntoItsVariables) {
  PostFixture f(2);
  const double u[] = {2.0, -1.0, 0.5};
  for (int j = 1; j <= f.p; ++j) f.lam[f.np + f.m + f.q + j - 1] = u[j - 1];
  double compl_ = -1, maxcmult = -1;
  f.run(compl_, maxcmult, 0);
  // Condition 1 at h = 0, l = 2 with u = 2: the lvar variable gains
  // u * (its row entry s_h * l) = 2*2, the rvar variable keeps its multiplier
  // (h = 0).
  EXPECT_DOUBLE_EQ(f.lam[0], 0.1 + 4.0);
  EXPECT_DOUBLE_EQ(f.lam[3], 0.4);
  // x2 is rvar of conditions 2 (+2, h = 1.5, u = -1) and 3 (-2, h = 0).
  EXPECT_DOUBLE_EQ(f.lam[1], 0.2 - 1.5);
  EXPECT_DOUBLE_EQ(f.lam[4], 0.5);
  EXPECT_DOUBLE_EQ(f.lam[5], 0.6 + 0.5 * 4.0);
  // The split variable x3 = x5 - x6 takes the difference of their multipliers.
  EXPECT_DOUBLE_EQ(f.lam[2], 0.5 - (0.6 + 2.0));
  // The slacked row takes over its slack's bound multiplier.
  EXPECT_DOUBLE_EQ(f.lam[f.np], 0.4);
  EXPECT_EQ(compl_, 0.0);
  EXPECT_EQ(maxcmult, 2.0);
}

TEST(MpecPostprocess, ASplitSideKeepsTheMultiplierOfABoundOfItsOwn) {
  // A one-variable row hands its bounds to that variable; when the pair's
  // other side is a doubly bounded variable, that variable is also the
  // split side (x3 = x5 - x6 here) and the row's bound multiplier sits on
  // it: it stays, and the difference of the split variables is added.
  PostFixture f(2);
  f.bl[2] = 1.5;
  f.lam[2] = 0.3;
  double compl_ = -1, maxcmult = -1;
  f.run(compl_, maxcmult, 0);
  EXPECT_DOUBLE_EQ(f.lam[2], 0.3 + 0.5 - 0.6);
}

TEST(MpecPostprocess, FormOneUsesTheLastRowValueAndItsMultiplier) {
  PostFixture f(1);
  f.x[0] = 0.5;  // h1 = 0.5: product 1 with l1 = 2
  f.lam[f.np + f.m + f.q] = -3.0;
  f.c[f.m + f.q] = 7.25;  // the row value as last evaluated, not recomputed
  double compl_ = -1, maxcmult = -1;
  f.run(compl_, maxcmult, 0);
  EXPECT_EQ(compl_, 7.25);
  EXPECT_EQ(maxcmult, 3.0);
  EXPECT_DOUBLE_EQ(f.lam[0], 0.1 - 3.0 * 2.0);
  EXPECT_DOUBLE_EQ(f.lam[3], 0.4 - 3.0 * 0.5);
  EXPECT_DOUBLE_EQ(f.lam[1], 0.2 - 3.0 * (1.5 - 0.0));
}

TEST(MpecPostprocess, FormNineFoldsOnlyTheProductRows) {
  PostFixture f(9);
  for (int j = 1; j <= f.p; ++j) {
    f.lam[f.np + f.m + f.q + j - 1] = 0.0;
    f.lam[f.np + f.m + f.q + f.p + j - 1] = 100.0;  // the sum rows
  }
  f.lam[f.np + f.m + f.q] = 2.0;
  double compl_ = -1, maxcmult = -1;
  f.run(compl_, maxcmult, 0);
  EXPECT_EQ(maxcmult, 2.0);
  EXPECT_DOUBLE_EQ(f.lam[0], 0.1 + 4.0);
  EXPECT_DOUBLE_EQ(f.lam[1], 0.2);
}

TEST(MpecPostprocess, DegeneracySummaryCountsAndPrints) {
  // Condition 1 biactive with both multipliers nonzero, condition 2 biactive
  // with a zero multiplier; x3 active at its bound with a zero multiplier.
  const int n = 3, np = 3, m = 0, mp = 0, p = 2;
  std::vector<int> lvar{1, 3}, rvar{2, -2};
  std::vector<double> x{0, 0, 1}, bl{0, 0, 1}, bu{inf, 0, 5}, lam{1, -2, 0}, c;
  testing::internal::CaptureStdout();
  getmpecdeg(n, np, m, mp, p, 4, 17, {lvar.data(), p}, {rvar.data(), p}, {lam.data(), np},
             {x.data(), np}, {c.data(), 0}, {bl.data(), np}, {bu.data(), np}, 0.0, 2.5, 1, 6);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string rule(86, '-');
  const std::string want =
      rule + "\nSummary of MPEC characteristics:\n" +
      "      n      m      p     np      k     d1     d2     dm   iter     yts         lam    \n" +
      " &    3 &    0 &    2 &    3 &    4 &    1 &    1 &    1 &   17 &  0.00     &  2.50     \\\\\n" +
      rule + "\n";
  EXPECT_EQ(out, want);
  // Print level 0: nothing printed.
  testing::internal::CaptureStdout();
  getmpecdeg(n, np, m, mp, p, 4, 17, {lvar.data(), p}, {rvar.data(), p}, {lam.data(), np},
             {x.data(), np}, {c.data(), 0}, {bl.data(), np}, {bu.data(), np}, 0.0, 2.5, 0, 6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace tess
