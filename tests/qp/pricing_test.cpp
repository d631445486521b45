// Choice of the constraint to free and orientation of multipliers and
// denominators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/records.h"
#include "qp/qp.h"
#include "qp/vorn_support.h"

namespace tess {
namespace {

using testing::IVec;
using testing::RVec;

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

}  // namespace
}  // namespace tess
