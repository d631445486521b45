// The null space of the active constraints and the factor R of the reduced
// Hessian: search directions, products with Z = B^(-T) E_V, and the updates
// of R when the null space grows, shrinks or changes one column.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

namespace {

// Position of the diagonal entry of row i of an upper triangle packed by
// rows with leading dimension kmax.
int diag(int i, int kmax) { return 1 + (i - 1) * (kmax + 1) - (i - 1) * i / 2; }

// Position of entry (i, j), i <= j, in the same packing.
int at(int i, int j, int kmax) { return diag(i, kmax) + j - i; }

// The rest of an array from position pos on: the trailing blocks that the
// sweeps work on.
RealView tail(RealView R, int pos) { return R.sub(pos, R.size() - pos + 1); }

}  // namespace

// rates: see qp.h.
void rates(int n, CRealView a, Span0<const int> la, CRealView s, int j1, int j2, RealView w,
           CIntView ls) {
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    w(i) = i > n ? aiscpr(n, a, la, i - n, s, 0.0) : s(i);
  }
}

// Vertex direction s = B^(-T)e_p of the freed basis member p, with its exact
// steepest-edge weight ep.  With curvature (kmax > 0): y = Gs, smax/imax the
// largest |s(i)|, and for k > 0 the null-space Newton correction
// w = s - Z (R'R)^(-1) Z'Gs, u = R^(-T)Z'Gs, v = (Z'Gs, s'Gs); gamma is the
// curvature s'Gs - u'u of the corrected direction (0 without curvature).
// w(1..n) leaves as that direction and w(i) of the inactive general
// constraints at j1..j2 as a_i'w; inactive variables read their rate from
// w(1..n) itself.
void major_s(int p, int n, int k, int kmax, CRealView a, Span0<const int> la, RealView wsF,
             IntView lwsF, RealView s, RealView y, RealView R, RealView u, RealView v,
             RealView z, CIntView V, RealView ws, IntView lws, int j1, int j2, RealView w,
             CIntView ls, double& gamma, int& imax, double& smax, double& ep) {
  tfbsub(n, a, la, p, s, s, wsF, lwsF, ep, 1);
  for (int i = 1; i <= n; ++i) w(i) = s(i);
  if (kmax <= 0) {
    gamma = 0.0;
  } else {
    linf(n, s, smax, imax);
    gdotx(n, s, ws, lws, y);
    gamma = scpr(0.0, s, y, n);
    double uu = 0.0;
    if (k > 0) {
      ztaq(0, n, k, a, la, y, v, w, V, wsF, lwsF);
      for (int i = 1; i <= k; ++i) u(i) = v(i);
      int nn = 0;
      rtsol(k, nn, kmax, R, u);
      for (int i = 1; i <= k; ++i) z(i) = u(i);
      rsol(k, nn, kmax, R, z);
      zprod(p, n, k, a, la, w, z, V, w, ls, wsF, lwsF);
      uu = scpr(0.0, u, u, k);
    }
    // s'Gs travels to extend in v(k+1).  At k = kmax there is no room, but
    // then the null space cannot grow and extend is not called.
    if (k < kmax) v(k + 1) = gamma;
    gamma -= uu;
  }
  rates(n, a, la, w, j1, j2, w, ls);
}

// Minor direction s = -Z z inside the null space.  Definite factor
// (gamma > 0): z = (R'R)^(-1) rg, slope rp = curvature gamma = rg'z, so the
// line minimum lies at alpha = 1; when R^(-T)rg vanishes it returns at once
// with rp = gamma = 0, s and w untouched.  Indefinite factor: z is the
// direction of nonpositive curvature (R'R)^(-1)u, signed to descend, with
// gamma = t(1-t) <= 0 (t = |R^(-T)u|^2) and the factor c = 1-t kept in
// minorc (negated with z) for rgup.  w(i) at positions j1..j2 are the rates
// along s; w is also the scratch of the solve.
void minor_s(int n, int k, int kmax, CRealView a, Span0<const int> la, RealView wsF,
             IntView lwsF, RealView s, RealView R, RealView u, RealView rg, RealView z,
             CIntView V, int j1, int j2, RealView w, CIntView ls, double& rp, double& gamma) {
  int nn = 0;
  if (gamma > 0.0) {
    for (int i = 1; i <= k; ++i) z(i) = rg(i);
    rtsol(k, nn, kmax, R, z);
    const double t = scpr(0.0, z, z, k);
    rp = t;
    gamma = t;
    if (t == 0.0) return;
    rsol(k, nn, kmax, R, z);
  } else {
    for (int i = 1; i <= k; ++i) z(i) = u(i);
    rtsol(k, nn, kmax, R, z);
    const double t = scpr(0.0, z, z, k);
    const double c = std::min(1.0 - t, 0.0);
    minorc.c = c;
    gamma = t * c;
    rsol(k, nn, kmax, R, z);
    rp = scpr(0.0, z, rg, k);
    if (rp < 0.0) {
      for (int i = 1; i <= k; ++i) z(i) = -z(i);
      rp = -rp;
      minorc.c = -c;
    }
  }
  zprod(0, n, k, a, la, s, z, V, w, ls, wsF, lwsF);
  rates(n, a, la, s, j1, j2, w, ls);
}

// Makes p free column k+1 and extends R by one column.  Definite case
// (gamma > 0 from major_s): column (u, sqrt(gamma)).  Otherwise the factor
// becomes R'R - uu' = Z'GZ for the extended Z: the row (c1 v, sqrt(d)) is
// folded into R by reflections and u := (c1 v, beta) cancels it except for
// Z'Gs and s'Gs; d >= tol keeps the new diagonal away from zero.  On entry
// u, v are major_s's; k := k+1.
void extend(int& k, int kmax, int p, RealView R, RealView u, RealView v, IntView V,
            double& gamma) {
  const int kn = k + 1;
  V(kn) = p;
  if (gamma > 0.0) {
    for (int i = 1; i <= k; ++i) R(at(i, kn, kmax)) = u(i);
    R(diag(kn, kmax)) = std::sqrt(gamma);
  } else {
    const double t = v(kn);
    double d = std::fabs(t);
    if (k > 0) {
      const double r11 = R(1);
      d += scpr(0.0, v, v, k) / (r11 * r11);
    }
    d = std::max(d, epsc.tol);
    const double sd = std::sqrt(d);
    const double c1 = 1.0 / (std::sqrt(d - t) + sd);
    const double beta = t * c1 - sd;
    for (int i = 1; i <= k; ++i) {
      R(at(i, kn, kmax)) = 0.0;
      v(i) *= c1;
      u(i) = v(i);
    }
    u(kn) = beta;
    v(kn) = sd;
    for (int i = 1; i <= k; ++i) {
      double c = 0.0, sn = 0.0;
      angle(R(diag(i, kmax)), v(i), c, sn);
      rot(kn - i, R.sub(at(i, i + 1, kmax), kn - i), v.sub(i + 1, kn - i), c, sn);
    }
    R(diag(kn, kmax)) = v(kn);
  }
  k = kn;
}

// Removes free column iz after constraint q entered the active set
// (v = Z'a_q).  piv /= 0: V(iz) was exchanged for q in the basis, so the
// null-space basis becomes Z M and R, u (gamma <= 0) follow by a rank-one
// change of row 1 between two sweeps; piv = 0: q was the free variable V(iz)
// and the column is simply dropped.  rg follows when withrg /= 0.  k := k-1.
// An indefinite factor whose remaining reduced Hessian is definite becomes a
// Cholesky factor and gamma > 0 is returned.  z is scratch.
void reduce(int& k, int kmax, int piv, int iz, RealView R, RealView rg, IntView V, RealView u,
            RealView v, RealView z, double& gamma, int withrg) {
  const int ko = k;
  for (int i = 1; i <= iz; ++i) {
    const int pos = at(i, iz, kmax);
    z(i) = R(pos);
    rshift(&R(pos), ko - iz, 1);
  }
  for (int i = iz + 1; i <= ko; ++i) {
    const int pos = diag(i, kmax);
    z(i) = R(pos);
    rshift(&R(pos), ko - i, 1);
  }
  const double viz = v(iz), uiz = u(iz), rgiz = rg(iz);
  rshift(&u(iz), ko - iz, 1);
  rshift(&v(iz), ko - iz, 1);
  rshift(&rg(iz), ko - iz, 1);
  ishift(&V(iz), ko - iz, 1);
  k = ko - 1;
  if (k == 0) return;
  if (piv != 0) {
    brots(k, kmax, iz, diag(iz, kmax), R, z);
    mysaxpy(-z(1) / viz, v, R, k);
    frots(k, k, kmax, R, z);
    if (gamma <= 0.0) mysaxpy(-uiz / viz, v, u, k);
  } else {
    const int nb = k - iz + 1;
    frots(nb, nb, kmax - iz + 1, tail(R, diag(iz, kmax)), tail(z, iz));
  }
  if (withrg != 0) mysaxpy(-rgiz / viz, v, rg, k);
  if (gamma <= 0.0) {
    for (int i = 1; i <= k; ++i) v(i) = u(i);
    int nn = 0;
    rtsol(k, nn, kmax, R, v);
    gamma = 1.0 - scpr(0.0, v, v, k);
    if (gamma > 0.0) {
      brots(k, kmax, k, diag(k, kmax), R, v);
      gamma = std::sqrt(gamma);
      for (int j = 1; j <= k; ++j) R(j) *= gamma;
      frots(k, k - 1, kmax, R, v);
    }
  }
}

// Replaces the last free column (V(k), just added by extend) by variable q
// after the basis exchange; v = Z'e_q for the null-space basis before it.
// The new basis is Z M with M the identity but for its last row
// (-v(1..k-1), 1)/v(k); R M is made triangular again by two sweeps, and u
// (gamma <= 0) and rg follow M.  z is scratch.
void revise(int k, int kmax, RealView R, RealView rg, IntView V, int q, RealView u, RealView v,
            RealView z, double gamma) {
  const double vk = v(k);
  V(k) = q;
  for (int i = 1; i <= k; ++i) {
    const int pos = at(i, k, kmax);
    z(i) = R(pos) / vk;
    R(pos) = 0.0;
  }
  brots(k - 1, kmax, k, diag(k, kmax), R, z);
  mysaxpy(-z(1), v, R, k - 1);
  R(at(1, k, kmax)) = z(1);
  frots(k, k - 1, kmax, R, z);
  if (gamma <= 0.0) {
    u(k) /= vk;
    mysaxpy(-u(k), v, u, k - 1);
  }
  rg(k) /= vk;
  mysaxpy(-rg(k), v, rg, k - 1);
}

// Reduced gradient after a minor step of length alpha along minor_s's
// direction: scaled by c = 1 - alpha (kept in minorc) for a definite factor,
// rg - alpha c u with minor_s's c otherwise.
void rgup(int k, RealView u, RealView rg, double alpha, double gamma) {
  if (gamma > 0.0) {
    const double c = 1.0 - alpha;
    minorc.c = c;
    for (int i = 1; i <= k; ++i) rg(i) *= c;
  } else {
    mysaxpy(-(alpha * minorc.c), u, rg, k);
  }
}

// x := B^(-T) t, t(active) = 0, t(p) = 1 (p > 0, a basis member),
// t(V(j)) = -z(j): the product -Z z, plus the vertex direction of p.
// t is indexed by constraint and may be x itself.
void zprod(int p, int n, int k, CRealView a, Span0<const int> la, RealView x, CRealView z,
           CIntView V, RealView t, CIntView ls, RealView wsF, IntView lwsF) {
  for (int j = 1; j <= n - k; ++j) t(std::abs(ls(j))) = 0.0;
  if (p > 0) t(p) = 1.0;
  for (int j = 1; j <= k; ++j) t(V(j)) = -z(j);
  double ep = 0.0;
  tfbsub(n, a, la, 0, t, x, wsF, lwsF, ep, 0);
}

// v := Z'a_q (q > 0) or Z'y (q = 0): the free-variable components of the
// solution of B t = a_q (or y), t indexed by constraint.  The solve for a_q
// is kept: the pivot that usually follows brings q into the basis and needs
// the same column.
void ztaq(int q, int n, int k, CRealView a, Span0<const int> la, CRealView y, RealView v,
          RealView t, CIntView V, RealView wsF, IntView lwsF) {
  fbsub(n, 1, k, a, la, q, y, t, V, wsF, lwsF, q > 0 ? 1 : 0);
  for (int j = 1; j <= k; ++j) v(j) = t(V(j));
}

// Z'e_q for a free variable q is the unit vector of its place in the V-list.
void qinv(int q, int& pos, int k, RealView v, CIntView V) {
  pos = 0;
  for (int j = 1; j <= k; ++j) {
    if (V(j) == q) {
      pos = j;
      break;
    }
  }
  if (pos == 0) return;
  for (int j = 1; j <= k; ++j) v(j) = 0.0;
  v(pos) = 1.0;
}

}  // namespace tess
