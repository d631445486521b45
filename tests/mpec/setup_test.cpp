// MPEC set-up on arrays laid out as the driver allocates them: pair
// validation, slack and split variables, the added linear rows, bounds and
// types of the complementarity rows, presolve and the printed tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "mpec/mpec.h"
#include "sparse/sparse.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

constexpr double inf = 1e20;

// Model with n = 4 variables and m = 6 constraints, each constraint a pair:
//   1: x1 + x2 in [1, inf]    complements x2 in [0, inf]    (slack)
//   2: -2 x3   in [-1, inf]   complements x1 in [0, inf]    (single variable, alpha < 0)
//   3: x1 + x3 in [1, 3]      complements x3 free           (doubly bounded constraint)
//   4: constant 2 in [0, inf] complements x2                (fixes x2 at 0)
//   5: x1 + 2 x2 free         complements x4 in [0, 10]     (doubly bounded variable)
//   6: x1 = 1                 complements x2                (redundant)
struct SetupFixture {
  int n = 4, m = 6, ncc = 6;
  int np0 = n + 6 * ncc;
  int mp0 = 0, pjp = 0, p = 0, q = 0, np = 0, mp = 0;
  std::vector<int> cvar{2, 1, 3, 2, 4, 2};
  std::vector<double> bl, bu, blo, buo, lam, x, c, a;
  std::vector<int> la, lvar, rvar, cslack;
  std::vector<char> cstype;

  explicit SetupFixture(int frm) {
    cmpec.compl_frm = frm;
    const int pmax = 2 * ncc;
    mp0 = frm == 1 ? m + pmax + 1 : frm == 9 ? m + 3 * pmax : m + 2 * pmax;
    const int len = np0 + mp0;
    bl.assign(len, 0.0);
    bu.assign(len, 0.0);
    lam.assign(len, 0.0);
    const double vlo[] = {0, 0, -inf, 0}, vup[] = {inf, inf, inf, 10};
    for (int j = 1; j <= n; ++j) {
      bl[j - 1] = vlo[j - 1];
      bu[j - 1] = vup[j - 1];
    }
    const double clo[] = {1, -1, 1, 0, -inf, 1}, cup[] = {inf, inf, 3, inf, inf, 1};
    for (int i = 1; i <= m; ++i) {
      bl[np0 + i - 1] = clo[i - 1];
      bu[np0 + i - 1] = cup[i - 1];
      lam[np0 + i - 1] = 10.0 * i;  // stands for the library's dual guess
    }
    x.assign(np0, 0.0);
    const double x0[] = {0.5, 0.2, 0.25, 3.0};
    for (int j = 1; j <= n; ++j) x[j - 1] = x0[j - 1];
    c.assign(mp0, 0.0);
    const double c0[] = {0.7, -0.5, 0.75, 2.0, 0.9, 0.5};
    for (int i = 1; i <= m; ++i) c[i - 1] = c0[i - 1];
    cstype.assign(mp0, 'L');
  }

  // Records go to nout; 99 is a channel nobody attaches.
  void check(int nout = 99) {
    checkmpec(n, m, np0, p, q, np0 + mp0, {cvar.data(), m}, {bl.data(), (int)bl.size()},
              {bu.data(), (int)bu.size()}, nout);
  }

  // The store of the bare model as the gradient callback leaves it.
  void store() {
    const std::vector<std::vector<std::pair<int, double>>> cols = {
        {{1, 1.0}, {2, 1.0}}, {{3, -2.0}}, {{1, 1.0}, {3, 1.0}}, {}, {{1, 1.0}, {2, 2.0}},
        {{1, 1.0}}};
    int nnz = 9;
    pjp = nnz + np0 + 6 * p;
    a.assign(pjp, 0.0);
    la.assign(pjp + mp0 + 3, 0);
    la[0] = pjp + 1;
    const int lp = la[0];
    la[lp] = 1;
    int k = 0;
    for (int v = 1; v <= n; ++v) {
      a[k] = v;
      la[++k] = v;
    }
    for (int i = 1; i <= m; ++i) {
      la[lp + i] = k + 1;
      for (auto [v, val] : cols[i - 1]) {
        a[k] = val;
        la[++k] = v;
      }
    }
    la[lp + m + 1] = k + 1;
  }

  void copy(int& ifail, int nout = 6) {
    lvar.assign(p, 0);
    rvar.assign(p, 0);
    cslack.assign(m, 0);
    blo = bl;
    buo = bu;
    np = np0;
    copympec(n, m, p, q, np, mp, {cvar.data(), m}, {bl.data(), (int)bl.size()},
             {bu.data(), (int)bu.size()}, {blo.data(), (int)blo.size()},
             {buo.data(), (int)buo.size()}, {lam.data(), (int)lam.size()}, {c.data(), mp0},
             {x.data(), np0}, {a.data(), pjp}, {la.data(), (int)la.size()},
             {cstype.data(), mp0}, {lvar.data(), p}, {rvar.data(), p}, {cslack.data(), m}, ifail,
             nout);
  }

  void setup(int compl_ini, double tol) {
    setupmpec(n, m, p, q, ncc, np, {lvar.data(), p}, {rvar.data(), p}, {cslack.data(), m},
              {c.data(), mp0}, compl_ini, tol, {x.data(), np0}, {bl.data(), (int)bl.size()},
              {bu.data(), (int)bu.size()}, {lam.data(), (int)lam.size()},
              {cstype.data(), mp0}, 6);
  }

  // The whole set-up of the model (check, store, copy, setup) with its
  // records to standard output dropped; returns copympec's ifail.
  int set_up_quietly(int compl_ini, double tol) {
    check();
    store();
    int ifail = -1;
    testing::internal::CaptureStdout();
    copy(ifail);
    setup(compl_ini, tol);
    testing::internal::GetCapturedStdout();
    return ifail;
  }

  Span0<const int> vla() const { return {la.data(), (int)la.size()}; }
  std::vector<std::pair<int, double>> column(int r) const {
    std::vector<std::pair<int, double>> out;
    const int lp = la[0];
    for (int k = la[lp + r]; k < la[lp + r + 1]; ++k) out.push_back({la[k], a[k - 1]});
    return out;
  }
};

using Col = std::vector<std::pair<int, double>>;

TEST(MpecSetup, CheckDropsRedundantPairsAndCountsDoublyBoundedTwice) {
  SetupFixture f(1);
  testing::internal::CaptureStdout();
  f.check(6);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.p, 7);
  EXPECT_EQ(f.q, 2);
  EXPECT_EQ(f.cvar, (std::vector<int>{2, 1, 3, 2, 4, 0}));
  EXPECT_NE(out.find(" 1 redundant compl. constraints detected"), std::string::npos) << out;
}

TEST(MpecSetup, CopyBuildsConditionsSlacksSplitsAndRows) {
  SetupFixture f(1);
  f.check();
  f.store();
  int ifail = -1;
  testing::internal::CaptureStdout();
  f.copy(ifail);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ifail, 0) << out;
  EXPECT_NE(out.find(" REMOVED or FIXED     1 complementarities"), std::string::npos) << out;
  EXPECT_EQ(f.p, 6);
  EXPECT_EQ(f.np, 11);
  EXPECT_EQ(f.mp, f.m + 2 + 1);
  EXPECT_EQ(std::vector<int>(f.lvar.begin(), f.lvar.begin() + f.p), (std::vector<int>{2, 1, 7, 8, 10, 11}));
  // The single-variable pair with a negative coefficient flips its sign.
  EXPECT_EQ(std::vector<int>(f.rvar.begin(), f.rvar.begin() + f.p), (std::vector<int>{5, -3, 6, -6, 4, -4}));
  EXPECT_EQ(f.cslack, (std::vector<int>{5, 0, 6, 0, 9, 0}));
  // Slacks carry their constraints' bounds; the constraints become equalities.
  auto vb = [&](int j) { return std::pair(f.bl[j - 1], f.bu[j - 1]); };
  EXPECT_EQ(vb(5), std::pair(1.0, inf));
  EXPECT_EQ(vb(6), std::pair(1.0, 3.0));
  EXPECT_EQ(vb(9), std::pair(-inf, inf));
  for (int s : {7, 8, 10, 11}) EXPECT_EQ(vb(s), std::pair(0.0, inf));
  // -2 x3 >= -1 becomes x3 <= 0.5; the constant row fixes x2 at its lower bound.
  EXPECT_EQ(vb(3), std::pair(-inf, 0.5));
  EXPECT_EQ(vb(2), std::pair(0.0, 0.0));
  EXPECT_EQ(f.x[1], 0.0);
  // Row bounds and multipliers moved from np0+r to np+r.
  for (int i : {1, 3, 5}) EXPECT_EQ(vb(f.np + i), std::pair(0.0, 0.0)) << i;
  EXPECT_EQ(vb(f.np + 2), std::pair(-1.0, inf));
  EXPECT_EQ(vb(f.np + 6), std::pair(1.0, 1.0));
  for (int i = 1; i <= f.m; ++i) EXPECT_EQ(f.lam[f.np + i - 1], 10.0 * i);
  for (int r : {7, 8}) {
    EXPECT_EQ(vb(f.np + r), std::pair(0.0, 0.0));
    EXPECT_EQ(f.cstype[r - 1], 'L');
    EXPECT_EQ(f.c[r - 1], 0.0);
  }
  // Split starts: x3 = s1 - s2 and the slack of the free row at its value.
  EXPECT_EQ(f.x[6], 0.25);
  EXPECT_EQ(f.x[7], 0.0);
  EXPECT_EQ(f.x[8], 0.9);
  EXPECT_EQ(f.x[9], 0.9);
  EXPECT_EQ(f.x[10], 0.0);
  // The store: dense objective column over np, model rows with their slack
  // entries, then the two linear rows, exactly where the gradient callback
  // writes them.
  const int lp = f.la[0];
  EXPECT_EQ(f.la[lp], 1);
  for (int k = 1; k <= f.np; ++k) {
    EXPECT_EQ(f.la[k], k);
    EXPECT_EQ(f.a[k - 1], k <= f.n ? k : 0.0);
  }
  EXPECT_EQ(f.column(1), (Col{{1, 1.0}, {2, 1.0}, {5, -1.0}}));
  EXPECT_EQ(f.column(2), (Col{{3, -2.0}}));
  EXPECT_EQ(f.column(3), (Col{{1, 1.0}, {3, 1.0}, {6, -1.0}}));
  EXPECT_EQ(f.column(4), Col{});
  EXPECT_EQ(f.column(5), (Col{{1, 1.0}, {2, 2.0}, {9, -1.0}}));
  EXPECT_EQ(f.column(6), (Col{{1, 1.0}}));
  EXPECT_EQ(f.column(7), (Col{{3, 1.0}, {7, -1.0}, {8, 1.0}}));
  EXPECT_EQ(f.column(8), (Col{{9, 1.0}, {10, -1.0}, {11, 1.0}}));
  EXPECT_EQ(f.la[lp + 1], f.np + 1);
}

TEST(MpecSetup, RowsOfEachFormGetTheirBoundsAndTypes) {
  for (int frm = 1; frm <= 9; ++frm) {
    SCOPED_TRACE(testing::Message() << "form " << frm);
    SetupFixture f(frm);
    const int ifail = f.set_up_quietly(0, 1e-8);
    ASSERT_EQ(ifail, 0);
    const int rows = frm == 1 ? 1 : frm == 9 ? 2 * f.p : f.p;
    EXPECT_EQ(f.mp, f.m + f.q + rows);
    for (int r = f.m + f.q + 1; r <= f.mp; ++r) {
      const bool sum_row = frm == 9 && r > f.m + f.q + f.p;
      EXPECT_EQ(f.bl[f.np + r - 1], frm == 9 ? -1e-8 : -inf) << r;
      EXPECT_EQ(f.bu[f.np + r - 1], sum_row ? inf : 1e-8) << r;
      EXPECT_EQ(f.cstype[r - 1], sum_row ? 'L' : 'N') << r;
      EXPECT_EQ(f.lam[f.np + r - 1], 0.0) << r;
    }
  }
}

TEST(MpecSetup, InitialSlacksMakeTheSlackedRowsAndSplitRowsVanish) {
  SetupFixture f(2);
  const int ifail = f.set_up_quietly(1, 0.0);
  ASSERT_EQ(ifail, 0);
  EXPECT_EQ(f.x[4], 0.7);
  EXPECT_EQ(f.x[5], 0.75);
  EXPECT_EQ(f.c[0], 0.0);
  EXPECT_EQ(f.c[2], 0.0);
  // The model's values at x minus the slacks: every slacked row and every
  // split row is satisfied at the start.
  std::vector<double> c(f.mp0, 0.0);
  const double x1 = f.x[0], x2 = f.x[1], x3 = f.x[2];
  const double model[] = {x1 + x2, -2 * x3, x1 + x3, 2.0, x1 + 2 * x2, x1};
  for (int i = 1; i <= f.m; ++i) c[i - 1] = model[i - 1];
  // Model values at the start point (x2 was fixed at 0 by the constant pair).
  f.x[4] = x1 + x2;
  f.x[5] = x1 + x3;
  f.x[8] = x1 + 2 * x2;
  f.x[9] = f.x[8];
  cmpec.compl_frm = 2;
  confunmpec(f.n, f.m, f.np, f.mp, f.p, f.q, {f.lvar.data(), f.p}, {f.rvar.data(), f.p},
             {f.cslack.data(), f.m}, {f.bl.data(), (int)f.bl.size()},
             {f.bu.data(), (int)f.bu.size()}, {f.x.data(), f.np0}, {c.data(), f.mp0},
             {f.a.data(), f.pjp}, f.vla());
  for (int i : {1, 3, 5}) EXPECT_DOUBLE_EQ(c[i - 1], 0.0) << i;
  for (int r : {7, 8}) EXPECT_DOUBLE_EQ(c[r - 1], 0.0) << r;
}

TEST(MpecSetup, ConstantCountedTwiceStopsWithPMismatch) {
  SetupFixture f(1);
  f.cvar = {0, 0, 0, 4, 0, 0};  // the constant row against doubly bounded x4
  f.check();
  EXPECT_EQ(f.p, 2);
  f.store();
  int ifail = -1;
  testing::internal::CaptureStdout();
  f.copy(ifail);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ifail, 1);
  EXPECT_NE(out.find(" WARNING: copyMPEC: p /= pp 1 0"), std::string::npos) << out;
  // The constant 2 is above the row's lower limit 0: x4 sits at its lower bound.
  EXPECT_EQ(f.bl[3], 0.0);
  EXPECT_EQ(f.bu[3], 0.0);
  EXPECT_EQ(f.x[3], 0.0);
}

TEST(MpecSetup, PresolveFixesSameVariablePairs) {
  std::vector<double> bl{0, 1, 0, 3}, bu{5, 4, 2, 1};
  std::vector<int> lvar{1, -2, 3, 4}, rvar{1, -2, -3, -4};
  int ifail = -1;
  testing::internal::CaptureStdout();
  presolvempec(4, 0, 4, {lvar.data(), 4}, {rvar.data(), 4}, {bl.data(), 4}, {bu.data(), 4},
               ifail, 6);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ifail, 1);  // x4: lower bound 3 above upper bound 1
  EXPECT_EQ(bl, (std::vector<double>{0, 4, 0, 3}));
  EXPECT_EQ(bu, (std::vector<double>{0, 4, 2, 1}));
  EXPECT_NE(out.find(" MPEC presolve fixed  2 variables"), std::string::npos) << out;
  EXPECT_NE(out.find(" MPEC presolve detected  1 inconsistent bounds"), std::string::npos)
      << out;
  // The fixed record is written also when nothing is fixed.
  testing::internal::CaptureStdout();
  presolvempec(4, 0, 0, {lvar.data(), 0}, {rvar.data(), 0}, {bl.data(), 4}, {bu.data(), 4},
               ifail, 6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " MPEC presolve fixed  0 variables\n");
  EXPECT_EQ(ifail, 0);
}

// Rows of the store (np = 4 variables, dense objective column first):
//   1: x1 - x2 = 0        linear   ties (+1, +2): x2 = x1
//   2: x3 + 2 x4 = 2      linear   ties (+3, -4): 1 - x4 = x3 / 2
//   3: x1 - x3 = 1        linear   (+1, +3) not tied: x1 = 0 puts x3 at -1
//   4: x2 - x3 = 0        nonlinear, so (+2, +3) is left alone
//   5: x2 - x4 in [0, 1]  an inequality, so (+2, +4) is left alone
TEST(MpecSetup, TiedSidesBecomeOneAndPresolveFixesThem) {
  const int np = 4, m = 5, p = 5;
  const std::vector<std::vector<std::pair<int, double>>> cols = {
      {{1, 1.0}, {2, -1.0}}, {{3, 1.0}, {4, 2.0}}, {{1, 1.0}, {3, -1.0}},
      {{2, 1.0}, {3, -1.0}}, {{2, 1.0}, {4, -1.0}}};
  const int pjp = np + 10;
  std::vector<double> a(pjp, 0.0);
  std::vector<int> la(pjp + m + 3, 0);
  la[0] = pjp + 1;
  const int lp = la[0];
  la[lp] = 1;
  int k = 0;
  for (int v = 1; v <= np; ++v) la[++k] = v;
  for (int i = 1; i <= m; ++i) {
    la[lp + i] = k + 1;
    for (auto [v, val] : cols[i - 1]) {
      a[k] = val;
      la[++k] = v;
    }
  }
  la[lp + m + 1] = k + 1;
  std::vector<double> bl{0, 0, 0, -inf, 0, 2, 1, 0, 0}, bu{inf, inf, inf, 1, 0, 2, 1, 0, 1};
  std::vector<char> cstype{'L', 'L', 'L', 'N', 'L'};
  std::vector<int> lvar{1, 3, 1, 2, 2}, rvar{2, -4, 3, 3, 4};
  tiedmpec(m, np, p, {lvar.data(), p}, {rvar.data(), p}, {bl.data(), np + m},
           {bu.data(), np + m}, {a.data(), pjp}, {la.data(), (int)la.size()},
           {cstype.data(), m});
  EXPECT_EQ(rvar, (std::vector<int>{1, 3, 3, 3, 4}));
  int ifail = -1;
  testing::internal::CaptureStdout();
  presolvempec(np, m, p, {lvar.data(), p}, {rvar.data(), p}, {bl.data(), np + m},
               {bu.data(), np + m}, ifail, 6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " MPEC presolve fixed  2 variables\n");
  EXPECT_EQ(ifail, 0);
  EXPECT_EQ(bu[0], 0.0);  // x1 at its lower bound; row 1 takes x2 there too
  EXPECT_EQ(bu[2], 0.0);  // x3 at its lower bound; row 2 puts x4 at 1
  EXPECT_EQ(bu[1], inf);
  EXPECT_EQ(bl[3], -inf);
}

TEST(MpecSetup, PrintShowsConditionsSlacksAndAddedRows) {
  SetupFixture f(1);
  ASSERT_EQ(f.set_up_quietly(0, 0.0), 0);
  testing::internal::CaptureStdout();
  printmpec(f.n, f.m, f.p, f.q, {f.lvar.data(), f.p}, {f.rvar.data(), f.p},
            {f.cslack.data(), f.m}, {f.bl.data(), (int)f.bl.size()},
            {f.bu.data(), (int)f.bu.size()}, {f.c.data(), f.mp0}, {f.a.data(), f.pjp}, f.vla(),
            6);
  const std::string out = testing::internal::GetCapturedStdout();
  for (const char* line :
       {"\nComplemenatrity conditions & bounds\n===================================\n\n"
        "var-1  lower    upper      var-2  lower    upper\n"
        "------------------------------------------------\n",
        "\nSlack variables & bounds\n========================\n\nconstr slack  lower  upper\n"
        "--------------------------\n",
        "\nAdditional linear constraints\n=============================\n\n"
        "constr index/entry\n--------------------------\n",
        "additional constraint     7\n    3/ 1.0      7/-1.0      8/ 1.0\n",
        "additional constraint     8\n    9/ 1.0     10/-1.0     11/ 1.0\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- in ---\n" << out;
  }
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

TEST(MpecSetup, OnlyConstantPairsLeaveNoComplementarityRows) {
  for (int frm : {1, 2, 9}) {
    SetupFixture f(frm);
    f.cvar = {0, 0, 0, 2, 0, 0};  // the constant row against x2 >= 0
    f.check();
    ASSERT_EQ(f.p, 1);
    f.store();
    int ifail = -1;
    f.copy(ifail, 99);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(f.p, 0);
    EXPECT_EQ(f.np, f.n);
    EXPECT_EQ(f.mp, f.m) << "form " << frm;
  }
}

}  // namespace
}  // namespace tess
