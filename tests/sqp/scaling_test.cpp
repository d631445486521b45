// Scaling: power-of-two factors, exact round trips, and a scaled problem
// whose KKT conditions and bounds agree with the model's.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sqp/sqp.h"

namespace tess {
namespace {

// A small problem in the model's units: n = 3 variables, m = 2 constraints,
// the store holding a dense objective column and two sparse constraint
// columns, with multipliers that satisfy g = A lam_c + lam_b exactly.
struct Problem {
  // cap is the room for values in the store: 7 entries are used and the eighth value stays zero.
  // Variables, constraints and store entries are numbered from 1 but the vectors from 0, hence the
  // "- 1" in the loops below.
  static constexpr int n = 3, m = 2, cap = 8;
  std::vector<double> x{1.5, -0.3, 7.0};
  std::vector<double> c{0.9, -2.25};
  // Bounds, factors and multipliers list the 3 variables first and then the 2 constraints, so
  // bl[3] belongs to constraint 1.
  std::vector<double> bl{-1.0, -5.0, 0.5, -3.0, -1e20};
  std::vector<double> bu{2.0, 1e20, 9.0, 3.0, 0.0};
  std::vector<double> s;
  std::vector<double> lam{0.0, 0.0, 0.0, 0.6, -1.25};
  std::vector<double> a = std::vector<double>(cap, 0.0);
  // la[k] for k = 1..7 is the variable number of value a[k - 1], and la[0] holds the index where
  // the m + 2 column pointers begin.
  std::vector<int> la = std::vector<int>(cap + m + 3, 0);
  std::vector<double> copy = std::vector<double>(n + m, 0.0);

  explicit Problem(std::vector<double> factors) : s(std::move(factors)) {
    // column 0: dense gradient; column 1: rows 3, 1; column 2: rows 2, 3.
    const double vals[7] = {0.0, 0.0, 0.0, 2.5, -1.0, 0.75, 3.0};
    const int rows[7] = {1, 2, 3, 3, 1, 2, 3};
    for (int k = 0; k < 7; ++k) {
      a[k] = vals[k];
      la[k + 1] = rows[k];
    }
    la[0] = cap + 1;
    // Column i runs from entry la[cap + 1 + i] up to, but not including, la[cap + 2 + i]: pointers
    // 1, 4, 6, 8 give entries 1-3, 4-5 and 6-7.
    la[cap + 1] = 1;
    la[cap + 2] = 4;
    la[cap + 3] = 6;
    la[cap + 4] = 8;
    // Bound multipliers chosen first, gradient made consistent with them.
    lam[0] = 0.4;
    lam[2] = -0.2;
    // Each gradient entry starts as its bound multiplier, and the loop below adds A lam_c. For
    // variable 3 that is -0.2 + 2.5 * 0.6 + 3.0 * -1.25 = -2.45.
    for (int j = 1; j <= n; ++j) a[j - 1] = lam[j - 1];
    for (int i = 1; i <= m; ++i)
      for (int k = la[cap + 1 + i]; k < la[cap + 2 + i]; ++k)
        a[la[k] - 1] += a[k - 1] * lam[n + i - 1];
  }
  // The views are made from this object's own vectors on each call, so a copied Problem never
  // reaches into the one it was copied from.
  RealView X() { return RealView(x.data(), n); }
  RealView C() { return RealView(c.data(), m); }
  RealView S() { return RealView(s.data(), n + m); }
  RealView Copy() { return RealView(copy.data(), n + m); }
  RealView BL() { return RealView(bl.data(), n + m); }
  RealView BU() { return RealView(bu.data(), n + m); }
  RealView Lam() { return RealView(lam.data(), n + m); }
  RealView A() { return RealView(a.data(), cap); }
  Span0<const int> LA() { return Span0<const int>(la.data(), la.size()); }

  // Largest |g - A lam_c - lam_b| over the variables, from the store.
  double kkt_residual() const {
    std::vector<double> r(n);
    for (int j = 1; j <= n; ++j) r[j - 1] = a[j - 1] - lam[j - 1];
    for (int i = 1; i <= m; ++i)
      for (int k = la[cap + 1 + i]; k < la[cap + 2 + i]; ++k)
        r[la[k] - 1] -= a[k - 1] * lam[n + i - 1];
    double worst = 0.0;
    for (double v : r) worst = std::max(worst, std::abs(v));
    return worst;
  }
  // Value of constraint i as the store's linear function of x.
  double row_value(int i) const {
    // At the initial x, row 1 gives 2.5 * 7.0 - 1.0 * 1.5 = 16. The vector c does not hold these
    // values; it is separate data for the round trip.
    double v = 0.0;
    for (int k = la[cap + 1 + i]; k < la[cap + 2 + i]; ++k) v += a[k - 1] * x[la[k] - 1];
    return v;
  }
};

// scalec is shared by all tests and changed by them, so each test saves it first and puts it back
// afterwards.
class ScalingTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = scalec; }
  void TearDown() override { scalec = saved_; }
  Scalec saved_;
};

TEST_F(ScalingTest, FactorsAreRoundedToPowersOfTwo) {
  struct Case { double v, rounded; };
  // 3.0, 1.5 and 6.0 lie midway between two powers of two and go up; 0.7 is nearer to 0.5 than to
  // 1.0 and goes down.
  const Case cases[] = {{3.0, 4.0}, {0.7, 0.5}, {1.5, 2.0},     {1.0, 1.0},
                        {6.0, 8.0}, {0.3, 0.25}, {1024.5, 1024.0}, {1e-3, 1.0 / 1024}};
  const int nc = sizeof cases / sizeof cases[0];
  std::vector<double> s, x(nc, 1.0), bl(nc, -1.0), bu(nc, 1.0), lam(nc, 0.0), copy(nc);
  for (const Case& cs : cases) s.push_back(cs.v);
  std::vector<double> a(nc + 1, 1.0);
  std::vector<int> la(nc + 4, 0);
  la[0] = nc + 2;
  la[nc + 2] = 1;
  la[nc + 3] = 1;  // column 0 empty: only the factors matter here
  scalec.scale_mode = 1;
  init_scale(nc, 0, RealView(s.data(), nc), RealView(copy.data(), nc), RealView(x.data(), nc),
             RealView(bl.data(), nc), RealView(bu.data(), nc), RealView(lam.data(), nc),
             RealView(a.data(), a.size()), Span0<const int>(la.data(), la.size()));
  EXPECT_EQ(scalec.off, nc);
  for (int j = 0; j < nc; ++j) {
    EXPECT_EQ(s[j], cases[j].rounded) << "factor " << cases[j].v;
    EXPECT_EQ(copy[j], cases[j].rounded);
    EXPECT_EQ(x[j], 1.0 / cases[j].rounded);
    EXPECT_EQ(bu[j], 1.0 / cases[j].rounded);
  }
}

// Multiplying or dividing by a power of two changes only the exponent of these values, so the
// comparisons can ask for equality instead of a tolerance.
TEST_F(ScalingTest, RoundTripOfStoreIsExact) {
  for (int mode : {1, 2, 3}) {
    Problem p({4.0, 0.125, 2.0, 0.5, 64.0});
    const std::vector<double> x0 = p.x, a0 = p.a;
    int ifail = 0;
    cscale1(p.n, p.m, p.A(), p.LA(), p.X(), p.S(), mode, ifail);
    // Without this check, a pair of routines that did nothing would pass the round trip.
    EXPECT_NE(p.a, a0) << "mode " << mode;
    cunscale1(p.n, p.m, p.A(), p.LA(), p.X(), p.S(), mode, ifail);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(p.x, x0) << "mode " << mode;
    EXPECT_EQ(p.a, a0) << "mode " << mode;
  }
}

TEST_F(ScalingTest, BadModeChangesNothing) {
  for (int mode : {0, 4, -1}) {
    Problem p({4.0, 0.125, 2.0, 0.5, 64.0});
    const std::vector<double> x0 = p.x, a0 = p.a;
    int ifail = 0;
    cscale1(p.n, p.m, p.A(), p.LA(), p.X(), p.S(), mode, ifail);
    EXPECT_EQ(ifail, 2);
    // Cleared so that the second 2 must come from cunscale1 and not be left over from cscale1.
    ifail = 0;
    cunscale1(p.n, p.m, p.A(), p.LA(), p.X(), p.S(), mode, ifail);
    EXPECT_EQ(ifail, 2);
    EXPECT_EQ(p.x, x0);
    EXPECT_EQ(p.a, a0);
  }
}

TEST_F(ScalingTest, ConstraintScalingLeavesVariablesAlone) {
  Problem p({3.0, 3.0, 3.0, 4.0, 0.25});
  const Problem model = p;
  scalec.scale_mode = 2;
  init_scale(p.n, p.m, p.S(), p.Copy(), p.X(), p.BL(), p.BU(), p.Lam(), p.A(), p.LA());
  EXPECT_EQ(p.x, model.x);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p.a[k], model.a[k]) << "objective column";
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(p.bl[j], model.bl[j]);
    EXPECT_EQ(p.bu[j], model.bu[j]);
    EXPECT_EQ(p.lam[j], model.lam[j]);
  }
  // a[3] is the first entry of column 1 and a[5] the first of column 2, with factors 4 and 0.25:
  // 2.5 becomes 0.625 and 0.75 becomes 3.0.
  EXPECT_EQ(p.a[3], model.a[3] / 4.0);
  EXPECT_EQ(p.a[5], model.a[5] * 4.0);
  // Multipliers move opposite to their columns, which keeps A lam_c the same: 0.625 * 2.4 equals
  // 2.5 * 0.6.
  EXPECT_EQ(p.lam[3], model.lam[3] * 4.0);
  EXPECT_EQ(p.bu[4], model.bu[4] * 4.0);
}

TEST_F(ScalingTest, NoScalingTouchesOnlyTheFactors) {
  Problem p({3.0, 0.7, 5.0, 4.0, 0.25});
  const Problem model = p;
  scalec.scale_mode = 0;
  // An arbitrary nonzero start value, so the 0 expected below shows that init_scale sets off
  // itself.
  scalec.off = 17;
  init_scale(p.n, p.m, p.S(), p.Copy(), p.X(), p.BL(), p.BU(), p.Lam(), p.A(), p.LA());
  EXPECT_EQ(scalec.off, 0);
  // With mode 0 the variable factors are replaced by 1, while the constraint factors, already
  // powers of two, keep their values.
  EXPECT_EQ(p.s, (std::vector<double>{1.0, 1.0, 1.0, 4.0, 0.25}));
  EXPECT_EQ(p.x, model.x);
  EXPECT_EQ(p.a, model.a);
  EXPECT_EQ(p.bl, model.bl);
  EXPECT_EQ(p.lam, model.lam);
  end_unscale(p.n, p.m, p.X(), p.C(), p.BL(), p.BU(), p.Lam(), p.S(), p.A(), p.LA());
  EXPECT_EQ(p.x, model.x);
  EXPECT_EQ(p.c, model.c);
  EXPECT_EQ(p.a, model.a);
}

// The scaled problem is the model in other units: KKT conditions hold in
// both, the linear constraints' values are divided by their factors like
// their bounds, and end_unscale restores every array bit for bit.
TEST_F(ScalingTest, ScaledProblemIsEquivalentAndUnscalesExactly) {
  for (int mode : {1, 2, 3}) {
    Problem p({3.0, 0.2, 1.5, 6.0, 0.7});
    ASSERT_LT(p.kkt_residual(), 1e-15);
    scalec.scale_mode = mode;
    init_scale(p.n, p.m, p.S(), p.Copy(), p.X(), p.BL(), p.BU(), p.Lam(), p.A(), p.LA());
    // The reference is a fresh unscaled problem that takes over only the rounded factors; every
    // later comparison divides its values by those or expects them back unchanged.
    const Problem model_units_rounded = [&] {
      Problem q({3.0, 0.2, 1.5, 6.0, 0.7});
      q.s = p.s;
      return q;
    }();
    for (int j = 0; j < p.n + p.m; ++j)
      if ((j < p.n && (mode & 1)) || (j >= p.n && (mode & 2))) {
        EXPECT_EQ(p.copy[j], p.s[j]) << "the scale copy holds the rounded factors";
      }
    EXPECT_LT(p.kkt_residual(), 1e-14) << "mode " << mode;
    for (int i = 1; i <= p.m; ++i) {
      const double sc = (mode & 2) ? p.s[p.n + i - 1] : 1.0;
      // Variable scaling cancels between the column entries and x, leaving only the constraint
      // factor. For row 1 the factor 6.0 rounds to 8, so 16 becomes 2 in modes 2 and 3.
      EXPECT_DOUBLE_EQ(p.row_value(i), model_units_rounded.row_value(i) / sc);
    }
    for (int j = 0; j < p.n + p.m; ++j) {
      const bool used = j < p.n ? (mode & 1) : (mode & 2);
      const double f = used ? p.s[j] : 1.0;
      EXPECT_EQ(p.bl[j], model_units_rounded.bl[j] / f);
      EXPECT_EQ(p.bu[j], model_units_rounded.bu[j] / f);
    }
    // The solver's constraint values are scaled ones.
    for (int i = 1; i <= p.m; ++i)
      if (mode & 2) p.c[i - 1] /= p.s[p.n + i - 1];
    // end_unscale multiplies c back by the constraint factors in modes 2 and 3, so c has to be
    // divided first; init_scale is not given c and cannot do it.
    end_unscale(p.n, p.m, p.X(), p.C(), p.BL(), p.BU(), p.Lam(), p.S(), p.A(), p.LA());
    EXPECT_EQ(p.x, model_units_rounded.x) << "mode " << mode;
    EXPECT_EQ(p.c, model_units_rounded.c);
    EXPECT_EQ(p.a, model_units_rounded.a);
    EXPECT_EQ(p.bl, model_units_rounded.bl);
    EXPECT_EQ(p.bu, model_units_rounded.bu);
    EXPECT_EQ(p.lam, model_units_rounded.lam) << "bound and constraint multipliers in model units";
  }
}

}  // namespace
}  // namespace tess
