// Refactorization of a kept basis: a transversal, the block triangular form
// by strongly connected components, a minimum-count order inside each block,
// and threshold pivoting inside the blocks.
#include <algorithm>
#include <cmath>

#include "common/records.h"
#include "sparse/sparse.h"

namespace tess {
namespace {

int col_len(LaView la, int col) { return col_end(la, col) - col_first(la, col); }

void swap_rows(int i, int j, IntView lr, IntView li) {
  iexch(lr(i), lr(j));
  li(lr(i)) = i;
  li(lr(j)) = j;
}

// Cheap assignment for column c (constraint number): continues the scan of
// its entries from last to first (li(c) entries remain unexamined) and
// returns the position of the first row found at a position >= j, or 0.
int cheap_match(int c, int j, int n, LaView la, IntView li) {
  while (li(c) > 0) {
    const int e = col_first(la, c - n) + li(c) - 1;
    --li(c);
    const int pos = li(la(e));
    if (pos >= j) return pos;
  }
  return 0;
}

// Zero-free diagonal by depth-first augmenting paths with look-ahead; the
// columns keep their positions and the rows move.  Returns false when the
// general block is structurally singular.
bool transversal(int n, int nunit, LaView la, IntView lr, CIntView lc, IntView li,
                 IntView path, IntView prog) {
  for (int i = nunit + 1; i <= n; ++i) {
    li(lc(i)) = col_len(la, lc(i) - n);
    prog(i) = -1;
  }
  for (int j = nunit + 1; j <= n; ++j) {
    const int q0 = cheap_match(lc(j), j, n, la, li);
    if (q0 != 0) {
      swap_rows(j, q0, lr, li);
      continue;
    }
    int top = 1, found = 0;
    path(1) = j;
    prog(j) = col_len(la, lc(j) - n);
    while (top > 0 && found == 0) {
      const int pos = path(top);
      if (prog(pos) == 0) {
        --top;
        continue;
      }
      const int e = col_first(la, lc(pos) - n) + prog(pos) - 1;
      --prog(pos);
      const int w = li(la(e));
      if (w <= nunit || prog(w) >= 0) continue;
      if (w >= j) {
        found = w;
        break;
      }
      prog(w) = col_len(la, lc(w) - n);
      path(++top) = w;
      found = cheap_match(lc(w), j, n, la, li);
    }
    if (found == 0) return false;
    // Every row on the path moves one place back along it; the row found
    // goes to the end of the path and the row at j takes its place.
    const int rq = lr(found), r0 = lr(j);
    for (int s = 1; s < top; ++s) lr(path(s)) = lr(path(s + 1));
    lr(path(top)) = rq;
    if (found != j) lr(found) = r0;
    for (int s = 1; s <= top; ++s) li(lr(path(s))) = path(s);
    li(lr(found)) = found;
    for (int i = nunit + 1; i <= j; ++i) prog(i) = -1;
  }
  return true;
}

// Strongly connected components of the graph on the general positions with
// an arc i -> k when the column at i has an entry in the row at k (Tarjan).
// Components are numbered into newpos in completion order, each one's rows
// in stack order from the most recently reached; lblk receives the block
// ends at the new positions.  cnt(r) counts the arcs examined into row r
// while it was unplaced.  Scratch: number, low, calls and the top of lblk
// (the search stack grows down from lblk(n)).
void components(int n, int nunit, LaView la, CIntView lc, IntView li, IntView number,
                IntView low, IntView newpos, IntView calls, IntView lblk, IntView cnt) {
  for (int i = nunit + 1; i <= n; ++i) {
    number(i) = 0;
    newpos(i) = 0;
    li(lc(i)) = col_len(la, lc(i) - n);
  }
  for (int r = 1; r <= n; ++r) cnt(r) = 0;
  int count = 0, sp = 0, placed = nunit;
  auto visit = [&](int v) {
    number(v) = low(v) = ++count;
    lblk(n - sp) = v;
    ++sp;
  };
  for (int start = n; start > nunit; --start) {
    if (number(start) != 0) continue;
    int cs = 1;
    calls(1) = start;
    visit(start);
    while (cs > 0) {
      const int v = calls(cs), c = lc(v);
      if (li(c) > 0) {
        const int e = col_first(la, c - n) + li(c) - 1;
        --li(c);
        const int r = la(e), w = li(r);
        if (w <= nunit || newpos(w) != 0) continue;
        ++cnt(r);
        if (number(w) == 0) {
          visit(w);
          calls(++cs) = w;
        } else {
          low(v) = std::min(low(v), number(w));
        }
        continue;
      }
      --cs;
      if (low(v) == number(v)) {
        const int begin = placed + 1;
        int u;
        do {
          --sp;
          u = lblk(n - sp);
          newpos(u) = ++placed;
        } while (u != v);
        for (int i = begin; i <= placed; ++i) lblk(i) = placed;
      }
      if (cs > 0) low(calls(cs)) = std::min(low(calls(cs)), low(v));
    }
  }
}

}  // namespace

void re_order(int n, int /*nm*/, CRealView /*a*/, LaView la, IntView lr, IntView lc, IntView li,
              IntView lblk, IntView plen, IntView poff, IntView rprev, IntView rnext,
              IntView lfin, RealView prof, int mxprof, int& ifail) {
  ifail = 0;
  const int nunit = factorc.nunit;
  if (nunit == n) return;
  if (!transversal(n, nunit, la, lr, lc, li, lblk, lfin)) {
    ifail = 1;
    return;
  }
  components(n, nunit, la, lc, li, plen, poff, rnext, lfin, lblk, rprev);
  // Move rows and columns to their new positions (cycle by cycle, marking
  // the positions done by negating newpos).
  for (int i = nunit + 1; i <= n; ++i) {
    if (rnext(i) < 0) continue;
    int r = lr(i), c = lc(i), j = rnext(i);
    rnext(i) = -j;
    while (j != i) {
      iexch(r, lr(j));
      iexch(c, lc(j));
      const int nj = rnext(j);
      rnext(j) = -nj;
      j = nj;
    }
    lr(i) = r;
    lc(i) = c;
  }
  for (int i = nunit + 1; i <= n; ++i) li(lr(i)) = i;
  // One list per row, sized by the arcs counted into it.
  long total = 0;
  for (int i = nunit + 1; i <= n; ++i) {
    poff(lr(i)) = static_cast<int>(total);
    total += rprev(lr(i));
  }
  if (total + 1 > mxprof) {
    list(noutc.nout, "VORN: increase mxws by ", static_cast<long>(total + 1 - mxprof));
    ifail = 7;
    return;
  }
  for (int b = nunit + 1; b <= n;) {
    const int e = lblk(b);
    if (e == b) {
      lfin(b) = b;
      li(lc(b)) = b;
      b = e + 1;
      continue;
    }
    for (int i = b; i <= e; ++i) rprev(lr(i)) = 0;
    int minc = n + 1;
    for (int i = b; i <= e; ++i) {
      const int c = lc(i);
      li(c) = 0;
      for (int k = col_first(la, c - n); k < col_end(la, c - n); ++k) {
        const int r = la(k), pos = li(r);
        if (pos < b || pos > e) continue;
        ++li(c);
        prof(poff(r) + (++rprev(r))) = c;
      }
      minc = std::min(minc, li(c));
    }
    if (minc > e - b) {
      for (int i = b; i <= e; ++i) {
        lfin(i) = e;
        li(lc(i)) = i;
      }
    } else {
      // lfin takes the completion positions only afterwards.
      min_count_order_chunked(lc, b, e, b, e, la, lr, li, poff, rprev, prof, plen, rnext, lfin);
      for (int i = b; i <= e; ++i) {
        lfin(i) = li(lc(i));
        li(lc(i)) = i;
      }
    }
    b = e + 1;
  }
}

void re_factor(int n, int /*nm*/, CRealView a, LaView la, IntView lr, IntView lc, IntView li,
               IntView lblk, IntView plen, IntView poff, IntView rprev, IntView rnext,
               IntView lfin, RealView prof, int mxprof, RealView du, int& ifail) {
  ifail = 0;
  refactorc.mc = 0;
  factorc.rover = 0;
  factorc.first = 0;
  for (int r = 1; r <= n; ++r) plen(r) = rprev(r) = rnext(r) = 0;
  factorc.pcache = -1;
  factorc.qcache = -1;
  if (factorc.m1 == 0) return;
  const ProfileFile pf{plen, poff, rprev, rnext, prof, mxprof};
  // U entry of the row of variable r in column col, its profile ending at last.
  auto uentry = [&](int r, int col, int last) {
    if (plen(r) == 0) return aij(r, col, a, la);
    return aiscpri2(n, a, la, r, col, profile_of(pf, r), 1.0, last, plen(r), li);
  };
  const double tol = epsc.tol;
  for (int b = factorc.nunit + 1; b <= n;) {
    const int e = lblk(b);
    for (int k = b; k < e; ++k) {
      const int col = lc(k) - n, f = lfin(k);
      double umax = 0.0;
      for (int i = k; i <= f; ++i) {
        du(i) = uentry(lr(i), col, k - 1);
        umax = std::max(umax, std::fabs(du(i)));
      }
      int pi = 0;
      for (int i = k; i <= f; ++i) {
        const double u = std::fabs(du(i));
        if (u < 0.1 * umax) continue;
        if (pi == 0 || plen(lr(i)) < plen(lr(pi)) ||
            (plen(lr(i)) == plen(lr(pi)) && u > std::fabs(du(pi))))
          pi = i;
      }
      rexch(du(k), du(pi));
      swap_rows(k, pi, lr, li);
      if (du(k) == 0.0) du(k) = epsc.eps;
      const int prow = lr(k);
      for (int i = k + 1; i <= f; ++i) {
        const int r = lr(i);
        const double mu = -du(i) / du(k);
        if (std::fabs(mu) > tol) {
          add_profile(pf, r, mu, prow, false, ifail);
          if (ifail != 0) return;
        } else if (plen(r) == 0) {
          continue;
        }
        append_entry(pf, r, mu, ifail);
        if (ifail != 0) return;
      }
    }
    du(e) = uentry(lr(e), lc(e) - n, e - 1);
    if (du(e) == 0.0) du(e) = epsc.eps;
    b = e + 1;
  }
}

}  // namespace tess
