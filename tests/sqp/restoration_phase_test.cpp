// The restoration phase run directly on hand-written stubs loaded in
// process: from a chosen point, inf_nlp must either find a minimum of the
// constraint violation (status 1) or hand back a point whose feasibility LP
// is feasible (status 2) with the model consistent at that point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/corpus_stubs.h"
#include "driver/driver.h"
#include "qp/qp.h"
#include "sparse/sparse.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

// The solver's arrays for one stub, cut and scaled as the solver entry does,
// with constraints and gradients evaluated at a chosen point.
struct Phase1 {
  std::unique_ptr<testing::DriverStub> loaded;
  Problem pb;
  SqpPieces wk;
  int n = 0, m = 0, k = 0, maxa_used = 0, nout = 6, peq = 0;
  int ncon = 0, ngrad = 0, nobj = 0, nhess = 0, status = 0, nrestart = 0, nqp_low = 0;
  int nqp_high = 0, n_inf = 0, nsocs = 0, totpiv = 0, iter = 0, nf1_max = 0;
  double rho = 10.0, rho_used = 10.0, qpf = 0.0, h = 0.0, hj = 0.0, hjt = 0.0;
  double kt = 0.0, amax = 0.0, lmax = 0.0, ubdv = 0.0;
  int max_iter = 200;

  CRealView blc() const { return CRealView(drv.bl.data() + n, m); }
  CRealView buc() const { return CRealView(drv.bu.data() + n, m); }

  // Loads the stub (by default tests/data/<name>.nl) and moves to the point
  // x0.
  bool load(const std::string& name, std::initializer_list<double> x0) {
    return load_stub(std::string(TESSARIN_SOURCE_DIR) + "/tests/data/" + name + ".nl", x0);
  }
  bool load_stub(std::string stub, std::initializer_list<double> x0) {
    loaded = std::make_unique<testing::DriverStub>(stub);
    if (loaded->status() != 0) return false;
    pb = loaded->pb;
    n = drv.np;
    m = drv.mp;
    wsc.mxws = static_cast<int>(pb.ws.size() - ws_need(n, m, drv.maxf, drv.mlp));
    wsc.mxlws = static_cast<int>(pb.lws.size() - lws_need(n, m, drv.mlp));
    partition_ws(n, m, drv.maxf, drv.mlp, pb.ws, pb.lws, wk);
    init_scale(n, m, pb.s, wk.wsq, pb.x, drv.bl, drv.bu, pb.lam, pb.a, pb.la);
    int i = 0;
    for (double v : x0) pb.x(++i) = v;
    evaluate_at_x();
    // The state of an SQP iteration whose QP was just found infeasible:
    // nothing active, the filter bound of a fresh solve.
    k = n;
    for (int j = 1; j <= n + m; ++j) wk.ls(j) = j;
    h = h_one(m, pb.c, blc(), buc());
    ubdv = std::max(100.0, 1.25 * h);
    qpf = h;
    return true;
  }

  void evaluate_at_x() {
    int err = 0;
    confun1(pb.x, n, m, pb.c, pb.a, pb.la, pb.s, pb.user, pb.iuser, err);
    ASSERT_EQ(err, 0);
    gradient1(n, m, maxa_used, pb.x, pb.a, pb.la, pb.pjp, pb.s, pb.user, pb.iuser, err);
    ASSERT_EQ(err, 0);
  }

  void run() {
    inf_nlp(n, m, k, drv.kmax, ncon, ngrad, nobj, nhess, maxa_used, pb.pjp, nout, drv.mlp, peq, 0,
            drv.maxf, rho, rho_used, qpf, pb.la, wk.lwsq, wk.ls, wk.alp, wk.lp, wk.info, pb.x,
            wk.x_new, wk.d, drv.bl, drv.bu, wk.blq, wk.buq, pb.a, wk.c_new, pb.c, pb.cstype,
            wk.wsq, wk.g, wk.r, wk.w, wk.e, pb.lam, wk.filt1, h, hj, hjt, kt, amax, lmax, ubdv,
            status, nrestart, nqp_low, nqp_high, n_inf, nsocs, totpiv, iter, nf1_max, max_iter, pb.s,
            pb.user, pb.iuser, wk.dsav, wk.lsav.sub(1, m), wk.lsav.sub(m + 1, n + m));
    // Whatever the phase did to the active set (remembered steps put back,
    // rows relaxed and restored), ls must still list every constraint once:
    // the next QP may factorize its basis afresh from it.
    std::vector<int> seen(n + m + 1, 0);
    for (int i = 1; i <= n + m; ++i) ++seen[std::abs(wk.ls(i))];
    for (int j = 1; j <= n + m; ++j) EXPECT_EQ(seen[j], 1) << "constraint " << j << " in ls";
    EXPECT_GE(k, 0);
    EXPECT_LE(k, n);
  }
};

TEST(RestorationPhase, EmptyDiscEndsAtTheLeastViolation) {
  // x^2 + y^2 <= -1 from the origin: the linearisation has a zero gradient,
  // so the first LP is infeasible; the least violation, 1, is at the origin.
  Phase1 p;
  ASSERT_TRUE(p.load("restoration_negdisc", {0.0, 0.0}));
  p.run();
  EXPECT_EQ(p.status, 1);
  EXPECT_NEAR(p.h, 1.0, 1e-6);
  EXPECT_NEAR(p.hj + p.hjt, p.h, 1e-12);
  EXPECT_GE(p.n_inf, 1);
  EXPECT_GE(p.nf1_max, 2);  // the upper-bound entry and the hJ cap
  EXPECT_EQ(p.iter, p.n_inf);
}

TEST(RestorationPhase, FeasibleLpInTheFirstIterationDoesNotEndThePhase) {
  // At (1, -0.5) the linearisation of x^2 + y^2 <= -1 can be met within the
  // radius, yet the first restoration iteration must still take its
  // second-order step; the phase can only hand back from a later iteration.
  Phase1 p;
  ASSERT_TRUE(p.load("restoration_negdisc", {1.0, -0.5}));
  p.run();
  EXPECT_GE(p.n_inf, 2);
  EXPECT_TRUE(p.status == 1 || p.status == 2) << p.status;
  EXPECT_LT(p.hj + p.hjt, 2.25);  // the violation at the start point
}

TEST(RestorationPhase, DisjointDiscsEndAtALocalMinimumOfTheViolation) {
  // The l1 violation of two unit discs three apart is at least 2.5 (reached
  // at (1.5, 0)); the restoration phase must stop at a minimum, not claim
  // feasibility.
  Phase1 p;
  ASSERT_TRUE(p.load("restoration_discs", {1.5, 0.0}));
  p.run();
  EXPECT_EQ(p.status, 1);
  EXPECT_GE(p.h, 2.5 - 1e-9);
  EXPECT_NEAR(p.h, 2.5, 1e-4);
  EXPECT_NEAR(p.h, h_one(p.m, p.pb.c, p.blc(), p.buc()), 1e-9);
}

TEST(RestorationPhase, FilterBoundBelowTheViolationStillLetsStepsReduceIt) {
  // Unblocking after an earlier restoration can leave the filter's upper
  // bound below the violation of the point where the next restoration
  // starts.  The cap on hJ must still sit above that violation: capped at
  // the bound, no step could cut hJ (4.5 at (1.5, 1)) below 1 at once, and
  // the radius shrank to nothing far from the least violation, 2.5.
  Phase1 p;
  ASSERT_TRUE(p.load("restoration_discs", {1.5, 1.0}));
  ASSERT_NEAR(p.h, 4.5, 1e-12);
  p.ubdv = 1.0;
  p.run();
  EXPECT_EQ(p.status, 1);
  EXPECT_NEAR(p.h, 2.5, 1e-4);
}

TEST(RestorationPhase, FeasibleAgainHandsBackConsistentModelAndLpStep) {
  // x*y >= 1 near the origin cannot be met by its linearisation in the
  // radius; restoration finds a point whose LP is feasible and returns with
  // status 2.
  Phase1 p;
  ASSERT_TRUE(p.load("restoration_recover", {0.01, 0.01}));
  p.run();
  ASSERT_EQ(p.status, 2);
  ASSERT_EQ(p.n_inf, 2) << "expected the hand-back of a feasible LP";
  const int n = p.n, m = p.m;
  // d is a step of the feasibility LP at the returned x: inside the radius
  // and the simple bounds, and within the linearised rows.
  for (int i = 1; i <= n; ++i) EXPECT_LE(std::fabs(p.wk.d(i)), p.rho + 1e-12);
  for (int j = 1; j <= m; ++j) {
    const double ad = aiscpr(n, p.pb.a, p.pb.la, j, p.wk.d, 0.0);
    EXPECT_GE(p.pb.c(j) + ad, p.blc()(j) - 1e-8);
    EXPECT_LE(p.pb.c(j) + ad, p.buc()(j) + 1e-8);
  }
  // Column 0 holds the objective gradient at x again, and c the constraint
  // values at x: re-evaluate both and compare.
  std::vector<double> g0(p.pb.a.data(), p.pb.a.data() + n);
  std::vector<double> c0(p.pb.c.data(), p.pb.c.data() + m);
  p.evaluate_at_x();
  for (int i = 1; i <= n; ++i) EXPECT_DOUBLE_EQ(g0[i - 1], p.pb.a(i)) << "gradient " << i;
  for (int j = 1; j <= m; ++j) EXPECT_DOUBLE_EQ(c0[j - 1], p.pb.c(j)) << "constraint " << j;
}

TEST(RestorationPhase, IterationLimitWinsOverAFeasibleLp) {
  // From (0.01, 0.01) the first restoration step reaches a feasible point
  // and the second iteration finds the LP feasible again; with the limit at
  // one iteration, iter = max_iter + 1 must still end the phase with status
  // 5 and h = hj + hjt.
  Phase1 p;
  p.max_iter = 1;
  ASSERT_TRUE(p.load("restoration_recover", {0.01, 0.01}));
  p.run();
  EXPECT_EQ(p.status, 5);
  EXPECT_EQ(p.iter, 2);
  EXPECT_EQ(p.n_inf, 2);
  EXPECT_EQ(p.h, p.hj + p.hjt);
  EXPECT_EQ(p.h, 0.0);
}

TEST(RestorationPhase, RowCarriedAcrossBothBoundsIsNotAMinimum) {
  // hs063 from its point after the linear-feasibility phase: the
  // second-order step carries the equality row x'x = 25 from below its
  // bound to far above it, at a vertex of the simple bounds.  Measured with
  // the side violated before the step, that vertex is stationary; the
  // problem is feasible, so the phase must hand back (status 2) rather than
  // report a minimum of the violation.
  const std::string stub = std::string(TESSARIN_SOURCE_DIR) + "/../shared/corpus/nlp/hs063.nl";
  if (!std::filesystem::exists(stub)) GTEST_SKIP() << "corpus not present";
  Phase1 p;
  const double t = 2.0 / 309.0;  // (2,2,2) projected onto 8x1 + 14x2 + 7x3 = 56
  ASSERT_TRUE(p.load_stub(stub, {2.0 - 8 * t, 2.0 - 14 * t, 2.0 - 7 * t}));
  p.run();
  EXPECT_EQ(p.status, 2);
}

}  // namespace
}  // namespace tess
