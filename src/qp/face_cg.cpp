// The iterative face solver: preconditioned conjugate gradients on the
// reduced system (Z'GZ) v = -Z'g of the current face, for null spaces that
// the dense factor R cannot hold.  Z is never formed: Z v is one transposed
// solve with the basis factors (zprod), Z'u one solve (ztaq), and G s one
// Hessian product (gdotx), so a step costs O(nonzeros) and the solver keeps
// a few vectors of length n.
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

// face_along: see qp.h.
void face_along(int n, int k, CRealView a, Span0<const int> la, RealView wsF, IntView lwsF,
                RealView ws, IntView lws, CIntView V, CIntView ls, int j1, int j2,
                bool bound_face, CRealView dv, RealView tv, RealView s, RealView y, CRealView g,
                RealView w, double& kappa, double& slope) {
  if (bound_face) {
    // The basis is made of unit columns: Z dv scatters dv.
    for (int j = 1; j < j1; ++j) s(std::abs(ls(j))) = 0.0;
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
                    bool bound_face, CRealView hdiag, CRealView rz, RealView dv, RealView tv,
                    double& rho, RealView s, RealView y, CRealView g, RealView w, double& kappa,
                    double& slope) {
  double rho_new = 0.0;
  for (int j = 1; j <= k; ++j) {
    tv(j) = bound_face ? rz(j) / hdiag(V(j)) : rz(j);
    rho_new += rz(j) * tv(j);
  }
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
