// The second form of the basis factors: a sparse LU of the basis of the
// last fresh factorization, with the exchanges since then kept as
// product-form updates.
//
// The profile form keeps L with L*B = U, and its rows fill in to the
// inverse of the elimination factor: on the Jacobian of a discretized field
// that is about half of the dense lower triangle.  This form keeps the
// elimination factors themselves, which stay within the band of such a
// matrix.  It is taken for every fresh factorization once a profile has
// outgrown a long file (note_overflow, factorc.lu_wanted).
#include <algorithm>
#include <cmath>

#include "sparse/sparse.h"

namespace tess {
namespace {

// The file of the factors and updates: entry k has its value at prof(2k-1)
// and its index at prof(2k).  The index is kept as a real beside its value
// so that the factors grow in the one store that the driver enlarges when
// the file overflows.
class LuFile {
 public:
  explicit LuFile(RealView prof) : p_(prof) {}
  int capacity() const { return p_.size() / 2; }
  double value(int k) const { return p_(2 * k - 1); }
  int index(int k) const { return static_cast<int>(p_(2 * k)); }
  void put(int k, int index, double value) const {
    p_(2 * k - 1) = value;
    p_(2 * k) = index;
  }

 private:
  RealView p_;
};

// The state of a row while columns are eliminated, in f.lfin.
constexpr int row_free = 0, row_held = -1;

// One step of the left-looking elimination: column c (a general constraint)
// is reduced by the columns factorized before it, and enters with a pivot
// in a free row, or is left out.  The rows are taken in the order that the
// ordering left in li: fc is the place of the column's last row there, and
// the rows up to it (the column's region) are those it may pivot in, as in
// the profile form, so that both forms choose the same basis.  Scratch: vt
// (the column by row, zero on entry and on exit), rnext (the rows it
// touches) and lblk (a stamp per row, stamp is this step's).  Returns 1
// when the column entered at position m0+1, 0 when it was left out, -1 when
// the file is full.  A column is left out when no row of its region holds
// more than tol of it, or, when optional, less than min_pivot; otherwise
// the pivot is its largest remainder there, or, when that row was reached
// by an earlier column (its place is not beyond reached), the largest of at
// least a tenth of it in a row reached first now.
int eliminate_column(int c, int n, int m0, int stamp, int fc, int& reached, double min_pivot,
                     CRealView a, LaView la, const FactorArrays& f, const LuFile& file,
                     int& end) {
  const RealView x = f.vt;
  const IntView touched = f.rnext, mark = f.lblk, state = f.lfin;
  const int col = c - n;
  int nt = 0;
  auto touch = [&](int r) {
    if (mark(r) == stamp) return;
    mark(r) = stamp;
    touched(++nt) = r;
  };
  // Column k of L has entries only in rows pivoted after k, so the first
  // position that reduces the column is the earliest pivot among its rows.
  int kmin = m0 + 1;
  for (int k = col_first(la, col); k < col_end(la, col); ++k) {
    const int r = la(k);
    if (state(r) == row_held) continue;
    touch(r);
    x(r) += a(k);
    if (state(r) > 0) kmin = std::min(kmin, state(r));
  }
  for (int k = kmin; k <= m0; ++k) {
    const double v = x(f.lr(k));
    if (v == 0.0) continue;
    for (int t = f.poff(k); t < f.rprev(k); ++t) {
      const int r = file.index(t);
      touch(r);
      x(r) -= file.value(t) * v;
    }
  }
  auto in_region = [&](int r) { return state(r) == row_free && f.li(r) <= fc; };
  double wmax = 0.0;
  int piv = 0, need = 0;
  for (int t = 1; t <= nt; ++t) {
    const int r = touched(t);
    if (x(r) != 0.0) ++need;
    if (in_region(r) && std::fabs(x(r)) > wmax) {
      wmax = std::fabs(x(r));
      piv = r;
    }
  }
  auto clear = [&] {
    for (int t = 1; t <= nt; ++t) x(touched(t)) = 0.0;
  };
  if (wmax <= epsc.tol || wmax < min_pivot) {
    clear();
    return 0;
  }
  if (f.li(piv) <= reached) {
    const double thr = std::max(epsc.tol, 0.1 * wmax);
    double best = 0.0;
    for (int t = 1; t <= nt; ++t) {
      const int r = touched(t);
      const double v = std::fabs(x(r));
      if (in_region(r) && f.li(r) > reached && v >= thr && v > best) {
        best = v;
        piv = r;
      }
    }
  }
  reached = std::max(reached, fc);
  if (end - 1 + need > file.capacity()) {
    clear();
    return -1;
  }
  const int k = m0 + 1;
  const double d = x(piv);
  f.du(k) = d;
  f.plen(k) = end;
  for (int t = 1; t <= nt; ++t) {
    const int r = touched(t);
    if (state(r) > 0 && x(r) != 0.0) file.put(end++, state(r), x(r));
  }
  f.poff(k) = end;
  for (int t = 1; t <= nt; ++t) {
    const int r = touched(t);
    if (state(r) <= 0 && r != piv && x(r) != 0.0) file.put(end++, r, x(r) / d);
  }
  f.rprev(k) = end;
  clear();
  state(piv) = k;
  f.lr(k) = piv;
  f.lc(k) = c;
  f.li(c) = k;
  return 1;
}

// Before an elimination: every row free but those of the unit members
// (held, marked afterwards by the caller), no stamps, a zero column.
void begin_elimination(int n, const FactorArrays& f) {
  for (int r = 1; r <= n; ++r) {
    f.lfin(r) = row_free;
    f.lblk(r) = 0;
    f.vt(r) = 0.0;
  }
}

// After an elimination of m0 columns: the rows left without a pivot hold
// the unit columns at positions m0+1..n, in increasing order, and lose
// their entries of L (B0 is block triangular: the general columns' entries
// in those rows are taken from A itself); the rows that took a pivot have
// no unit member; rnext keeps the general columns of B0.
void end_elimination(int n, int m0, int& end, const FactorArrays& f) {
  const LuFile file(f.prof);
  int k = m0, w = 1;
  for (int r = 1; r <= n; ++r) {
    if (f.lfin(r) > 0) {
      f.li(r) = 0;
      continue;
    }
    ++k;
    f.lr(k) = r;
    f.lc(k) = r;
    f.li(r) = k;
  }
  for (int j = 1; j <= m0; ++j) {
    f.rnext(j) = f.lc(j);
    const int u0 = f.plen(j), l0 = f.poff(j), l1 = f.rprev(j);
    f.plen(j) = w;
    for (int t = u0; t < l0; ++t) file.put(w++, file.index(t), file.value(t));
    f.poff(j) = w;
    for (int t = l0; t < l1; ++t)
      if (f.lfin(file.index(t)) > 0) file.put(w++, file.index(t), file.value(t));
    f.rprev(j) = w;
  }
  end = w;
  factorc.lu = 1;
  factorc.lu_cols = m0;
  factorc.m1 = m0;
  factorc.nunit = n - m0;
  factorc.lu_end = end;
  factorc.lu_factor_end = end;
  factorc.pcache = -1;
  factorc.qcache = -1;
  factorc.lu_updates = 0;
  refactorc.mc = 0;
}

// The first entry of update u and one past its last.
int update_first(int u, const FactorArrays& f) { return f.lblk(u); }
int update_end(int u, const FactorArrays& f) {
  return u < factorc.lu_updates ? f.lblk(u + 1) : factorc.lu_end;
}

}  // namespace

void lu_start(int n, int nmi, int nu, int ncand, CRealView a, LaView la, RealView e,
              IntView ls, const FactorArrays& f, int& ifail) {
  ifail = 0;
  // order has left each candidate's completion place in li(c) and each
  // row's place in li(r).
  begin_elimination(n, f);
  for (int j = 1; j <= nu; ++j) f.lfin(std::abs(ls(j))) = row_held;
  const LuFile file(f.prof);
  int m0 = 0, end = 1, reached = 0;
  for (int j = nu + 1; j <= ncand; ++j) {
    const int c = std::abs(ls(j));
    const double min_pivot =
        e(c) == optional_mark ? optional_pivot_min(a, la, c - n) : 0.0;
    const int entered =
        eliminate_column(c, n, m0, j, f.li(c), reached, min_pivot, a, la, f, file, end);
    if (entered < 0) {
      list(noutc.nout, "insufficient space available for the sparse LU");
      ifail = 7;
      factorc.m1 = -1;
      return;
    }
    if (entered == 0) {
      f.li(c) = 0;
      e(c) = 0.0;
      continue;
    }
    ++m0;
    ls(m0) = ls(j);
    e(f.lr(m0)) = 0.0;
    if (e(c) != kept_mark) e(c) = pending_mark;
  }
  end_elimination(n, m0, end, f);
  for (int k = m0 + 1; k <= n; ++k) ls(k) = f.lr(k);
  list_non_members(n, nmi, e, ls);
  for (int k = 1; k <= n; ++k) {
    const int c = f.lc(k);
    if (e(c) == kept_mark) {
      e(c) = 1.0;
      continue;
    }
    lu_tsolve(n, a, la, c, CRealView(), f.zp, f);
    e(c) = std::max(epsc.emin, row_norm(n, c, f.zp));
  }
  for (int i = 1; i <= n; ++i) f.zp(i) = 0.0;
}

void lu_refactor(int n, CRealView a, LaView la, const FactorArrays& f, int& ifail) {
  ifail = 0;
  // The members are laid out as a fresh start lays out its list: the unit
  // members first in lc with their rows at the back, the general ones
  // behind them, so that the same minimum-count order gives the order of
  // elimination.
  const int nunit = factorc.nunit, m1 = n - nunit;
  int u = 0, g = nunit;
  for (int k = 1; k <= n; ++k) {
    const int c = f.lc(k);
    if (c <= n) f.lfin(++u) = c;
    else f.lfin(++g) = c;
  }
  for (int k = 1; k <= n; ++k) f.lc(k) = f.lfin(k);
  for (int r = 1; r <= n; ++r) f.li(r) = 0;
  for (int i = 1; i <= nunit; ++i) {
    f.lr(m1 + i) = f.lc(i);
    f.li(f.lc(i)) = m1 + i;
  }
  int i = 0;
  for (int r = 1; r <= n; ++r)
    if (f.li(r) == 0) {
      f.lr(++i) = r;
      f.li(r) = i;
    }
  order(n, nunit, n, n, la, f.lr, f.lc, f.li, f.plen, f.poff, f.rprev, f.prof, sparsec.mxprof,
        f.lfin, f.rnext, f.lblk, ifail);
  if (ifail != 0) {
    factorc.m1 = -1;
    return;
  }
  for (int k = 1; k <= m1; ++k) f.lc(k) = f.lc(nunit + k);
  begin_elimination(n, f);
  for (int r = 1; r <= n; ++r)
    if (f.li(r) > m1) f.lfin(r) = row_held;
  const LuFile file(f.prof);
  int m0 = 0, end = 1, reached = 0;
  for (int j = 1; j <= m1; ++j) {
    const int c = f.lc(j);
    const int entered =
        eliminate_column(c, n, m0, j, f.li(c), reached, 0.0, a, la, f, file, end);
    if (entered <= 0) {
      if (entered < 0) list(noutc.nout, "insufficient space available for the sparse LU");
      ifail = entered < 0 ? 7 : 1;
      factorc.m1 = -1;
      return;
    }
    ++m0;
  }
  end_elimination(n, m0, end, f);
}

void lu_solve(int n, CRealView a, LaView la, int iq, CRealView b, RealView t,
              const FactorArrays& f) {
  const RealView y = f.vt;
  const LuFile file(f.prof);
  const int m0 = factorc.lu_cols;
  if (iq < 0) {
    for (int r = 1; r <= n; ++r) y(r) = t(r);
  } else if (iq == 0) {
    for (int r = 1; r <= n; ++r) y(r) = b(r);
  } else {
    for (int r = 1; r <= n; ++r) y(r) = 0.0;
    if (iq > n) {
      for (int k = col_first(la, iq - n); k < col_end(la, iq - n); ++k) y(la(k)) = a(k);
    } else {
      y(iq) = 1.0;
    }
  }
  for (int k = 1; k <= m0; ++k) {
    const double v = y(f.lr(k));
    if (v == 0.0) continue;
    for (int s = f.poff(k); s < f.rprev(k); ++s) y(file.index(s)) -= file.value(s) * v;
  }
  for (int k = m0; k >= 1; --k) {
    const int r = f.lr(k);
    if (y(r) == 0.0) continue;
    const double v = y(r) / f.du(k);
    y(r) = v;
    for (int s = f.plen(k); s < f.poff(k); ++s) y(f.lr(file.index(s))) -= file.value(s) * v;
  }
  for (int k = 1; k <= m0; ++k) {
    const double v = y(f.lr(k));
    if (v == 0.0) continue;
    const int col = f.rnext(k) - n;
    for (int e = col_first(la, col); e < col_end(la, col); ++e)
      if (f.lfin(la(e)) <= 0) y(la(e)) -= a(e) * v;
  }
  for (int k = 1; k <= n; ++k) t(k) = y(f.lr(k));
  for (int u = 1; u <= factorc.lu_updates; ++u) {
    const int first = update_first(u, f), last = update_end(u, f);
    const int p = file.index(first);
    const double v = t(p) / file.value(first);
    t(p) = v;
    if (v == 0.0) continue;
    for (int s = first + 1; s < last; ++s) t(file.index(s)) -= file.value(s) * v;
  }
}

void lu_tsolve(int n, CRealView a, LaView la, int p, CRealView b, RealView t,
               const FactorArrays& f) {
  const RealView s = f.vt;
  const LuFile file(f.prof);
  const int m0 = factorc.lu_cols;
  if (p != 0) {
    if (p < 0 || f.li(p) == 0) factor_stop("malfunction detected in eptsol: p =", p);
    for (int k = 1; k <= n; ++k) s(k) = 0.0;
    s(f.li(p)) = 1.0;
  } else {
    for (int k = 1; k <= n; ++k) s(k) = b(f.lc(k));
  }
  for (int u = factorc.lu_updates; u >= 1; --u) {
    const int first = update_first(u, f), last = update_end(u, f);
    const int pos = file.index(first);
    double sum = s(pos);
    for (int k = first + 1; k < last; ++k) sum -= file.value(k) * s(file.index(k));
    s(pos) = sum / file.value(first);
  }
  for (int k = n; k > m0; --k) t(f.lr(k)) = s(k);
  for (int k = 1; k <= m0; ++k) {
    double sum = s(k);
    const int col = f.rnext(k) - n;
    for (int e = col_first(la, col); e < col_end(la, col); ++e)
      if (f.lfin(la(e)) <= 0) sum -= a(e) * t(la(e));
    for (int j = f.plen(k); j < f.poff(k); ++j) sum -= file.value(j) * s(file.index(j));
    s(k) = sum / f.du(k);
  }
  for (int k = m0; k >= 1; --k) {
    double sum = s(k);
    for (int j = f.poff(k); j < f.rprev(k); ++j) sum -= file.value(j) * t(file.index(j));
    t(f.lr(k)) = sum;
  }
}

void lu_pivot(int p, int q, int n, CRealView a, LaView la, RealView e,
              const FactorArrays& f, int& ifail, int& npiv) {
  ifail = 0;
  if (p != factorc.pcache) {
    lu_tsolve(n, a, la, p, CRealView(), f.zp, f);
    e(p) = row_norm(n, p, f.zp);
    factorc.pcache = p;
  }
  if (q != factorc.qcache) {
    lu_solve(n, a, la, q, CRealView(), f.wq, f);
    factorc.qcache = q;
  }
  const int ip = f.li(p);
  double h = f.wq(ip);
  if (h == 0.0) h = epsc.eps;
  const double ep = e(p);
  for (int i = 1; i <= n; ++i) f.yt(i) = (2.0 / ep) * f.zp(i);
  lu_solve(n, a, la, -1, CRealView(), f.yt, f);
  e(p) = 0.0;
  update_weights(1, n, 1, 0, ep, h, f.wq, f.yt, e, f.lc, f.lc);
  e(q) = std::max(epsc.emin, std::fabs(ep / h));
  ++npiv;
  f.lc(ip) = q;
  f.li(q) = ip;
  f.li(p) = 0;
  factorc.m1 += (q > n) - (p > n);
  factorc.nunit = n - factorc.m1;
  factorc.pcache = -1;
  factorc.qcache = -1;
  // An update is an entry per nonzero of inv(B) a_q; once the updates hold
  // more than the factors themselves with their diagonal, a fresh
  // factorization is cheaper to solve with.  A pivot element of rounding
  // size is judged afresh.
  const LuFile file(f.prof);
  int need = 0;
  for (int i = 1; i <= n; ++i)
    if (f.wq(i) != 0.0) ++need;
  const int first = factorc.lu_end;
  const bool fits = first - 1 + need <= file.capacity();
  const bool small = first - factorc.lu_factor_end + need <= factorc.lu_factor_end - 1 + n;
  // The factors keep their updates across calls of the QP solver, at most
  // one per position.  The solver counts the updates of each call in mc,
  // and after mxmc of them takes its multipliers afresh from the factors,
  // as after a refactorization: every mxmc updates, mc starts again.
  int& count = factorc.lu_updates;
  if (count < n && fits && small && std::fabs(h) > epsc.tol) {
    int end = first;
    file.put(end++, ip, h);
    for (int i = 1; i <= n; ++i)
      if (i != ip && f.wq(i) != 0.0) file.put(end++, i, f.wq(i));
    refactorc.mc = refactorc.mc < refactorc.mxmc ? refactorc.mc + 1 : 0;
    f.lblk(++count) = first;
    factorc.lu_end = end;
    return;
  }
  lu_refactor(n, a, la, f, ifail);
}

bool lu_factors_hold(int n, CIntView ls, const FactorArrays& f) {
  for (int j = 1; j <= n; ++j)
    if (f.li(std::abs(ls(j))) == 0) return false;
  return true;
}

}  // namespace tess
