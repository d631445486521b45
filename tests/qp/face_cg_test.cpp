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

enum class Shape {
  ConvexBox,
  NonconvexBox,
  NonconvexBand,
  Saddle,
  EqualityRows,
  Degenerate,
  OneVariableRows
};

struct FaceCase {
  const char* name;
  Shape shape;
  int n, m;
};

void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }

// Tridiagonal G (off-diagonal -1) in a box: diagonally dominant when
// convex; with every third diagonal entry -1 when not.  The nonconvex band
// is ill-conditioned on its first two thirds (so that the incomplete factor
// is formed) and indefinite on the rest (so that it needs a shift).  The
// saddle shape has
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
    if (fc.shape == Shape::NonconvexBand) {
      // T'T + 1e-6 I on the first two thirds (T the second difference),
      // then every other diagonal entry negative, coupled to the next.
      const int split = 2 * n / 3;
      if (i < split) {
        const double tt[3] = {6.0, -4.0, 1.0};
        const bool end = i == 0 || i == split - 1, next = i == 1 || i == split - 2;
        q.G[i][i] = (end ? 1.0 : (next ? 5.0 : 6.0)) + 1e-6;
        for (int d = 1; d <= 2 && i + d < split; ++d)
          q.G[i][i + d] = q.G[i + d][i] = (d == 1 && (i == 0 || i + 1 == split - 1)) ? -2.0 : tt[d];
      } else {
        q.G[i][i] = i % 2 == 0 ? -1.5 : 2.0;
        if (i + 1 < n) q.G[i][i + 1] = q.G[i + 1][i] = 0.5;
      }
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
    if (fc.shape == Shape::NonconvexBox || fc.shape == Shape::NonconvexBand ||
        fc.shape == Shape::Saddle) {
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
                                           FaceCase{"NonconvexBand", Shape::NonconvexBand, 60, 0},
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
  if (!pc.face) {
    EXPECT_LE(q.k, pc.kmax);
  }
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

// A Hilbert block with five variables that end on their upper bounds; the
// free variables and the bounds asking to be freed (all of them) exceed
// kmax = 8 (9 with the row), the final face does not.  With rows = 1 two last variables are
// tied by an equality row (x + y = 0.5: both end at 0.25, one of them
// free), so that the face has a general constraint active.
QpFixture hilbert_face_qp(int rows) {
  const int h = 8, extra = 5, n = h + extra + 2 * rows;
  QpFixture q(n, rows);
  q.G.assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    q.c[i] = i < h ? 1.0 : -1.0;
    q.bl[i] = i < h ? -1e8 : 0.0;
    q.bu[i] = i < h ? 1e8 : 0.5;
    for (int j = 0; j < h && i < h; ++j) q.G[i][j] = 1.0 / (i + j + 1);
    if (i >= h) q.G[i][i] = 1.0;
  }
  for (int i = h + extra; i < n; ++i) {
    q.c[i] = 0.0;
    q.bl[i] = -1.0;
    q.bu[i] = 1.0;
    q.A[0][i] = 1.0;
  }
  if (rows > 0) q.bl[n] = q.bu[n] = 0.5;
  q.build();
  return q;
}

// A face that CG cannot minimise but the dense factor holds goes back to the
// dense factor: the Hilbert face with a row active, where CG runs
// unpreconditioned.
TEST(FaceCgPath, IllConditionedFaceReturnsToTheDenseFactor) {
  const int h = 8, kmax = h + 1;
  QpFixture q = hilbert_face_qp(1);
  const long calls = facec.calls;
  ASSERT_EQ(q.vorn_solve(0, kmax), 0);
  EXPECT_EQ(facec.calls, calls + 1);
  EXPECT_EQ(facec.large, 0);
  EXPECT_EQ(q.k, kmax);
  for (int i = h; i < h + 5; ++i) EXPECT_EQ(q.x[i], 0.5);
  EXPECT_NEAR(q.x[q.n - 1], 0.25, 1e-12);
  EXPECT_LE(q.kkt(kmax), 1e-8);
}

// On a face of bounds alone the incomplete factor holds the Hilbert block
// whole (its columns have fewer than face_fill entries): once the diagonal
// has not minimised the face in half the k + 10 steps after which it would
// go back to the dense factor, CG with the factor minimises it in a few
// more, and the face solver keeps it.
TEST(FaceCgPath, IllConditionedBoxFaceIsMinimisedWithTheFactor) {
  const int h = 8;
  QpFixture q = hilbert_face_qp(0);
  const long calls = facec.calls, steps = facec.cg_steps;
  ASSERT_EQ(q.vorn_solve(0, h), 0);
  EXPECT_EQ(facec.calls, calls + 1);
  EXPECT_EQ(facec.large, 1);
  EXPECT_LT(facec.cg_steps - steps, h + 10);
  EXPECT_EQ(q.k, h);
  for (int i = h; i < q.n; ++i) EXPECT_EQ(q.x[i], 0.5);
  EXPECT_LE(q.kkt(h), 1e-8);
}

// The incomplete factor on its own, for a symmetric G of n variables in a
// QpFixture's store, over the free variables V (in any order).
struct IncompleteFactor {
  std::vector<double> reals;
  std::vector<int> ints;
  FacePrecond P;
  explicit IncompleteFactor(int n)
      : reals(static_cast<size_t>(face_fill + 4) * n, 0.0),
        ints(static_cast<size_t>(face_fill + 6) * n, 0) {
    RealView r(reals.data(), static_cast<int>(reals.size()));
    IntView i(ints.data(), static_cast<int>(ints.size()));
    P.hdiag = r.sub(1, n);
    P.diag = r.sub(n + 1, n);
    P.acc = r.sub(2 * n + 1, n);
    P.scale = r.sub(3 * n + 1, n);
    P.val = r.sub(4 * n + 1, face_fill * n);
    P.row = i.sub(1, face_fill * n);
    P.count = i.sub(face_fill * n + 1, n);
    P.first = i.sub(face_fill * n + n + 1, n);
    P.next = i.sub(face_fill * n + 2 * n + 1, n);
    P.head = i.sub(face_fill * n + 3 * n + 1, n);
    P.mark = i.sub(face_fill * n + 4 * n + 1, n);
    P.pattern = i.sub(face_fill * n + 5 * n + 1, n);
  }
  bool factor(QpFixture& q, std::vector<int>& V) {
    face_preconditioner(q.n, CRealView(q.ws.data(), static_cast<int>(q.ws.size())),
                        CIntView(q.lws.data(), static_cast<int>(q.lws.size())), P.hdiag);
    return face_factor_incomplete(q.n, static_cast<int>(V.size()), CIntView(V.data(), V.size()),
                                  CRealView(q.ws.data(), static_cast<int>(q.ws.size())),
                                  CIntView(q.lws.data(), static_cast<int>(q.lws.size())), P);
  }
  // M^(-1) r on the face V.
  std::vector<double> apply(int n, std::vector<int>& V, const std::vector<double>& r) {
    std::vector<double> t(V.size());
    const int k = static_cast<int>(V.size());
    face_precondition(n, k, CIntView(V.data(), k), P, CRealView(r.data(), k),
                      RealView(t.data(), k));
    return t;
  }
};

// G_VV z - r, relative to |r|, for z and r in V coordinates.
double face_residual(const QpFixture& q, const std::vector<int>& V, const std::vector<double>& z,
                     const std::vector<double>& r) {
  double worst = 0.0, rmax = 0.0;
  for (size_t a = 0; a < V.size(); ++a) {
    double v = -r[a];
    for (size_t b = 0; b < V.size(); ++b) v += q.G[V[a] - 1][V[b] - 1] * z[b];
    worst = std::fmax(worst, std::fabs(v));
    rmax = std::fmax(rmax, std::fabs(r[a]));
  }
  return worst / rmax;
}

// A banded G of bandwidth w: a positive definite one (diagonally dominant
// by margin, the off-diagonal entries of mixed signs), or with every fourth
// diagonal entry negative.
QpFixture band_qp(int n, int w, double margin, bool indefinite) {
  QpFixture q(n, 0);
  q.G.assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    double rowsum = 0.0;
    for (int j = std::max(0, i - w); j <= std::min(n - 1, i + w); ++j) {
      if (j == i) continue;
      const double v = std::sin(1.0 + 3.0 * std::min(i, j) + 7.0 * std::max(i, j));
      q.G[i][j] = v;
      rowsum += std::fabs(v);
    }
    q.G[i][i] = indefinite && i % 4 == 3 ? -rowsum : rowsum + margin;
  }
  q.build();
  return q;
}

// Within the fill the factor is the exact U D U' of G_VV (M^(-1) solves
// G_VV to rounding, on a free set in no particular order); on a face that
// lost variables since, M^(-1) is the block of the inverse that remains;
// beyond the fill, and with a shift for an indefinite G, M stays positive
// definite.
TEST(FaceIncompleteFactor, ExactWithinTheFillAndPositiveDefiniteBeyond) {
  const int n = 60;
  std::vector<int> V;
  for (int i = n; i >= 1; --i)
    if (i % 7 != 0) V.insert(V.begin() + (i % 3 == 0 ? 0 : static_cast<long>(V.size())), i);
  std::vector<double> r(V.size());
  for (size_t a = 0; a < V.size(); ++a) r[a] = std::cos(2.0 * a + 1.0);
  {
    QpFixture q = band_qp(n, 6, 1e-6, false);
    IncompleteFactor F(n);
    ASSERT_TRUE(F.factor(q, V));
    EXPECT_EQ(F.P.kind, 2);
    EXPECT_EQ(F.P.shift, 0.0);
    EXPECT_LE(face_residual(q, V, F.apply(n, V, r), r), 1e-10);
    // The face without its first five variables: z = (G_VV^(-1))_{WW} r_W,
    // that is, G_VV (z, y) = (r_W, 0) for some y on the lost variables.
    std::vector<int> W(V.begin() + 5, V.end());
    std::vector<double> rw(r.begin() + 5, r.end()), padded(r);
    for (int a = 0; a < 5; ++a) padded[a] = 0.0;
    std::vector<double> zw = F.apply(n, W, rw), z = F.apply(n, V, padded);
    for (size_t a = 0; a < W.size(); ++a)
      EXPECT_NEAR(zw[a], z[a + 5], 1e-12 * std::fabs(z[a + 5]) + 1e-14);
  }
  for (bool indefinite : {false, true}) {
    QpFixture q = band_qp(n, 2 * face_fill, 1.0, indefinite);
    IncompleteFactor F(n);
    ASSERT_TRUE(F.factor(q, V)) << indefinite;
    EXPECT_EQ(F.P.shift > 0.0, indefinite);
    for (int trial = 0; trial < 5; ++trial) {
      std::vector<double> v(V.size());
      for (size_t a = 0; a < V.size(); ++a) v[a] = std::sin(trial + 0.37 * a * (trial + 1));
      std::vector<double> t = F.apply(n, V, v);
      double vt = 0.0;
      for (size_t a = 0; a < V.size(); ++a) vt += v[a] * t[a];
      EXPECT_GT(vt, 0.0) << indefinite << " trial " << trial;
    }
  }
}

// An ill-conditioned banded box QP: G = T'T + 1e-6 I, T the second
// difference (pentadiagonal, condition about 1e8 on the stretches of 99
// free variables between the active bounds), c such that x* (smooth, inside
// the box but for every hundredth variable, on its lower bound with a
// multiplier of 1) is the minimiser.  CG with a diagonal preconditioner
// stops short of such a face (after 2k + 50 steps); with the incomplete
// factor, formed after face_fill steps with the diagonal, the face solver
// reaches x* in a few more.  The same with the box written as rows on
// single variables (as some stubs state their bounds).
TEST(FaceCgPath, IllConditionedBandedBoxQpTakesFewCgSteps) {
  const int n = 300, kmax = 10;
  for (bool rows : {false, true}) {
    QpFixture q(n, rows ? n : 0);
    q.G.assign(n, std::vector<double>(n, 0.0));
    auto t = [&](int row, int col) {  // T(row, col), rows 1..n-2 (from 0)
      if (row < 1 || row > n - 2) return 0.0;
      return col == row ? -2.0 : (std::abs(col - row) == 1 ? 1.0 : 0.0);
    };
    std::vector<double> xs(n);
    for (int i = 0; i < n; ++i) {
      xs[i] = i % 100 == 0 ? -0.5 : 0.75 + std::sin(0.02 * i);
      const int b = rows ? n + i : i;
      q.bl[b] = -0.5;
      q.bu[b] = 2.0;
      if (rows) q.A[i][i] = 1.0;
      for (int j = std::max(0, i - 2); j <= std::min(n - 1, i + 2); ++j) {
        double v = i == j ? 1e-6 : 0.0;
        for (int row = std::max(i, j) - 1; row <= std::min(i, j) + 1; ++row)
          v += t(row, i) * t(row, j);
        q.G[i][j] = v;
      }
    }
    for (int i = 0; i < n; ++i) {
      double gx = 0.0;
      for (int j = 0; j < n; ++j) gx += q.G[i][j] * xs[j];
      q.c[i] = -gx + (i % 100 == 0 ? 1.0 : 0.0);
    }
    q.build();
    const long steps = facec.cg_steps, calls = facec.calls;
    ASSERT_EQ(q.vorn_solve(0, kmax), 0) << rows;
    EXPECT_EQ(facec.calls, calls + 1) << rows;
    EXPECT_EQ(q.k, n - 3) << rows;
    EXPECT_LE(facec.cg_steps - steps, face_fill + 20) << rows;
    EXPECT_LE(q.kkt(kmax), 1e-8) << rows;
    double dx = 0.0;
    for (int i = 0; i < n; ++i) dx = std::fmax(dx, std::fabs(q.x[i] - xs[i]));
    EXPECT_LE(dx, 1e-6) << rows;
  }
}
}  // namespace
}  // namespace tess::testing
