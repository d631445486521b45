// The fixed partition of the two workspaces between the SQP iteration and
// the QP solver.
#include "sqp/sqp.h"

namespace tess {

long ws_need(int n, int m, int maxf, int mlp) {
  const long xfeas = timed() ? 2L * n + m : 0;
  return 13L * n + 8L * m + 8L * maxf + mlp + 1 + xfeas;
}

long lws_need(int n, int m, int mlp) { return mlp + 2L * n + 3L * m + 101; }

// partition_ws: the pieces in the order of the partition tables; the QP
// shares run from the first index past the pieces up to the last element
// but one of each workspace.
void partition_ws(int n, int m, int maxf, int mlp, RealView ws, IntView lws, SqpPieces& wk) {
  const int nm = n + m;
  wk.x_new = ws.sub(1, n);
  wk.c_new = ws.sub(n + 1, m);
  wk.blq = ws.sub(nm + 1, nm);
  wk.buq = ws.sub(2 * nm + 1, nm);
  wk.d = ws.sub(3 * n + 3 * m + 1, n);
  wk.g = ws.sub(4 * n + 3 * m + 1, n);
  wk.r = ws.sub(5 * n + 3 * m + 1, nm);
  wk.w = ws.sub(6 * n + 4 * m + 1, nm);
  wk.e = ws.sub(7 * n + 5 * m + 1, nm);
  wk.alp = ws.sub(8 * n + 6 * m + 1, mlp);
  wk.filt2 = ws.sub(mlp + 8 * n + 6 * m + 1, 4 * maxf);
  wk.filt1 = ws.sub(mlp + 8 * n + 6 * m + 4 * maxf + 1, 4 * maxf);
  wk.dsav = ws.sub(mlp + 8 * n + 6 * m + 8 * maxf + 1, 3 * n + m);
  wk.xbest = ws.sub(mlp + 11 * n + 7 * m + 8 * maxf + 1, 2 * n + m);
  const int need = static_cast<int>(ws_need(n, m, maxf, mlp));
  const int xfeas_first = mlp + 13 * n + 8 * m + 8 * maxf + 1;
  wk.xfeas = ws.sub(xfeas_first, need - xfeas_first);
  wk.wsq = ws.sub(need, ws.size() - need);

  wk.ls = lws.sub(1, nm);
  wk.lp = lws.sub(nm + 1, mlp);
  wk.info = lws.sub(mlp + nm + 1, 100);
  wk.lsav = lws.sub(mlp + nm + 101, n + 2 * m);
  const int ineed = static_cast<int>(lws_need(n, m, mlp));
  wk.lwsq = lws.sub(ineed, lws.size() - ineed);
}

}  // namespace tess
