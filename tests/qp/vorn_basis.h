// A QP basis factorized by the basis factorization inside a workspace laid
// out as vorn lays it out, with dense references for the quantities the
// null-space routines compute: the basis B (its columns are the normals of
// the active constraints and of the free variables), the null-space basis
// Z = B^(-T) E_V and the Hessian G.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qp/qp.h"
#include "qp/vorn_support.h"
#include "sparse/sparse.h"

namespace tess::testing {

using Dense = std::vector<std::vector<double>>;

// Solves the dense system M x = b by Gaussian elimination with partial
// pivoting; returns false when M is singular.
inline bool dense_solve(Dense M, std::vector<double>& b) {
  const int n = static_cast<int>(M.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
    if (std::fabs(M[p][c]) < 1e-12) return false;
    std::swap(M[p], M[c]);
    std::swap(b[p], b[c]);
    for (int r = c + 1; r < n; ++r) {
      const double f = M[r][c] / M[c][c];
      for (int j = c; j < n; ++j) M[r][j] -= f * M[c][j];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    for (int j = c + 1; j < n; ++j) b[c] -= M[c][j] * b[j];
    b[c] /= M[c][c];
  }
  return true;
}

// Saves the shared groups the routines and the factorization write, and
// puts them back when the test ends.
struct GroupGuard {
  Epsc eps = epsc;
  Wsc ws = wsc;
  Hessc hess = hessc;
  Refactorc refac = refactorc;
  Iprintc ip = iprintc;
  Noutc no = noutc;
  Minorc mi = minorc;
  Factorc fa = factorc;
  Sparsec sp = sparsec;
  ~GroupGuard() {
    epsc = eps;
    wsc = ws;
    hessc = hess;
    refactorc = refac;
    iprintc = ip;
    noutc = no;
    minorc = mi;
    factorc = fa;
    sparsec = sp;
  }
};

struct VornBasis {
  GroupGuard guard;
  ColumnStore A;
  int n, m, nm, kmax;
  std::vector<double> G;  // dense Hessian, row-major
  std::vector<double> wsd;
  std::vector<int> lwsd;
  RealView ws, wsF, R, s, gs, u, v, z, rg;
  IntView lws, lwsF, V;
  RVec e;
  IVec ls;
  int k = 0;
  std::vector<int> active, free;

  VornBasis(ColumnStore store, std::vector<double> hessian, int kmax_)
      : A(std::move(store)), n(A.n), m(A.m), nm(A.n + A.m), kmax(kmax_), G(std::move(hessian)),
        e(nm, 0.0), ls(nm, 0) {
    int kk = 0, ll = 0;
    store_hessian(n, G, wsd, lwsd, kk, ll);
    hessc.hess_set = 1;
    const int kkk = kmax * (kmax + 9) / 2 + 2 * n + m;
    const int mxws = kk + kkk + 5 * n + 5000;
    const int mxlws = ll + kmax + 8 * n + nm + 100;
    wsc = Wsc{kk, ll, kkk, kmax, mxws, mxlws};
    wsd.resize(mxws, 0.0);
    lwsd.resize(mxlws, 0);
    ws = RealView(wsd.data(), mxws);
    lws = IntView(lwsd.data(), mxlws);
    int pos = kk + 1;
    auto take = [&](int len) {
      RealView piece = ws.sub(pos, len);
      pos += len;
      return piece;
    };
    R = take(kmax * (kmax + 1) / 2);
    s = take(nm);
    gs = take(n);
    u = take(kmax);
    v = take(kmax);
    z = take(kmax);
    rg = take(kmax);
    wsF = ws.sub(kk + kkk + 1, mxws - kk - kkk);
    V = lws.sub(ll + 1, kmax);
    lwsF = lws.sub(ll + kmax + 1, mxlws - ll - kmax);
  }

  // Factorizes the basis of the active constraints and free variables given,
  // then lays out ls (active first, free variables next, the others behind)
  // and the V-list.
  void factorize(const std::vector<int>& act, const std::vector<int>& fr) {
    active = act;
    free = fr;
    std::vector<int> members = act;
    members.insert(members.end(), fr.begin(), fr.end());
    ASSERT_EQ(static_cast<int>(members.size()), n);
    int j = 0;
    for (int c : members) ls(++j) = c;
    for (int c = 1; c <= nm; ++c)
      if (std::find(members.begin(), members.end(), c) == members.end()) ls(++j) = c;
    int nk = n, mode = 2, ifail = 2;
    start_up(n, nm, nm, A.av(), A.lav(), nk, e, ls, wsF, lwsF, mode, ifail);
    ASSERT_EQ(ifail, 0);
    ASSERT_EQ(mode, 2);
    relabel();
  }

  // Writes ls and the V-list for the current active and free sets; the
  // factorization is not touched.
  void relabel() {
    int j = 0;
    for (int c : active) ls(++j) = c;
    for (int c : free) ls(++j) = c;
    for (int c = 1; c <= nm; ++c)
      if (std::find(active.begin(), active.end(), c) == active.end() &&
          std::find(free.begin(), free.end(), c) == free.end())
        ls(++j) = c;
    k = static_cast<int>(free.size());
    for (int i = 1; i <= k; ++i) V(i) = free[i - 1];
  }

  // Exchanges basis member p for q in the factors.
  void exchange(int p, int q) {
    int ifail = 0, npiv = 0;
    pivot(p, q, n, nm, A.av(), A.lav(), e, wsF, lwsF, ifail, npiv);
    ASSERT_EQ(ifail, 0);
  }

  Dense basis_rows() const {
    Dense M;
    for (int c : active) M.push_back(normal(c));
    for (int c : free) M.push_back(normal(c));
    return M;
  }
  std::vector<double> normal(int c) const {
    std::vector<double> a(n);
    for (int r = 1; r <= n; ++r) a[r - 1] = A.normal(c, r);
    return a;
  }
  // Column of B^(-T) that belongs to member c: the x with a_c'x = 1 and
  // a_i'x = 0 for the other members.
  std::vector<double> row_of_inverse(int c) const {
    Dense M = basis_rows();
    std::vector<double> b(n, 0.0);
    int pos = 0;
    for (int i = 0; i < n; ++i) {
      const int member = i < static_cast<int>(active.size()) ? active[i] : free[i - active.size()];
      if (member == c) pos = i;
    }
    b[pos] = 1.0;
    EXPECT_TRUE(dense_solve(M, b));
    return b;
  }
  // Z, column by column.
  Dense Z() const {
    Dense cols;
    for (int c : free) cols.push_back(row_of_inverse(c));
    return cols;
  }
  std::vector<double> Gx(const std::vector<double>& x) const {
    std::vector<double> y(n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) y[i] += G[i * n + j] * x[j];
    return y;
  }
  static double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
  }
  // Z'GZ.
  Dense reduced_hessian() const {
    const Dense z = Z();
    Dense h(z.size(), std::vector<double>(z.size()));
    for (size_t i = 0; i < z.size(); ++i)
      for (size_t j = 0; j < z.size(); ++j) h[i][j] = dot(z[i], Gx(z[j]));
    return h;
  }
  // Z'y.
  std::vector<double> zt(const std::vector<double>& y) const {
    std::vector<double> out;
    for (const auto& col : Z()) out.push_back(dot(col, y));
    return out;
  }

  // Frees basis member p as a major iteration does: major_s gives the vertex
  // direction, its weight, the corrected direction and its curvature (each
  // checked against the dense reference), extend makes p free column k+1,
  // and a general constraint that became free is exchanged for the variable
  // of the largest direction component (revise).  The factor must represent
  // Z'GZ afterwards.  On entry gamma > 0 or k = 0 (a definite factor).
  void free_member(int p, double& gamma, double tol) {
    RVec w(nm);
    int imax = 0;
    double smax = 0.0, ep = 0.0;
    const int j1 = n + 1, j2 = nm;
    major_s(p, n, k, kmax, A.av(), A.lav(), wsF, lwsF, s, gs, R, u, v, z, V, ws, lws, j1, j2,
            w.view(), ls, gamma, imax, smax, ep);
    const std::vector<double> sd = row_of_inverse(p);
    const double sc = std::max(1.0, std::sqrt(dot(sd, sd)));
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(s(i), sd[i - 1], tol * sc) << "s, p " << p;
    EXPECT_NEAR(ep, std::sqrt(dot(sd, sd)), tol * sc);
    // The corrected direction is G-conjugate to the null space, and gamma
    // is its curvature.
    const std::vector<double> dir(w.data.begin(), w.data.begin() + n);
    const std::vector<double> gdir = Gx(dir);
    const double gsc = sc * sc * std::max(1.0, std::sqrt(dot(gdir, gdir)));
    for (double c : zt(gdir)) EXPECT_NEAR(c, 0.0, tol * 100 * gsc);
    EXPECT_NEAR(gamma, dot(dir, gdir), tol * 100 * gsc);
    for (int j = j1; j <= j2; ++j) {
      const int i = std::abs(ls(j));
      if (i > n) {
        EXPECT_NEAR(w(i), dot(normal(i), dir), tol * sc * std::sqrt(dot(normal(i), normal(i))));
      }
    }
    extend(k, kmax, p, R, u, v, V, gamma);
    active.erase(std::find(active.begin(), active.end(), p));
    free.push_back(p);
    relabel();
    expect_factor(gamma, tol * 100, "extend");
    if (p > n) {
      ASSERT_GE(imax, 1);
      ASSERT_LE(imax, n);
      RVec t(nm);
      ztaq(imax, n, k, A.av(), A.lav(), RVec(n), v, t, V, wsF, lwsF);
      exchange(p, imax);
      revise(k, kmax, R, rg, V, imax, u, v, z, gamma);
      free.back() = imax;
      relabel();
      expect_factor(gamma, tol * 100, "revise");
    }
  }

  // Constraint q (not in the basis) enters the active set by exchange with
  // the free column of the largest |Z'a_q|, as a minor iteration does; the
  // factor and the reduced gradient rg(1..k) follow (reduce).  Returns false
  // when a_q does not reach the null space.
  bool enter(int q, double& gamma, double tol) {
    RVec t(nm);
    ztaq(q, n, k, A.av(), A.lav(), RVec(n), v, t, V, wsF, lwsF);
    double zmax = 0.0;
    int iz = 0;
    linf(k, v, zmax, iz);
    if (zmax <= 1e-6) return false;
    const int leaving = V(iz);
    exchange(leaving, q);
    reduce(k, kmax, leaving, iz, R, rg, V, u, v, z, gamma, 1);
    free.erase(free.begin() + (iz - 1));
    active.push_back(q);
    relabel();
    expect_factor(gamma, tol * 100, "reduce with exchange");
    return true;
  }

  // Entry (i, j) of the packed factor.
  double r_at(int i, int j) const { return R(1 + (i - 1) * (kmax + 1) - (i - 1) * i / 2 + j - i); }
  // The matrix the factor represents: R'R, minus uu' when gamma <= 0.
  Dense factor_matrix(double gamma) const {
    Dense h(k, std::vector<double>(k));
    for (int i = 1; i <= k; ++i)
      for (int j = 1; j <= k; ++j) {
        double t = 0.0;
        for (int l = 1; l <= std::min(i, j); ++l) t += r_at(l, i) * r_at(l, j);
        if (gamma <= 0.0) t -= u(i) * u(j);
        h[i - 1][j - 1] = t;
      }
    return h;
  }
  // Loads R := the Cholesky factor of Z'GZ (which must be definite).
  void load_cholesky() {
    const Dense h = reduced_hessian();
    for (int j = 1; j <= k; ++j)
      for (int i = 1; i <= j; ++i) {
        double t = h[i - 1][j - 1];
        for (int l = 1; l < i; ++l) t -= r_at(l, i) * r_at(l, j);
        const int p = 1 + (i - 1) * (kmax + 1) - (i - 1) * i / 2 + j - i;
        if (i == j) {
          ASSERT_GT(t, 0.0) << "Z'GZ is not definite";
          R(p) = std::sqrt(t);
        } else {
          R(p) = t / r_at(i, i);
        }
      }
  }
  // Checks that the factor represents Z'GZ of the current basis.
  void expect_factor(double gamma, double tol, const char* what) const {
    const Dense want = reduced_hessian();
    const Dense got = factor_matrix(gamma);
    double scale = 1.0;
    for (const auto& row : want)
      for (double x : row) scale = std::max(scale, std::fabs(x));
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j)
        EXPECT_NEAR(got[i][j], want[i][j], tol * scale) << what << " (" << i + 1 << "," << j + 1 << ")";
  }
};

}  // namespace tess::testing
