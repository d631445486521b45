// The feasibility LP of a restoration iteration on small constructed QPs,
// solved by the real QP solver: the classification of its results, the J/Jt
// split it returns, and the relax/re-solve/restore sequence for violated
// linear rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "qp/qp.h"
#include "sparse/sparse.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

constexpr double kInf = 1e20;

// A two-variable LP in step space: box [-1, 1]^2 and general rows given by
// their gradients and QP bounds (bl - c .. bu - c with c = 0 at x).
struct RestorationFeasLp : ::testing::Test {
  static constexpr int n = 2;
  int m = 0;
  std::vector<double> a;
  std::vector<int> la;
  std::vector<double> blq, buq, bl, bu, c, d, g, r, w, e, alp, wsq;
  std::vector<int> ls, lp, info, lwsq, jlist;
  std::vector<char> cstype;
  int k = 0, peq = 0, nj = -1, njt = -1, feas = -1, qpifail = -1, totpiv = 0, mode = 0;
  int nqp_low = 0, nqp_high = 0;
  double qpf = -1.0;

  struct Row {
    double a1, a2, lo, up;
    char type;
  };

  void build(std::initializer_list<Row> rows) {
    m = static_cast<int>(rows.size());
    const int cap = n + 2 * m;
    a.assign(cap, 0.0);
    la.assign(cap + m + 3, 0);
    la[0] = cap + 1;
    int next = 1;
    for (int i = 1; i <= n; ++i) {
      a[next - 1] = 7.0;  // an objective gradient the LP must clear
      la[next++] = i;
    }
    la[la[0]] = 1;
    int j = 0;
    bl.assign(n + m, -1.0);
    bu.assign(n + m, 1.0);
    for (const Row& row : rows) {
      ++j;
      la[la[0] + j] = next;
      a[next - 1] = row.a1;
      la[next++] = 1;
      a[next - 1] = row.a2;
      la[next++] = 2;
      bl[n + j - 1] = row.lo;
      bu[n + j - 1] = row.up;
      cstype.push_back(row.type);
    }
    la[la[0] + m + 1] = next;
    blq = bl;
    buq = bu;
    c.assign(m, 0.0);
    d.assign(n, 0.0);
    g.assign(n, 0.0);
    r.assign(n + m, 0.0);
    w.assign(n + m, 0.0);
    e.assign(n + m, 0.0);
    alp.assign(20, 0.0);
    lp.assign(20, 0);
    info.assign(100, 0);
    ls.resize(n + m);
    for (int i = 0; i < n + m; ++i) ls[i] = i + 1;
    jlist.assign(m, 0);
    wsq.assign(20000, 0.0);
    lwsq.assign(20000, 0);
    wsc.mxws = static_cast<int>(wsq.size());
    wsc.mxlws = static_cast<int>(lwsq.size());
    hessc.hess_set = 1;
  }

  void solve() {
    inf_qp(n, m, k, 0, RealView(a.data(), static_cast<int>(a.size())),
           Span0<int>(la.data(), static_cast<int>(la.size())), RealView(d.data(), n),
           Span1<const char>(cstype.data(), m), RealView(blq.data(), n + m),
           RealView(buq.data(), n + m), CRealView(bl.data(), n + m), CRealView(bu.data(), n + m),
           CRealView(c.data(), m), qpf, RealView(g.data(), n), RealView(r.data(), n + m),
           RealView(w.data(), n + m), RealView(e.data(), n + m), IntView(ls.data(), n + m),
           RealView(alp.data(), 20), IntView(lp.data(), 20), 20, peq,
           RealView(wsq.data(), static_cast<int>(wsq.size())),
           IntView(lwsq.data(), static_cast<int>(lwsq.size())), IntView(jlist.data(), m), nj, njt,
           feas, qpifail, IntView(info.data(), 100), 0, 6, totpiv, mode, nqp_low, nqp_high);
  }

  // a_j'd for row j.
  double row_value(int j) const {
    return aiscpr(n, CRealView(a.data(), static_cast<int>(a.size())),
                  Span0<const int>(la.data(), static_cast<int>(la.size())), j,
                  CRealView(d.data(), n), 0.0);
  }

  void expect_common_invariants() {
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(a[i], 0.0) << "objective column not cleared";
      EXPECT_GE(d[i], blq[i]);
      EXPECT_LE(d[i], buq[i]);
    }
    EXPECT_EQ(hessc.hess_set, 1) << "Hessian switch not restored";
    std::vector<int> seen(n + m, 0);
    for (int v : ls) ++seen[std::abs(v) - 1];
    for (int s : seen) EXPECT_EQ(s, 1) << "ls is no longer a permutation";
  }
};

TEST_F(RestorationFeasLp, FeasibleLpReturnsZeroViolationAndAllNonlinearRowsInJt) {
  build({{1, 1, 0.5, kInf, 'N'}, {1, -1, -kInf, 0.75, 'N'}, {0, 1, -0.5, kInf, 'L'}});
  solve();
  EXPECT_LE(qpifail, 1);
  EXPECT_EQ(feas, 1);
  EXPECT_EQ(qpf, 0.0);
  EXPECT_EQ(nj, 0);
  EXPECT_EQ(njt, 2);
  for (int j = 1; j <= m; ++j) {
    EXPECT_GE(row_value(j), bl[n + j - 1] - 1e-12);
    EXPECT_LE(row_value(j), bu[n + j - 1] + 1e-12);
  }
  expect_common_invariants();
}

TEST_F(RestorationFeasLp, NonlinearOnlyViolationGivesResult3WithThoseRowsInJ) {
  // Row 1 needs d1 + d2 >= 5 (at most 2 in the box); row 2 is satisfiable.
  build({{1, 1, 5.0, kInf, 'N'}, {1, -1, -kInf, 3.0, 'N'}});
  solve();
  EXPECT_EQ(qpifail, 3);
  EXPECT_EQ(feas, 0);
  EXPECT_NEAR(qpf, 3.0, 1e-9);  // least violation of row 1, at d = (1, 1)
  ASSERT_EQ(nj, 1);
  EXPECT_EQ(jlist[0], n + 1);  // below its lower bound
  ASSERT_EQ(njt, 1);
  EXPECT_EQ(std::abs(jlist[m - 1]), n + 2);
  expect_common_invariants();
}

TEST_F(RestorationFeasLp, ViolatedLinearRowGives30AfterRelaxingAndRestoringNonlinearRows) {
  // The nonlinear row 2(d2 - d1) >= 1 is tight at the least violation of the
  // linear row d1 >= 3 (at d = (0.5, 1)); it is relaxed, restored and must
  // end with its own bounds and its lower side.
  build({{-2, 2, 1.0, kInf, 'N'}, {1, 0, 3.0, kInf, 'L'}});
  solve();
  EXPECT_EQ(qpifail, 30);
  EXPECT_EQ(blq[n], 1.0);
  EXPECT_EQ(buq[n], kInf);
  ASSERT_EQ(nj + njt, 1);
  EXPECT_EQ(nj == 1 ? jlist[0] : jlist[m - 1], n + 1);
  EXPECT_NEAR(qpf, 2.5, 1e-9);
  expect_common_invariants();
}

TEST_F(RestorationFeasLp, ViolatedLinearRowBesideInactiveNonlinearRowGives30) {
  // The linear row d1 >= 2 cannot be met in the box; the satisfiable
  // nonlinear row is dropped for the relaxed solve and restored.
  build({{1, 0, 2.0, kInf, 'L'}, {1, 1, -kInf, 0.5, 'N'}});
  solve();
  EXPECT_EQ(qpifail, 30);
  expect_common_invariants();
}

}  // namespace
}  // namespace tess
