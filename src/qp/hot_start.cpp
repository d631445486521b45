// The horizontal step of a hot start: a Newton step in the null space kept
// from the previous QP, which R still factors.
#include <cstdlib>

#include "common/records.h"
#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

// y := -Z (R'R)^(-1) Z'(Gx + c), with the entries of the active variables
// set to 0 so that active bounds do not move by rounding; hnorm := |y|_2;
// then xs := x and x := x + y (xs keeps the point before the step).  y and
// xs may be the same array; w is scratch indexed by constraint.
void hot_start(int n, int k, int kmax, CRealView a, Span0<const int> la, RealView x, RealView y,
               RealView xs, RealView R, RealView v, CIntView V, RealView w, CIntView ls,
               RealView wsF, IntView lwsF, RealView ws, IntView lws, double& hnorm) {
  gdotx(n, x, ws, lws, y);
  saipy(1.0, a, la, 0, y, n);
  ztaq(0, n, k, a, la, y, v, w, V, wsF, lwsF);
  int nn = 0;
  rtsol(k, nn, kmax, R, v);
  rsol(k, nn, kmax, R, v);
  zprod(0, n, k, a, la, y, v, V, w, ls, wsF, lwsF);
  for (int j = 1; j <= n - k; ++j) {
    const int i = std::abs(ls(j));
    if (i <= n) y(i) = 0.0;
  }
  hnorm = xlen(0.0, y, n);
  if (iprintc.qp_iprint > 0) list(noutc.nout, "norm of horizontal step =", hnorm);
  for (int i = 1; i <= n; ++i) {
    const double step = y(i);
    xs(i) = x(i);
    x(i) += step;
  }
}

}  // namespace tess
