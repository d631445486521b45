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

// After a restart from a feasible point, the violations that the restart's
// own corrections made (the vertical and horizontal steps move x by the
// drift of the active rows, and a variable that the active rows determine
// and that sat on a bound goes past it by as much) are cleared: a negative
// r(i) at positions j1..j2 no larger than rel times the size of its terms,
// max(1, |bound|, sum |a_ij x_j|), becomes 0.  ninf and jv are counted
// afresh (jv unchanged when nothing is left violated).
void clear_slight_violations(int n, int j1, int j2, CRealView a, Span0<const int> la,
                             CRealView x, CRealView bl, CRealView bu, RealView r, CIntView ls,
                             double rel, int& jv, int& ninf) {
  ninf = 0;
  double cmin = 0.0;
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    if (r(i) >= 0.0) continue;
    double size = std::fmax(1.0, std::fabs(ls(j) > 0 ? bl(i) : bu(i)));
    if (i <= n) {
      size = std::fmax(size, std::fabs(x(i)));
    } else {
      double terms = 0.0;
      for (int q = col_first(la, i - n); q < col_end(la, i - n); ++q)
        terms += std::fabs(a(q) * x(la(q)));
      size = std::fmax(size, terms);
    }
    if (-r(i) <= rel * size) {
      r(i) = 0.0;
      continue;
    }
    ++ninf;
    if (r(i) < cmin) {
      cmin = r(i);
      jv = j;
    }
  }
}

}  // namespace tess
