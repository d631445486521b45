// QPs whose null space outgrows the dense factor (k > kmax): vorn holds the
// face by conjugate gradients.  Checked by qp_kkt, against the dense path
// (kmax = n) where the QP is convex, and by the curvature on the final face
// where it is not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/channel_capture.h"
#include "qp_fixture.h"

namespace tess::testing {
namespace {

enum class Shape { ConvexBox, NonconvexBox, Saddle, EqualityRows, Degenerate, OneVariableRows };

struct FaceCase {
  const char* name;
  Shape shape;
  int n, m;
};

void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }

// Tridiagonal G (off-diagonal -1) in a box: diagonally dominant when
// convex; with every third diagonal entry -1 when not.  The saddle shape has
// a diagonal G whose negative entries the linear term leaves out, so that
// the start x = 0 is stationary along them: CG from the gradient never sees
// that curvature.  Equality rows tie
// triples of variables; the degenerate shape has a diagonal G whose linear
// term puts a third of the variables exactly on a bound with a zero
// multiplier, and rows x(2j-1) + x(2j) >= 0 through the start point.
// The one-variable-rows shape writes the bounds 0 <= x <= 0.9 (10 for
// all but the last fifth) as rows (m = n), under a chain G (2 on the
// diagonal, -1 beside it) pulled up at both ends: from x = 0 every row is
// active and only the rows at the edge of the free region ask to be freed,
// so that the free region grows a row or two per face.
QpFixture one_variable_rows(int n) {
  QpFixture q(n, n);
  q.G.assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    q.G[i][i] = 2.0;
    if (i + 1 < n) q.G[i][i + 1] = q.G[i + 1][i] = -1.0;
    q.c[i] = i == 0 || i == n - 1 ? -1.0 : 0.0;
    q.A[i][i] = 1.0;
    q.bl[n + i] = 0.0;
    q.bu[n + i] = i >= n - n / 5 ? 0.9 : 10.0;
  }
  q.build();
  return q;
}

QpFixture face_qp(const FaceCase& fc) {
  if (fc.shape == Shape::OneVariableRows) return one_variable_rows(fc.n);
  QpFixture q(fc.n, fc.m);
  const int n = fc.n;
  q.G.assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    q.bl[i] = -1.0;
    q.bu[i] = 1.0;
    q.c[i] = 2.0 * std::sin(3.0 * (i + 1));
    if (fc.shape == Shape::Degenerate) {
      q.G[i][i] = 1.0;
      q.bl[i] = 0.0;
      q.c[i] = i % 3 == 0 ? 0.0 : (i % 3 == 1 ? -0.5 : 2.0);
      continue;
    }
    if (fc.shape == Shape::Saddle) {
      q.G[i][i] = i % 3 == 2 ? -1.0 : 2.0;
      if (i % 3 == 2) q.c[i] = 0.0;
      continue;
    }
    q.G[i][i] = fc.shape == Shape::NonconvexBox && i % 3 == 2 ? -1.0 : 2.5 + 0.5 * std::sin(i);
    if (i + 1 < n) q.G[i][i + 1] = q.G[i + 1][i] = -1.0;
  }
  for (int j = 0; j < fc.m; ++j) {
    if (fc.shape == Shape::Degenerate) {
      q.A[j][2 * j] = q.A[j][2 * j + 1] = 1.0;
      q.bl[n + j] = 0.0;
      continue;
    }
    q.A[j][3 * j] = 1.0;
    q.A[j][3 * j + 1] = 1.0;
    q.A[j][3 * j + 2] = -1.0;
    q.bl[n + j] = q.bu[n + j] = 0.01 * (j + 1);
  }
  q.build();
  return q;
}

// Smallest eigenvalue sign test of G on the free variables (those not in
// ls(1..n-k)): true when G_FF + 1e-8 I has a Cholesky factor.
bool face_curvature_nonnegative(const QpFixture& q) {
  std::vector<bool> active(q.n, false);
  for (int j = 0; j < q.n - q.k; ++j) {
    const int i = std::abs(q.ls[j]);
    if (i <= q.n) active[i - 1] = true;
  }
  std::vector<int> free;
  for (int i = 0; i < q.n; ++i)
    if (!active[i]) free.push_back(i);
  const int nf = static_cast<int>(free.size());
  std::vector<double> L(nf * nf, 0.0);
  for (int a = 0; a < nf; ++a)
    for (int b = 0; b <= a; ++b) {
      double v = q.G[free[a]][free[b]] + (a == b ? 1e-8 : 0.0);
      for (int t = 0; t < b; ++t) v -= L[a * nf + t] * L[b * nf + t];
      if (a == b) {
        if (v <= 0.0) return false;
        L[a * nf + a] = std::sqrt(v);
      } else {
        L[a * nf + b] = v / L[b * nf + b];
      }
    }
  return true;
}

class FaceCg : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FaceCg, SolvesWhatTheDenseFactorCannotHold) {
  const FaceCase& fc = GetParam();
  const int kmax = 4;
  for (int mode : {0, 1}) {
    QpFixture q = face_qp(fc);
    const long calls = facec.calls;
    ASSERT_EQ(q.vorn_solve(mode, kmax), 0) << "mode " << mode;
    EXPECT_EQ(facec.calls, calls + 1) << "the face solver was not used";
    EXPECT_LE(q.kkt(kmax), 1e-8) << "mode " << mode;
    EXPECT_LE(q.infeasibility(), 1e-10);
    if (fc.shape == Shape::NonconvexBox || fc.shape == Shape::Saddle) {
      EXPECT_TRUE(face_curvature_nonnegative(q)) << "k = " << q.k;
    } else {
      QpFixture d = face_qp(fc);
      ASSERT_EQ(d.vorn_solve(mode, fc.n), 0);
      EXPECT_EQ(facec.calls, calls + 1) << "the dense path used the face solver";
      EXPECT_NEAR(q.f, d.f, 1e-9 * std::fmax(1.0, std::fabs(d.f)));
      // The rows of the flat stretch at 0.9 lie on their bounds with zero
      // multipliers: the face solver keeps those that its steps met there
      // at once, the dense path those that its exchanges needed.
      if (fc.shape != Shape::OneVariableRows) {
        EXPECT_EQ(q.k, d.k);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FaceCg,
                         ::testing::Values(FaceCase{"ConvexBox", Shape::ConvexBox, 60, 0},
                                           FaceCase{"NonconvexBox", Shape::NonconvexBox, 60, 0},
                                           FaceCase{"Saddle", Shape::Saddle, 60, 0},
                                           FaceCase{"EqualityRows", Shape::EqualityRows, 60, 12},
                                           FaceCase{"Degenerate", Shape::Degenerate, 60, 20},
                                           FaceCase{"OneVariableRows", Shape::OneVariableRows,
                                                    60, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which path a QP takes.  The dense factor holds every null space up to
// kmax when n <= kmax; otherwise the face solver takes over as soon as the
// free variables and the bounds asking to be freed exceed min(kmax, 100)
// (at a point where no inactive row has a zero residual; while an active
// row may leave, the bounds asking must exceed it alone), and in any case
// when the dense factor overflows.
struct PathCase {
  const char* name;
  Shape shape;
  int n, m, kmax;
  bool at_lower;  // start on the lower bounds, where few multipliers ask to be freed
  bool face;      // the face solver is expected
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class FaceCgPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FaceCgPath, TakenOnlyWhenTheDenseFactorCannotHoldTheFace) {
  const PathCase& pc = GetParam();
  QpFixture q = face_qp(FaceCase{pc.name, pc.shape, pc.n, pc.m});
  if (pc.at_lower)
    for (int i = 0; i < q.n; ++i) {
      q.x[i] = q.bl[i];
      q.c[i] = i < 3 ? -1.0 : 3.0;
    }
  q.build();
  const long calls = facec.calls;
  ASSERT_EQ(q.vorn_solve(0, pc.kmax), 0);
  EXPECT_EQ(facec.calls - calls, pc.face ? 1 : 0);
  EXPECT_EQ(facec.large, pc.face ? 1 : 0);
  EXPECT_EQ(q.k > pc.kmax, pc.face && q.k > pc.kmax);
  EXPECT_LE(q.kkt(pc.kmax), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaceCgPath,
    ::testing::Values(
        PathCase{"KmaxHoldsEveryVariable", Shape::ConvexBox, 60, 0, 60, false, false},
        PathCase{"FewBoundsAskToBeFreed", Shape::ConvexBox, 60, 0, 4, true, false},
        PathCase{"ManyBoundsAskToBeFreed", Shape::ConvexBox, 60, 0, 4, false, true},
        PathCase{"RowsActiveDenseFits", Shape::EqualityRows, 60, 12, 50, false, false},
        PathCase{"RowsActiveDenseOverflows", Shape::EqualityRows, 60, 12, 4, false, true},
        // Rows freed one or two per face past face_crossover free variables:
        // each would cost the face solver a whole CG minimisation, one
        // column of R on the dense path, which holds the final face.
        PathCase{"RowsFreedOneAtATimeStayDense", Shape::OneVariableRows, 140, 140, 139, false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// One CG step meets many bounds at once: with c = -1 and G = 0.01 I every
// variable but the last (held at 0 by an equality row, so that a row is
// active from the start, mode 1, and no projected search runs) reaches its
// upper bound at the same step length.  They join the active set together: a face or two instead of
// one face (and a zero step) per bound.
TEST(FaceCgPath, BoundsMetTogetherJoinTogether) {
  const int n = 60;
  QpFixture q(n, 1);
  q.G.assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    q.G[i][i] = 0.01;
    q.c[i] = i < n - 1 ? -1.0 : 0.0;
    q.bl[i] = -1.0;
    q.bu[i] = 1.0;
  }
  q.A[0][n - 1] = 1.0;
  q.bl[n] = q.bu[n] = 0.0;
  q.build();
  const long calls = facec.calls, faces = facec.faces;
  ASSERT_EQ(q.vorn_solve(1, 4), 0);
  EXPECT_EQ(facec.calls, calls + 1);
  EXPECT_LE(facec.faces - faces, 4);
  for (int i = 0; i < n - 1; ++i) EXPECT_EQ(q.x[i], 1.0) << "x" << i + 1;
  EXPECT_EQ(q.x[n - 1], 0.0);
  EXPECT_LE(q.kkt(4), 1e-8);
}

// A face that CG cannot minimise (a Hilbert block) but the dense factor
// holds goes back to the dense factor: the free variables and the bounds
// asking to be freed (the Hilbert block and five variables that end on
// their upper bounds) exceed kmax, the final face does not.
TEST(FaceCgPath, IllConditionedFaceReturnsToTheDenseFactor) {
  const int h = 8, extra = 5, n = h + extra;
  QpFixture q(n, 0);
  q.G.assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    q.c[i] = i < h ? 1.0 : -1.0;
    q.bl[i] = i < h ? -1e8 : 0.0;
    q.bu[i] = i < h ? 1e8 : 0.5;
    for (int j = 0; j < h && i < h; ++j) q.G[i][j] = 1.0 / (i + j + 1);
    if (i >= h) q.G[i][i] = 1.0;
  }
  q.build();
  const long calls = facec.calls;
  ASSERT_EQ(q.vorn_solve(0, h), 0);
  EXPECT_EQ(facec.calls, calls + 1);
  EXPECT_EQ(facec.large, 0);
  EXPECT_EQ(q.k, h);
  for (int i = h; i < n; ++i) EXPECT_EQ(q.x[i], 0.5);
  EXPECT_LE(q.kkt(h), 1e-8);
}

}  // namespace
}  // namespace tess::testing
