// QP bounds of a step, the repair of an unbounded step, the radius rules,
// small measures and the log line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "qp/qp.h"
#include "sqp/column_store.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

using testing_sqp::view;
constexpr double inf = 1.0e20;

// Two variables and three rows: a linear inequality, a linear equality and
// a nonlinear inequality.
struct Bounds {
  int n = 2, m = 3;
  std::vector<double> bl = {0.0, 1.0, 1.0, 2.0, -inf};
  std::vector<double> bu = {5.0, 1.0, 3.0, 2.0, 4.0};
  std::vector<double> x = {4.5, 1.0};
  std::vector<double> c = {0.999, 2.0001, 5.0};
  std::vector<char> type = {'L', 'L', 'N'};
  std::vector<double> blq = std::vector<double>(5, -7.0), buq = std::vector<double>(5, -7.0);
  void shift(double rho, double relax, std::vector<double> sh = {}, int useshift = 0) {
    bound_shift(n, m, view(bl), view(bu), view(blq), view(buq), view(x), view(c),
                Span1<const char>(type.data(), m), rho, relax,
                CRealView(sh.data(), static_cast<int>(sh.size())), useshift);
  }
};

TEST(BoundShift, NormalStepKeepsZeroFeasibleAndPinsEqualities) {
  Bounds b;
  b.shift(2.0, 0.0);
  // Variable 1: box max(0-4.5, -2) .. min(5-4.5, 2); variable 2 is fixed.
  EXPECT_DOUBLE_EQ(b.blq[0], -2.0);
  EXPECT_DOUBLE_EQ(b.buq[0], 0.5);
  EXPECT_EQ(b.blq[1], 0.0);
  EXPECT_EQ(b.buq[1], 0.0);
  // Linear inequality violated by 1e-3 at x: the lower bound is clipped to 0.
  EXPECT_EQ(b.blq[2], 0.0);
  EXPECT_DOUBLE_EQ(b.buq[2], 3.0 - 0.999);
  // Linear equality off by 1e-4: pinned at a'd = 0.
  EXPECT_EQ(b.blq[3], 0.0);
  EXPECT_EQ(b.buq[3], 0.0);
  // Nonlinear row: plain linearisation, here violated (the QP must fix it).
  EXPECT_EQ(b.blq[4], -inf - 5.0);
  EXPECT_DOUBLE_EQ(b.buq[4], -1.0);
}

TEST(BoundShift, FixedVariableGetsNoMovementWhateverTheRadius) {
  for (double rho : {1.0e-8, 1.0, inf}) {
    Bounds b;
    b.x[1] = 1.0 + 1.0e-9;  // even when x is a hair off its fixed value
    b.shift(rho, 0.0);
    EXPECT_EQ(b.blq[1], 0.0) << rho;
    EXPECT_EQ(b.buq[1], 0.0) << rho;
  }
}

TEST(BoundShift, RelaxedLinearFeasibilityProblem) {
  // rho = relax = infty: the box is the simple bounds, nonlinear rows are
  // free, linear rows are exact (no clipping towards 0).
  Bounds b;
  b.shift(inf, inf);
  EXPECT_DOUBLE_EQ(b.blq[0], -4.5);
  EXPECT_DOUBLE_EQ(b.buq[0], 0.5);
  EXPECT_DOUBLE_EQ(b.blq[2], 1.0 - 0.999);
  EXPECT_DOUBLE_EQ(b.blq[3], 2.0 - 2.0001);
  EXPECT_DOUBLE_EQ(b.buq[3], 2.0 - 2.0001);
  EXPECT_LE(b.blq[4], -inf);
  EXPECT_GE(b.buq[4], 0.9 * inf);
}

TEST(BoundShift, CorrectionShiftMovesEveryRow) {
  Bounds b;
  b.shift(2.0, 0.0, {0.5, 0.0, 1.5}, 1);
  EXPECT_DOUBLE_EQ(b.buq[2], 3.0 - 0.999 + 0.5);
  EXPECT_DOUBLE_EQ(b.buq[4], 4.0 - 5.0 + 1.5);
}

TEST(BoundShift, RelaxWithShiftIsAProgrammingError) {
  // A fresh process for the child, so that what earlier tests left behind
  // cannot change its exit status (the leak checker of sanitizer builds).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Bounds b;
  EXPECT_EXIT(b.shift(2.0, 1.0, {0.0, 0.0, 0.0}, 1), testing::ExitedWithCode(0), "");
}

TEST(SetupQp, StatusTwoKeepsTheStepOnce) {
  Bounds b;
  std::vector<double> d = {0.3, 0.0};
  int status = 2;
  setup_qp(b.n, b.m, status, view(b.bl), view(b.bu), view(b.c),
           Span1<const char>(b.type.data(), b.m), view(b.x), view(b.buq), view(b.blq), 1.0,
           view(d));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d[0], 0.3);
  EXPECT_DOUBLE_EQ(b.blq[0], -1.0);
  setup_qp(b.n, b.m, status, view(b.bl), view(b.bu), view(b.c),
           Span1<const char>(b.type.data(), b.m), view(b.x), view(b.buq), view(b.blq), 1.0,
           view(d));
  EXPECT_EQ(d[0], 0.0);
}

TEST(Unbddqp, OnlyInactiveSimpleBoundsMoveTheStep) {
  // n = 2, m = 1, k = 1: ls(1) active; ls(2), ls(3) inactive.
  std::vector<int> ls = {3, -2, 1};
  std::vector<double> d = {1.0, 1.0}, w = {0.5, 0.25, 9.0};
  unbddqp(2, 1, 1, 2.0, view(d), view(ls), view(w));
  EXPECT_DOUBLE_EQ(d[0], 1.0 - 2.0 * 0.5);
  EXPECT_DOUBLE_EQ(d[1], 1.0 + 2.0 * 0.25);
}

TEST(QpMultipliers, TrustRegionBoundGetsNone) {
  // n = 2, m = 1, k = 0: active are x1 (held by the box, far from its
  // bounds) and row 1 at its upper side; x2's entry is inactive.
  qptolc.qptol = 1.0e-12;
  std::vector<int> ls = {1, -3, -2};
  std::vector<double> r = {4.0, 5.0, 6.0}, x = {0.5, 1.0}, bl = {0.0, 0.0, 0.0},
                      bu = {1.0, 1.0, 1.0}, lam = {9.0, 9.0, 9.0};
  qp_multipliers(2, 1, 0, view(r), view(ls), view(x), view(bl), view(bu), view(lam));
  EXPECT_EQ(lam, (std::vector<double>{0.0, 0.0, -6.0}));
  x[0] = 1.0e-13;  // on its lower bound within the QP tolerance
  qp_multipliers(2, 1, 0, view(r), view(ls), view(x), view(bl), view(bu), view(lam));
  EXPECT_EQ(lam, (std::vector<double>{4.0, 0.0, -6.0}));
  qp_multipliers(2, 1, 1, view(r), view(ls), view(x), view(bl), view(bu), view(lam));
  EXPECT_EQ(lam, (std::vector<double>{4.0, 0.0, 0.0}));  // k = 1: one active entry
}

TEST(TrustRegion, EnlargeOnlyWhenTheStepReachedTheRadius) {
  double rho = 2.0;
  enlarge_tr(rho, 2.0, 6, 0);
  EXPECT_EQ(rho, 4.0);
  enlarge_tr(rho, std::nextafter(4.0, 0.0), 6, 0);
  EXPECT_EQ(rho, 4.0);
  EXPECT_EQ(reduce_tr(4.0, 1.0e-3), 0.5e-3);  // half the step, not the radius
  EXPECT_EQ(reduce_tr(4.0, 10.0), 2.0);
}

TEST(StepMeasures, ViolationNormsAndLinearFeasibility) {
  std::vector<double> c = {0.5, 3.0, 2.0}, blc = {1.0, -inf, 2.0}, buc = {2.0, 2.5, 2.0};
  EXPECT_DOUBLE_EQ(h_one(3, view(c), view(blc), view(buc)), 0.5 + 0.5);
  c[1] = std::nan("");
  EXPECT_TRUE(std::isnan(h_one(3, view(c), view(blc), view(buc))));

  std::vector<double> v = {-3.0, 2.0};
  EXPECT_EQ(infty_norm(2, view(v)), 3.0);
  std::vector<double> x = {1.0, 2.0}, xn = {0.0, 0.0};
  add(2, view(x), view(v), view(xn));
  EXPECT_EQ(xn, (std::vector<double>{-2.0, 4.0}));

  // Bounds exact; a nonlinear row may be violated, a linear one not at all.
  Bounds b;
  b.x = {4.5, 1.0};
  b.c = {1.0, 2.0, 9.0};
  int flag = -1;
  linear_feasible(b.n, b.m, view(b.x), view(b.c), view(b.bl), view(b.bu),
                  Span1<const char>(b.type.data(), b.m), flag);
  EXPECT_EQ(flag, 1);
  b.c[1] = std::nextafter(2.0, 3.0);
  linear_feasible(b.n, b.m, view(b.x), view(b.c), view(b.bl), view(b.bu),
                  Span1<const char>(b.type.data(), b.m), flag);
  EXPECT_EQ(flag, 0);
  b.c[1] = 2.0;
  b.x[0] = -1.0e-300;
  linear_feasible(b.n, b.m, view(b.x), view(b.c), view(b.bl), view(b.bu),
                  Span1<const char>(b.type.data(), b.m), flag);
  EXPECT_EQ(flag, 0);
}

TEST(StepMeasures, InfeasibleMeansResultsTwoAndThree) {
  const int expect[] = {0, 0, 1, 1, 0, 0, 0, 0, 0};
  for (int q = 0; q <= 8; ++q) EXPECT_EQ(infeasible(q), expect[q]) << q;
}

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(IterationLog, LineFormatAndChannels) {
  char p1[] = "/tmp/tess_log1_XXXXXX", p2[] = "/tmp/tess_log2_XXXXXX";
  close(mkstemp(p1));
  close(mkstemp(p2));
  ASSERT_TRUE(attach(33, p1));
  ASSERT_TRUE(attach(2, p2));
  progress(12, 3, 10.0, 0.5, "+22  ", 1.5, 0.0, 1.5, 33, 1);
  progress(13, 1, 10.0, 0.5, "-22UB", 1.5, 0.0, 1.5, 33, 2);  // channel 2 only
  progress(14, 1, 10.0, 0.5, "START", 1.5, 0.0, 1.5, 33, 0);  // nowhere
  detach(33);
  detach(2);
  const std::string log = read_file(p1), summary = read_file(p2);
  std::remove(p1);
  std::remove(p2);
  char expect[200];
  fmt_text(expect, sizeof expect, "(I4,':',I1,2G13.6,3G15.8,1X,A)",
           std::vector<RecordItem>{12, 3, 10.0, 0.5, 1.5, 0.0, 1.5, "+22  "}.data(), 8);
  EXPECT_EQ(log, std::string(expect) + "\n");
  EXPECT_EQ(log.substr(0, 5), "  12:");
  EXPECT_NE(summary.find("  13:1"), std::string::npos);
  EXPECT_EQ(summary.find("  14:"), std::string::npos);
  EXPECT_EQ(summary.find(" -22UB"), summary.size() - 7);
}

}  // namespace
}  // namespace tess
