// The iterative face solver: preconditioned conjugate gradients on the
// reduced system (Z'GZ) v = -Z'g of the current face, for null spaces that
// the dense factor R cannot hold.  Z is never formed: Z v is one transposed
// solve with the basis factors (zprod), Z'u one solve (ztaq), and G s one
// Hessian product (gdotx), so a step costs O(nonzeros) and the solver keeps
// a few vectors of length n.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

// face_preconditioner: see qp.h.  A diagonal entry that is not clearly
// positive (a linear variable, or negative curvature) is floored at a small
// fraction of the largest, so that the preconditioner stays positive
// definite without hiding such directions: CG then meets their low
// curvature early and follows them to a bound.
void face_preconditioner(int n, CRealView ws, CIntView lws, RealView hdiag) {
  gdiag(n, ws, lws, hdiag);
  double hmax = 0.0;
  for (int i = 1; i <= n; ++i) hmax = std::fmax(hmax, hdiag(i));
  const double floor = hmax > 0.0 ? 1e-8 * hmax : 1.0;
  for (int i = 1; i <= n; ++i) hdiag(i) = std::fmax(hdiag(i), floor);
}

namespace {

// One pass of the incomplete factorization U D U' of G_VV + alpha E
// (P.mark(i) = 1 for the free variables, E = diag(e), e(i) = 1/scale(i)^2
// the floored |G_ii|), column by column from the last variable down.
// Column i gathers G(r, i), r <= i, from the stored column i of G and
// subtracts U(r, j) D(j) U(i, j) for the columns j > i already factored
// whose next entry lies in row i (the list from P.head(i), linked by
// P.next; P.first(j) is the position of that entry).  The entries kept are
// the largest of the scaled column (|U(r, i)| / scale(r) relative to the
// others).  Returns 0 with U (unit, off the diagonal) and D in P, 1 at a
// pivot not above 1e-12 e(i), 2 when the stored triangle has an entry
// below the diagonal.
int incomplete_pass(int n, CRealView ws, CIntView lws, FacePrecond& P, double alpha) {
  const bool scaled = variable_scaling(scalec.scale_mode);
  const int off = scalec.off, b = lws(1);
  for (int i = 1; i <= n; ++i) P.head(i) = 0;
  int rc = 0;
  for (int i = n; i >= 1 && rc == 0; --i) {
    if (P.mark(i) == 0) continue;
    const double ei = 1.0 / (P.scale(i) * P.scale(i));
    // The rows of the column off the diagonal, listed in P.pattern and
    // marked 2 while it is formed.
    int len = 0;
    double dii = alpha * ei;
    auto add = [&](int r, double v) {
      if (P.mark(r) == 1) {
        P.mark(r) = 2;
        P.acc(r) = 0.0;
        P.pattern(++len) = r;
      }
      P.acc(r) += v;
    };
    for (int q = lws(b + i); q < lws(b + i + 1) && rc == 0; ++q) {
      const int r = lws(q + 1);
      double h = ws(off + q);
      if (scaled) h *= ws(r) * ws(i);
      if (r > i)
        rc = 2;
      else if (r == i)
        dii += h;
      else if (P.mark(r) != 0)
        add(r, h);
    }
    for (int j = P.head(i); j != 0 && rc == 0;) {
      const int jn = P.next(j), t0 = P.first(j), end = (j - 1) * face_fill + P.count(j);
      const double dij = P.diag(j) * P.val(t0);
      dii -= dij * P.val(t0);
      for (int t = t0 + 1; t <= end; ++t) add(P.row(t), -P.val(t) * dij);
      if (t0 < end) {
        P.first(j) = t0 + 1;
        const int r = P.row(t0 + 1);
        P.next(j) = P.head(r);
        P.head(r) = j;
      }
      j = jn;
    }
    if (rc == 0 && !(dii > 1e-12 * ei)) rc = 1;
    if (rc == 0) {
      // The face_fill largest entries, by rows falling.
      const int kept = std::min(len, face_fill);
      int* rows = P.pattern.data();
      auto larger = [&P](int r1, int r2) {
        return std::fabs(P.acc(r1) * P.scale(r1)) > std::fabs(P.acc(r2) * P.scale(r2));
      };
      if (len > kept) std::nth_element(rows, rows + kept, rows + len, larger);
      std::sort(rows, rows + kept, [](int r1, int r2) { return r1 > r2; });
      const int base = (i - 1) * face_fill;
      for (int t = 1; t <= kept; ++t) {
        P.row(base + t) = P.pattern(t);
        P.val(base + t) = P.acc(P.pattern(t)) / dii;
      }
      P.count(i) = kept;
      P.diag(i) = dii;
      if (kept > 0) {
        P.first(i) = base + 1;
        P.next(i) = P.head(P.row(base + 1));
        P.head(P.row(base + 1)) = i;
      }
    }
    for (int t = 1; t <= len; ++t) P.mark(P.pattern(t)) = 1;
  }
  return rc;
}

}  // namespace

// face_factor_incomplete: see qp.h.  The shift is relative to the floored
// |G_ii|, and the entries kept are the largest of the matrix scaled to a
// diagonal of +-1 (or 0, for a variable without curvature), as in the
// incomplete factors of Lin and More; the factor itself is formed in G's
// units, so that a diagonal G gives D = its diagonal exactly.
bool face_factor_incomplete(int n, int k, CIntView V, CRealView ws, CIntView lws,
                            FacePrecond& P) {
  constexpr double shift_min = 1e-3, shift_max = 1e6;
  if (hessc.hess_set <= 0) return false;
  gdiag(n, ws, lws, P.scale);
  for (int i = 1; i <= n; ++i) {
    P.mark(i) = 0;
    P.diag(i) = 0.0;
  }
  double dmax = 0.0;
  for (int j = 1; j <= k; ++j) {
    P.mark(V(j)) = 1;
    dmax = std::fmax(dmax, std::fabs(P.scale(V(j))));
  }
  const double floor = dmax > 0.0 ? 1e-8 * dmax : 1.0;
  double amin = 1.0;
  for (int j = 1; j <= k; ++j) {
    const int i = V(j);
    const double d = std::fmax(std::fabs(P.scale(i)), floor);
    amin = std::fmin(amin, P.scale(i) / d);
    P.scale(i) = 1.0 / std::sqrt(d);
  }
  double alpha = std::fmax(amin > 0.0 ? 0.0 : shift_min - amin, 0.25 * P.shift);
  int rc = incomplete_pass(n, ws, lws, P, alpha);
  while (rc == 1 && alpha < shift_max) {
    alpha = std::fmax(2.0 * alpha, shift_min);
    rc = incomplete_pass(n, ws, lws, P, alpha);
  }
  if (rc != 0) {
    for (int i = 1; i <= n; ++i) P.diag(i) = 0.0;
    return false;
  }
  P.shift = alpha;
  P.held = k;
  P.kind = 2;
  return true;
}

// face_precondition: see qp.h.  With U unit upper triangular, U D U' z = r
// is U y = r from the last variable up (each column scattered once y(i) is
// known), y := D^(-1) y, then U' z = y from the first down (a dot product
// with column i).  The product rz'tv is formed in the loop that writes tv:
// a CG step on a large face is a handful of such passes.
double face_precondition(int n, int k, CIntView V, const FacePrecond& P, CRealView rz,
                         RealView tv) {
  double rho = 0.0;
  if (P.kind != 2) {
    for (int j = 1; j <= k; ++j) {
      tv(j) = P.kind == 1 ? rz(j) / P.hdiag(V(j)) : rz(j);
      rho += rz(j) * tv(j);
    }
    return rho;
  }
  RealView z = P.acc;
  for (int i = 1; i <= n; ++i) z(i) = 0.0;
  for (int j = 1; j <= k; ++j) z(V(j)) = rz(j);
  for (int i = n; i >= 1; --i) {
    if (P.diag(i) == 0.0) continue;
    const double yi = z(i);
    const int base = (i - 1) * face_fill;
    for (int t = base + 1; t <= base + P.count(i); ++t) z(P.row(t)) -= P.val(t) * yi;
    z(i) = yi / P.diag(i);
  }
  for (int i = 1; i <= n; ++i) {
    if (P.diag(i) == 0.0) continue;
    double v = z(i);
    const int base = (i - 1) * face_fill;
    for (int t = base + 1; t <= base + P.count(i); ++t) v -= P.val(t) * z(P.row(t));
    z(i) = v;
  }
  for (int j = 1; j <= k; ++j) {
    const int i = V(j);
    tv(j) = P.diag(i) != 0.0 ? z(i) : rz(j) / P.hdiag(i);
    rho += rz(j) * tv(j);
  }
  return rho;
}

// face_along: see qp.h.
void face_along(int n, int k, CRealView a, Span0<const int> la, RealView wsF, IntView lwsF,
                RealView ws, IntView lws, CIntView V, CIntView ls, int j1, int j2,
                bool bound_face, CRealView dv, RealView tv, RealView s, RealView y, CRealView g,
                RealView w, double& kappa, double& slope) {
  if (bound_face) {
    // The basis is made of (multiples of) unit columns: Z dv scatters dv.
    for (int i = 1; i <= n; ++i) s(i) = 0.0;
    for (int j = 1; j <= k; ++j) s(V(j)) = dv(j);
  } else {
    // zprod forms -Z z.
    for (int j = 1; j <= k; ++j) tv(j) = -dv(j);
    zprod(0, n, k, a, la, s, tv, V, s, ls, wsF, lwsF);
    // Active variables do not move: their entries are rounding.
    for (int j = 1; j < j1; ++j)
      if (std::abs(ls(j)) <= n) s(std::abs(ls(j))) = 0.0;
  }
  gdotx(n, s, ws, lws, y);
  kappa = scpr(0.0, s, y, n);
  slope = scpr(0.0, g, s, n);
  rates(n, a, la, s, j1, j2, w, ls);
  // Rates are rounding relative to the direction, not absolutely: near the
  // solution the CG directions are tiny, and update moves x only by the
  // rates it is given.
  double smax = 0.0;
  int imax = 1;
  linf(n, s, smax, imax);
  signs(j1, j2, 0, w, ls, epsc.tol * smax);
}

// face_direction: see qp.h.
void face_direction(int n, int k, CRealView a, Span0<const int> la, RealView wsF, IntView lwsF,
                    RealView ws, IntView lws, CIntView V, CIntView ls, int j1, int j2,
                    bool bound_face, const FacePrecond& P, CRealView rz, RealView dv,
                    RealView tv, double& rho, RealView s, RealView y, CRealView g, RealView w,
                    double& kappa, double& slope) {
  const double rho_new = face_precondition(n, k, V, P, rz, tv);
  const double beta = rho > 0.0 ? rho_new / rho : 0.0;
  rho = rho_new;
  for (int j = 1; j <= k; ++j) dv(j) = beta * dv(j) - tv(j);
  face_along(n, k, a, la, wsF, lwsF, ws, lws, V, ls, j1, j2, bound_face, dv, tv, s, y, g, w,
             kappa, slope);
}

// face_factor: see qp.h.  Column j of Z'GZ is Z'G(Z e_j); each column is
// factored as soon as it is formed (R(i, j) needs rows 1..i-1 of columns i
// and j only).  R is packed by rows with leading dimension kmax.
bool face_factor(int n, int k, int kmax, CRealView a, Span0<const int> la, RealView wsF,
                 IntView lwsF, RealView ws, IntView lws, CIntView V, CIntView ls, RealView R,
                 RealView s, RealView y, RealView zv, RealView tv) {
  auto at = [kmax](int i, int j) { return 1 + (i - 1) * (kmax + 1) - (i - 1) * i / 2 + j - i; };
  for (int j = 1; j <= k; ++j) {
    // zprod forms -Z z: z = -e_j gives the column Z e_j.
    for (int i = 1; i <= k; ++i) tv(i) = i == j ? -1.0 : 0.0;
    zprod(0, n, k, a, la, s, tv, V, s, ls, wsF, lwsF);
    gdotx(n, s, ws, lws, y);
    ztaq(0, n, k, a, la, y, zv, s, V, wsF, lwsF);
    for (int i = 1; i <= j; ++i) {
      double v = zv(i);
      for (int t = 1; t < i; ++t) v -= R(at(t, i)) * R(at(t, j));
      if (i < j) {
        R(at(i, j)) = v / R(at(i, i));
      } else {
        if (!(v > 0.0)) return false;
        R(at(j, j)) = std::sqrt(v);
      }
    }
  }
  return true;
}

}  // namespace tess
