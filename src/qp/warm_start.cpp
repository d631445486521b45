// Restarts from a given active set: the vertical step onto the active
// constraints and the recomputation of the residuals of the inactive ones.
#include <cmath>
#include <cstdlib>

#include "common/records.h"
#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

// Vertical step.  The active positions 1..nb of ls are re-referred: a
// variable to its nearer bound (ties to the lower one), snapped onto it when
// within tol, with r(i) := 0; a general constraint gets r(i) := its miss
// a'x - bound of its referenced bound.  With r(V(j)) := 0 for the free
// variables, y := B^(-T) r is the step that removes every miss and leaves
// the free variables alone; vstep := max |y(i)|.  x := x - y with the
// active variables' entries of y zeroed first.  nmx is not used.
void warm_start(int n, int /*nmx*/, int nb, CRealView a, Span0<const int> la, RealView x,
                CRealView bl, CRealView bu, RealView r, IntView ls, CIntView V, RealView wsF,
                IntView lwsF, RealView y, double& vstep) {
  const double tol = epsc.tol;
  for (int j = 1; j <= nb; ++j) {
    const int i = std::abs(ls(j));
    if (i > n) continue;
    r(i) = 0.0;
    if (bu(i) - x(i) >= x(i) - bl(i)) {
      ls(j) = i;
      if (std::fabs(x(i) - bl(i)) <= tol) x(i) = bl(i);
    } else {
      ls(j) = -i;
      if (std::fabs(bu(i) - x(i)) <= tol) x(i) = bu(i);
    }
  }
  // The misses are measured after the snapping, wherever the variables
  // stand in ls.
  for (int j = 1; j <= nb; ++j) {
    const int i = std::abs(ls(j));
    if (i <= n) continue;
    const double bound = ls(j) > 0 ? bl(i) : bu(i);
    r(i) = daiscpr(n, a, la, i - n, x, -bound);
  }
  for (int j = 1; j <= n - nb; ++j) r(V(j)) = 0.0;
  double ep = 0.0;
  tfbsub(n, a, la, 0, r, y, wsF, lwsF, ep, 0);
  int imax = 0;
  linf(n, y, vstep, imax);
  if (iprintc.qp_iprint > 0) list(noutc.nout, "infinity norm of vertical step =", vstep);
  for (int j = 1; j <= nb; ++j) {
    const int i = std::abs(ls(j));
    if (i <= n) y(i) = 0.0;
  }
  for (int i = 1; i <= n; ++i) x(i) -= y(i);
}

// Residuals of the constraints at positions j1..j2 from x, each referred to
// its nearer bound (ties to the lower one) and stored as exactly 0 within
// tol.  ninf := number of negative residuals; jv := first position of the
// most negative one (unchanged when there is none).
void residuals(int n, int j1, int j2, CRealView a, Span0<const int> la, CRealView x,
               CRealView bl, CRealView bu, RealView r, IntView ls, int& jv, int& ninf) {
  const double tol = epsc.tol;
  ninf = 0;
  double cmin = 0.0;
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    const double v = i > n ? daiscpr(n, a, la, i - n, x, 0.0) : x(i);
    double rho;
    if (bu(i) - v >= v - bl(i)) {
      ls(j) = i;
      rho = v - bl(i);
    } else {
      ls(j) = -i;
      rho = bu(i) - v;
    }
    if (std::fabs(rho) <= tol) rho = 0.0;
    if (rho < 0.0) {
      ++ninf;
      if (rho < cmin) {
        cmin = rho;
        jv = j;
      }
    }
    r(i) = rho;
  }
}

}  // namespace tess
