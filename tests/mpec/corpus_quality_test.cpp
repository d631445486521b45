// The complementarity corpus solved end to end in the default form: every
// stub gets a solution file with a result of the driver's table, and the
// solved ones hold their constraints and complementarity to 1e-6, measured
// from the returned point on the model as the library reads it (not from
// what the solver reports).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "driver/tessarin_run.h"

extern "C" {
#include "asl.h"
}

namespace tess {
namespace {

using namespace tess::testing;

// Largest constraint violation and largest complementarity residual of the
// model at x.  A pair is the body c of constraint i with bounds [lc, uc] and
// the variable x(k) with bounds [lx, ux]: a body with two finite bounds pairs
// with a free variable, any other body, measured from its finite bound,
// with the bounds of the variable; the residual is the distance of the
// pair's value to its projection (|min(x - lx, c - lc)| for a one-sided
// pair).
struct Measures {
  bool ok = false;
  double viol = 0.0, compl_ = 0.0;
  double obj = 0.0;  // the first objective at x, when the model has one
};

// The ASL structure of a stub (path without ".nl"), ready for fg_read_ASL
// with the file it returns.
FILE* open_stub(const std::string& stub, ASL*& asl) {
  asl = ASL_alloc(ASL_read_fg);
  return jac0dim_ASL(asl, stub.c_str(), static_cast<ftnlen>(stub.size()));
}

// Solves the stub copied into sd with the options and reads its .sol; fails
// the test unless the solve ended with solve_result_num 0.
void solve_optimal(ScratchDir& sd, const std::string& stub, const std::string& options,
                   SolFile& sol) {
  const RunResult run = run_tessarin(sd, stub + " -AMPL" + options);
  sol = parse_sol(sd.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok) << run.output;
  ASSERT_EQ(sol.result_num, 0) << run.output;
}

Measures measure(const std::string& stub, const std::vector<double>& xs) {
  Measures r;
  ASL* asl = nullptr;
  FILE* nl = open_stub(stub, asl);
  const int n = asl->i.n_var_, m = asl->i.n_con_;
  std::vector<int> cv(static_cast<size_t>(std::max(m, 1)), 0);
  asl->i.cvar_ = cv.data();
  fg_read_ASL(asl, nl, 0);
  if (static_cast<int>(xs.size()) == n) {
    std::vector<double> x = xs, c(static_cast<size_t>(std::max(m, 1)));
    fint nerror = 0;
    conval(x.data(), c.data(), &nerror);
    if (asl->i.n_obj_ > 0) r.obj = objval(0, x.data(), &nerror);
    r.ok = nerror == 0;
    const double big = 1e20;
    auto mid = [](double lo, double up, double v) { return std::max(lo, std::min(up, v)); };
    for (int j = 0; j < n; ++j) {
      r.viol = std::max({r.viol, asl->i.LUv_[2 * j] - x[j], x[j] - asl->i.LUv_[2 * j + 1]});
    }
    for (int i = 0; i < m; ++i) {
      const double lc = asl->i.LUrhs_[2 * i], uc = asl->i.LUrhs_[2 * i + 1], ci = c[i];
      const int k = cv[i] - 1;
      if (k < 0) {
        r.viol = std::max({r.viol, lc - ci, ci - uc});
        continue;
      }
      const double lx = asl->i.LUv_[2 * k], ux = asl->i.LUv_[2 * k + 1], xk = x[k];
      double res = 0.0;
      if (lc > -big && uc < big) {
        res = std::fabs(ci - mid(lc, uc, ci - xk));
      } else {
        const double body = lc > -big ? ci - lc : uc < big ? uc - ci : ci;
        res = std::fabs(xk - mid(lx, ux, xk - body));
      }
      r.compl_ = std::max(r.compl_, res);
    }
  }
  ASL_free(&asl);
  return r;
}

// The constraint multipliers returned to AMPL satisfy the model's own
// stationarity: the gradient of the objective less sum y(i) * (gradient of
// constraint i) vanishes on every variable strictly inside its bounds (for
// a complemented variable that is its side of the pair, whose multiplier is
// then zero).  mpec_nonlin's constraint is slacked, so its dual comes from
// the slack's folded bound multiplier: x1 = 1, and 2 (x1 - 2) = y * 1.
TEST(MpecDuals, SlackedRowDualSatisfiesTheModelsStationarity) {
  for (const int frm : {1, 2, 6, 9}) {
    SCOPED_TRACE("form " + std::to_string(frm));
    ScratchDir sd;
    const fs::path nl = data_dir() / "mpec_nonlin.nl";
    const std::string stub = sd.add_stub(nl);
    SolFile sol;
    ASSERT_NO_FATAL_FAILURE(solve_optimal(sd, stub, " compl_frm=" + std::to_string(frm), sol));
    const std::string path = (nl.parent_path() / nl.stem()).string();
    ASL* asl = nullptr;
    FILE* f = open_stub(path, asl);
    const int n = asl->i.n_var_, m = asl->i.n_con_;
    fg_read_ASL(asl, f, 0);
    ASSERT_EQ(static_cast<int>(sol.x.size()), n);
    ASSERT_EQ(static_cast<int>(sol.y.size()), m);
    std::vector<double> x = sol.x, r(static_cast<size_t>(n)), gc(static_cast<size_t>(n));
    fint nerror = 0;
    objgrd(0, x.data(), r.data(), &nerror);
    for (int i = 0; i < m; ++i) {
      congrd(i, x.data(), gc.data(), &nerror);
      for (int j = 0; j < n; ++j) r[j] -= sol.y[i] * gc[j];
    }
    ASSERT_EQ(nerror, 0);
    for (int j = 0; j < n; ++j) {
      const double lo = asl->i.LUv_[2 * j], up = asl->i.LUv_[2 * j + 1];
      if (x[j] > lo + 1e-6 && x[j] < up - 1e-6) {
        EXPECT_NEAR(r[j], 0.0, 1e-6) << "variable " << j;
      }
    }
    ASL_free(&asl);
  }
}

// scale2 and scale3 minimise f(x0, x1) with x1 >= 0 complementary to
// x2 = x0 >= 0; their start is the corner x = 0, which is not stationary.
// In every form a success must be B-stationary: on the branch that the
// point lies on, the free side's partial derivative vanishes, and at the
// corner neither side may lower f.  (The min forms' linearisation is void
// at the corner, and a short step back to it once ended such solves as
// converged.)
TEST(MpecCorpus, SuccessOnTwoVariablePairsIsBStationary) {
  for (const char* name : {"scale2", "scale3"}) {
    const fs::path nl = corpus_dir() / "mpec" / (std::string(name) + ".nl");
    if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present at " << nl;
    for (int frm = 1; frm <= 9; ++frm) {
      SCOPED_TRACE(std::string(name) + " form " + std::to_string(frm));
      ScratchDir sd;
      const std::string stub = sd.add_stub(nl);
      const RunResult run = run_tessarin(sd, stub + " -AMPL compl_frm=" + std::to_string(frm));
      const SolFile sol = parse_sol(sd.read(stub + ".sol"));
      ASSERT_TRUE(sol.ok) << run.output;
      if (frm == 1) {
        EXPECT_EQ(sol.result_num, 0) << run.output;
      }
      if (sol.result_num != 0) continue;
      const std::string path = (nl.parent_path() / nl.stem()).string();
      ASL* asl = nullptr;
      FILE* f = open_stub(path, asl);
      fg_read_ASL(asl, f, 0);
      ASSERT_EQ(sol.x.size(), 3u);
      std::vector<double> x = sol.x, g(3);
      fint nerror = 0;
      objgrd(0, x.data(), g.data(), &nerror);
      ASL_free(&asl);
      ASSERT_EQ(nerror, 0);
      const double tol = 1e-4, side = 1e-6;
      if (x[0] > side) {
        EXPECT_NEAR(g[0], 0.0, tol) << "x0 = " << x[0];
      } else if (x[1] > side) {
        EXPECT_NEAR(g[1], 0.0, tol) << "x1 = " << x[1];
      } else {
        EXPECT_GE(g[0], -tol);
        EXPECT_GE(g[1], -tol);
      }
    }
  }
}

// In the min forms (3 to 5) the linearisation of a pair is void where both
// sides vanish, so the QP at such a feasible corner steps off the
// complementarity, and the filter sends the iterates back.  Near the
// corner the steps get no longer than eps and end at the trust-region box;
// taken against the filter for being short, they let the iterates swing
// between the corner and a point beside it up to the iteration limit.
// Every such solve must end before the limit, with a code of the driver's
// table, at a point that meets the model's constraints and
// complementarity.
TEST(MpecCorpus, MinFormsStopSwingingAtACornerBeforeTheIterationLimit) {
  const struct {
    const char* name;
    std::vector<int> forms;
  } cases[] = {{"gauvin", {3, 4, 5}},  {"jr2", {3, 4, 5}},       {"ralph1", {3, 4, 5}},
               {"scale2", {3, 4}},     {"scholtes3", {4, 5}},    {"scholtes4", {3, 4, 5}}};
  const std::set<int> table{0, 100, 101, 200, 201, 202, 300, 501, 502, 503, 504, 505, 506};
  for (const auto& c : cases) {
    const fs::path nl = corpus_dir() / "mpec" / (std::string(c.name) + ".nl");
    if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present at " << nl;
    for (const int frm : c.forms) {
      SCOPED_TRACE(std::string(c.name) + " form " + std::to_string(frm));
      ScratchDir sd;
      const std::string stub = sd.add_stub(nl);
      const RunResult run = run_tessarin(sd, stub + " -AMPL compl_frm=" + std::to_string(frm));
      const SolFile sol = parse_sol(sd.read(stub + ".sol"));
      ASSERT_TRUE(sol.ok) << run.output;
      EXPECT_EQ(table.count(sol.result_num), 1u) << sol.result_num;
      const Measures mm = measure((nl.parent_path() / nl.stem()).string(), sol.x);
      ASSERT_TRUE(mm.ok);
      EXPECT_LE(mm.viol, 1e-6);
      EXPECT_LE(mm.compl_, 1e-6);
    }
  }
}

// bilevel1 and ex9.1.6 end above the peer objective, and dempe at its
// start.  Each answer must be strongly stationary: with r = grad f -
// sum y_i grad c_i (the bound multipliers implied by the returned duals),
// r vanishes on every variable strictly inside its bounds, and at a pair
// whose two sides are both zero neither side's multiplier is negative
// (otherwise releasing that side lowers f to first order).  The first two
// have linear rows only, where that makes the answer a local minimum.  The
// multiplier of a constraint side is its dual, plus r of its variable when
// the body is a single free variable (the solver turns such a row into
// bounds on that variable).
TEST(MpecCorpus, LocalAnswersAreStronglyStationary) {
  for (const char* name : {"bilevel1", "ex9.1.6", "dempe"}) {
    const fs::path nl = corpus_dir() / "mpec" / (std::string(name) + ".nl");
    if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present at " << nl;
    SCOPED_TRACE(name);
    ScratchDir sd;
    const std::string stub = sd.add_stub(nl);
    SolFile sol;
    ASSERT_NO_FATAL_FAILURE(solve_optimal(sd, stub, "", sol));
    const std::string path = (nl.parent_path() / nl.stem()).string();
    ASL* asl = nullptr;
    FILE* f = open_stub(path, asl);
    const int n = asl->i.n_var_, m = asl->i.n_con_;
    std::vector<int> cv(static_cast<size_t>(m), 0);
    asl->i.cvar_ = cv.data();
    fg_read_ASL(asl, f, 0);
    ASSERT_EQ(static_cast<int>(sol.x.size()), n);
    ASSERT_EQ(static_cast<int>(sol.y.size()), m);
    std::vector<double> x = sol.x, r(static_cast<size_t>(n)), gc(static_cast<size_t>(n));
    std::vector<double> c(static_cast<size_t>(m));
    std::vector<int> body(static_cast<size_t>(m), -1);  // the single free variable of a body
    fint nerror = 0;
    objgrd(0, x.data(), r.data(), &nerror);
    conval(x.data(), c.data(), &nerror);
    const double big = 1e20;
    auto lo = [&](int j) { return asl->i.LUv_[2 * j]; };
    auto up = [&](int j) { return asl->i.LUv_[2 * j + 1]; };
    for (int i = 0; i < m; ++i) {
      congrd(i, x.data(), gc.data(), &nerror);
      int nz = 0;
      for (int j = 0; j < n; ++j) {
        r[j] -= sol.y[i] * gc[j];
        if (gc[j] != 0.0) {
          nz += 1;
          body[i] = j;
        }
      }
      if (nz != 1 || cv[i] == 0 || lo(body[i]) > -big || up(body[i]) < big) body[i] = -1;
    }
    ASSERT_EQ(nerror, 0);
    const double tol = 1e-6;
    // The free body variables of active pair rows carry those rows'
    // multipliers, which have no sign of their own.
    std::vector<bool> carries(static_cast<size_t>(n), false);
    for (int i = 0; i < m; ++i) {
      if (cv[i] == 0) continue;
      const int k = cv[i] - 1;
      const double lc = asl->i.LUrhs_[2 * i];
      const bool row_at_bound = lc > -big && std::fabs(c[i] - lc) <= tol;
      if (body[i] >= 0 && row_at_bound) carries[body[i]] = true;
      if (!row_at_bound || std::fabs(x[k] - lo(k)) > tol) continue;
      congrd(i, x.data(), gc.data(), &nerror);
      const double mu_c = sol.y[i] + (body[i] >= 0 ? r[body[i]] / gc[body[i]] : 0.0);
      EXPECT_GE(r[k], -tol) << "pair " << i << ": variable side " << k;
      EXPECT_GE(mu_c, -tol) << "pair " << i << ": constraint side";
    }
    for (int j = 0; j < n; ++j)
      if (!carries[j] && x[j] > lo(j) + tol && x[j] < up(j) - tol) {
        EXPECT_NEAR(r[j], 0.0, tol) << "variable " << j;
      }
    ASL_free(&asl);
  }
}

// The peer objective of a complementarity stub from reference.tsv; NaN when
// absent.
double peer_objective(const std::string& name) {
  std::ifstream in(corpus_dir() / "reference.tsv");
  std::string kind, stub, n, m, pairs, peer;
  while (in >> kind >> stub >> n >> m >> pairs >> peer)
    if (kind == "mpec" && stub == name && peer != "-") return std::atof(peer.c_str());
  return std::nan("");
}

// design-cent-2 in the product forms.  In the componentwise product form its
// restoration came to rest where the second-order step was blocked by a kept
// complementarity row, x[12] * x[15] <= 0 at x[12] = 0 < x[15] (variables
// counted from 0), with a multiplier near 35: raising x[12] violates that
// row by 0.14 per unit and lowers the violation of a stationarity row of the
// lower level by 5.3 per unit.  No minimum of the l1 violation, yet the
// phase ended there as locally infeasible.  Each form must reach the peer's
// objective at a point that meets the model's constraints and
// complementarity.
TEST(MpecCorpus, DesignCentreLeavesRestorationInTheProductForms) {
  const fs::path nl = corpus_dir() / "mpec" / "design-cent-2.nl";
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present at " << nl;
  const double peer = peer_objective("design-cent-2");
  ASSERT_FALSE(std::isnan(peer));
  for (const int frm : {1, 2, 8}) {
    SCOPED_TRACE("form " + std::to_string(frm));
    ScratchDir sd;
    const std::string stub = sd.add_stub(nl);
    const RunResult run = run_tessarin(sd, stub + " -AMPL compl_frm=" + std::to_string(frm));
    const SolFile sol = parse_sol(sd.read(stub + ".sol"));
    ASSERT_TRUE(sol.ok) << run.output;
    EXPECT_EQ(sol.result_num, 0) << run.output;
    const Measures mm = measure((nl.parent_path() / nl.stem()).string(), sol.x);
    ASSERT_TRUE(mm.ok);
    EXPECT_LE(mm.viol, 1e-6);
    EXPECT_LE(mm.compl_, 1e-6);
    EXPECT_NEAR(mm.obj, peer, 1e-6 * std::max(1.0, std::fabs(peer)));
  }
}

TEST(MpecCorpus, DefaultFormSolvesToComplementarityOrSaysWhyNot) {
  const fs::path dir = corpus_dir() / "mpec";
  std::vector<fs::path> stubs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".nl") stubs.push_back(e.path());
  if (stubs.empty()) GTEST_SKIP() << "corpus not present at " << dir;
  std::sort(stubs.begin(), stubs.end());
  const std::set<int> table{0, 100, 101, 200, 201, 202, 300, 400, 501, 502, 503, 504, 505, 506};
  int solved = 0;
  for (const fs::path& nl : stubs) {
    SCOPED_TRACE(nl.stem().string());
    ScratchDir sd;
    const std::string stub = sd.add_stub(nl);
    const RunResult run = run_tessarin(sd, stub + " -AMPL");
    EXPECT_EQ(run.status, 0) << run.output;
    const SolFile sol = parse_sol(sd.read(stub + ".sol"));
    ASSERT_TRUE(sol.ok) << run.output;
    EXPECT_EQ(table.count(sol.result_num), 1u) << sol.result_num;
    if (sol.result_num != 0) continue;
    const Measures mm = measure((nl.parent_path() / nl.stem()).string(), sol.x);
    ASSERT_TRUE(mm.ok);
    EXPECT_LE(mm.viol, 1e-6);
    EXPECT_LE(mm.compl_, 1e-6);
    solved += 1;
  }
  // Of the 39 stubs, hakonsen cannot be evaluated at its start (503); every
  // other one is solved.
  if (stubs.size() == 39) {
    EXPECT_GE(solved, 38);
  }
}

}  // namespace
}  // namespace tess
