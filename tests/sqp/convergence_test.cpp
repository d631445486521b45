// Stopping tests of the SQP iteration and of restoration; penalty
// estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qp/qp.h"
#include "sqp/column_store.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

using testing_sqp::ColumnStore;
using testing_sqp::view;

struct ConvResult {
  int done = -1, ifail = -1;
  double kt = -1, amax = -1, lmax = -1;
};

// One constraint x1 + x2 in [bl3, bu3] over two variables in [0, 10].
struct TwoVar {
  std::vector<double> bl = {0.0, 0.0, 1.0}, bu = {10.0, 10.0, 1.0e20};
  std::vector<double> x = {0.5, 0.5}, c = {1.0}, r = {0.0, 0.0, 0.0}, v = {0.0, 0.0};
  std::vector<int> ls = {3, 1, 2};
  ColumnStore st;
  explicit TwoVar(std::vector<double> g) : st(g, {{{1, 1.0}, {2, 1.0}}}) {}
  double rho = 10.0;  // radius of the QP that gave the step
  int held = 0;       // the previous accepted step reached the box
  ConvResult run(int k, double h, double dnorm, double f = 0.0, double fmin = -1.0e20,
                 ConvResult in = {}, bool step_ends = true) {
    ConvResult out = in;
    conv_test(2, k, view(ls), view(r), view(v), st.av(), st.lav(), view(bl), view(bu), h, dnorm,
              rho, held, step_ends, out.kt, out.amax, out.lmax, f, fmin, view(x), view(c),
              out.done, 6, 0, out.ifail);
    return out;
  }
};

TEST(ConvTest, EmptyActiveSetMeasuresTheGradient) {
  TwoVar p({3.0, 4.0});
  ConvResult r = p.run(2, 0.0, 1.0);
  EXPECT_EQ(r.done, 0);
  EXPECT_DOUBLE_EQ(r.kt, 5.0);
  EXPECT_DOUBLE_EQ(r.amax, 5.0);
  EXPECT_EQ(r.lmax, 0.0);
  TwoVar q({3.0e-7, 4.0e-7});
  r = q.run(2, 0.0, 1.0);
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.ifail, 0);
  EXPECT_DOUBLE_EQ(r.amax, 1.0);  // never below 1
  r = p.run(2, 0.0, 1.0e-7);      // a tiny step also stops
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.ifail, 0);
}

TEST(ConvTest, KuhnTuckerPointOnEitherSideOfARow) {
  // min x1 + x2 on x1 + x2 >= 1 (multiplier +1 on the lower side), and
  // min -x1 - x2 on x1 + x2 <= 1 (the upper side, r = 1 read as -1).
  struct Case {
    std::vector<double> g;
    int entry;
    double rv, blc, buc;
  } cases[] = {{{1.0, 1.0}, 3, 1.0, 1.0, 1.0e20}, {{-1.0, -1.0}, -3, 1.0, -1.0e20, 1.0}};
  for (const Case& c : cases) {
    TwoVar p(c.g);
    p.ls[0] = c.entry;
    p.r[2] = c.rv;
    p.bl[2] = c.blc;
    p.bu[2] = c.buc;
    ConvResult r = p.run(1, 0.0, 1.0);
    EXPECT_EQ(r.done, 1) << c.entry;
    EXPECT_EQ(r.ifail, 0);
    EXPECT_NEAR(r.kt, 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(r.amax, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(r.lmax, 1.0);
    // A multiplier of the wrong sign claims the other (infinite) bound:
    // the row is not where it says, so there is no convergence.
    p.r[2] = -c.rv;
    r = p.run(1, 0.0, 1.0);
    EXPECT_EQ(r.done, 0);
  }
}

TEST(ConvTest, RowOffTheBoundItsMultiplierClaimsIsNotConverged) {
  TwoVar p({1.0, 1.0});
  p.r[2] = 1.0;
  p.c[0] = 1.0 + 1.0e-3;  // active with lam > 0 but 1e-3 above its bound
  ConvResult r = p.run(1, 0.0, 1.0, 0.0, -1.0e20, {0, 0, 7.0, 8.0, 9.0});
  EXPECT_EQ(r.done, 0);
  EXPECT_EQ(r.kt, 7.0);  // not recomputed
  r = p.run(1, 0.0, 1.0e-7);
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.ifail, 0);
}

TEST(ConvTest, TrustRegionBoundCarriesNoMultiplier) {
  // Variable 1 active, multiplier 1: counts only when x1 sits on a bound.
  TwoVar p({1.0, 0.0});
  p.ls = {1, 2, 3};
  p.r = {1.0, 0.0, 0.0};
  ConvResult r = p.run(1, 0.0, 1.0);
  EXPECT_EQ(r.done, 0);
  EXPECT_DOUBLE_EQ(r.kt, 1.0);
  EXPECT_EQ(r.lmax, 0.0);
  p.x[0] = 0.0;
  r = p.run(1, 0.0, 1.0);
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.kt, 0.0);
  EXPECT_EQ(r.lmax, 1.0);
  // On its lower bound with the box's upper side active (a step from the
  // bound up to the radius, multiplier -1): the box side carries none, so
  // the residual keeps g = (1, 0) (counted, it would be (2, 0)).
  p.ls = {-1, 2, 3};
  r = p.run(1, 0.0, 1.0);
  EXPECT_EQ(r.done, 0);
  EXPECT_DOUBLE_EQ(r.kt, 1.0);
  EXPECT_EQ(r.lmax, 0.0);
}

TEST(ConvTest, InfeasiblePointStopsOnlyOnATinyStep) {
  TwoVar p({1.0, 1.0});
  ConvResult r = p.run(2, 1.0e-3, 1.0, 0.0, -1.0e20, {0, 0, 7.0, 8.0, 9.0});
  EXPECT_EQ(r.done, 0);
  EXPECT_EQ(r.kt, 7.0);
  r = p.run(2, 1.0e-3, 1.0e-6, 0.0, -1.0e20, {0, 3, 7.0, 8.0, 9.0});
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.ifail, 0);
  EXPECT_EQ(r.kt, 7.0);
}

TEST(ConvTest, ShortStepStopsOnlyAwayFromTheTrustRegionBox) {
  // At a feasible point far from stationarity (kt = 5 = amax) and at an
  // infeasible one.
  for (double h : {0.0, 1.0e-3}) {
    TwoVar p({3.0, 4.0});
    // A step as long as a tiny radius is held by the box: it is not short.
    p.rho = 1.0e-7;
    ConvResult r = p.run(2, h, 1.0e-7);
    EXPECT_EQ(r.done, 0) << h;
    EXPECT_EQ(p.held, 1);
    // Nor is a short step straight after it: the iterates swing back.
    p.rho = 2.0e-7;
    r = p.run(2, h, 1.0e-7);
    EXPECT_EQ(r.done, 0) << h;
    EXPECT_EQ(p.held, 0);
    // A second short step inside the box stops.
    r = p.run(2, h, 1.0e-7);
    EXPECT_EQ(r.done, 1) << h;
    EXPECT_EQ(r.ifail, 0);
  }
  // A badly scaled point: the row x1 + x2 >= 1 holds with multiplier 1e6,
  // and g - 1e6 * (1, 1) = (0.3, 0.4) fails the absolute test.  After a held
  // step it stops only because kt = 0.5 is below eps * amax; with
  // (3, 4) left over it does not.
  for (double rest : {0.1, 10.0}) {
    TwoVar q({1.0e6 + 3.0 * rest, 1.0e6 + 4.0 * rest});
    q.r[2] = 1.0e6;
    q.rho = 1.0e-7;
    const ConvResult r = q.run(1, 0.0, 1.0e-7);
    EXPECT_NEAR(r.kt, 5.0 * rest, 1e-6);
    EXPECT_EQ(r.done, rest < 1.0 ? 1 : 0) << rest;
  }
}

TEST(ConvTest, StepOfAQpCutShortEndsNothing) {
  // Feasible and infeasible points with a tiny step: no stop unless the
  // KT residual itself is small.
  TwoVar p({3.0, 4.0});
  ConvResult r = p.run(2, 0.0, 1.0e-7, 0.0, -1.0e20, {}, false);
  EXPECT_EQ(r.done, 0);
  EXPECT_DOUBLE_EQ(r.kt, 5.0);
  r = p.run(2, 1.0e-3, 1.0e-7, 0.0, -1.0e20, {0, 3, 7.0, 8.0, 9.0}, false);
  EXPECT_EQ(r.done, 0);
  EXPECT_EQ(r.ifail, 3);
  TwoVar q({3.0e-7, 4.0e-7});
  r = q.run(2, 0.0, 1.0e-7, 0.0, -1.0e20, {}, false);
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.ifail, 0);
}

TEST(ConvTest, UnboundednessComesBeforeTheKuhnTuckerTest) {
  TwoVar p({1.0e-9, 0.0});
  ConvResult r = p.run(2, 0.0, 1.0, -1.0e21, -1.0e20);
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.ifail, 1);
  // A free variable clipped at -infty can carry a linear objective exactly
  // down to fmin = -infty, where the clipped bound looks active: that is
  // unbounded too, not a Kuhn-Tucker point.
  r = p.run(2, 0.0, 1.0, -1.0e20, -1.0e20);
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.ifail, 1);
  // Infeasible: the unboundedness test is not made.
  r = p.run(2, 1.0, 1.0, -1.0e21, -1.0e20);
  EXPECT_EQ(r.done, 0);
}

// ---------------------------------------------------------------- restoration

TEST(NlpInfOptimal, KeptRowsMustBeFeasibleFirst) {
  ColumnStore st({0.0}, {{{1, 1.0}}});
  std::vector<double> x = {1.0}, bl = {-1.0, 2.0}, bu = {1.0, 1.0e20}, r = {1.0, 0.0}, v = {0.0};
  std::vector<int> ls = {-1, 2}, jlist = {2};
  double kt = 7.0, amax = 8.0, lmax = 9.0;
  int done = -1;
  nlp_inf_optimal(1, 0, view(x), view(bl), view(bu), 1.0e-3, 1.0, kt, amax, lmax, done, st.av(),
                  st.lav(), view(r), view(ls), view(v), view(jlist), 1, 6, 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(kt, 7.0);
  // Feasible kept rows: minimising the violation 2 - x1 of row 1 against
  // the upper bound x1 <= 1 (multiplier -1) is optimal.
  nlp_inf_optimal(1, 0, view(x), view(bl), view(bu), 0.0, 1.0, kt, amax, lmax, done, st.av(),
                  st.lav(), view(r), view(ls), view(v), view(jlist), 1, 6, 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(kt, 0.0);
  EXPECT_EQ(amax, 1.0);
  EXPECT_EQ(lmax, 1.0);
  // Held by the trust region only: the bound gives no multiplier.
  x[0] = 0.5;
  nlp_inf_optimal(1, 0, view(x), view(bl), view(bu), 0.0, 1.0, kt, amax, lmax, done, st.av(),
                  st.lav(), view(r), view(ls), view(v), view(jlist), 1, 6, 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(kt, 1.0);
}

TEST(NlpInfOptimal, TheTestIsRelativeToTheMultiplierScale) {
  // J row a1 = e1; active rows a2 = 100 e1 (lam 1) and a3 = -100 e1
  // (lam 1.01 - 1e-7): residual about 1e-5 against amax = 101.
  ColumnStore st({0.0, 0.0}, {{{1, 1.0}}, {{1, 100.0}}, {{1, -100.0}}});
  std::vector<double> x = {0.0, 0.0}, bl(5, -10.0), bu(5, 10.0), v(2, 0.0);
  std::vector<double> r = {0.0, 0.0, 0.0, 1.0, 1.01 - 1.0e-7};
  std::vector<int> ls = {4, 5, 1, 2, 3}, jlist = {3, 0, 0};
  double kt = 0, amax = 0, lmax = 0;
  int done = -1;
  nlp_inf_optimal(2, 0, view(x), view(bl), view(bu), 0.0, 1.0, kt, amax, lmax, done, st.av(),
                  st.lav(), view(r), view(ls), view(v), view(jlist), 1, 6, 0);
  EXPECT_NEAR(kt, 1.0e-5, 1e-9);
  EXPECT_NEAR(amax, 101.0, 1e-4);
  EXPECT_EQ(done, 1);
}

// ---------------------------------------------------------------- penalties

TEST(PenaltyEst, PowerOfTenAboveTheLargestNonlinearMultiplier) {
  struct Case {
    double lam;
    char type;
    double nu;
  } cases[] = {
      {3.7, 'N', 100.0},      {-3.7, 'N', 100.0},  {0.05, 'N', 1.0},       {0.5, 'N', 10.0},
      {1.0e-10, 'N', 1.0e-6}, {1.0e9, 'N', 1.0e6}, {HUGE_VAL, 'N', 1.0e6}, {0.0, 'N', 1.0e-6},
      {3.7, 'L', 1.0e-6},  // linear rows do not count
  };
  for (const Case& c : cases) {
    // n = 1, m = 1, the row active (k = 0).
    std::vector<double> r = {0.0, c.lam};
    std::vector<int> ls = {2, 1};
    char type = c.type;
    double nu = -1.0;
    const double pen =
        penalty_est(1, 1, 0, 5.0, 2.0, view(r), view(ls), Span1<const char>(&type, 1), nu);
    EXPECT_DOUBLE_EQ(nu, c.nu) << c.lam << c.type;
    EXPECT_EQ(pen, 5.0);  // the default penalty value is f itself
  }
}

TEST(PenaltyEst, OnlyActiveEntriesCount) {
  std::vector<double> r = {0.0, 3.7, 0.05};
  std::vector<int> ls = {3, 2, 1};  // row 2 (entry 3) active, row 1 inactive
  const char types[] = {'N', 'N'};
  double nu = 0.0;
  penalty_est(1, 2, 0, 0.0, 0.0, view(r), view(ls), Span1<const char>(types, 2), nu);
  EXPECT_DOUBLE_EQ(nu, 1.0);
  penalty_est(1, 2, 1, 0.0, 0.0, view(r), view(ls), Span1<const char>(types, 2), nu);
  EXPECT_DOUBLE_EQ(nu, 1.0e-6);
}

TEST(L1PenEst, KeptRowsFromTheEndOfTheList) {
  // m = 4: J = list(1), Jt = list(4), list(3).
  std::vector<int> list = {5, 0, -7, 6};
  std::vector<double> lam = {0, 0, 0, 0, 1.0e8, 3.7, -0.05, 0};
  double nu = 0.0;
  EXPECT_DOUBLE_EQ(l1_pen_est(4, 2, view(list), view(lam), nu), 100.0);
  EXPECT_DOUBLE_EQ(nu, 100.0);
  EXPECT_DOUBLE_EQ(l1_pen_est(4, 1, view(list), view(lam), nu), 100.0);
  EXPECT_DOUBLE_EQ(l1_pen_est(4, 0, view(list), view(lam), nu), 1.0e-6);
}

}  // namespace
}  // namespace tess
