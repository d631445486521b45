// Corpus stubs whose answers lie above the peer objectives of the reference
// list although they are genuine optima.  The degenerate LPs end at a KKT
// point, which is a global minimum of an LP, so the lower peer values come
// from points that violate the constraints; hs088 to hs091, hs095 and hs096
// end at their textbook minima, and chenhark, a convex quadratic (a sum of
// squares of linear terms) over bounds, at its minimum -2; the other
// nonlinear stubs end at strict local minima other than the peer's.  eg3
// ends at a degenerate KKT point (many active rows without multipliers),
// hs090 and hs091 at points with a flat direction; these and the convex
// stubs are certified to first order only.  Each answer is
// certified from the problem data alone: primal feasibility, multipliers of
// the right sign whose Lagrangian gradient vanishes, and for the nonlinear
// stubs positive curvature on the null space of the active constraints.
// The solver's own stopping test looks only at the size of the Lagrangian
// gradient, so a QP that stopped at a non-optimal vertex, or an iteration
// that stalled at a saddle, would pass it but not this check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/tessarin_run.h"

extern "C" {
#include "asl.h"
}

namespace tess::testing {
namespace {

// Largest violations of the first-order conditions at the .sol point:
// primal (constraints and bounds, relative to 1 + |bound|), stationarity
// and multiplier signs (relative to the size of the gradient terms); and
// the smallest pivot of the Cholesky factor of the Lagrangian Hessian on
// the null space of the constraints and bounds that carry a multiplier,
// relative to its largest diagonal entry.  That space holds every critical
// direction, so a positive pivot makes the point a strict local minimum.
struct Kkt {
  bool ok = false;
  double primal = 0.0, dual = 0.0, sign = 0.0, curvature = 1.0, f = 0.0;
};

using Vec = std::vector<double>;

double bound_gap(double v, double lo, double up) {
  const double below = lo > -1e20 ? (lo - v) / (1.0 + std::fabs(lo)) : 0.0;
  const double above = up < 1e20 ? (v - up) / (1.0 + std::fabs(up)) : 0.0;
  return std::max({below, above, 0.0});
}

bool at(double v, double b) {
  return std::fabs(b) < 1e20 && std::fabs(v - b) <= 1e-9 * (1.0 + std::fabs(b));
}

// z = g - J'y at x; false when an evaluation fails.
bool lagrangian_gradient(ASL* asl, const Vec& x, const Vec& y, Vec& z) {
  const int n = asl->i.n_var_, m = asl->i.n_con_;
  std::vector<real> xv(x), g(n), J(std::max(asl->i.nzc_, 1));
  fint ne = 0;
  objgrd(0, xv.data(), g.data(), &ne);
  if (m > 0) jacval(xv.data(), J.data(), &ne);
  z.assign(g.begin(), g.end());
  for (int j = 0; j < m; ++j)
    for (cgrad* cg = asl->i.Cgrad_[j]; cg != nullptr; cg = cg->next)
      z[cg->varno] -= y[j] * J[cg->goff];
  return ne == 0;
}

// Appends v, orthonormalised against the rows of q, unless it depends on them.
void extend_basis(std::vector<Vec>& q, Vec v) {
  for (const Vec& b : q) {
    double d = 0.0;
    for (size_t i = 0; i < v.size(); ++i) d += b[i] * v[i];
    for (size_t i = 0; i < v.size(); ++i) v[i] -= d * b[i];
  }
  double len = 0.0;
  for (double t : v) len += t * t;
  len = std::sqrt(len);
  if (len < 1e-8) return;
  for (double& t : v) t /= len;
  q.push_back(v);
}

// Smallest relative Cholesky pivot of Z'HZ (1 when Z is empty), with Z an
// orthonormal basis of the complement of the rows of basis and HZ from
// central differences of the Lagrangian gradient.
double reduced_curvature(ASL* asl, const Vec& x, const Vec& y, std::vector<Vec> basis) {
  const int n = static_cast<int>(x.size());
  const size_t nact = basis.size();
  for (int i = 0; i < n; ++i) {
    Vec e(n, 0.0);
    e[i] = 1.0;
    extend_basis(basis, e);
  }
  const std::vector<Vec> Z(basis.begin() + static_cast<long>(nact), basis.end());
  const size_t k = Z.size();
  if (k == 0) return 1.0;
  std::vector<Vec> R(k, Vec(k, 0.0));
  for (size_t a = 0; a < k; ++a) {
    const double h = 1e-6;
    Vec xp(x), xm(x), zp, zm;
    for (int i = 0; i < n; ++i) {
      xp[i] += h * Z[a][i];
      xm[i] -= h * Z[a][i];
    }
    if (!lagrangian_gradient(asl, xp, y, zp) || !lagrangian_gradient(asl, xm, y, zm)) return -1.0;
    for (size_t b = 0; b < k; ++b)
      for (int i = 0; i < n; ++i) R[b][a] += Z[b][i] * (zp[i] - zm[i]) / (2.0 * h);
  }
  double diag = 0.0;
  for (size_t a = 0; a < k; ++a) diag = std::max(diag, std::fabs(R[a][a]));
  if (diag == 0.0) return 0.0;
  double pivot = 1.0;
  for (size_t j = 0; j < k; ++j) {
    for (size_t i = j; i < k; ++i) {
      double v = 0.5 * (R[i][j] + R[j][i]);
      for (size_t p = 0; p < j; ++p) v -= R[i][p] * R[j][p];
      R[i][j] = v;
    }
    pivot = std::min(pivot, R[j][j] / diag);
    if (R[j][j] <= 0.0) return pivot;
    const double d = std::sqrt(R[j][j]);
    for (size_t i = j + 1; i < k; ++i) R[i][j] /= d;
    R[j][j] = d;
  }
  return pivot;
}

Kkt certify(const fs::path& nl, const SolFile& sol) {
  Kkt k;
  ASL* saved = cur_ASL;
  ASL* asl = ASL_alloc(ASL_read_fg);
  FILE* f = jac0dim_ASL(asl, nl.c_str(), static_cast<ftnlen>(nl.string().size()));
  if (f == nullptr) {
    ASL_free(&asl);
    cur_ASL = saved;
    return k;
  }
  fg_read_ASL(asl, f, 0);
  const int n = asl->i.n_var_, m = asl->i.n_con_;
  if (static_cast<int>(sol.x.size()) == n && static_cast<int>(sol.y.size()) == m &&
      asl->i.n_obj_ > 0 && asl->i.objtype_[0] == 0) {
    std::vector<real> x(sol.x), y(sol.y), g(n), c(std::max(m, 1)), J(std::max(asl->i.nzc_, 1));
    fint ne = 0;
    k.f = objval(0, x.data(), &ne);
    objgrd(0, x.data(), g.data(), &ne);
    if (m > 0) {
      conval(x.data(), c.data(), &ne);
      jacval(x.data(), J.data(), &ne);
    }
    Vec z;
    k.ok = ne == 0 && lagrangian_gradient(asl, x, y, z);
    auto var_lo = [&](int i) { return asl->i.LUv_[asl->i.Uvx_ ? i : 2 * i]; };
    auto var_up = [&](int i) { return asl->i.Uvx_ ? asl->i.Uvx_[i] : asl->i.LUv_[2 * i + 1]; };
    auto con_lo = [&](int j) { return asl->i.LUrhs_[asl->i.Urhsx_ ? j : 2 * j]; };
    auto con_up = [&](int j) {
      return asl->i.Urhsx_ ? asl->i.Urhsx_[j] : asl->i.LUrhs_[2 * j + 1];
    };
    // The scale of the terms of z, and the normals of the constraints that
    // carry a multiplier.
    double scale = 1.0;
    for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(g[i]));
    std::vector<Vec> normals;
    for (int j = 0; j < m; ++j) {
      double norm = 0.0;
      Vec a(n, 0.0);
      for (cgrad* cg = asl->i.Cgrad_[j]; cg != nullptr; cg = cg->next) {
        a[cg->varno] = J[cg->goff];
        norm = std::max(norm, std::fabs(J[cg->goff]));
      }
      scale = std::max(scale, std::fabs(y[j]) * norm);
      if (con_lo(j) == con_up(j) || y[j] != 0.0) extend_basis(normals, a);
    }
    // A positive multiplier belongs to a lower bound, a negative one to an
    // upper bound; away from both it must vanish.
    auto sign_error = [](double mult, bool lo, bool up) {
      if (lo && up) return 0.0;
      if (lo) return std::max(-mult, 0.0);
      if (up) return std::max(mult, 0.0);
      return std::fabs(mult);
    };
    for (int j = 0; j < m; ++j) {
      k.primal = std::max(k.primal, bound_gap(c[j], con_lo(j), con_up(j)));
      k.sign = std::max(k.sign, sign_error(y[j], at(c[j], con_lo(j)), at(c[j], con_up(j))));
    }
    for (int i = 0; i < n; ++i) {
      k.primal = std::max(k.primal, bound_gap(x[i], var_lo(i), var_up(i)));
      const bool lo = at(x[i], var_lo(i)), up = at(x[i], var_up(i));
      if (lo || up)
        k.sign = std::max(k.sign, sign_error(z[i], lo, up) / scale);
      else
        k.dual = std::max(k.dual, std::fabs(z[i]) / scale);
      if ((lo || up) && (var_lo(i) == var_up(i) || std::fabs(z[i]) > 1e-8 * scale)) {
        Vec e(n, 0.0);
        e[i] = 1.0;
        extend_basis(normals, e);
      }
    }
    if (k.ok) k.curvature = reduced_curvature(asl, x, y, normals);
  }
  ASL_free(&asl);
  cur_ASL = saved;
  return k;
}

struct Certified {
  const char* name;
  double f;          // the objective reached now; a lower one is welcome
  bool strict_local;  // a nonlinear stub: also check the curvature
};

const Certified stubs[] = {
    {"degenlpa", 3.06034912, false}, {"degenlpb", -30.7312460, false},
    {"hs089", 1.36265681, true},     {"hs095", 0.0156195252, true},
    {"hs097", 4.07124636, true},     {"bt7", 360.379767, true},
    {"robot", 2413.99547, true},     {"bard", 1.00382059, true},
    {"hs059", -6.74950527, true},    {"hs105", 1151.39631, true},
    {"fletchbv", -2589008.66, true},  {"hs096", 0.0156195252, true},
    {"hs098", 4.07124636, true},     {"eg3", 0.0671799781, false},
    {"hs091", 1.36265681, false},    {"hs088", 1.36265681, true},
    {"hs090", 1.36265682, false},    {"chenhark", -2.0, false},
};

class CorpusCertified : public ::testing::TestWithParam<Certified> {};

TEST_P(CorpusCertified, AnswerIsAnOptimum) {
  const Certified& s = GetParam();
  const fs::path nl = corpus_dir() / "nlp" / (std::string(s.name) + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  const Solve run = solve_stub(dir, nl, "");
  const SolFile& sol = run.sol;
  ASSERT_TRUE(sol.ok) << run.run.output;
  EXPECT_EQ(sol.result_num, 0) << sol.message;
  Kkt k = certify(nl, sol);
  ASSERT_TRUE(k.ok);
  EXPECT_LE(k.primal, 1e-9);
  EXPECT_LE(k.dual, 1e-6);  // the stopping tolerance eps
  EXPECT_LE(k.sign, 1e-8);
  if (s.strict_local) {
    EXPECT_GT(k.curvature, 1e-6);
  }
  EXPECT_LE(k.f, s.f + 1e-6 * std::fmax(1.0, std::fabs(s.f)));
}

INSTANTIATE_TEST_SUITE_P(Sample, CorpusCertified, ::testing::ValuesIn(stubs),
                         [](const ::testing::TestParamInfo<Certified>& info) {
                           return std::string(info.param.name);
                         });

TEST(CorpusCertifiedSmallKmax, QpsCutShortStillEndAtAKuhnTuckerPoint) {
  // With kmax = 2 every QP of these unconstrained stubs stops when its null
  // space fills up, and its step can be tiny far from a KT point (fletchcr
  // used to stop at a gradient norm of 1e-2, nondia at 1e-4).
  for (const char* name : {"fletchcr", "nondia"}) {
    const fs::path nl = corpus_dir() / "nlp" / (std::string(name) + ".nl");
    if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
    ScratchDir dir;
    const Solve run = solve_stub(dir, nl, "kmax=2");
    ASSERT_TRUE(run.sol.ok) << run.run.output;
    EXPECT_EQ(run.sol.result_num, 0) << name << run.sol.message;
    Kkt k = certify(nl, run.sol);
    ASSERT_TRUE(k.ok) << name;
    EXPECT_LE(k.dual, 1e-6) << name;
  }
}

}  // namespace
}  // namespace tess::testing
