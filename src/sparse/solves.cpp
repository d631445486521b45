// Solves with the basis B and its transpose, from the factors L*B = U.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/records.h"
#include "sparse/sparse.h"

namespace tess {

namespace {

// One bit per position in the words of an integer scratch array: position p
// is bit (p-1) mod 32 of word (p-1)/32 + 1.  The solves mark there the
// positions where the vector may be nonzero, so that the rows of L are
// multiplied only at those places and rows that meet none are passed over.
class Marks {
 public:
  explicit Marks(IntView w) : w_(w) {}
  // Marks the nonzeros of t in lo..last and nothing else in first..last;
  // returns their number.
  int load(int first, int lo, int last, CRealView t) const {
    for (int k = word(first); k < word(lo); ++k) w_(k) = 0;
    int count = 0;
    for (int k = word(lo); k <= word(last); ++k) {
      const int base = 32 * (k - 1);
      std::uint32_t m = 0;
      for (int p = std::max(lo, base + 1); p <= std::min(last, base + 32); ++p)
        if (t(p) != 0.0) m |= bit(p);
      w_(k) = static_cast<int>(m);
      count += std::popcount(m);
    }
    return count;
  }
  void set(int p) const { put(word(p), get(word(p)) | bit(p)); }
  void reset(int p) const { put(word(p), get(word(p)) & ~bit(p)); }
  // The highest marked position in first..i, 0 when there is none.  Only
  // positions from first on are ever marked.
  int highest(int first, int i) const {
    if (i < first) return 0;
    int k = word(i);
    std::uint32_t m = get(k) & upto(i);
    while (m == 0) {
      if (k == word(first)) return 0;
      m = get(--k);
    }
    return 32 * (k - 1) + 32 - std::countl_zero(m);
  }
  // Calls f(p) for the marked positions p in lo..hi, in increasing order.
  template <class F>
  void each(int lo, int hi, F f) const {
    if (lo > hi) return;
    const int klo = word(lo), khi = word(hi);
    for (int k = klo; k <= khi; ++k) {
      std::uint32_t m = get(k);
      if (k == klo) m &= ~(bit(lo) - 1u);
      if (k == khi) m &= upto(hi);
      for (; m != 0; m &= m - 1u) f(32 * (k - 1) + 1 + std::countr_zero(m));
    }
  }

 private:
  static int word(int p) { return ((p - 1) >> 5) + 1; }
  static std::uint32_t bit(int p) { return 1u << ((p - 1) & 31); }
  // The bits of the positions of p's word up to p.
  static std::uint32_t upto(int p) { return (2u << ((p - 1) & 31)) - 1u; }
  std::uint32_t get(int k) const { return static_cast<std::uint32_t>(w_(k)); }
  void put(int k, std::uint32_t v) const { w_(k) = static_cast<int>(v); }
  IntView w_;
};

// y := y + c*u over len places.  u lies in the profile file and y in the
// solution, which never overlap; saying so lets the loop run on vectors.
void add_multiple(double c, const double* __restrict u, double* __restrict y, int len) {
  for (int k = 0; k < len; ++k) y[k] += c * u[k];
}

// A row of L times a dense t: eight lanes of sums, independent chains of
// additions that run as vector code, where one chain would wait for each
// addition in turn.
double lane_dot(const double* __restrict u, const double* __restrict y, int len) {
  double s[8] = {};
  int k = 0;
  for (; k + 8 <= len; k += 8)
    for (int l = 0; l < 8; ++l) s[l] += u[k + l] * y[k + l];
  for (int l = 0; k < len; ++k, ++l) s[l] += u[k] * y[k];
  return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// Blocks of fewer positions are always solved by their marks: the lanes
// pay where thousands of rows wait on their sums, and a smaller block keeps
// the order of its sums (and so the rounding that its updated steepest-edge
// weights carry, whose drift is already close to what the tests allow).
constexpr int dense_solve_min = 4096;

}  // namespace

void block_solve(int first, int last, int top, int lo, int stop, CRealView a, LaView la,
                 RealView t, IntView mark, CRealView du, CRealView prof, CIntView lr,
                 CIntView lc, CIntView li, CIntView plen, CIntView poff) {
  const int n = lr.size();
  // Positions i..last and first..i-1 as unsigned offsets from i and first,
  // one comparison each.
  const auto scatter = [&](int i, double v, auto&& below_changed) {
    const auto solved = static_cast<unsigned>(last - i);
    const auto below = static_cast<unsigned>(i - first);
    const int col = lc(i) - n, end = col_end(la, col);
    for (int e = col_first(la, col); e < end; ++e) {
      const int pos = li(la(e));
      if (static_cast<unsigned>(pos - i) <= solved) continue;
      t(pos) -= v * a(e);
      if (static_cast<unsigned>(pos - first) < below) below_changed(pos);
    }
  };
  // The coefficient goes straight to its place: the solved positions
  // i..last take no more updates, the others (below i and outside the
  // block) keep what remains of the right-hand side.
  const Marks nz(mark);
  // With one nonzero in eight places or more, summing the whole profile of
  // every row costs less than finding its marked places.  The sums then
  // take another order, and a zero sum gives +0 whatever the sign of the
  // pivot, as a row passed over keeps.
  const int nnz = nz.load(first, std::max(lo, first), top, t), span = top - first + 1;
  if (span >= dense_solve_min && 8 * nnz >= span) {
    for (int i = top; i >= stop; --i) {
      const int row = lr(i), len = plen(row), start = i - len;
      double x = t(i);
      if (len > 0) x += lane_dot(&prof(poff(row) + 1), &t(start), len);
      const double v = x == 0.0 ? 0.0 : x / du(i);
      t(i) = v;
      if (v != 0.0) scatter(i, v, [](int) {});
    }
    return;
  }
  // Every nonzero of t in first..i is marked.  A row multiplies t over its
  // profile (which lies in the block) and its own position: it needs a
  // solve only when that range holds a mark; any other row's coefficient is
  // 0, which t already holds there.  Terms at unmarked places are zeros, so
  // the sum over the marked ones, in the same order, has the same value.
  int i = top;
  while (true) {
    const int pmax = nz.highest(first, i);
    if (pmax == 0) return;
    while (i > pmax && i - plen(lr(i)) > pmax) --i;
    if (i < stop) return;
    nz.reset(i);
    const int row = lr(i), start = i - plen(row), off = poff(row) - start + 1;
    double x = t(i);
    nz.each(start, i - 1, [&](int p) { x += prof(off + p) * t(p); });
    const double v = x / du(i);
    t(i) = v;
    // Marking a place in first..i-1 again changes nothing (its nonzero is
    // marked already), so the mark is set without looking at the old value.
    if (v != 0.0) scatter(i, v, [&](int pos) { nz.set(pos); });
    --i;
  }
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
    if (s0 <= k) add_multiple(tj, &prof(off + s0), &t(j - k - 1 + s0), k - s0 + 1);
  }
}

double row_norm(int n, int p, CRealView t) {
  if (factorc.lu != 0) return xlen(0.0, t, n);
  const int m1 = factorc.m1;
  return xlen(p <= n ? 1.0 : 0.0, t.sub(factorc.nunit + 1, m1), m1);
}

// t := inv(B) r in position order, r given by iq (see the header).
void aqsol(int n, CRealView a, LaView la, int iq, CRealView b, RealView t, IntView mark,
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
  if (first <= n)
    block_solve(first, n, n, lo, first, a, la, t, mark, du, prof, lr, lc, li, plen, poff);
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
    if (factorc.lu != 0)
      lu_solve(n, a, la, q, b, t, f);
    else
      aqsol(n, a, la, q, b, t, f.lfin, f.du, f.prof, f.lr, f.lc, f.li, f.plen, f.poff);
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
    if (factorc.lu != 0)
      lu_tsolve(n, a, la, p, b, t, f);
    else
      eptsol(n, a, la, p, b, t, f.yt, f.du, f.prof, f.lr, f.lc, f.li, f.plen, f.poff);
    if (save != 0) factorc.pcache = p;
  }
  if (factorc.lu != 0)
    for (int i = 1; i <= n; ++i) x(i) = t(i);
  else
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
