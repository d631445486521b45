// Objective and gradient of the two phases: the sum of infeasibilities in
// phase 1 and the quadratic c'x + x'Gx/2 in phase 2.
#include <cstdlib>

#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

// Phase 1: f := sum of the violations of the pseudo-bounds (positions
// peq+1..lp-1, variables) and of the violated inactive constraints at
// j1..j2 (r(i) < 0); ff := the pseudo-bound part alone; g := gradient of f
// with respect to x(1..n).
void setfg1(int n, int j2, CRealView a, Span0<const int> la, CRealView x, CRealView bl,
            CRealView bu, double& f, double& ff, RealView g, int peq, int lp, int j1,
            CIntView ls, CRealView r) {
  for (int i = 1; i <= n; ++i) g(i) = 0.0;
  ff = 0.0;
  for (int j = peq + 1; j <= lp - 1; ++j) {
    const int i = std::abs(ls(j));
    if (x(i) < bl(i)) {
      ff += bl(i) - x(i);
      g(i) -= 1.0;
    } else if (x(i) > bu(i)) {
      ff += x(i) - bu(i);
      g(i) += 1.0;
    }
  }
  f = ff;
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    if (r(i) >= 0.0) continue;
    f -= r(i);
    const double sg = ls(j) >= 0 ? 1.0 : -1.0;
    if (i <= n) {
      g(i) -= sg;
    } else {
      saipy(-sg, a, la, i - n, g, n);
    }
  }
}

// Phase 2: g := c + Gx and f := (c'x + g'x)/2 = c'x + x'Gx/2, with c the
// column 0 of a.  For an LP (kmax = 0) the stored Hessian is ignored:
// g := c and f := c'x.
void setfg2(int n, int kmax, CRealView a, Span0<const int> la, RealView x, double& f,
            RealView g, RealView ws, IntView lws) {
  if (kmax <= 0) {
    for (int i = 1; i <= n; ++i) g(i) = 0.0;
    saipy(1.0, a, la, 0, g, n);
    f = aiscpr(n, a, la, 0, x, 0.0);
    return;
  }
  gdotx(n, x, ws, lws, g);
  saipy(1.0, a, la, 0, g, n);
  f = 0.5 * (aiscpr(n, a, la, 0, x, 0.0) + scpr(0.0, g, x, n));
}

}  // namespace tess
