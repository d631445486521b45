// Products with the stored Hessian of the Lagrangian, and the identity
// Hessian of the linear-feasibility phase.
#include <limits>

#include "qp/qp.h"

namespace tess {

// gdotx: v(1..n) := S W S x.  ws(1..off) holds the scale copy (variables
// first), the Hessian values follow from ws(off+1).  x is multiplied by S in
// place for the product and divided again afterwards.
void gdotx(int n, RealView x, CRealView ws, CIntView lws, RealView v) {
  const bool scaled = variable_scaling(scalec.scale_mode);
  if (scaled)
    for (int i = 1; i <= n; ++i) x(i) *= ws(i);
  const int off = scalec.off;
  wdotd(n, x, ws.sub(off + 1, ws.size() - off), lws, v);
  if (scaled)
    for (int i = 1; i <= n; ++i) {
      v(i) *= ws(i);
      x(i) /= ws(i);
    }
}

// wdotd: v(1..n) := W x, W held as one triangle by columns (ws(k) value,
// lws(k+1) row of entry k, column pointers from lws(1)).  Each off-diagonal
// entry acts on both of its rows; nothing is done when no Hessian is set.
void wdotd(int n, CRealView x, CRealView ws, CIntView lws, RealView v) {
  for (int i = 1; i <= n; ++i) v(i) = 0.0;
  if (hessc.hess_set <= 0) return;
  const int b = lws(1);
  // Terms with a zero factor of x are left out: no entry of v is ever -0
  // (every sum starts from +0), so adding a zero term would not change it.
  // The search directions of vertex steps have few nonzeros.
  for (int j = 1; j <= n; ++j) {
    // v(j) gathers column j in a register: the scattered entries go to the
    // other rows only, so the sums are formed in the same order.
    const double xj = x(j);
    double vj = v(j);
    const int k1 = lws(b + j), k2 = lws(b + j + 1);
    if (xj == 0.0) {
      for (int k = k1; k < k2; ++k) {
        const double xr = x(lws(k + 1));
        if (xr != 0.0) vj += ws(k) * xr;
      }
    } else {
      for (int k = k1; k < k2; ++k) {
        const int r = lws(k + 1);
        const double h = ws(k), xr = x(r);
        if (xr != 0.0) vj += h * xr;
        if (r != j) v(r) += h * xj;
      }
    }
    v(j) = vj;
  }
}

// gdiag: see qp.h.  The diagonal entries are the stored entries whose row
// is their column.
void gdiag(int n, CRealView ws, CIntView lws, RealView d) {
  for (int i = 1; i <= n; ++i) d(i) = 0.0;
  if (hessc.hess_set <= 0) return;
  const int off = scalec.off, b = lws(1);
  for (int j = 1; j <= n; ++j)
    for (int k = lws(b + j); k < lws(b + j + 1); ++k)
      if (lws(k + 1) == j) d(j) += ws(off + k);
  if (variable_scaling(scalec.scale_mode))
    for (int i = 1; i <= n; ++i) d(i) *= ws(i) * ws(i);
}

// gdiag_uncoupled: see qp.h.  The free variables are marked +infinity
// while the entries are scanned (a diagonal entry is finite), then
// -infinity like the variables coupled to them.
void gdiag_uncoupled(int n, int k, CIntView V, CRealView ws, CIntView lws, RealView d) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  gdiag(n, ws, lws, d);
  for (int j = 1; j <= k; ++j) d(V(j)) = inf;
  if (hessc.hess_set > 0) {
    const int b = lws(1);
    for (int j = 1; j <= n; ++j)
      for (int e = lws(b + j); e < lws(b + j + 1); ++e) {
        const int r = lws(e + 1);
        if (r == j) continue;
        if (d(j) == inf && d(r) != inf) d(r) = -inf;
        if (d(r) == inf && d(j) != inf) d(j) = -inf;
      }
  }
  for (int j = 1; j <= k; ++j) d(V(j)) = -inf;
}

// ident_hessian: W := I in the storage above (entry i is (i, i) with value
// 1, column pointers from lws(n+1)) and the dense objective column
// a(1..n) := 0; marks a Hessian as stored.
void ident_hessian(int n, IntView lws, RealView ws, RealView a) {
  hessc.hess_set = 1;
  const int b = n + 1;
  lws(1) = b;
  for (int i = 1; i <= n; ++i) {
    lws(b + i) = i;
    lws(i + 1) = i;
    ws(i) = 1.0;
    a(i) = 0.0;
  }
  lws(b + n + 1) = n + 1;
}

}  // namespace tess
