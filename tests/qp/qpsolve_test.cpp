// qpsolve: workspace marks, crash recovery, the large vertical step and the
// tolerance of a too small kmax.
#include "common/channel_capture.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/records.h"
#include "qp_fixture.h"

namespace tess::testing {
namespace {

// Every test starts from marks that fit its own reservations.
void reset_marks() {
  kkll_maxc.kk_max = wsc.kk;
  kkll_maxc.ll_max = wsc.ll;
  vstepc.vstep = 0.0;
}

QpFixture box_qp() {
  QpFixture q(3, 1);
  q.c = {-1.0, -2.0, 1.0};
  q.G = {{2.0, 0.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 2.0}};
  q.A = {{1.0, 1.0, 1.0}};
  q.bu[3] = 1.0;
  for (int i = 0; i < 3; ++i) {
    q.bl[i] = -10.0;
    q.bu[i] = 10.0;
  }
  q.build();
  return q;
}

TEST(Qpsolve, HessianGrowthLowersTheModeTo2) {
  QpFixture q = box_qp();
  int mode = 0;
  ASSERT_EQ(q.qpsolve_solve(mode, 3), 0);
  reset_marks();
  wsc.kk += 5;  // the Hessian grew
  mode = 3;
  std::string text = capture_channel(9, [&] { EXPECT_EQ(q.qpsolve_solve(mode, 3, -1e20, 1, 9), 0); });
  EXPECT_EQ(mode, 2);
  EXPECT_NE(text.find("*** kk too small; reset mode to 2 ***"), std::string::npos);
  EXPECT_EQ(wsc.kk, kkll_maxc.kk_max);
  EXPECT_LE(q.kkt(3), 1e-10);
  // Within the marks the caller's warm mode stands.
  mode = 4;
  EXPECT_EQ(q.qpsolve_solve(mode, 3), 0);
  EXPECT_EQ(mode, 4);
}

TEST(Qpsolve, ThreeCrashesReturnZeroProjected) {
  // Phase 1 comes within t2 of feasibility and restarts; with no restart
  // allowed without progress every solve crashes.
  QpFixture q(1, 2);
  q.c = {1.0};
  q.A = {{1.0}, {1.0}};
  q.bl[1] = 1.0;          // x >= 1
  q.bu[2] = 1.0 - 5e-5;   // x <= 1 - 5e-5
  q.bl[0] = 0.5;
  q.bu[0] = 10.0;
  q.build();
  reset_marks();
  const int nres = repc.nres;
  repc.nres = -1;
  int mode = 2;
  q.x = {3.0};
  std::string text = capture_channel(9, [&] { q.qpsolve_solve(mode, 0, -1e20, 1, 9); });
  repc.nres = nres;
  EXPECT_EQ(q.ifail, 8);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(q.x[0], 0.5);
  EXPECT_EQ(q.nqp_low, 3);
  EXPECT_NE(text.find("QP crash: resolve QP mode 1 pass 1"), std::string::npos) << text;
  EXPECT_NE(text.find("QP crash: resolve QP mode 0 pass 2"), std::string::npos) << text;
}

TEST(Qpsolve, LargeVerticalStepForcesAColdSolve) {
  QpFixture q = box_qp();
  reset_marks();
  int mode = 0;
  ASSERT_EQ(q.qpsolve_solve(mode, 3), 0);
  // The row x1+x2+x3 <= 1 is active; moving its bound far away makes the
  // vertical step of a warm start huge.
  q.bl[3] = q.bu[3] = 5e20;
  mode = 4;
  q.nqp_low = q.nqp_high = 0;
  std::string text = capture_channel(9, [&] { q.qpsolve_solve(mode, 3, -1e20, 1, 9); });
  EXPECT_EQ(q.nqp_high, 1);
  EXPECT_EQ(q.nqp_low, 1);
  EXPECT_EQ(mode, 4);
  EXPECT_EQ(vstepc.vstep, 0.0);
  EXPECT_NE(text.find("QP with large vertical step"), std::string::npos) << text;
}

// A null space larger than kmax is held by the face solver: no warning.
TEST(Qpsolve, KmaxBelowTheNullSpaceNeedsNoWarning) {
  QpFixture q = box_qp();
  reset_marks();
  int mode = 0;
  std::string text = capture_channel(9, [&] { EXPECT_EQ(q.qpsolve_solve(mode, 1, -1e20, 0, 9), 0); });
  EXPECT_EQ(text.find("kmax too small"), std::string::npos) << text;
  EXPECT_EQ(q.k, 3);  // the minimiser lies on the row, whose multiplier is 0
  EXPECT_LE(q.kkt(1), 1e-10);
}

// The warning comes only where the step was really cut short.
TEST(Qpsolve, KmaxTooSmallContinuesWithSignedMultipliers) {
  QpFixture q = hilbert_qp(12);
  reset_marks();
  int mode = 0;
  std::string text = capture_channel(9, [&] { EXPECT_EQ(q.qpsolve_solve(mode, 2, -1e20, 0, 9), 0); });
  EXPECT_NE(text.find("WARNING: kmax too small: continue anyway"), std::string::npos);
  for (int j = q.peq + 1; j <= q.n - q.k; ++j) EXPECT_GE(q.r[std::abs(q.ls[j - 1]) - 1], 0.0);
  for (int i = 0; i < q.n; ++i) {
    EXPECT_GE(q.x[i], q.bl[i]);
    EXPECT_LE(q.x[i], q.bu[i]);
  }
}

TEST(Qpsolve, DumpsTheQpAndTheSolution) {
  QpFixture q = box_qp();
  reset_marks();
  int mode = 0;
  const int zprint = vorn_count.zprint;
  vorn_count.nqp = 0;
  vorn_count.zprint = 1;
  std::string text = capture_channel(9, [&] { EXPECT_EQ(q.qpsolve_solve(mode, 3, -1e20, 4, 9), 0); });
  vorn_count.zprint = zprint;
  for (const char* s : {"Printing data from QP solve", "1) Linear part of objective",
                        "2) Quadratic part of objective", "Jacobian matrix: row 1",
                        "5) General bounds (lower, upper)", "Solving QP No. 1",
                        "vorn--fail  0", "vorn--mul", "vorn--res"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

}  // namespace
}  // namespace tess::testing
