// An independent check of a QP solution: the optimality conditions are
// evaluated from the problem data alone, not from vorn's own factors.
#include <cmath>

#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

// qp_kkt: see qp.h.
double qp_kkt(int n, int m, int k, int kmax, CRealView a, Span0<const int> la, CRealView x,
              CRealView bl, CRealView bu, CRealView r, CIntView ls, RealView ws, IntView lws,
              RealView gt, RealView res) {
  const int nm = n + m, nb = n - k;
  // gt := c + Gx.
  for (int i = 1; i <= n; ++i) res(i) = x(i);
  if (kmax > 0)
    gdotx(n, res, ws, lws, gt);
  else
    for (int i = 1; i <= n; ++i) gt(i) = 0.0;
  // The scale of the gradient: the larger of its two terms, so that the
  // rounding of c + Gx when the two nearly cancel is not counted.
  double gmax = 1.0;
  for (int i = 1; i <= n; ++i) gmax = std::fmax(gmax, std::fabs(gt(i)));
  saipy(1.0, a, la, 0, gt, n);
  for (int i = 1; i <= n; ++i) gmax = std::fmax(gmax, std::fabs(gt(i)));
  for (int q = la(la(0)); q < la(la(0) + 1); ++q) gmax = std::fmax(gmax, std::fabs(a(q)));

  // res := gt - sum over the active constraints of sgn * r * normal.
  for (int i = 1; i <= n; ++i) res(i) = gt(i);
  double worst = 0.0;
  for (int j = 1; j <= nb; ++j) {
    const int i = ls(j) < 0 ? -ls(j) : ls(j);
    const double lam = ls(j) < 0 ? -r(i) : r(i);
    if (i <= n)
      res(i) -= lam;
    else
      saipy(-lam, a, la, i - n, res, n);
    const double v = i <= n ? x(i) : aiscpr(n, a, la, i - n, x, 0.0);
    const double bound = ls(j) > 0 ? bl(i) : bu(i);
    const double slack = std::fabs(v - bound) / std::fmax(1.0, std::fabs(bound));
    if (bu(i) - bl(i) > epsc.tol) worst = std::fmax(worst, -r(i) / gmax);
    worst = std::fmax(worst, std::fabs(r(i)) * slack / gmax);
  }
  for (int i = 1; i <= n; ++i) worst = std::fmax(worst, std::fabs(res(i)) / gmax);
  for (int i = 1; i <= nm; ++i) {
    const double v = i <= n ? x(i) : aiscpr(n, a, la, i - n, x, 0.0);
    const double viol = std::fmax(bl(i) - v, v - bu(i));
    worst = std::fmax(worst, viol / std::fmax(1.0, std::fabs(v)));
  }
  return std::isnan(worst) ? INFINITY : worst;
}

}  // namespace tess
