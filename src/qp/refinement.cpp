// Iterative refinement of a vertex direction and of the denominators that
// the ratio test reads from it.
#include <cmath>
#include <cstdlib>

#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

// One refinement step for s(1..n) = B^(-T)e_p.  The residuals of B's = e_p
// are put at the basis members' entries of s: a'_i s for the active general
// constraints (entries n+1..n+m), a'_p s - 1 for a general p; the entries
// of variables already hold their residuals, and p's row counts as exact
// when p is a variable.  t := B^(-T)(residuals), s(1..n) := s(1..n) - t,
// and s(p) := 1 exactly for a variable p.
void refine_s(int p, int nb, int n, CRealView a, Span0<const int> la, CIntView ls, RealView s,
              RealView t, RealView wsF, IntView lwsF) {
  for (int j = 1; j <= nb; ++j) {
    const int i = std::abs(ls(j));
    if (i > n) s(i) = daiscpr(n, a, la, i - n, s, 0.0);
  }
  if (p <= n) {
    s(p) = 0.0;
  } else {
    s(p) = daiscpr(n, a, la, p - n, s, -1.0);
  }
  double ep = 0.0;
  tfbsub(n, a, la, 0, s, t, wsF, lwsF, ep, 0);
  for (int i = 1; i <= n; ++i) s(i) -= t(i);
  if (p <= n) s(p) = 1.0;
}

// Recomputes the nonzero denominators at positions j1..j2 from s(1..n):
// s(i) for a variable, a_i's for a general constraint, |c| <= tol becoming
// 0, kept when the reference bound of position j (1: lower) equals sense
// and negated otherwise.  A zero denominator stays zero, so a constraint
// that did not move before cannot start to block through rounding.
void reset_w(int j1, int j2, int sense, int n, CRealView a, Span0<const int> la, RealView w,
             CIntView ls, CRealView s, double tol) {
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    if (w(i) == 0.0) continue;
    const double c = i > n ? aiscpr(n, a, la, i - n, s, 0.0) : s(i);
    if (std::fabs(c) <= tol) {
      w(i) = 0.0;
    } else {
      const int lower = ls(j) >= 0 ? 1 : 0;
      w(i) = lower == sense ? c : -c;
    }
  }
}

}  // namespace tess
