// The evaluation callbacks on real stubs: the gradient store and the
// Hessian against central differences, the sign of a maximization,
// evaluation failures and Hessian capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/corpus_stubs.h"
#include "driver/driver.h"
#include "qp/qp.h"

namespace tess {
namespace {

namespace fs = std::filesystem;

// Loads stubs through the driver and calls objfun, confun, gradient and hessian directly, with no
// solve around them. Loaded owns the current stub, and its wrappers turn the callbacks' raw arrays
// into plain vectors and collect error flags. The corpus tests compare the gradient store with
// differences of values, then the Hessian with differences of that store; the fixture tests pin
// exact values, flags and counters. Problem sizes, bounds and counters come from the global drv,
// so load must run first and the helpers must be given the stub loaded last.
const fs::path corpus = TESSARIN_SOURCE_DIR "/../shared/corpus/nlp";
const fs::path data = TESSARIN_SOURCE_DIR "/tests/data";

// A stub loaded by the driver, with its arrays and scratch for the tests.
struct Loaded {
  std::unique_ptr<testing::DriverStub> stub;
  Problem pb;
  int n = 0, m = 0;
  // The wrappers below OR into this flag, so one check covers a whole series of calls. Nothing in
  // Loaded clears it, not even load; a test that needs a fresh answer must reset it.
  bool failed = false;  // an evaluation failed

  bool load(const fs::path& nl) {
    // Destroys the old stub before the next is built. The assignment alone would run the old
    // destructor after the new constructor.
    stub.reset();
    stub = std::make_unique<testing::DriverStub>(nl);
    if (stub->status() != 0) return false;
    pb = stub->pb;
    n = drv.np;
    m = drv.mp;
    return true;
  }
  // The point is taken by value because the view needs writable storage; the caller's vector stays
  // as it was.
  double f(std::vector<double> x) {
    double v = 0.0;
    int err = 0;
    objfun(RealView(x.data(), n), n, v, pb.user, pb.iuser, err);
    failed = failed || err != 0;
    return v;
  }
  std::vector<double> c(std::vector<double> x) {
    // With m = 0 the vector still has one element, so data() points to real storage behind a view
    // of length 0.
    std::vector<double> v(static_cast<size_t>(std::max(m, 1)));
    int err = 0;
    confun(RealView(x.data(), n), n, m, RealView(v.data(), m), pb.a, pb.la, pb.user, pb.iuser,
           err);
    failed = failed || err != 0;
    return v;
  }
  // Dense copy of the store: column 0 the objective gradient, then the
  // constraint gradients; g[i][j-1].
  std::vector<std::vector<double>> store(std::vector<double> x, int* mxa_out = nullptr) {
    int mxa = 0, err = 0;
    gradient(n, m, mxa, RealView(x.data(), n), pb.a, pb.la, pb.pjp, pb.user, pb.iuser, err);
    failed = failed || err != 0;
    if (mxa_out) *mxa_out = mxa;
    std::vector<std::vector<double>> g(static_cast<size_t>(m + 1),
                                       std::vector<double>(static_cast<size_t>(n), 0.0));
    // la(0) locates the column pointers: column i has the entries k from la(lp+i) up to but not
    // including la(lp+i+1), with the 1-based variable in la(k) and its derivative in a(k). For n =
    // 2 and one constraint on both variables the pointers are 1, 3, 5. Entries that name the same
    // variable twice would be summed.
    const int lp = pb.la(0);
    for (int i = 0; i <= m; ++i)
      for (int k = pb.la(lp + i); k < pb.la(lp + i + 1); ++k) g[i][pb.la(k) - 1] += pb.a(k);
    return g;
  }
  // Gradient of f - sum lam_i c_i (objective weight w) from the store.
  std::vector<double> lagrangian_gradient(std::vector<double> x, const std::vector<double>& lam,
                                          double w) {
    auto g = store(x);
    std::vector<double> out(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      out[j] = w * g[0][j];
      // lam has n + m entries with the bounds' multipliers first, so constraint i sits at n + i -
      // 1; the first n are not used here.
      for (int i = 1; i <= m; ++i) out[j] -= lam[n + i - 1] * g[i][j];
    }
    return out;
  }
};

std::vector<double> start_of(const Loaded& L) {
  std::vector<double> x(L.pb.x.data(), L.pb.x.data() + L.n);
  // Projects onto the bounds, as the stub's start point may lie outside them. drv counts variables
  // from 1, the vector from 0.
  for (int j = 0; j < L.n; ++j) x[j] = std::min(drv.bu(j + 1), std::max(drv.bl(j + 1), x[j]));
  return x;
}

// A point near the start and inside the bounds, away from kinks at zero.
std::vector<double> probe_point(const Loaded& L) {
  std::vector<double> x = start_of(L);
  for (int j = 0; j < L.n; ++j) {
    // The steps cycle through 0.1, 0.2 and 0.3, so equal start values move apart. A step past the
    // upper bound is taken downwards instead, and the last line lifts the result to the lower
    // bound: with bounds [0, 0.05] and x = 0 the first variable goes to 0.1, then -0.1, and ends
    // at 0.
    double t = x[j] + 0.1 * (j % 3 + 1);
    if (t > drv.bu(j + 1)) t = x[j] - 0.1 * (j % 3 + 1);
    x[j] = std::max(drv.bl(j + 1), t);
  }
  return x;
}

// Relative to b where |b| exceeds 1 and absolute below that, so a zero reference causes no
// division by zero: 1000.05 against 1000 gives 5e-5. A NaN on either side gives NaN, which fails
// EXPECT_LT.
double close(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); }

// Small stubs of the corpus (n <= 40, m <= 60), or none when it is absent.
std::vector<std::string> small_stubs() {
  std::vector<std::string> names;
  std::ifstream tsv(corpus.parent_path() / "reference.tsv");
  std::string kind, name, nv, mc, rest;
  // The kind is tested before the sizes, so stoi, which throws on text that is not a number, sees
  // just the nlp rows. If the table cannot be opened, the loop body does not run.
  while (tsv >> kind >> name >> nv >> mc && std::getline(tsv, rest))
    // hs085 is left out: the library's own gradients (dense and compact
    // alike) omit dependences that reach its constraints through defined
    // variables, so differences of values disagree with them.
    if (kind == "nlp" && std::stoi(nv) <= 40 && std::stoi(mc) <= 60 && name != "hs085")
      names.push_back(name);
  // The placeholder keeps the parameter list from being empty; the tests then find no none.nl and
  // report a skip.
  if (names.empty()) names.push_back("none");
  return names;
}

class CorpusCallbacks : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusCallbacks, GradientStoreMatchesCentralDifferences) {
  const fs::path nl = corpus / (GetParam() + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  Loaded L;
  ASSERT_TRUE(L.load(nl));
  std::vector<double> x = probe_point(L);
  int mxa = 0;
  auto g = L.store(x, &mxa);
  if (L.failed) GTEST_SKIP() << "model cannot be evaluated at the probe point";
  const int lp = L.pb.la(0);
  EXPECT_EQ(L.pb.la(lp), 1);
  EXPECT_EQ(L.pb.la(lp + 1), L.n + 1);
  for (int j = 1; j <= L.n; ++j) EXPECT_EQ(L.pb.la(j), j);  // column 0 dense
  // The final pointer is one past the last entry, which ties the count returned in mxa to the
  // column structure.
  EXPECT_EQ(L.pb.la(lp + L.m + 1), mxa + 1);
  EXPECT_LE(mxa, L.pb.pjp);
  // The truncation error of a central difference shrinks with h squared while rounding grows like
  // 1e-16 / h, here about 1e-10 for values near 1; both leave room under the 1e-4 tolerance for
  // moderately scaled models. A probe on a bound is evaluated h outside it.
  const double h = 1e-6;
  for (int j = 0; j < L.n; ++j) {
    std::vector<double> xp = x, xm = x;
    xp[j] += h;
    xm[j] -= h;
    EXPECT_LT(close(g[0][j], (L.f(xp) - L.f(xm)) / (2 * h)), 1e-4) << "df/dx" << j + 1;
    auto cp = L.c(xp), cm = L.c(xm);
    // Covers the objective calls above as well as both constraint calls, and stops before values
    // from a failed evaluation are compared.
    ASSERT_FALSE(L.failed);
    for (int i = 1; i <= L.m; ++i)
      EXPECT_LT(close(g[i][j], (cp[i - 1] - cm[i - 1]) / (2 * h)), 1e-4)
          << "dc" << i << "/dx" << j + 1;
  }
}

TEST_P(CorpusCallbacks, HessianMatchesDifferencesOfTheLagrangianGradient) {
  const fs::path nl = corpus / (GetParam() + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  Loaded L;
  ASSERT_TRUE(L.load(nl));
  std::vector<double> x = probe_point(L);
  // Called for its error flag alone; the gradients are discarded.
  L.store(x);
  if (L.failed) GTEST_SKIP() << "model cannot be evaluated at the probe point";
  std::vector<double> lam(static_cast<size_t>(L.n + L.m), 0.0);
  // Gives 0.5, 0.2, -0.1, -0.4 and so on: both signs occur, no value is zero, and no two are
  // equal, so a dropped or swapped constraint changes the sum.
  for (int i = 0; i < L.m; ++i) lam[L.n + i] = 0.5 - 0.3 * i;
  for (int phase : {2, 1}) {
    // Phase 2 is the Hessian of f - sum lam_i c_i; phase 1 leaves the objective out, so its weight
    // in the reference gradient is 0.
    const double w = phase == 2 ? 1.0 : 0.0;
    // The differences of the previous phase ended at a shifted point, so the model is evaluated at
    // x again before the Hessian is requested there.
    L.f(x);
    L.c(x);
    std::vector<double> ws(20000), lwsv(20000);
    std::vector<int> lws(20000);
    // On entry l_hess and li_hess are the capacities of ws and lws, on return the lengths used.
    // Starting err at -1 shows that hessian sets it on success too.
    int l_hess = 20000, li_hess = 20000, err = -1;
    hessian(RealView(x.data(), L.n), L.n, L.m, phase, RealView(lam.data(), L.n + L.m),
            RealView(ws.data(), 20000), IntView(lws.data(), 20000), L.pb.user, L.pb.iuser,
            l_hess, li_hess, err);
    ASSERT_EQ(err, 0);
    // lws holds lp, then the row numbers, then n + 1 column pointers from lws[lp] on. A full
    // diagonal with n = 2 gives 3, 1, 2, 1, 2, 3: nnzh = 2, lp = 3, and the last pointer is nnzh +
    // 1; li_hess is then 7.
    const int nnzh = l_hess, lp = lws[0];
    EXPECT_EQ(lp, nnzh + 1);
    EXPECT_EQ(li_hess, nnzh + L.n + 3);
    EXPECT_EQ(lws[lp + L.n], nnzh + 1);  // lws(lp+n+1)
    EXPECT_EQ(hessc.hess_set, 1);
    std::vector<std::vector<double>> H(static_cast<size_t>(L.n),
                                       std::vector<double>(static_cast<size_t>(L.n), 0.0));
    for (int j = 1; j <= L.n; ++j)
      for (int k = lws[lp + j - 1]; k < lws[lp + j]; ++k) {
        const int row = lws[k];  // lws(k+1), the row of ws(k)
        EXPECT_LE(row, j) << "upper triangle only";
        // Mirrors the stored triangle, so the comparison below covers the full matrix, and a
        // position hessian left out is checked as a zero.
        H[row - 1][j - 1] = H[j - 1][row - 1] = ws[k - 1];
      }
    const double h = 1e-5;
    for (int j = 0; j < L.n; ++j) {
      std::vector<double> xp = x, xm = x;
      xp[j] += h;
      xm[j] -= h;
      auto gp = L.lagrangian_gradient(xp, lam, w), gm = L.lagrangian_gradient(xm, lam, w);
      for (int i = 0; i < L.n; ++i)
        EXPECT_LT(close(H[i][j], (gp[i] - gm[i]) / (2 * h)), 1e-4)
            << "phase " << phase << " H(" << i + 1 << "," << j + 1 << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Small, CorpusCallbacks, ::testing::ValuesIn(small_stubs()),
                         testing::stub_test_name);

TEST(Callbacks, MaximizationIsTurnedIntoMinimization) {
  // maximize -(x1-1)^2 - x2^2 + 5: the solver sees f = (x1-1)^2 + x2^2 - 5.
  Loaded L;
  ASSERT_TRUE(L.load(data / "max_quad.nl"));
  std::vector<double> x = {2.0, -4.0};
  EXPECT_DOUBLE_EQ(L.f(x), 1.0 + 16.0 - 5.0);
  auto g = L.store(x);
  EXPECT_DOUBLE_EQ(g[0][0], 2.0);
  EXPECT_DOUBLE_EQ(g[0][1], -8.0);
  // Three multipliers for n + m = 2 + 1, all zero, so the objective's Hessian stands alone:
  // diag(2, 2), where the model as written has -2 on the diagonal.
  std::vector<double> lam(3, 0.0), ws(100);
  std::vector<int> lws(100);
  int l_hess = 100, li_hess = 100, err = -1;
  hessian(RealView(x.data(), 2), 2, 1, 2, RealView(lam.data(), 3), RealView(ws.data(), 100),
          IntView(lws.data(), 100), L.pb.user, L.pb.iuser, l_hess, li_hess, err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(l_hess, 2);
  EXPECT_DOUBLE_EQ(ws[0], 2.0);
  EXPECT_DOUBLE_EQ(ws[1], 2.0);
}

TEST(Callbacks, HessianReportsShortStorage) {
  Loaded L;
  ASSERT_TRUE(L.load(data / "max_quad.nl"));
  std::vector<double> x = {2.0, -4.0}, lam(3, 0.0), ws(100);
  std::vector<int> lws(100);
  L.f(x);
  struct Case { int l, li, flag; };
  // The Hessian needs 2 reals and 2 + 2 + 3 = 7 integers. One real short gives flag 2, one integer
  // short gives flag 3, and the exact fit passes.
  for (Case c : {Case{1, 100, 2}, Case{100, 6, 3}, Case{2, 7, 0}}) {
    // Set anew for each case, because hessian overwrites the capacities with the lengths used.
    int l_hess = c.l, li_hess = c.li, err = -1;
    hessian(RealView(x.data(), 2), 2, 1, 2, RealView(lam.data(), 3), RealView(ws.data(), 100),
            IntView(lws.data(), 100), L.pb.user, L.pb.iuser, l_hess, li_hess, err);
    EXPECT_EQ(err, c.flag) << c.l << " " << c.li;
  }
}

TEST(Callbacks, EvaluationErrorsComeBackAsFlagsAndCounts) {
  Loaded L;
  ASSERT_TRUE(L.load(data / "logneg_obj.nl"));
  std::vector<double> x = {-1.0};
  int mxa = 0, err = 0;
  // Called straight after loading, with no objective value computed before, so the gradient call
  // itself has to account for the evaluation that fails on log(-1).
  gradient(1, 0, mxa, RealView(x.data(), 1), L.pb.a, L.pb.la, L.pb.pjp, L.pb.user, L.pb.iuser,
           err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(drv.evals.n_obj_evals, 1);  // charged to the first evaluation
  EXPECT_EQ(drv.evals.obj_err_at, 1);
  double f = 0.0;
  err = 0;
  objfun(RealView(x.data(), 1), 1, f, L.pb.user, L.pb.iuser, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(drv.evals.n_obj_evals, 2);
  // Holds the number of the evaluation that failed, so it moves from 1 to 2 with the second
  // failure.
  EXPECT_EQ(drv.evals.obj_err_at, 2);
  x[0] = 2.0;
  err = 0;
  objfun(RealView(x.data(), 1), 1, f, L.pb.user, L.pb.iuser, err);
  EXPECT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(f, std::log(2.0));

  ASSERT_TRUE(L.load(data / "logneg_con.nl"));
  x[0] = -1.0;
  std::vector<double> c(1);
  err = 0;
  confun(RealView(x.data(), 1), 1, 1, RealView(c.data(), 1), L.pb.a, L.pb.la, L.pb.user,
         L.pb.iuser, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(drv.evals.con_err_at, 1);
  x[0] = 1.0;
  confun(RealView(x.data(), 1), 1, 1, RealView(c.data(), 1), L.pb.a, L.pb.la, L.pb.user,
         L.pb.iuser, err);
  EXPECT_EQ(err, 0);  // confun clears the flag itself
  EXPECT_DOUBLE_EQ(c[0], 0.0);

  // A feasibility-phase Hessian evaluates the model first: at x = -1 that
  // fails, and the failure comes back as the flag.
  x[0] = -1.0;
  std::vector<double> lam(2, 0.0), ws(50);
  std::vector<int> lws(50);
  int l_hess = 50, li_hess = 50;
  err = 0;
  hessian(RealView(x.data(), 1), 1, 1, 1, RealView(lam.data(), 2), RealView(ws.data(), 50),
          IntView(lws.data(), 50), L.pb.user, L.pb.iuser, l_hess, li_hess, err);
  EXPECT_EQ(err, 1);
}

// Values the model's own arithmetic turns into NaN or an infinity, with no
// error from the library (both fixtures overflow for x > 3), fail like any
// evaluation error, in every callback; below x = 3 nothing fails.
TEST(Callbacks, NonFiniteValuesAreEvaluationFailures) {
  for (const char* name : {"nan_region_obj.nl", "inf_region_con.nl"}) {
    for (double x0 : {2.0, 4.0}) {
      Loaded L;
      ASSERT_TRUE(L.load(data / name));
      const bool expect = x0 > 3.0;
      const bool con = L.m > 0;
      std::vector<double> x = {x0};
      if (con) {
        L.c(x);
      } else {
        L.f(x);
      }
      EXPECT_EQ(L.failed, expect) << name << " values at " << x0;
      // The counters start over with each load: at 4 the failing evaluation is number 1, at 2 the
      // field stays 0.
      EXPECT_EQ(con ? drv.evals.con_err_at : drv.evals.obj_err_at, expect ? 1 : 0) << name;
      // Cleared so that the next check judges the gradient call alone and not the value call
      // before it.
      L.failed = false;
      L.store(x);
      EXPECT_EQ(L.failed, expect) << name << " gradients at " << x0;
      // Two entries fit both fixtures, as the view takes 1 + m of them. The -1 makes the
      // constraint enter f - lam c with weight +1, so its overflow can reach the Hessian.
      std::vector<double> lam(2, con ? -1.0 : 0.0), ws(50);
      std::vector<int> lws(50);
      int l_hess = 50, li_hess = 50, err = 0;
      hessian(RealView(x.data(), 1), 1, L.m, 2, RealView(lam.data(), 1 + L.m),
              RealView(ws.data(), 50), IntView(lws.data(), 50), L.pb.user, L.pb.iuser, l_hess,
              li_hess, err);
      EXPECT_EQ(err != 0, expect) << name << " Hessian at " << x0;
    }
  }
}

}  // namespace
}  // namespace tess
