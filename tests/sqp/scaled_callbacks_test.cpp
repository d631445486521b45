// The scaled evaluation callbacks and the stored Hessian on real stubs: the
// scaled problem's values, Jacobian and Hessian products agree with finite
// differences of the scaled problem, and the stored Hessian of the
// Lagrangian with the model's derivatives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/corpus_stubs.h"
#include "driver/driver.h"
#include "qp/qp.h"
#include "sparse/sparse.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

namespace fs = std::filesystem;

const std::string corpus_nlp = TESSARIN_SOURCE_DIR "/../shared/corpus/nlp";
const std::string fixture = TESSARIN_SOURCE_DIR "/tests/data/scaled3.nl";

// One problem read through the driver, as the solver entry receives it; the
// library's record is released and the driver's state restored after.
class Stub {
 public:
  explicit Stub(const std::string& path)
      : saved_drv_(drv), saved_scale_(scalec), saved_hess_(hessc), loaded_(path) {}
  ~Stub() {
    drv = saved_drv_;
    scalec = saved_scale_;
    hessc = saved_hess_;
  }
  bool ok() const { return loaded_.status() == 0; }
  int n() const { return drv.np; }
  int m() const { return drv.mp; }

 private:
  Driver saved_drv_;
  Scalec saved_scale_;
  Hessc saved_hess_;
  testing::DriverStub loaded_;

 public:
  Problem& pb = loaded_.pb;
};

// Gradient of the Lagrangian f - sum lam(n+i) c_i from a filled store.
void lagrangian_gradient(int n, int m, CRealView a, LaView la, CRealView lam, RealView g) {
  for (int j = 1; j <= n; ++j) g(j) = 0.0;
  saipy(1.0, a, la, 0, g, n);
  for (int i = 1; i <= m; ++i) saipy(-lam(n + i), a, la, i, g, n);
}

double inf_norm(const std::vector<double>& v) {
  double t = 0.0;
  for (double e : v) t = std::max(t, std::abs(e));
  return t;
}

// Largest |u - v| relative to max(1, |u|, |v|).
double rel_diff(const std::vector<double>& u, const std::vector<double>& v) {
  double d = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) d = std::max(d, std::abs(u[i] - v[i]));
  return d / std::max({1.0, inf_norm(u), inf_norm(v)});
}

// The stored triangle at ws (first value) / lws as a dense n x n matrix.
std::vector<double> densify(int n, CRealView ws, CIntView lws) {
  std::vector<double> w(static_cast<std::size_t>(n) * n, 0.0);
  const int b = lws(1);
  for (int j = 1; j <= n; ++j)
    for (int k = lws(b + j); k < lws(b + j + 1); ++k) {
      const int r = lws(k + 1);
      w[(r - 1) * n + (j - 1)] += ws(k);
      if (r != j) w[(j - 1) * n + (r - 1)] += ws(k);
    }
  return w;
}

std::vector<double> copy_of(CRealView v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

// Differences of the scaled problem along d around the point y (x holds y
// on entry and on exit): fourth-order central differences of the
// objective, the constraints and the Lagrangian's gradient, all through the
// scaled callbacks.  Returns false when an evaluation failed.
struct Differences {
  double f = 0.0;
  std::vector<double> c, gl;
};
bool differences(Stub& st, const std::vector<double>& y, const std::vector<double>& d, double h,
                 Differences& out) {
  Problem& pb = st.pb;
  const int n = st.n(), m = st.m();
  RealView x = pb.x, c = pb.c.sub(1, m);
  out.f = 0.0;
  out.c.assign(m, 0.0);
  out.gl.assign(n, 0.0);
  std::vector<double> g(n);
  const double steps[4] = {2 * h, h, -h, -2 * h}, weights[4] = {-1, 8, -8, 1};
  int err = 0, mxa = 0;
  for (int k = 0; k < 4; ++k) {
    for (int j = 1; j <= n; ++j) x(j) = y[j - 1] + steps[k] * d[j - 1];
    double f = 0.0;
    objfun1(x, n, f, pb.s, pb.user, pb.iuser, err);
    confun1(x, n, m, c, pb.a, pb.la, pb.s, pb.user, pb.iuser, err);
    if (err != 0) break;
    gradient1(n, m, mxa, x, pb.a, pb.la, pb.pjp, pb.s, pb.user, pb.iuser, err);
    if (err != 0) break;
    lagrangian_gradient(n, m, pb.a, pb.la, pb.lam, RealView(g.data(), n));
    const double w = weights[k] / (12 * h);
    out.f += w * f;
    for (int i = 0; i < m; ++i) out.c[i] += w * c(i + 1);
    for (int j = 0; j < n; ++j) out.gl[j] += w * g[j];
  }
  for (int j = 1; j <= n; ++j) x(j) = y[j - 1];
  return err == 0;
}

// Scales the loaded problem with the factors in pb.s and the given mode, as
// the solver entry does, and checks the scaled problem seen through the
// wrappers: the store from gradient1 against differences of objfun1 and
// confun1, gdotx on the Hessian from hessian1 against differences of the
// scaled Lagrangian's gradient, and x, lam and the store handed back
// unchanged.  Returns false when the problem cannot be evaluated near its
// start point.
bool check_scaled_problem(Stub& st, int mode, std::mt19937& rng, const std::string& what) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  Problem& pb = st.pb;
  const int n = st.n(), m = st.m();
  RealView x = pb.x, lam = pb.lam, a = pb.a;
  int err = 0, mxa = 0;
  scalec.scale_mode = mode;
  gradient(n, m, mxa, x, a, pb.la, pb.pjp, pb.user, pb.iuser, err);
  if (err != 0) return false;
  init_scale(n, m, pb.s, pb.ws, x, drv.bl, drv.bu, lam, a, pb.la);
  EXPECT_EQ(scalec.off, n + m) << what;

  // A point inside the scaled bounds and a direction whose steps of up to
  // 2h stay inside them.
  const double h = 1e-4;
  std::vector<double> d(n);
  for (int j = 1; j <= n; ++j) {
    const double lo = drv.bl(j), hi = drv.bu(j);
    const double margin = std::min(1e-2, 0.25 * (hi - lo));
    x(j) = hi - lo > 0 ? std::clamp(x(j), lo + margin, hi - margin) : lo;
    d[j - 1] = hi - lo > 0 ? std::min(1.0, margin / (2 * h)) * unit(rng) : 0.0;
  }
  for (int i = 1; i <= m; ++i) lam(n + i) = unit(rng);
  const std::vector<double> y = copy_of(x), lam0 = copy_of(lam);

  gradient1(n, m, mxa, x, a, pb.la, pb.pjp, pb.s, pb.user, pb.iuser, err);
  if (err != 0) return false;
  EXPECT_EQ(copy_of(x), y) << what << ": gradient1 hands x back scaled";
  const std::vector<double> store = copy_of(a.sub(1, mxa));
  int l_hess = pb.ws.size() - n - m, li_hess = pb.lws.size();
  hessian1(x, n, m, 2, lam, pb.ws.sub(n + m + 1, l_hess), pb.lws, pb.s, pb.user, pb.iuser,
           l_hess, li_hess, err);
  if (err != 0) return false;
  EXPECT_EQ(copy_of(x), y) << what << ": hessian1 hands x back scaled";
  EXPECT_EQ(copy_of(lam), lam0) << what << ": hessian1 hands lam back scaled";
  std::vector<double> wd(n), dd = d;
  gdotx(n, RealView(dd.data(), n), pb.ws, pb.lws, RealView(wd.data(), n));

  // First derivatives along d from the store, before differencing moves it.
  std::vector<double> jd(m);
  const double fd_store = aiscpr(n, a, pb.la, 0, CRealView(d.data(), n), 0.0);
  for (int i = 1; i <= m; ++i) jd[i - 1] = aiscpr(n, a, pb.la, i, CRealView(d.data(), n), 0.0);
  double f = 0.0;
  confun1(x, n, m, pb.c.sub(1, m), a, pb.la, pb.s, pb.user, pb.iuser, err);
  objfun1(x, n, f, pb.s, pb.user, pb.iuser, err);
  EXPECT_EQ(copy_of(a.sub(1, mxa)), store) << what << ": confun1 hands the store back scaled";
  EXPECT_EQ(copy_of(x), y) << what << ": objfun1 and confun1 hand x back scaled";

  Differences df;
  if (!differences(st, y, d, h, df)) return false;
  EXPECT_LT(rel_diff({fd_store}, {df.f}), 1e-6) << what << ": objective gradient";
  EXPECT_LT(rel_diff(jd, df.c), 1e-6) << what << ": constraint Jacobian";
  EXPECT_LT(rel_diff(wd, df.gl), 1e-6) << what << ": Hessian of the Lagrangian";
  return true;
}

TEST(ScaledCallbacks, FixtureMatchesFiniteDifferencesOfScaledProblem) {
  std::mt19937 rng(3);
  for (int mode : {1, 2, 3}) {
    Stub st(fixture);
    ASSERT_TRUE(st.ok());
    ASSERT_EQ(scalec.scale_mode, 3) << "both scale suffixes are read";
    EXPECT_TRUE(check_scaled_problem(st, mode, rng, "fixture mode " + std::to_string(mode)));
  }
}

TEST(ScaledCallbacks, ConstraintCallbackSkipsProblemWithoutConstraints) {
  const std::string path = corpus_nlp + "/arwhead.nl";
  if (!fs::exists(path)) GTEST_SKIP() << "corpus not present";
  Stub st(path);
  ASSERT_TRUE(st.ok());
  ASSERT_EQ(st.m(), 0);
  const int before = drv.evals.n_con_evals;
  int err = 5;
  confun1(st.pb.x, st.n(), 0, st.pb.c, st.pb.a, st.pb.la, st.pb.s, st.pb.user, st.pb.iuser, err);
  EXPECT_EQ(drv.evals.n_con_evals, before);
  EXPECT_EQ(err, 5);
}

// The stub hs085 reaches variables through defined variables that its
// Jacobian structure omits: the library's gradients there read 0, so they
// cannot serve as an oracle for derivatives.
bool gradient_unusable(const std::string& path) { return path.ends_with("/hs085.nl"); }

// About `count` corpus stubs with n <= 200 and m <= 300, spread evenly over
// the name order.
std::vector<std::string> small_stubs(int count) {
  std::vector<std::string> out;
  if (!fs::is_directory(corpus_nlp)) return out;
  for (const auto& e : fs::directory_iterator(corpus_nlp)) {
    if (e.path().extension() != ".nl") continue;
    std::ifstream in(e.path());
    std::string line;
    std::getline(in, line);
    int n = 0, m = 0;
    if (in >> n >> m && n >= 1 && n <= 200 && m <= 300) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  const std::size_t stride = std::max<std::size_t>(1, out.size() / count);
  std::vector<std::string> sample;
  for (std::size_t i = 0; i < out.size(); i += stride) sample.push_back(out[i]);
  return sample;
}

// At a point strictly inside the bounds near the start, with random
// multipliers: the stored Hessian of the Lagrangian times random directions
// against central differences of the Lagrangian's gradient, and gdotx with
// random power-of-two variable factors against S W S x formed densely.
TEST(StoredHessianCorpus, MatchesFiniteDifferencesAndDenseScaledProduct) {
  const std::vector<std::string> stubs = small_stubs(40);
  if (stubs.empty()) GTEST_SKIP() << "corpus not present";
  std::mt19937 rng(2026);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-3, 3);
  int checked = 0;
  for (const std::string& path : stubs) {
    if (gradient_unusable(path)) continue;
    Stub st(path);
    if (!st.ok()) continue;
    Problem& pb = st.pb;
    const int n = st.n(), m = st.m();
    scalec.scale_mode = 0;
    scalec.off = 0;
    RealView x = pb.x, lam = pb.lam, a = pb.a;
    // Start point moved inside its bounds by `margin`; a direction d whose
    // steps of up to 2h stay inside them (fixed variables do not move).
    const double h = 1e-4;
    std::vector<double> room(n);
    for (int j = 1; j <= n; ++j) {
      const double lo = drv.bl(j), hi = drv.bu(j);
      const double margin = std::min(1e-2, 0.25 * (hi - lo));
      x(j) = hi - lo > 0 ? std::clamp(x(j), lo + margin, hi - margin) : lo;
      room[j - 1] = hi - lo > 0 ? std::min(1.0, margin / (2 * h)) : 0.0;
    }
    for (int i = 1; i <= m; ++i) lam(n + i) = unit(rng);
    std::vector<double> x0(x.data(), x.data() + n), d(n), wd(n), g(n), fd(n);
    int err = 0, mxa = 0;
    int l_hess = pb.ws.size(), li_hess = pb.lws.size();
    // The library forms the Hessian at the point of its last evaluation, as
    // in the solver, where the gradients at x precede the Hessian.
    gradient(n, m, mxa, x, a, pb.la, pb.pjp, pb.user, pb.iuser, err);
    if (err != 0) continue;
    hessian(x, n, m, 2, lam, pb.ws, pb.lws, pb.user, pb.iuser, l_hess, li_hess, err);
    if (err != 0) continue;

    // W d against fourth-order central differences of the gradient.
    bool eval_failed = false;
    double worst = 0.0;
    for (int trial = 0; trial < 2 && !eval_failed; ++trial) {
      for (int j = 0; j < n; ++j) d[j] = room[j] * unit(rng);
      wdotd(n, CRealView(d.data(), n), pb.ws, pb.lws, RealView(wd.data(), n));
      std::fill(fd.begin(), fd.end(), 0.0);
      const double steps[4] = {2 * h, h, -h, -2 * h}, weights[4] = {-1, 8, -8, 1};
      for (int k = 0; k < 4; ++k) {
        for (int j = 1; j <= n; ++j) x(j) = x0[j - 1] + steps[k] * d[j - 1];
        gradient(n, m, mxa, x, a, pb.la, pb.pjp, pb.user, pb.iuser, err);
        eval_failed = eval_failed || err != 0;
        lagrangian_gradient(n, m, a, pb.la, lam, RealView(g.data(), n));
        for (int j = 0; j < n; ++j) fd[j] += weights[k] * g[j] / (12 * h);
      }
      worst = std::max(worst, rel_diff(wd, fd));
    }
    for (int j = 1; j <= n; ++j) x(j) = x0[j - 1];
    if (eval_failed) continue;
    EXPECT_LT(worst, 1e-6) << path;

    // gdotx on the same Hessian behind a scale copy.
    const int off = n + m;
    for (int j = 1; j <= off; ++j) pb.ws(j) = std::ldexp(1.0, expo(rng));
    l_hess = pb.ws.size() - off;
    li_hess = pb.lws.size();
    gradient(n, m, mxa, x, a, pb.la, pb.pjp, pb.user, pb.iuser, err);
    hessian(x, n, m, 2, lam, pb.ws.sub(off + 1, l_hess), pb.lws, pb.user, pb.iuser, l_hess,
            li_hess, err);
    ASSERT_EQ(err, 0) << path;
    scalec.scale_mode = 1;
    scalec.off = off;
    const std::vector<double> w = densify(n, pb.ws.sub(off + 1, l_hess), pb.lws);
    std::vector<double> v(n), ref(n, 0.0), xs(n);
    for (int j = 0; j < n; ++j) xs[j] = unit(rng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) ref[i] += pb.ws(i + 1) * w[i * n + j] * pb.ws(j + 1) * xs[j];
    gdotx(n, RealView(xs.data(), n), pb.ws, pb.lws, RealView(v.data(), n));
    EXPECT_LT(rel_diff(v, ref), 1e-12) << path;
    ++checked;
  }
  EXPECT_GE(checked, 30);
}

// The scaled problem through the wrappers on corpus stubs, with factors
// drawn log-uniformly from [1/32, 32] for every variable and constraint.
TEST(ScaledCallbacksCorpus, ScaledDerivativesMatchFiniteDifferences) {
  const std::vector<std::string> stubs = small_stubs(25);
  if (stubs.empty()) GTEST_SKIP() << "corpus not present";
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> expo(-5.0, 5.0);
  int checked = 0;
  for (const std::string& path : stubs) {
    if (gradient_unusable(path)) continue;
    Stub st(path);
    if (!st.ok()) continue;
    for (int j = 1; j <= st.n() + st.m(); ++j) st.pb.s(j) = std::exp2(expo(rng));
    if (check_scaled_problem(st, 3, rng, path)) ++checked;
  }
  EXPECT_GE(checked, 20);
}

}  // namespace
}  // namespace tess
