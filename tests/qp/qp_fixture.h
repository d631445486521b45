// Small QPs built directly in the solver's arrays: the column store a/la
// (column 0 the linear term, stored densely), bounds for variables and
// general constraints, and the Hessian triangle at the front of ws/lws.
#pragma once

#include <cmath>
#include <vector>

#include "qp/qp.h"
#include "sqp/sqp.h"

namespace tess::testing {

struct QpFixture {
  int n = 0, m = 0;
  std::vector<double> c;                 // linear term (n)
  std::vector<std::vector<double>> A;    // m rows of n
  std::vector<std::vector<double>> G;    // n x n, symmetric (empty: none)
  // Variable bounds come first; row j of A has its bounds at index n+j-1. They are passed on
  // directly at each solve, so changing them needs no new build, unlike c, A and G, which build
  // copies.
  std::vector<double> bl, bu;            // n+m
  std::vector<double> x;                 // n, start point

  // Solver arrays.
  std::vector<double> a, ws, g, r, w, e, alp;
  std::vector<int> la, lws, ls, lp, info;
  int k = 0, peq = 0, ifail = -1, mlp = 50;
  double f = 0.0;

  QpFixture(int n_, int m_) : n(n_), m(m_), c(n_, 0.0), A(m_, std::vector<double>(n_, 0.0)),
                              bl(n_ + m_, -1e20), bu(n_ + m_, 1e20), x(n_, 0.0) {}

  // Puts c, A and G into the store and the workspaces.  wsextra / lwsextra
  // are the lengths behind the Hessian, for vorn and the factorization.
  void build(int wsextra = 0, int lwsextra = 0) {
    const int nm = n + m;
    int nnz = n;
    for (auto& row : A)
      for (double v : row) nnz += v != 0.0;
    a.assign(nnz + 1, 0.0);
    la.assign(nnz + m + 3 + 1, 0);
    la[0] = nnz + 1 + 1;  // capacity nnz+1
    int pos = 1;
    la[la[0] + 0] = 1;
    for (int i = 1; i <= n; ++i, ++pos) {
      a[pos - 1] = c[i - 1];
      la[pos] = i;
    }
    for (int j = 1; j <= m; ++j) {
      la[la[0] + j] = pos;
      for (int i = 1; i <= n; ++i)
        if (A[j - 1][i - 1] != 0.0) {
          a[pos - 1] = A[j - 1][i - 1];
          la[pos] = i;
          ++pos;
        }
    }
    la[la[0] + m + 1] = pos;

    // Hessian: upper triangle by columns at ws(1..), structure in lws.
    std::vector<double> hv;
    std::vector<int> hr, hc(n + 2, 0);
    for (int j = 1; j <= n; ++j) {
      hc[j] = static_cast<int>(hv.size()) + 1;
      if (!G.empty())
        for (int i = 1; i <= j; ++i)
          if (G[i - 1][j - 1] != 0.0) {
            hv.push_back(G[i - 1][j - 1]);
            hr.push_back(i);
          }
    }
    hc[n + 1] = static_cast<int>(hv.size()) + 1;
    const int nh = static_cast<int>(hv.size());
    const int kk = nh, ll = 1 + nh + n + 1;
    if (wsextra == 0) wsextra = 60 * (n + m) + 40 * n * n + 1000;
    if (lwsextra == 0) lwsextra = 20 * (n + m) + static_cast<int>(face_precond_ints(n)) + 1000;
    ws.assign(kk + wsextra, 0.0);
    lws.assign(ll + lwsextra, 0);
    for (int q = 0; q < nh; ++q) {
      ws[q] = hv[q];
      lws[q + 1] = hr[q];
    }
    const int b = 1 + nh;
    lws[0] = b;
    for (int j = 1; j <= n + 1; ++j) lws[b + j - 1] = hc[j];
    hessc.hess_set = G.empty() ? 0 : 1;
    scalec.scale_mode = 0;
    scalec.off = 0;
    wsc.kk = kk;
    wsc.ll = ll;
    wsc.mxws = static_cast<int>(ws.size());
    wsc.mxlws = static_cast<int>(lws.size());
    g.assign(n, 0.0);
    r.assign(nm, 0.0);
    w.assign(nm, 0.0);
    e.assign(nm, 0.0);
    ls.assign(nm, 0);
    for (int i = 1; i <= nm; ++i) ls[i - 1] = i;
    alp.assign(mlp, 0.0);
    lp.assign(mlp, 0);
    info.assign(1, 0);
  }

  CRealView av() const { return CRealView(a.data(), static_cast<int>(a.size())); }
  Span0<const int> lav() const { return Span0<const int>(la.data(), static_cast<int>(la.size())); }
  RealView xv() { return RealView(x.data(), n); }

  int vorn_solve(int mode, int kmax, double fmin = -1e20, int iprint = 0, int nout = 6) {
    // Grows the arrays when mlp was raised after build, since the views below take mlp as their
    // length.
    if (static_cast<int>(alp.size()) < mlp) {
      alp.assign(mlp, 0.0);
      lp.assign(mlp, 0);
    }
    epsc.emin = 0.0;
    vorn(n, m, k, kmax, av(), lav(), xv(), CRealView(bl.data(), n + m),
         CRealView(bu.data(), n + m), f, fmin, RealView(g.data(), n), RealView(r.data(), n + m),
         RealView(w.data(), n + m), RealView(e.data(), n + m), IntView(ls.data(), n + m),
         RealView(alp.data(), mlp), IntView(lp.data(), mlp), mlp, peq,
         RealView(ws.data(), static_cast<int>(ws.size())),
         IntView(lws.data(), static_cast<int>(lws.size())), mode, ifail,
         IntView(info.data(), 1), iprint, nout);
    return ifail;
  }

  int npiv = 0, nqp_low = 0, nqp_high = 0;
  // mode is a reference because qpsolve may change it, as when it lowers a warm mode to 2. The
  // counters nqp_low and nqp_high carry over between calls until the caller resets them.
  int qpsolve_solve(int& mode, int kmax, double fmin = -1e20, int iprint = 0, int nout = 6) {
    std::vector<char> cst(m + 1, 'L');
    int& lo = nqp_low;
    int& hi = nqp_high;
    qpsolve(n, m, k, kmax, av(), lav(), xv(), CRealView(bl.data(), n + m),
            CRealView(bu.data(), n + m), f, fmin, RealView(g.data(), n),
            RealView(r.data(), n + m), RealView(w.data(), n + m), RealView(e.data(), n + m),
            IntView(ls.data(), n + m), RealView(alp.data(), mlp), IntView(lp.data(), mlp), mlp,
            peq, RealView(ws.data(), static_cast<int>(ws.size())),
            IntView(lws.data(), static_cast<int>(lws.size())), Span1<const char>(cst.data(), m),
            mode, ifail, IntView(info.data(), 1), iprint, nout, npiv, lo, hi);
    return ifail;
  }

  // Judges the x, r and ls left by the last solve; gt and res are scratch and are dropped.
  double kkt(int kmax) {
    std::vector<double> gt(n), res(n);
    return qp_kkt(n, m, k, kmax, av(), lav(), CRealView(x.data(), n), CRealView(bl.data(), n + m),
                  CRealView(bu.data(), n + m), CRealView(r.data(), n + m),
                  CIntView(ls.data(), n + m), RealView(ws.data(), static_cast<int>(ws.size())),
                  IntView(lws.data(), static_cast<int>(lws.size())), RealView(gt.data(), n),
                  RealView(res.data(), n));
  }

  // f(x) = c'x + x'Gx/2 from the dense data.
  double objective() const {
    double v = 0.0;
    for (int i = 0; i < n; ++i) {
      v += c[i] * x[i];
      // Sums both triangles of G, whereas build stores only the upper one, so the two agree only
      // for symmetric G.
      if (!G.empty())
        for (int j = 0; j < n; ++j) v += 0.5 * x[i] * G[i][j] * x[j];
    }
    return v;
  }
  // Largest bound violation at x from the dense data.
  double infeasibility() const {
    // Starting from zero makes a feasible point return 0 rather than a negative slack.
    double worst = 0.0;
    for (int i = 0; i < n + m; ++i) {
      double v = 0.0;
      if (i < n)
        v = x[i];
      else
        for (int j = 0; j < n; ++j) v += A[i - n][j] * x[j];
      worst = std::fmax(worst, std::fmax(bl[i] - v, v - bu[i]));
    }
    return worst;
  }
};

// minimise sum x(i) + x'Hx/2 over a wide box, H the Hilbert matrix of order
// n: conjugate gradients cannot bring its reduced gradient down to their
// tolerance, so a face solver that holds it iteratively must stop short.
inline QpFixture hilbert_qp(int n) {
  QpFixture q(n, 0);
  q.G.assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    q.c[i] = 1.0;
    q.bl[i] = -1e8;
    q.bu[i] = 1e8;
    for (int j = 0; j < n; ++j) q.G[i][j] = 1.0 / (i + j + 1);
  }
  q.build();
  return q;
}

}  // namespace tess::testing
