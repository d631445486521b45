// Choice of the constraint to free, orientation of multipliers and
// denominators, and the multipliers carried through basis exchanges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/records.h"
#include "qp/qp.h"
#include "qp/vorn_basis.h"
#include "qp/vorn_support.h"

namespace tess {
namespace {

using testing::ColumnStore;
using testing::Dense;
using testing::IVec;
using testing::RVec;
using testing::VornBasis;

TEST(Optest, PicksMostNegativeScaledMultiplierFirstOfTies) {
  struct Case {
    RVec r, e;
    double rmin;
    int q;
  };
  // ls = (3, -1, 2): position 1 is constraint 3, position 2 constraint 1, ...
  const Case cases[] = {
      {{1.0, 0.0, 2.0}, {1.0, 1.0, 1.0}, 0.0, 99},     // no negative ratio: q kept
      {{-2.0, 5.0, -1.0}, {2.0, 1.0, 1.0}, -1.0, 1},  // equal ratios -1: first position
      {{-3.0, 1.0, -1.0}, {6.0, 1.0, 1.0}, -1.0, 1},  // r(1)/e(1) = -0.5 loses to -1
      {{-1.0, 1.0, -4.0}, {1.0, 1.0, 2.0}, -2.0, 1},  // weights decide: -2 at constraint 3
  };
  IVec ls{3, -1, 2};
  for (const Case& c : cases) {
    double rmin = 7.0;
    int q = 99;
    optest(1, 3, c.r, c.e, ls, rmin, q);
    EXPECT_EQ(rmin, c.rmin);
    EXPECT_EQ(q, c.q);
  }
}

TEST(Optest, ZeroWeightIsReportedAndChosenForNegativeMultiplier) {
  RVec r{-1e-3, -5.0}, e{0.0, 1.0};
  IVec ls{2, -1};
  double rmin = 0.0;
  int q = 0;
  ::testing::internal::CaptureStdout();
  optest(1, 2, r, e, ls, rmin, q);
  flush_channels();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("e(i).eq.0.D0"), std::string::npos);
  EXPECT_EQ(rmin, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(q, 2);  // position 2 holds constraint 1, the one with e = 0
}

TEST(Signst, SignFollowsReferenceAndSmallValuesVanish) {
  // Constraints 1..4 at positions 1..4 with references +, -, +, -.
  IVec ls{1, -2, 3, -4};
  RVec w{2.0, 2.0, 1e-9, -3.0}, e{1.0, 1.0, 1.0, 2.0};
  RVec r(4, 99.0);
  signst(1, 4, 1, r, w, e, ls, 1e-9);
  EXPECT_EQ(r(1), 2.0);
  EXPECT_EQ(r(2), -2.0);
  EXPECT_EQ(r(3), 0.0);  // |w| = e*gtol counts as negligible
  EXPECT_EQ(r(4), 3.0);
  signst(1, 4, 0, r, w, e, ls, 1e-9);
  EXPECT_EQ(r(1), -2.0);
  EXPECT_EQ(r(2), 2.0);
  EXPECT_EQ(r(4), -3.0);
}

TEST(Signs, OrientsByReferenceAndSenseAndZeroesTiny) {
  IVec ls{1, -2, 3, -4, 5};
  const RVec w0{2.0, 2.0, 1e-13, -3.0, 0.0};
  struct Case {
    int sense;
    RVec want;
  };
  const Case cases[] = {
      {1, {2.0, -2.0, 0.0, 3.0, 0.0}},
      {0, {-2.0, 2.0, 0.0, -3.0, 0.0}},
  };
  for (const Case& c : cases) {
    RVec w = w0;
    signs(1, 5, c.sense, w, ls, 1e-12);
    EXPECT_EQ(w.data, c.want.data) << "sense " << c.sense;
  }
  // Positions outside j1..j2 are not touched.
  RVec w = w0;
  signs(2, 3, 1, w, ls, 1e-12);
  EXPECT_EQ(w(1), 2.0);
  EXPECT_EQ(w(4), -3.0);
}

// Multipliers carried through a chain of exchanges, as a degeneracy level
// does, against the oracle of each new basis: the solution of
// sum pi(c) a_c = g over its members, by dense elimination from the
// problem data.  The chains exchange bounds for rows, rows for bounds and
// rows for rows, with and without free variables in the basis.
TEST(ExchangeMultipliers, FollowTheSolveOfEachNewBasis) {
  struct Case {
    std::vector<int> active, free;
    std::vector<std::pair<int, int>> exchanges;  // (leaves, enters)
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {}, {{2, 6}, {4, 7}, {6, 8}, {7, 2}, {1, 6}}},
      {{6, 7, 2}, {1, 4}, {{2, 8}, {7, 3}, {8, 2}}},
  };
  const std::vector<double> g = {0.5, -1.0, 2.0, 0.25, -3.0};
  for (const Case& c : cases) {
    VornBasis b{ColumnStore(5, {{0, 0, 0, 0, 0},
                                {1.0, 2.0, 1.0, 0.0, -1.0},
                                {0.0, 1.0, -1.0, 2.0, 3.0},
                                {1.0, 1.0, 1.0, 1.0, 1.0}}),
                std::vector<double>(25, 0.0), 3};
    b.factorize(c.active, c.free);
    const int nb = static_cast<int>(c.active.size());
    RVec gv(b.n), pi(b.nm), d(b.nm);
    for (int i = 1; i <= b.n; ++i) gv(i) = g[i - 1];
    fbsub(b.n, 1, nb, b.A.av(), b.A.lav(), 0, gv, pi.view(), b.ls, b.wsF, b.lwsF, 1);
    for (auto [p, q] : c.exchanges) {
      fbsub(b.n, 1, nb, b.A.av(), b.A.lav(), q, gv, d.view(), b.ls, b.wsF, b.lwsF, 1);
      b.exchange(p, q);
      exchange_multipliers(1, nb, p, q, pi.view(), d, b.ls);
      *std::find(b.active.begin(), b.active.end(), p) = q;
      b.relabel();
      // The columns of B are the members' normals: B pi = g is the system
      // whose rows are the components of the normals.
      const Dense rows = b.basis_rows();
      Dense M(b.n, std::vector<double>(b.n));
      for (int i = 0; i < b.n; ++i)
        for (int j = 0; j < b.n; ++j) M[i][j] = rows[j][i];
      std::vector<double> want = g;
      ASSERT_TRUE(testing::dense_solve(M, want));
      for (int j = 1; j <= nb; ++j) {
        const int i = b.active[j - 1];
        EXPECT_NEAR(pi(i), want[j - 1], 1e-12) << "member " << i << " after " << p << " -> " << q;
      }
    }
  }
}

}  // namespace
}  // namespace tess
