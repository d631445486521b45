// The constraint list of a cold start: the constraints that the start point
// already holds at a bound are handed to the fresh factorization together
// with the equalities, so that the basis takes them in one factorization
// instead of one exchange each.
#include <cmath>

#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

void crash_candidates(int n, int nm, CRealView a, Span0<const int> la, CRealView x,
                      CRealView bl, CRealView bu, IntView ls, int& nreq, int& nopt) {
  const double tol = epsc.tol;
  nreq = 0;
  for (int i = 1; i <= nm; ++i)
    if (bu(i) - bl(i) <= tol) ls(++nreq) = i;
  nopt = 0;
  for (int i = n + 1; i <= nm; ++i) {
    if (bu(i) - bl(i) <= tol) continue;
    const double v = daiscpr(n, a, la, i - n, x, 0.0);
    if (std::fabs(v - bl(i)) <= tol)
      ls(nreq + (++nopt)) = i;
    else if (std::fabs(bu(i) - v) <= tol)
      ls(nreq + (++nopt)) = -i;
  }
}

}  // namespace tess
