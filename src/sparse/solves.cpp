// Solves with the basis B and its transpose, from the factors L*B = U.
#include <cmath>

#include "common/records.h"
#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

void block_solve(int first, int last, int lo, CRealView a, LaView la, RealView t, RealView vt,
                 CRealView du, CRealView prof, CIntView lr, CIntView lc, CIntView li,
                 CIntView plen, CIntView poff) {
  const int n = lr.size();
  if (lo < first) lo = first;
  for (int i = last; i >= lo; --i) {
    const int row = lr(i);
    const int k = plen(row);
    double x = t(i);
    const int off = poff(row);
    // The profile's terms at positions first..lo-1 multiply zeros and leave
    // x as it is (unless x is -0, which a zero term turns into +0), so the
    // product starts at lo.
    int s0 = 1;
    if (i - k >= first && i - k < lo && !(x == 0.0 && std::signbit(x))) s0 = lo - (i - k - 1);
    for (int s = s0; s <= k; ++s) x += prof(off + s) * t(i - k - 1 + s);
    const double v = x / du(i);
    vt(i) = v;
    if (v == 0.0) continue;
    const int col = lc(i) - n;
    for (int e = col_first(la, col); e < col_end(la, col); ++e) {
      const int pos = li(la(e));
      t(pos) -= v * a(e);
      if (pos < lo && pos >= first) lo = pos;
    }
  }
  for (int j = lo; j <= last; ++j) t(j) = vt(j);
}

void block_tsolve(int first, int last, int floor, int jp, CRealView b, CRealView a, LaView la,
                  RealView t, CRealView du, CRealView prof, CIntView lr, CIntView lc,
                  CIntView li, CIntView plen, CIntView poff) {
  const int n = lr.size();
  for (int j = first; j <= last; ++j) {
    double h = (j == jp) ? -1.0 : 0.0;
    if (b.size() > 0) h = -b(lc(j));
    const int col = lc(j) - n;
    for (int e = col_first(la, col); e < col_end(la, col); ++e) h += a(e) * t(li(la(e)));
    const double tj = -h / du(j);
    t(j) = tj;
    if (tj == 0.0) continue;
    const int row = lr(j);
    const int k = plen(row);
    const int off = poff(row);
    const int s0 = (j - k < floor) ? floor - (j - k) + 1 : 1;
    for (int s = s0; s <= k; ++s) t(j - k - 1 + s) += tj * prof(off + s);
  }
}

double row_norm(int n, int p, CRealView t) {
  const int m1 = factorc.m1;
  return xlen(p <= n ? 1.0 : 0.0, t.sub(factorc.nunit + 1, m1), m1);
}

// t := inv(B) r in position order, r given by iq (see the header).
void aqsol(int n, CRealView a, LaView la, int iq, CRealView b, RealView t, RealView vt,
           CRealView du, CRealView prof, CIntView lr, CIntView lc, CIntView li, CIntView plen,
           CIntView poff) {
  const int first = factorc.nunit + 1;
  int lo = first;
  if (iq >= 0) {
    for (int i = 1; i <= n; ++i) t(i) = 0.0;
    if (iq > n) {
      lo = n + 1;
      for (int e = col_first(la, iq - n); e < col_end(la, iq - n); ++e) {
        const int pos = li(la(e));
        t(pos) = a(e);
        if (pos < lo) lo = pos;
      }
    } else if (iq > 0) {
      t(li(iq)) = 1.0;
      lo = li(iq);
    } else {
      for (int i = 1; i <= n; ++i) t(li(i)) = b(i);
    }
  }
  // A right side given by variable or by the caller is searched for its
  // first nonzero in the block: the rows before it need no solve.
  if (iq <= 0)
    while (lo <= n && t(lo) == 0.0) ++lo;
  if (first <= n) block_solve(first, n, lo, a, la, t, vt, du, prof, lr, lc, li, plen, poff);
}

// B' t = r in position order, r the unit vector of member p or b (p = 0).
void eptsol(int n, CRealView a, LaView la, int p, CRealView b, RealView t, RealView /*unused*/,
            CRealView du, CRealView prof, CIntView lr, CIntView lc, CIntView li, CIntView plen,
            CIntView poff) {
  const int nunit = factorc.nunit;
  for (int i = 1; i <= n; ++i) t(i) = 0.0;
  const bool general = p > n;
  if (p < 0 || (general && li(p) <= nunit) || (p >= 1 && !general && li(p) > nunit)) {
    factor_stop("malfunction detected in eptsol: p =", p);
  }
  if (general) {
    block_tsolve(li(p), n, nunit + 1, li(p), CRealView(), a, la, t, du, prof, lr, lc, li, plen,
                 poff);
    return;
  }
  if (p > 0) {
    t(li(p)) = 1.0;
    block_tsolve(nunit + 1, n, nunit + 1, 0, CRealView(), a, la, t, du, prof, lr, lc, li, plen,
                 poff);
    return;
  }
  for (int i = 1; i <= nunit; ++i) t(i) = b(lr(i));
  block_tsolve(nunit + 1, n, nunit + 1, 0, b, a, la, t, du, prof, lr, lc, li, plen, poff);
}

void fbsub(int n, int jmin, int jmax, CRealView a, LaView la, int q, CRealView b, RealView x,
           CIntView ls, RealView ws, IntView lws, int save) {
  const FactorArrays f = factor_arrays(ws, lws);
  const RealView t = save != 0 ? f.wq : f.yt;
  if (save == 0 || q != factorc.qcache) {
    aqsol(n, a, la, q, b, t, f.vt, f.du, f.prof, f.lr, f.lc, f.li, f.plen, f.poff);
    if (save != 0) factorc.qcache = q;
  }
  for (int j = jmin; j <= jmax; ++j) {
    const int c = std::abs(ls(j));
    x(c) = t(f.li(c));
  }
}

void tfbsub(int n, CRealView a, LaView la, int p, CRealView b, RealView x, RealView ws,
            IntView lws, double& enorm, int save) {
  const FactorArrays f = factor_arrays(ws, lws);
  const RealView t = save != 0 ? f.zp : f.yt;
  if (save == 0 || p != factorc.pcache) {
    eptsol(n, a, la, p, b, t, f.yt, f.du, f.prof, f.lr, f.lc, f.li, f.plen, f.poff);
    if (save != 0) factorc.pcache = p;
  }
  for (int i = 1; i <= n; ++i) x(f.lr(i)) = t(i);
  if (save != 0 && p != 0) enorm = row_norm(n, p, t);
}

void newg() { factorc.qcache = -1; }

void factor_stop(const RecordItem* items, int nitems) {
  char text[256];
  list_text(text, static_cast<int>(sizeof text), items, nitems);
  if (noutc.nout != 6) list_items(noutc.nout, items, nitems);
  stop_run(text + 1);
}

}  // namespace tess
