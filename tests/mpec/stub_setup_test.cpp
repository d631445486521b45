// The complementarity path of the driver on real stubs: every corpus MPEC
// in every working form, read with maxiter=0 up to the solver call, checked
// against the set-up rules recomputed from an independent read of the
// stub; the callbacks' Jacobian against central differences of their
// values; the option messages; the hand-written fixtures of the set-up's
// edge cases.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "mpec/mpec.h"
#include "sqp/sqp.h"

extern "C" {
#include "asl.h"
}
// Names of the library's record that this file uses for its own things.
#undef filename
#undef nlc

namespace tess {
namespace {

namespace fs = std::filesystem;
constexpr double inf = 1e20;

const std::string corpus_dir = TESSARIN_SOURCE_DIR "/../shared/corpus/mpec";
const std::string data_dir = TESSARIN_SOURCE_DIR "/tests/data";

// The model as the library gives it, read on its own: bounds clipped to
// +-inf, complement table, nonzeros per constraint and the coefficient of
// a single-entry constraint.
struct RefModel {
  int n = 0, m = 0, nonlinear = 0;
  std::vector<int> pair;
  std::vector<double> vlo, vup, clo, cup, coef;
  std::vector<int> len;
};

RefModel read_reference(const std::string& stub) {
  RefModel r;
  ASL* asl = ASL_alloc(ASL_read_fg);
  FILE* nl = jac0dim_ASL(asl, stub.c_str(), static_cast<ftnlen>(stub.size()));
  r.n = asl->i.n_var_;
  r.m = asl->i.n_con_;
  asl->i.cvar_ = static_cast<int*>(M1zapalloc_ASL(&asl->i, sizeof(int) * (r.m + 1)));
  fg_read_ASL(asl, nl, 0);
  r.nonlinear = asl->i.nlc_;
  auto clip = [](double v) { return std::max(-inf, std::min(inf, v)); };
  for (int j = 0; j < r.n; ++j) {
    r.vlo.push_back(clip(asl->i.LUv_[2 * j]));
    r.vup.push_back(clip(asl->i.LUv_[2 * j + 1]));
  }
  for (int i = 0; i < r.m; ++i) {
    r.pair.push_back(asl->i.cvar_[i]);
    r.clo.push_back(clip(asl->i.LUrhs_[2 * i]));
    r.cup.push_back(clip(asl->i.LUrhs_[2 * i + 1]));
    int k = 0;
    double a0 = 0.0;
    for (cgrad* cg = asl->i.Cgrad_[i]; cg; cg = cg->next, ++k) a0 = cg->coef;
    r.len.push_back(k);
    r.coef.push_back(a0);
  }
  ASL_free(&asl);
  return r;
}

// What the set-up rules say about a model: conditions, doubly bounded pairs,
// slacked constraints, added variables, and whether the recount fails.
struct Expected {
  int p = 0, q = 0, nadded = 0, pfinal = 0;
  std::vector<bool> slacked;
  bool mismatch = false;
};

Expected expected_setup(const RefModel& r) {
  Expected e;
  e.slacked.assign(r.m, false);
  int nconst = 0;
  for (int i = 0; i < r.m; ++i) {
    const int k = r.pair[i] - 1;
    if (k < 0) continue;
    if (r.clo[i] == r.cup[i] || r.vlo[k] == r.vup[k]) continue;
    const bool twice =
        (r.clo[i] > -inf && r.cup[i] < inf) || (r.vlo[k] > -inf && r.vup[k] < inf);
    e.p += twice ? 2 : 1;
    e.q += twice ? 1 : 0;
    const bool slack = r.len[i] > 1 || i < r.nonlinear;
    const bool constant = !slack && (r.len[i] == 0 || r.coef[i] == 0.0);
    if (constant) {
      nconst += 1;
      e.mismatch = e.mismatch || twice;
      continue;
    }
    e.slacked[i] = slack;
    e.nadded += (slack ? 1 : 0) + (twice ? 2 : 0);
  }
  e.pfinal = e.p - nconst;
  return e;
}

int rows_of(int frm, int p) {
  if (p == 0) return 0;
  return frm == 1 ? 1 : frm == 9 ? 2 * p : p;
}

// Runs the driver up to the solver call.
int load(const std::string& stub, std::vector<std::string> opts, Problem& pb) {
  // The record of an earlier load owns the arrays of a Problem that is no
  // longer in use.
  if (cur_ASL != nullptr) ASL_free(&cur_ASL);
  drv = Driver{};
  // Nothing is solved here: small workspaces keep the loads cheap.
  std::vector<std::string> args{"tessarin", stub, "mxws=20000", "mxlws=20000"};
  args.insert(args.end(), opts.begin(), opts.end());
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  return load_problem(argv.data(), pb);
}

std::vector<std::string> corpus_stubs() {
  std::vector<std::string> out;
  if (!fs::is_directory(corpus_dir)) return out;
  for (auto& e : fs::directory_iterator(corpus_dir))
    if (e.path().extension() == ".nl") out.push_back(e.path().parent_path() / e.path().stem());
  std::sort(out.begin(), out.end());
  return out;
}

// Rebuilds the store at x through the gradient callback.
int jacobian(Problem& pb, RealView x) {
  int mxa = 0, err = 0;
  gradient(drv.np, drv.mp, mxa, x, pb.a, pb.la, pb.pjp, pb.user, pb.iuser, err);
  EXPECT_EQ(err, 0);
  return mxa;
}

void values(Problem& pb, std::vector<double>& x, std::vector<double>& c) {
  int err = 0;
  confun({x.data(), pb.x.size()}, drv.np, drv.mp, {c.data(), pb.c.size()}, pb.a, pb.la,
         pb.user, pb.iuser, err);
}

// Set-up invariants of one loaded stub in form frm.
void check_setup(const std::string& name, const RefModel& r, const Expected& e, int frm,
                 Problem& pb) {
  SCOPED_TRACE(name + " form " + std::to_string(frm));
  const int n = drv.n, m = drv.m, np = drv.np, mp = drv.mp, p = drv.p, q = drv.q;
  ASSERT_EQ(p, e.pfinal);
  EXPECT_EQ(q, e.q);
  EXPECT_EQ(np, n + e.nadded);
  EXPECT_EQ(mp, m + q + rows_of(frm, p));
  EXPECT_EQ(cmpec.ncompl, p);
  for (int i = 1; i <= m; ++i) {
    const int u = drv.cslack(i);
    EXPECT_EQ(u > 0, e.slacked[i - 1]) << "constraint " << i;
    if (u == 0) continue;
    EXPECT_GT(u, n);
    EXPECT_LE(u, np);
    EXPECT_EQ(drv.bl(u), r.clo[i - 1]);
    EXPECT_EQ(drv.bu(u), r.cup[i - 1]);
    EXPECT_EQ(drv.bl(np + i), 0.0);
    EXPECT_EQ(drv.bu(np + i), 0.0);
  }
  // Every side is a variable measured from a finite bound.
  for (int j = 1; j <= p; ++j) {
    for (int k : {drv.lvar(j), drv.rvar(j)}) {
      const int v = std::abs(k);
      ASSERT_GE(v, 1);
      ASSERT_LE(v, np);
      if (k > 0) {
        EXPECT_GT(drv.bl(v), -inf) << "condition " << j;
      } else {
        EXPECT_LT(drv.bu(v), inf) << "condition " << j;
      }
    }
  }
  const int lp = pb.la(0);
  for (int rr = m + 1; rr <= m + q; ++rr) {
    EXPECT_EQ(pb.cstype(rr), 'L');
    EXPECT_EQ(drv.bl(np + rr), 0.0);
    EXPECT_EQ(drv.bu(np + rr), 0.0);
    const int k = pb.la(lp + rr);
    ASSERT_EQ(pb.la(lp + rr + 1) - k, 3);
    EXPECT_EQ(pb.a(k), 1.0);
    EXPECT_EQ(pb.a(k + 1), -1.0);
    EXPECT_EQ(pb.a(k + 2), 1.0);
    for (int s : {pb.la(k + 1), pb.la(k + 2)}) {
      EXPECT_GT(s, n);
      EXPECT_EQ(drv.bl(s), 0.0);
      EXPECT_EQ(drv.bu(s), inf);
    }
  }
  for (int rr = m + q + 1; rr <= mp; ++rr) {
    const bool sum_row = frm == 9 && rr > m + q + p;
    EXPECT_EQ(drv.bl(np + rr), frm == 9 ? -cmpec.compl_tol : -inf);
    EXPECT_EQ(drv.bu(np + rr), sum_row ? inf : cmpec.compl_tol);
    EXPECT_EQ(pb.cstype(rr), sum_row ? 'L' : 'N');
    EXPECT_EQ(pb.lam(np + rr), 0.0);
  }
}

// The whole store from the callback against central differences of the
// callback's values, at the start point pushed 0.2 inside the bounds of the
// complementarity variables (products are smooth: forms 1, 2 and 9).
void check_jacobian(const std::string& name, int frm, Problem& pb) {
  SCOPED_TRACE(name + " form " + std::to_string(frm));
  const int np = drv.np, mp = drv.mp;
  std::vector<double> x(pb.x.data(), pb.x.data() + pb.x.size());
  for (int j = 1; j <= drv.p; ++j) {
    for (int k : {drv.lvar(j), drv.rvar(j)}) {
      const int v = std::abs(k);
      if (k > 0 && x[v - 1] < drv.bl(v) + 0.2) x[v - 1] = drv.bl(v) + 0.2;
      if (k < 0 && x[v - 1] > drv.bu(v) - 0.2) x[v - 1] = drv.bu(v) - 0.2;
    }
  }
  const int mxa = jacobian(pb, {x.data(), pb.x.size()});
  const int lp = pb.la(0);
  ASSERT_LE(mxa, pb.pjp);
  EXPECT_EQ(pb.la(lp + mp + 1), mxa + 1);
  EXPECT_EQ(pb.la(lp + 1), np + 1);
  for (int k = 1; k <= np; ++k) ASSERT_EQ(pb.la(k), k) << "objective column";
  std::vector<std::vector<double>> jac(mp, std::vector<double>(np, 0.0));
  for (int r = 1; r <= mp; ++r) {
    ASSERT_LE(pb.la(lp + r), pb.la(lp + r + 1));
    for (int k = pb.la(lp + r); k < pb.la(lp + r + 1); ++k) {
      ASSERT_GE(pb.la(k), 1);
      ASSERT_LE(pb.la(k), np);
      jac[r - 1][pb.la(k) - 1] += pb.a(k);
    }
  }
  std::vector<double> c(pb.c.size()), cp(pb.c.size()), cm(pb.c.size());
  const double h = 1e-6;
  for (int v = 1; v <= np; ++v) {
    std::vector<double> xp = x, xm = x;
    xp[v - 1] += h;
    xm[v - 1] -= h;
    values(pb, xp, cp);
    values(pb, xm, cm);
    for (int r = 1; r <= mp; ++r) {
      const double fd = (cp[r - 1] - cm[r - 1]) / (2 * h);
      EXPECT_NEAR(jac[r - 1][v - 1], fd, 1e-5 * (1.0 + std::fabs(fd)))
          << "row " << r << " variable " << v;
    }
  }
}

// Loads stub in forms 1..9 (iprint=2: tables and presolve record on
// standard output) and checks the set-up; returns the number of loads that
// reached the solver call.
int check_all_forms(const std::string& stub) {
  const std::string name = fs::path(stub).filename();
  const RefModel ref = read_reference(stub);
  const Expected e = expected_setup(ref);
  int loaded = 0;
  for (int frm = 1; frm <= 9; ++frm) {
    Problem pb;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc =
        load(stub, {"maxiter=0", "iprint=2", "compl_frm=" + std::to_string(frm)}, pb);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (rc != 0) {
      // Only an evaluation failure at the start or a failed recount may end
      // the driver here.
      EXPECT_TRUE(err.find("Error evaluating") != std::string::npos || e.mismatch)
          << name << " form " << frm << "\n" << out;
      continue;
    }
    loaded += 1;
    if (drv.p > 0) {
      // Only conditions whose two sides became one (tied by a model row)
      // fix variables in the corpus, each at its side's bound.
      int same = 0;
      for (int j = 1; j <= drv.p; ++j) {
        if (drv.lvar(j) != drv.rvar(j)) continue;
        same += 1;
        const int v = std::abs(drv.lvar(j));
        EXPECT_EQ(drv.bl(v), drv.bu(v)) << name << " condition " << j;
      }
      const std::string fixed = " MPEC presolve fixed  " + std::to_string(same) + " variables\n";
      EXPECT_NE(out.find(fixed), std::string::npos) << name << "\n" << out;
      EXPECT_NE(out.find("\nComplemenatrity conditions & bounds\n"), std::string::npos) << name;
    }
    check_setup(name, ref, e, frm, pb);
    if (frm == 1 || frm == 2 || frm == 9) check_jacobian(name, frm, pb);
  }
  return loaded;
}

TEST(MpecStubSetup, EveryCorpusStubInEveryFormFollowsTheSetupRules) {
  const auto stubs = corpus_stubs();
  if (stubs.empty()) GTEST_SKIP() << "no corpus at " << corpus_dir;
  int loaded = 0;
  for (const auto& stub : stubs) loaded += check_all_forms(stub);
  // At most a couple of stubs cannot be evaluated at their start.
  EXPECT_GE(loaded, 9 * (static_cast<int>(stubs.size()) - 2));
}

TEST(MpecStubSetup, EveryFixtureInEveryFormFollowsTheSetupRules) {
  for (const char* name : {"mpec_negcoef", "mpec_boxvar", "mpec_nonlin", "mpec_const1",
                           "mpec_alldropped"}) {
    EXPECT_EQ(check_all_forms(data_dir + "/" + name), 9) << name;
  }
  EXPECT_EQ(check_all_forms(data_dir + "/mpec_const2"), 0);
}

TEST(MpecStubSetup, PrintLevelTwoShowsTablesAndPresolveRecord) {
  Problem pb;
  testing::internal::CaptureStdout();
  const int rc = load(data_dir + "/mpec_boxvar", {"maxiter=0", "iprint=2"}, pb);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << out;
  for (const char* text :
       {" MPEC presolve fixed  0 variables\n", "Complemenatrity conditions & bounds\n",
        "Slack variables & bounds\n", "Additional linear constraints\n",
        "additional constraint     2\n    4/ 1.0      5/-1.0      6/ 1.0\n"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n--- in ---\n" << out;
  }
}

TEST(MpecStubSetup, OptionMessages) {
  const std::string stub = data_dir + "/mpec_negcoef";
  {
    Problem pb;
    testing::internal::CaptureStdout();
    ASSERT_EQ(load(stub, {"maxiter=0", "compl_frm=11"}, pb), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Illegal value for compl_frm (11); reset to default (1).\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(cmpec.compl_frm, 1);
    EXPECT_EQ(drv.mp, drv.m + 1);
  }
  {
    Problem pb;
    testing::internal::CaptureStdout();
    ASSERT_EQ(load(stub, {"maxiter=0", "compl_tol=1e-6"}, pb), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WARNING: mpec sets delta, kappa = 0, since compl_tol > 0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(cmpec.compl_del, 0.0);
    EXPECT_EQ(cmpec.compl_kap, 0.0);
    EXPECT_EQ(drv.bu(drv.np + drv.m + 1), 1e-6);
  }
}

TEST(MpecStubSetup, SingleVariableWithNegativeCoefficient) {
  // 0 <= x1 complements 1 - 2 x2 >= 0: x2 <= 0.5 and the side -2.
  Problem pb;
  testing::internal::CaptureStdout();
  ASSERT_EQ(load(data_dir + "/mpec_negcoef", {"maxiter=0"}, pb), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(drv.np, 2);
  EXPECT_EQ(drv.mp, 2);
  ASSERT_EQ(drv.p, 1);
  EXPECT_EQ(drv.lvar(1), 1);
  EXPECT_EQ(drv.rvar(1), -2);
  EXPECT_EQ(drv.cslack(1), 0);
  EXPECT_DOUBLE_EQ(drv.bu(2), 0.5);
  EXPECT_EQ(drv.bl(2), -inf);
  // The row stays in the problem with its bounds.
  EXPECT_EQ(drv.bl(drv.np + 1), -1.0);
}

TEST(MpecStubSetup, DoublyBoundedVariableIsSplit) {
  // 0 <= x3 <= 10 complements x1 + x2 - 3 (free): slack 4, splits 5 and 6,
  // conditions (5, +3), (6, -3), row 2: x4 = x5 - x6.
  Problem pb;
  testing::internal::CaptureStdout();
  ASSERT_EQ(load(data_dir + "/mpec_boxvar", {"maxiter=0"}, pb), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(drv.np, 6);
  EXPECT_EQ(drv.mp, 3);
  ASSERT_EQ(drv.p, 2);
  EXPECT_EQ(drv.q, 1);
  EXPECT_EQ(drv.cslack(1), 4);
  EXPECT_EQ(drv.lvar(1), 5);
  EXPECT_EQ(drv.rvar(1), 3);
  EXPECT_EQ(drv.lvar(2), 6);
  EXPECT_EQ(drv.rvar(2), -3);
  // Start: x4 at the row's value x1 + x2 - 3 = -0.5, x5 - x6 = x4.
  EXPECT_DOUBLE_EQ(pb.x(4), -0.5);
  EXPECT_DOUBLE_EQ(pb.x(5) - pb.x(6), pb.x(4));
  EXPECT_EQ(pb.cstype(2), 'L');
}

TEST(MpecStubSetup, NonlinearPairWithInitialSlack) {
  // 0 <= x1 complements x2^2 + x1 - 1 >= 0 at x = (0.5, 2): the slack
  // starts at 3.5 and the row value at 0.
  Problem pb;
  testing::internal::CaptureStdout();
  ASSERT_EQ(load(data_dir + "/mpec_nonlin", {"maxiter=0", "compl_ini=1"}, pb), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(drv.cslack(1), 3);
  EXPECT_DOUBLE_EQ(pb.x(3), 3.5);
  EXPECT_EQ(pb.c(1), 0.0);
  EXPECT_EQ(drv.bl(3), 0.0);
  EXPECT_EQ(drv.bu(3), inf);
  EXPECT_EQ(drv.bl(drv.np + 1), 0.0);
  EXPECT_EQ(drv.bu(drv.np + 1), 0.0);
  EXPECT_EQ(drv.lvar(1), 1);
  EXPECT_EQ(drv.rvar(1), 3);
  // The callbacks see expression - slack.
  std::vector<double> x(pb.x.data(), pb.x.data() + pb.x.size()), c(pb.c.size());
  values(pb, x, c);
  EXPECT_DOUBLE_EQ(c[0], 0.0);
}

TEST(MpecStubSetup, ConstantPairs) {
  {
    // 0 <= x1 complements the constant 2 >= 0: x1 is fixed at 0.
    Problem pb;
    testing::internal::CaptureStdout();
    const int rc = load(data_dir + "/mpec_const1", {"maxiter=0", "iprint=1"}, pb);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find(" REMOVED or FIXED     1 complementarities"), std::string::npos) << out;
    EXPECT_EQ(drv.p, 1);
    EXPECT_EQ(drv.bl(1), 0.0);
    EXPECT_EQ(drv.bu(1), 0.0);
    EXPECT_EQ(pb.x(1), 0.0);
  }
  {
    // The same against 0 <= x1 <= 5, counted twice: the recount fails.
    Problem pb;
    testing::internal::CaptureStdout();
    const int rc = load(data_dir + "/mpec_const2", {"maxiter=0", "iprint=1"}, pb);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find(" WARNING: copyMPEC: p /= pp 2 1"), std::string::npos) << out;
  }
}

TEST(MpecStubSetup, NoSurvivingPairSolvesThePlainProblem) {
  // free x2 complements an equality: redundant, so the plain NLP remains.
  Problem pb;
  testing::internal::CaptureStdout();
  const int rc = load(data_dir + "/mpec_alldropped", {"maxiter=0"}, pb);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  EXPECT_NE(out.find(" 1 redundant compl. constraints detected"), std::string::npos) << out;
  EXPECT_EQ(drv.p, 0);
  EXPECT_EQ(drv.np, 2);
  EXPECT_EQ(drv.mp, 1);
  EXPECT_EQ(drv.bl(drv.np + 1), 1.0);
  EXPECT_EQ(drv.bu(drv.np + 1), 1.0);
  EXPECT_EQ(cmpec.ncompl, 0);
}

// Runs the solver binary on a copy of the stub in a fresh directory.
struct BinaryRun {
  int status = -1;
  std::string out;
  bool sol = false;
};

BinaryRun run_binary(const std::string& src, const std::string& opts) {
  const fs::path dir = fs::temp_directory_path() /
                       ("tessarin_mpec_" + std::to_string(::getpid()) + "_" +
                        fs::path(src).filename().string());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string stub = fs::path(src).filename();
  fs::copy_file(src + ".nl", dir / (stub + ".nl"));
  const std::string cmd = "cd '" + dir.string() + "' && '" TESSARIN_BINARY_DIR "/tessarin' " +
                          stub + " -AMPL " + opts + " 2>&1";
  BinaryRun r;
  FILE* pipe = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, got);
  const int st = pclose(pipe);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.sol = fs::exists(dir / (stub + ".sol"));
  fs::remove_all(dir);
  return r;
}

TEST(MpecStubRun, CircularSmoothingStopsWithoutSolution) {
  const BinaryRun r = run_binary(data_dir + "/mpec_negcoef", "compl_frm=10");
  EXPECT_NE(r.out.find("Circular smoothing not yet installed; STOP"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.sol);
}

// qpec2 pairs y >= 0 with an alias of y itself (Pyomo's v = y row): the
// scalar-product form used to end with result 4 on the vanishing gradient
// of y^2; with the tied sides fixed it reaches the optimum 45 exactly.
TEST(MpecStubRun, TiedPairsOfQpec2AreFixedAndTheOptimumReached) {
  if (!fs::exists(corpus_dir + "/qpec2.nl")) GTEST_SKIP() << "no corpus at " << corpus_dir;
  const BinaryRun r = run_binary(corpus_dir + "/qpec2", "iprint=1");
  EXPECT_NE(r.out.find(" MPEC presolve fixed  10 variables"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Ifail for this solve................ 0\n"), std::string::npos)
      << r.out;
  const std::string line = "Tessarin objective function   = ";
  const size_t at = r.out.find(line);
  ASSERT_NE(at, std::string::npos) << r.out;
  double f = 0.0;
  std::istringstream(r.out.substr(at + line.size())) >> f;
  EXPECT_NEAR(f, 45.0, 1e-6) << r.out;
  EXPECT_NE(r.out.find("            complementarity      = 0\n"), std::string::npos) << r.out;
}

TEST(MpecStubRun, SummaryLinesAndMpecBlock) {
  const BinaryRun r = run_binary(data_dir + "/mpec_boxvar", "maxiter=0 iprint=1");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.sol);
  const std::string rule(86, '-');
  for (const std::string& text :
       {rule + "\nSummary of MPEC characteristics:\n", std::string(" \\\\\n") + rule + "\n",
        std::string("Tessarin objective function   = "),
        std::string("\n            constraint violation = "),
        std::string("\n            complementarity      = "),
        std::string("\n            max. compl-mult      = ")}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n--- in ---\n" << r.out;
  }
  // Without surviving pairs the plain summary is printed.
  const BinaryRun plain = run_binary(data_dir + "/mpec_alldropped", "maxiter=0");
  EXPECT_NE(plain.out.find("Lumora objective function   = "), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("Tessarin objective function"), std::string::npos);
}

}  // namespace
}  // namespace tess
