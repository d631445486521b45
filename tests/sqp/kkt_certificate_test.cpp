// Corpus stubs whose answers lie above the peer objectives of the reference
// list although they are genuine optima: the degenerate LPs (a KKT point of
// an LP is a global minimum, so a lower peer value comes from a point that
// violates the constraints), and nonlinear stubs that end at the textbook
// minimum or at another strict local minimum.  Each answer is certified from
// the problem data alone: primal feasibility, and multipliers of the right
// sign whose Lagrangian gradient vanishes.  The solver's own stopping test
// looks only at the size of that gradient, so a QP that stopped at a
// non-optimal vertex would pass it but not this check.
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
// and multiplier signs (relative to the size of the gradient terms).
struct Kkt {
  bool ok = false;
  double primal = 0.0, dual = 0.0, sign = 0.0, f = 0.0;
};

double bound_gap(double v, double lo, double up) {
  const double below = lo > -1e20 ? (lo - v) / (1.0 + std::fabs(lo)) : 0.0;
  const double above = up < 1e20 ? (v - up) / (1.0 + std::fabs(up)) : 0.0;
  return std::max({below, above, 0.0});
}

bool at(double v, double b) {
  return std::fabs(b) < 1e20 && std::fabs(v - b) <= 1e-9 * (1.0 + std::fabs(b));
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
    k.ok = ne == 0;
    auto var_lo = [&](int i) { return asl->i.LUv_[asl->i.Uvx_ ? i : 2 * i]; };
    auto var_up = [&](int i) { return asl->i.Uvx_ ? asl->i.Uvx_[i] : asl->i.LUv_[2 * i + 1]; };
    auto con_lo = [&](int j) { return asl->i.LUrhs_[asl->i.Urhsx_ ? j : 2 * j]; };
    auto con_up = [&](int j) {
      return asl->i.Urhsx_ ? asl->i.Urhsx_[j] : asl->i.LUrhs_[2 * j + 1];
    };
    // z = g - J'y, and the scale of the terms that make it up.
    std::vector<double> z(g.begin(), g.end());
    double scale = 1.0;
    for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(g[i]));
    for (int j = 0; j < m; ++j) {
      double norm = 0.0;
      for (cgrad* cg = asl->i.Cgrad_[j]; cg != nullptr; cg = cg->next) {
        z[cg->varno] -= y[j] * J[cg->goff];
        norm = std::max(norm, std::fabs(J[cg->goff]));
      }
      scale = std::max(scale, std::fabs(y[j]) * norm);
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
    }
  }
  ASL_free(&asl);
  cur_ASL = saved;
  return k;
}

struct Certified {
  const char* name;
  double f;  // the objective reached now; a lower one is welcome
};

const Certified stubs[] = {
    {"degenlpa", 3.06034912}, {"degenlpb", -30.7312460}, {"hs089", 1.36265681},
    {"hs095", 0.0156195252},  {"hs097", 4.07124636},     {"bt7", 360.379767},
};

class CorpusCertified : public ::testing::TestWithParam<Certified> {};

TEST_P(CorpusCertified, AnswerIsAFirstOrderPoint) {
  const Certified& s = GetParam();
  const fs::path nl = corpus_dir() / "nlp" / (std::string(s.name) + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  const std::string stub = dir.add_stub(nl);
  RunResult r = run_tessarin(dir, stub + " -AMPL");
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok) << r.output;
  EXPECT_EQ(sol.result_num, 0) << sol.message;
  Kkt k = certify(nl, sol);
  ASSERT_TRUE(k.ok);
  EXPECT_LE(k.primal, 1e-9);
  EXPECT_LE(k.dual, 1e-7);
  EXPECT_LE(k.sign, 1e-8);
  EXPECT_LE(k.f, s.f + 1e-6 * std::fmax(1.0, std::fabs(s.f)));
}

INSTANTIATE_TEST_SUITE_P(Sample, CorpusCertified, ::testing::ValuesIn(stubs),
                         [](const ::testing::TestParamInfo<Certified>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tess::testing
