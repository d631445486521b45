// Complementarity forms: row values, Jacobian entries (checked against
// central differences), degenerate points, relaxation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "mpec/mpec.h"

namespace tess {
namespace {

constexpr double inf = 1e20;

// A bare NLP of nv variables with p conditions and no model rows: the store
// holds the dense objective column and then the complementarity rows, as the
// gradient callback lays it out.
struct FormFixture {
  int n = 4;
  std::vector<double> bl{0.0, -inf, 1.0, 0.0}, bu{inf, 3.0, 5.0, inf};
  // (+1,+4), (-2,+3), (+4,-3): variables 3 and 4 appear in two conditions.
  std::vector<int> lvar{1, -2, 4}, rvar{4, 3, -3}, cslack;
  int p = 3;
  int cap = 64;
  std::vector<double> a = std::vector<double>(cap);
  std::vector<int> la = std::vector<int>(cap + 20 + 3);

  int rows(int frm) const { return frm == 1 ? 1 : frm == 9 ? 2 * p : p; }

  Span1<const double> vbl() const { return {bl.data(), n}; }
  Span1<const double> vbu() const { return {bu.data(), n}; }
  Span1<const int> vl() const { return {lvar.data(), p}; }
  Span1<const int> vr() const { return {rvar.data(), p}; }

  // Row values of form frm at x (x may be projected).
  std::vector<double> values(int frm, std::vector<double>& x) {
    cmpec.compl_frm = frm;
    const int mp = rows(frm);
    std::vector<double> c(mp);
    la[0] = cap + 1;
    la[la[0]] = 1;
    la[la[0] + 1] = n + 1;
    confunmpec(n, 0, n, mp, p, 0, vl(), vr(), Span1<const int>(cslack.data(), 0), vbl(), vbu(),
               {x.data(), n}, {c.data(), mp}, {a.data(), cap}, {la.data(), (int)la.size()});
    return c;
  }

  // Store of form frm at x; returns the number of entries.
  int store(int frm, const std::vector<double>& x) {
    cmpec.compl_frm = frm;
    const int mp = rows(frm);
    la[0] = cap + 1;
    const int lp = la[0];
    la[lp] = 1;
    for (int k = 1; k <= n; ++k) {
      a[k - 1] = 0.0;
      la[k] = k;
    }
    int mxa = n;
    la[lp + 1] = mxa + 1;
    std::vector<double> c1(mp);
    gradientmpec(n, 0, n, mp, p, 0, mxa, {x.data(), n}, vl(), vr(), {c1.data(), mp}, vbl(),
                 vbu(), {a.data(), cap}, {la.data(), (int)la.size()});
    la[lp + mp + 1] = mxa + 1;
    return mxa;
  }

  // Dense Jacobian J[r-1][v-1] of the complementarity rows from the store.
  std::vector<std::vector<double>> dense(int frm) const {
    const int mp = rows(frm), lp = la[0];
    std::vector<std::vector<double>> jac(mp, std::vector<double>(n, 0.0));
    for (int r = 1; r <= mp; ++r) {
      for (int k = la[lp + r]; k < la[lp + r + 1]; ++k) jac[r - 1][la[k] - 1] += a[k - 1];
    }
    return jac;
  }
};

// Side values (h, l) of condition j at x.
void sides(const FormFixture& f, int j, const std::vector<double>& x, double& h, double& l) {
  Span1<const double> vx(x.data(), f.n);
  h = side_value(f.lvar[j - 1], vx, f.vbl(), f.vbu());
  l = side_value(f.rvar[j - 1], vx, f.vbl(), f.vbu());
}

// Random interior point whose side pairs keep clear of the kinks of the
// forms: h = l (min), h = l/sigma and l = h/sigma (smoothed mins).
std::vector<double> clear_point(const FormFixture& f, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(0.2, 2.5);
  const double sig = cmpec.compl_sig;
  for (;;) {
    std::vector<double> x{u(gen), 3.0 - u(gen), 1.0 + 1.5 * u(gen), u(gen)};
    bool clear = true;
    for (int j = 1; j <= f.p; ++j) {
      double h, l;
      sides(f, j, x, h, l);
      if (std::fabs(h - l) < 0.05 || std::fabs(h - l / sig) < 0.01 || std::fabs(l - h / sig) < 0.01)
        clear = false;
    }
    if (clear) return x;
  }
}

TEST(ComplementarityForms, JacobianMatchesCentralDifferences) {
  FormFixture f;
  std::mt19937 gen(12345);
  for (int frm = 1; frm <= 9; ++frm) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(testing::Message() << "form " << frm << " trial " << trial);
      std::vector<double> x = clear_point(f, gen);
      f.store(frm, x);
      const auto jac = f.dense(frm);
      const double step = 1e-6;
      for (int v = 1; v <= f.n; ++v) {
        std::vector<double> xp = x, xm = x;
        xp[v - 1] += step;
        xm[v - 1] -= step;
        const auto cp = f.values(frm, xp), cm = f.values(frm, xm);
        for (int r = 1; r <= f.rows(frm); ++r) {
          const double fd = (cp[r - 1] - cm[r - 1]) / (2 * step);
          EXPECT_NEAR(jac[r - 1][v - 1], fd, 1e-6 * (1.0 + std::fabs(fd)))
              << "row " << r << " variable " << v;
        }
      }
    }
  }
}

TEST(ComplementarityForms, RowsOfFormsTwoToEightHoldTwoEntriesEach) {
  FormFixture f;
  std::vector<double> x{0.5, 2.0, 2.0, 1.0};
  for (int frm = 2; frm <= 8; ++frm) {
    const int mxa = f.store(frm, x);
    EXPECT_EQ(mxa, f.n + 2 * f.p) << "form " << frm;
    const int lp = f.la[0];
    for (int j = 1; j <= f.p; ++j) EXPECT_EQ(f.la[lp + j + 1] - f.la[lp + j], 2);
    // Form 2 stores the rvar entry first, the others the lvar entry.
    const int first = f.la[lp + 1];
    EXPECT_EQ(f.la[first], frm == 2 ? std::abs(f.rvar[0]) : std::abs(f.lvar[0]));
  }
}

TEST(ComplementarityForms, BothSidesZeroGiveZeroValueAndEntries) {
  FormFixture f;
  // Every side at its bound: x1 = 0, x2 = 3, x3 = 1 or 5 and x4 = 0.
  f.lvar = {1, -2, 4};
  f.rvar = {4, 3, 4};
  std::vector<double> x{0.0, 3.0, 1.0, 0.0};
  for (int frm = 3; frm <= 8; ++frm) {
    SCOPED_TRACE(testing::Message() << "form " << frm);
    std::vector<double> xv = x;
    const auto c = f.values(frm, xv);
    f.store(frm, x);
    for (int j = 1; j <= f.p; ++j) EXPECT_EQ(c[j - 1], 0.0);
    for (int k = f.n + 1; k <= f.n + 2 * f.p; ++k) EXPECT_EQ(f.a[k - 1], 0.0);
  }
}

TEST(ComplementarityForms, NegativeProductProjectsBothVariables) {
  FormFixture f;
  f.p = 1;
  f.lvar = {1};
  f.rvar = {-2};
  // h = x1 - 0 = -1, l = 3 - x2 = 2.
  std::vector<double> x{-1.0, 1.0, 2.0, 1.0};
  const auto c = f.values(2, x);
  EXPECT_EQ(c[0], 0.0);
  EXPECT_EQ(x[0], 0.0);  // projected onto its lower bound
  EXPECT_EQ(x[1], 1.0);  // already inside its bounds
  // Form 9 never projects.
  std::vector<double> y{-1.0, 1.0, 2.0, 1.0};
  const auto c9 = f.values(9, y);
  EXPECT_EQ(c9[0], -2.0);
  EXPECT_EQ(c9[1], 1.0);
  EXPECT_EQ(y[0], -1.0);
}

TEST(ComplementarityForms, QuadraticMinWarnsAboutNegativeSides) {
  FormFixture f;
  f.p = 1;
  f.lvar = {1};
  f.rvar = {4};
  std::vector<double> x{-1.0, 1.0, 2.0, 2.0};  // h = -1, l = 2
  testing::internal::CaptureStdout();
  f.store(5, x);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " WARNING: neg. res. in MPEC grad. -1. 2.\n");
  x[0] = 0.5;
  testing::internal::CaptureStdout();
  f.store(5, x);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ComplementarityForms, FormOneMergesSharedVariables) {
  FormFixture f;
  std::vector<double> x{0.5, 2.0, 2.0, 1.5};
  const int mxa = f.store(1, x);
  const int lp = f.la[0];
  const int first = f.la[lp + 1], end = f.la[lp + 2];
  EXPECT_EQ(end, mxa + 1);
  // Variables 1..4 each once although 3 and 4 occur in two conditions.
  EXPECT_EQ(end - first, 4);
  for (int k = 1; k <= f.n; ++k) EXPECT_EQ(f.la[k], k) << "objective column restored";
  std::vector<int> seen(f.n + 1, 0);
  for (int k = first; k < end; ++k) seen[f.la[k]] += 1;
  for (int v = 1; v <= f.n; ++v) EXPECT_EQ(seen[v], 1) << "variable " << v;
  // x4 appears as +4 in (1,4) with h = 0.5 and as +4 lvar of (4,-3) with
  // l = 5 - 2 = 3: entry 0.5 + 3.
  for (int k = first; k < end; ++k) {
    if (f.la[k] == 4) {
      EXPECT_DOUBLE_EQ(f.a[k - 1], 0.5 + 3.0);
    }
  }
}

TEST(ComplementarityForms, FormNineSumRowsAreConstantSigns) {
  FormFixture f;
  std::vector<double> x{0.7, 1.1, 2.3, 0.4};
  f.store(9, x);
  const int lp = f.la[0];
  for (int j = 1; j <= f.p; ++j) {
    const int r = f.p + j, k = f.la[lp + r];
    EXPECT_EQ(f.la[lp + r + 1] - k, 2);
    EXPECT_EQ(f.la[k], std::abs(f.lvar[j - 1]));
    EXPECT_EQ(f.a[k - 1], f.lvar[j - 1] > 0 ? 1.0 : -1.0);
    EXPECT_EQ(f.la[k + 1], std::abs(f.rvar[j - 1]));
    EXPECT_EQ(f.a[k], f.rvar[j - 1] > 0 ? 1.0 : -1.0);
  }
}

TEST(ComplementarityForms, EntriesPastTheCapacityAreNotStored) {
  FormFixture f;
  f.cap = f.n + 3;  // room for one and a half rows of form 2
  f.a.assign(f.cap, 0.0);
  f.la.assign(f.cap + 20 + 3, 0);
  std::vector<double> x{0.5, 2.0, 2.0, 1.0};
  for (int frm : {1, 2, 9}) {
    const int mxa = f.store(frm, x);
    EXPECT_GT(mxa, f.cap) << "form " << frm;  // the shortfall stays visible
    const int lp = f.la[0];
    for (int r = 1; r <= f.rows(frm); ++r) EXPECT_LE(f.la[lp + r], f.cap + 1);
  }
}

TEST(ComplementarityRelaxation, WidensOnlyTheRowsOfRelaxedForms) {
  const int n = 2, m = 4, ncompl = 2;
  const double del = 0.1, kap = 1.0;
  std::vector<double> c{0.0, 0.0, 0.5, 3.0};
  for (int frm = 1; frm <= 10; ++frm) {
    std::vector<double> ql(n + m, -1.0), qu(n + m, 1.0);
    relaxmpec(frm, n, m, ncompl, del, kap, {ql.data(), n + m}, {qu.data(), n + m},
              {c.data(), m});
    std::vector<double> want(n + m, 1.0);
    if (frm == 1) want[n + m - 1] += del * 1.0;  // min(c(m), 1)^2
    if (frm == 2 || frm == 6 || frm == 7 || frm == 8) {
      want[n + 2] += del * 0.25;
      want[n + 3] += del * 1.0;
    }
    EXPECT_EQ(qu, want) << "form " << frm;
    EXPECT_EQ(ql, std::vector<double>(n + m, -1.0));
  }
  // A plain NLP: no complementarity, nothing changes.
  std::vector<double> ql(n + m, -1.0), qu(n + m, 1.0);
  relaxmpec(1, n, m, 0, del, kap, {ql.data(), n + m}, {qu.data(), n + m}, {c.data(), m});
  EXPECT_EQ(qu, std::vector<double>(n + m, 1.0));
}

}  // namespace
}  // namespace tess
