// Fresh factorization of a QP basis: workspace layout, the entry start_up,
// the minimum-count ordering and the column-by-column factorization.
#include <algorithm>
#include <climits>
#include <cmath>

#include "common/records.h"
#include "sparse/sparse.h"

namespace tess {
namespace {

// Boundaries of the factorization's arrays for n variables and nmi
// constraints behind a profile file of mxprof entries.
void lay_out(int n, int nmi, int mxprof) {
  Sparsec& s = sparsec;
  s.du_end = n;
  s.zp_first = n + 1, s.zp_end = 2 * n;
  s.wq_first = 2 * n + 1, s.wq_end = 3 * n;
  s.yt_first = 3 * n + 1, s.yt_end = 4 * n;
  s.vt_first = 4 * n + 1, s.vt_end = 5 * n;
  s.prof_first = 5 * n + 1, s.mxprof = mxprof;
  s.lr_end = n;
  s.lc_first = n + 1, s.lc_end = 2 * n;
  s.li_first = 2 * n + 1, s.li_end = 2 * n + nmi;
  int next = s.li_end + 1;
  int* const bounds[][2] = {{&s.lblk_first, &s.lblk_end}, {&s.plen_first, &s.plen_end},
                            {&s.poff_first, &s.poff_end}, {&s.rprev_first, &s.rprev_end},
                            {&s.rnext_first, &s.rnext_end}};
  for (auto& b : bounds) {
    *b[0] = next;
    *b[1] = next + n - 1;
    next += n;
  }
  s.lfin_first = next;
}

// Swaps the rows at positions i and j.
void swap_rows(int i, int j, IntView lr, IntView li) {
  iexch(lr(i), lr(j));
  li(lr(i)) = i;
  li(lr(j)) = j;
}

}  // namespace

FactorArrays factor_arrays(RealView ws, IntView lws) {
  const Sparsec& s = sparsec;
  const int n = s.du_end, nmi = s.li_end - s.li_first + 1;
  FactorArrays f;
  f.du = ws.sub(1, n);
  f.zp = ws.sub(s.zp_first, n);
  f.wq = ws.sub(s.wq_first, n);
  f.yt = ws.sub(s.yt_first, n);
  f.vt = ws.sub(s.vt_first, n);
  f.prof = ws.sub(s.prof_first, s.mxprof);
  f.lr = lws.sub(1, n);
  f.lc = lws.sub(s.lc_first, n);
  f.li = lws.sub(s.li_first, nmi);
  f.lblk = lws.sub(s.lblk_first, n);
  f.plen = lws.sub(s.plen_first, n);
  f.poff = lws.sub(s.poff_first, n);
  f.rprev = lws.sub(s.rprev_first, n);
  f.rnext = lws.sub(s.rnext_first, n);
  f.lfin = lws.sub(s.lfin_first, n);
  return f;
}

void check_l(int n, CRealView du, CIntView /*plen*/, int& ifail) {
  ifail = 0;
  for (int i = factorc.nunit + 1; i <= n; ++i)
    if (std::fabs(du(i)) <= epsc.tol) ifail = 1;
}

namespace {

// The steepest-edge weight ei of one member after the exchange, from its
// entries d = ratio*wq and aa = yt; never below emin.  With d = 0 the
// weight is ei itself, whatever aa.
double new_weight(double ei, double d, double aa) {
  double w;
  if (ei >= std::fabs(d)) {
    const double r = d / ei;
    w = ei * std::sqrt(std::max(0.0, r * (r - aa / ei) + 1.0));
  } else {
    const double r = ei / d;
    w = std::fabs(d) * std::sqrt(std::max(0.0, r * (r - aa / ei) + 1.0));
  }
  return std::max(w, epsc.emin);
}

}  // namespace

void update_weights(int first, int last, int g1, int g2, double ep, double h, CRealView wq,
                    CRealView yt, RealView e, CIntView lr, CIntView lc) {
  const double ratio = ep / h, emin = epsc.emin;
  for (int i = first; i <= last; ++i) {
    const int r = lr(i), c = i >= g1 && i <= g2 ? lc(i) : 0;
    // Where the entering column has no entry (most members of a sparse
    // basis) the formula gives the weight itself, so only the floor emin is
    // applied and neither yt nor the divisions are needed.
    if (wq(i) == 0.0) {
      if (e(r) > 0.0 && e(r) < emin) e(r) = emin;
      if (c != 0 && e(c) > 0.0 && e(c) < emin) e(c) = emin;
      continue;
    }
    const double d = ratio * wq(i), aa = yt(i);
    if (e(r) > 0.0) e(r) = new_weight(e(r), d, aa);
    if (c != 0 && e(c) > 0.0) e(c) = new_weight(e(c), d, aa);
  }
}

void set_blocks(int last, int nunit, CIntView lr, CIntView plen, IntView lblk) {
  int end = last, start = INT_MAX;
  for (int i = last; i > nunit; --i) {
    start = std::min(start, i - plen(lr(i)));
    lblk(i) = end;
    if (start == i) end = i - 1;
  }
}

namespace {

// The sum of the list lengths rlen of the rows of column c at positions
// k..klast (the rows not yet assigned).
long unassigned_sum(int c, int k, int klast, int n, LaView la, CIntView li, CIntView rlen) {
  long sum = 0;
  for (int e = col_first(la, c - n); e < col_end(la, c - n); ++e) {
    const int pos = li(la(e));
    if (pos >= k && pos <= klast) sum += rlen(la(e));
  }
  return sum;
}

// Gives the unassigned rows of column best (positions k..klast) the next
// positions k, k+1, ..., in entry order, and calls counted(c, len) for
// every column c in the list of each such row, len the length of that list.
template <class F>
void assign_rows(int best, int& k, int klast, LaView la, IntView lr, IntView li, CIntView poff,
                 CIntView rlen, CRealView prof, F counted) {
  const int n = lr.size();
  for (int e = col_first(la, best - n); e < col_end(la, best - n); ++e) {
    const int r = la(e);
    const int pos = li(r);
    if (pos < k || pos > klast) continue;
    swap_rows(pos, k, lr, li);
    for (int u = 1; u <= rlen(r); ++u) counted(static_cast<int>(prof(poff(r) + u)), rlen(r));
    ++k;
  }
}

}  // namespace

void min_count_order(IntView cols, int t, int tend, int k, int klast, LaView la, IntView lr,
                     IntView li, CIntView poff, CIntView rlen, CRealView prof) {
  const int n = lr.size();
  while (true) {
    // lo2..hi2 brackets the places that the columns of the smallest count
    // hold once the finished columns have moved to the front: from the
    // first such column met to the last place one of them reached, either
    // met there or moved there by a swap.
    int minc = INT_MAX, lo2 = 0, hi2 = 0;
    for (int j = t; j <= tend; ++j) {
      const int c = std::abs(cols(j));
      if (li(c) == 0) {
        if (j != t && li(std::abs(cols(t))) == minc) hi2 = j;
        iexch(cols(j), cols(t));
        li(c) = k - 1;
        ++t;
      } else if (li(c) < minc) {
        minc = li(c);
        lo2 = hi2 = j;
      } else if (li(c) == minc) {
        hi2 = j;
      }
    }
    if (t > tend) return;
    int best = 0;
    long best_sum = -1;
    for (int j = std::max(t, lo2); j <= hi2; ++j) {
      const int c = std::abs(cols(j));
      if (li(c) != minc) continue;
      const long sum = unassigned_sum(c, k, klast, n, la, li, rlen);
      if (sum > best_sum) {
        best_sum = sum;
        best = c;
      }
    }
    assign_rows(best, k, klast, la, lr, li, poff, rlen, prof, [&](int c, int) { --li(c); });
  }
}

namespace {

// Minimum of the counts at positions lo..hi, INT_MAX for an empty range.
int range_min(CIntView cnt, int lo, int hi) {
  int m = INT_MAX;
  for (int j = lo; j <= hi; ++j) m = std::min(m, cnt(j));
  return m;
}

}  // namespace

void min_count_order_chunked(IntView cols, int t, int tend, int k, int klast, LaView la,
                             IntView lr, IntView li, CIntView poff, CIntView rlen,
                             CRealView prof, IntView cnt, IntView cmin, IntView sum) {
  const int n = lr.size(), t0 = t;
  // The counts move to the places of the list (cnt), li(c) holds the place
  // of column c, and cmin the smallest count of the unfinished places in
  // each chunk of 32, so that a step reads the counts of the chunks that
  // hold a zero or the smallest count only.  sum holds, by place, the sum
  // of rlen over the column's unassigned rows, lowered as each row is
  // assigned, so that the columns of the smallest count are compared
  // without walking their entries again at every step.
  auto chunk = [&](int j) { return (j - t0) / 32 + 1; };
  auto chunk_first = [&](int q) { return t0 + 32 * (q - 1); };
  const int nq = chunk(tend);
  auto refresh = [&](int q) {
    cmin(q) = range_min(cnt, std::max(t, chunk_first(q)), std::min(tend, chunk_first(q) + 31));
  };
  for (int j = t; j <= tend; ++j) {
    const int c = std::abs(cols(j));
    cnt(j) = li(c);
    sum(j) = static_cast<int>(unassigned_sum(c, k, klast, n, la, li, rlen));
    li(c) = j;
  }
  for (int q = 1; q <= nq; ++q) refresh(q);
  while (true) {
    // The finished columns to the front, in list order, each swapped with
    // the first unfinished place as a scan of the list would.
    const int tq = chunk(t);
    for (int q = tq; q <= nq; ++q) {
      if (cmin(q) != 0) continue;
      for (int j = std::max(t, chunk_first(q)); j <= std::min(tend, chunk_first(q) + 31); ++j) {
        if (cnt(j) != 0) continue;
        const int c = std::abs(cols(j));
        if (j != t) {
          iexch(cols(j), cols(t));
          cnt(j) = cnt(t);
          sum(j) = sum(t);
          li(std::abs(cols(j))) = j;
        }
        li(c) = k - 1;
        ++t;
      }
      refresh(q);
    }
    for (int q = tq; q < chunk(t); ++q) refresh(q);
    if (t > tend) return;
    refresh(chunk(t));
    int minc = INT_MAX;
    for (int q = chunk(t); q <= nq; ++q) minc = std::min(minc, cmin(q));
    int best = 0;
    long best_sum = -1;
    for (int q = chunk(t); q <= nq; ++q) {
      if (cmin(q) != minc) continue;
      for (int j = std::max(t, chunk_first(q)); j <= std::min(tend, chunk_first(q) + 31); ++j) {
        if (cnt(j) != minc || sum(j) <= best_sum) continue;
        best_sum = sum(j);
        best = std::abs(cols(j));
      }
    }
    assign_rows(best, k, klast, la, lr, li, poff, rlen, prof, [&](int c, int len) {
      const int j = li(c);
      --cnt(j);
      sum(j) -= len;
      cmin(chunk(j)) = std::min(cmin(chunk(j)), cnt(j));
    });
  }
}

void order(int n, int nu, int nreq, int nk, LaView la, IntView lr, IntView ls, IntView li,
           IntView plen, IntView poff, IntView rprev, RealView prof, int mxprof, IntView cnt,
           IntView cmin, IntView sum, int& ifail) {
  ifail = 0;
  const int nf = n - nu;
  if (nf == 0) return;
  for (int r = 1; r <= n; ++r) rprev(r) = 0;
  long total = 0;
  for (int j = nu + 1; j <= nk; ++j) {
    const int c = std::abs(ls(j));
    li(c) = 0;
    for (int e = col_first(la, c - n); e < col_end(la, c - n); ++e) {
      if (li(la(e)) > nf) continue;
      ++li(c);
      ++rprev(la(e));
      ++total;
    }
  }
  if (total > mxprof) {
    list(noutc.nout, "not enough space for ws in order:  mxws =", mxprof);
    ifail = 7;
    return;
  }
  int off = 0;
  for (int r = 1; r <= n; ++r) {
    poff(r) = off;
    off += rprev(r);
    plen(r) = 0;
  }
  for (int j = nu + 1; j <= nk; ++j) {
    const int c = std::abs(ls(j));
    for (int e = col_first(la, c - n); e < col_end(la, c - n); ++e) {
      const int r = la(e);
      if (li(r) <= nf) prof(poff(r) + (++plen(r))) = c;
    }
  }
  // The required columns are ordered first, over all free rows; the
  // optional ones then over the rows that the required ones left, so that
  // factor meets every required column before any optional one.  Rows
  // handed to required columns still count against the optional ones, which
  // finish at once when nothing else is left to them.
  // A range that ends by place n at the latest keeps its counts in chunks
  // (by place), which finds the same order without scanning every column at
  // every step; it holds the counts of its own columns only, so the columns
  // of a later range must not share its rows.
  auto run = [&](int t, int tend, int k) {
    if (tend == nk && tend <= cnt.size())
      min_count_order_chunked(ls, t, tend, k, nf, la, lr, li, poff, rprev, prof, cnt, cmin, sum);
    else
      min_count_order(ls, t, tend, k, nf, la, lr, li, poff, rprev, prof);
  };
  run(nu + 1, nreq, 1);
  if (nk == nreq) return;
  int k = 1;
  for (int j = nu + 1; j <= nreq; ++j) k = std::max(k, li(std::abs(ls(j))) + 1);
  run(nreq + 1, nk, k);
}

// The smallest remainder with which an optional column may enter is a fixed
// fraction of its largest entry.  A column that the factor explains almost
// wholly would make the basis ill-conditioned; it is better left to enter
// later by an exchange, when the active-set method asks for it.
double optional_pivot_min(CRealView a, LaView la, int col) {
  double big = 0.0;
  for (int k = col_first(la, col); k < col_end(la, col); ++k) big = std::max(big, std::fabs(a(k)));
  return crash_pivot_fraction * big;
}

void list_non_members(int n, int nmi, CRealView e, IntView ls) {
  int t = n;
  for (int i = 1; i <= nmi; ++i) {
    if (e(i) != 0.0) continue;
    // More zero weights than places: a weight that underflowed to zero
    // (coefficients of wildly different magnitudes) now reads as a member.
    if (t == nmi) factor_stop("malfunction in start_up: more members than places");
    ls(++t) = i;
  }
}

namespace {

// The weights after column c has entered at position pp in place of the
// unit column of row rstar (the step of factor that gets them).
void add_weights(int c, int rstar, int pp, int m1, int stop, int lo, int sstar, int hw, double p0,
                 CRealView a, LaView la, RealView e, RealView zp, RealView wq, RealView yt,
                 CIntView lr, CIntView lc, CIntView li, IntView lblk, CIntView plen, CIntView poff,
                 CRealView du, CRealView prof) {
  // Weights: the unit column of the pivot row leaves, column c enters,
  // with wq the whole solve of c and yt (2/ep) times the new row of L
  // solved against the rows before pp.  What remains of c below stop may
  // lie anywhere there once the solve has begun.
  if (stop > 1)
    block_solve(1, m1, stop - 1, stop <= m1 ? 1 : lo, 1, a, la, wq, lblk, du, prof, lr, lc, li,
                plen, poff);
  const double ep = e(rstar);
  e(rstar) = 0.0;
  const int zlo = std::min(sstar, pp);
  for (int i = zlo; i <= pp; ++i) yt(i) = (2.0 / ep) * zp(i);
  if (m1 > 0) block_solve(1, m1, m1, zlo, 1, a, la, yt, lblk, du, prof, lr, lc, li, plen, poff);
  update_weights(1, hw, 1, m1, ep, p0, wq, yt, e, lr, lc);
  e(c) = std::max(epsc.emin, std::fabs(ep / p0));
  for (int i = 1; i <= hw; ++i) yt(i) = 0.0;
}

// Rows waiting for their pivot.  A row not yet pivoted whose row of B meets
// a factorized column keeps in the profile file the combination of the
// factorized rows that, with 1 at its own place, annihilates every
// factorized column: the row of L it gets if it is pivoted next.  The part
// of a column that the factor leaves in such a row is then one product with
// that profile, whatever the number of rows pivoted before, and the rows
// that no factorized column meets need nothing at all.  Such a profile ends
// at the last pivot that changed it, not at m1; factor keeps that position.

// Returns the product of the waiting profile of row r with the part of
// column col in the factorized rows.
double waiting_product(const ProfileFile& pf, int r, int last, CRealView a, LaView la, int col,
                       CIntView li) {
  const int first = last - pf.plen(r) + 1, off = pf.poff(r) - first + 1;
  double sum = 0.0;
  for (int k = col_first(la, col); k < col_end(la, col); ++k) {
    const int pos = li(la(k));
    if (pos >= first && pos <= last) sum += pf.prof(off + pos) * a(k);
  }
  return sum;
}

// The waiting profile of row r (ending at last) becomes its row of L at
// position m1+1: leading entries of modulus <= tol are dropped and the
// profile is filled with zeros up to m1.
void settle_row(const ProfileFile& pf, int r, int last, int m1, int& ifail) {
  ifail = 0;
  int len = pf.plen(r), off = pf.poff(r);
  while (len > 0 && std::fabs(pf.prof(off + 1)) <= epsc.tol) {
    ++off;
    --len;
  }
  if (len == 0) {
    release_slot(pf, r);
    return;
  }
  pf.poff(r) = off;
  pf.plen(r) = len;
  grow_back(pf, r, len + m1 - last, ifail);
  if (ifail != 0) return;
  for (int t = len + 1; t <= pf.plen(r); ++t) pf.prof(pf.poff(r) + t) = 0.0;
}

// Adds mu times the new row of L of row rstar (its profile ending at pp-1,
// and 1 at pp) to the waiting profile of row r, which ends at last (empty:
// last = 0); last becomes pp.
void add_pivot_row(const ProfileFile& pf, int r, int& last, double mu, int rstar, int pp,
                   int& ifail) {
  const int ls = pf.plen(rstar), sfirst = pp - ls;
  const int len = pf.plen(r), first = len > 0 ? last - len + 1 : pp;
  if (len == 0) last = pp - 1;
  grow_back(pf, r, len + pp - last, ifail);
  if (ifail != 0) return;
  for (int t = len + 1; t <= pf.plen(r); ++t) pf.prof(pf.poff(r) + t) = 0.0;
  if (sfirst < first) {
    grow_front(pf, r, first - sfirst, ifail);
    if (ifail != 0) return;
    for (int t = 1; t <= first - sfirst; ++t) pf.prof(pf.poff(r) + t) = 0.0;
  }
  // Offsets read only now: a compaction of the file moves every slot.
  const int rend = pf.poff(r) + pf.plen(r), soff = pf.poff(rstar);
  pf.prof(rend) += mu;
  for (int t = 1; t <= ls; ++t) pf.prof(rend - ls - 1 + t) += mu * pf.prof(soff + t);
  last = pp;
}

// The rows waiting for their pivot after column col has entered at
// position pp (pivot element p0) with the left parts wq by position: the
// waiting profile of the pivot row, if it has one, becomes its row of L (a
// row that no factorized column met has the unit row), and every other
// free row (up to position nf) beyond pp that the column leaves a part in
// takes the multiple of that row which annihilates the column there.
void pivot_waiting(int pp, double p0, int col, int nf, const ProfileFile& pf, LaView la,
                   CRealView wq, CIntView li, CIntView lr, RealView vt, IntView wait, int& nwait,
                   int& ifail) {
  ifail = 0;
  const int rstar = lr(pp);
  for (int t = 1; t <= nwait; ++t) {
    if (wait(t) != rstar) continue;
    wait(t) = wait(nwait--);
    settle_row(pf, rstar, static_cast<int>(vt(rstar)), pp - 1, ifail);
    if (ifail != 0) return;
    break;
  }
  auto eliminate = [&](int r) {
    const double w = wq(li(r));
    if (w == 0.0) return;
    int last = static_cast<int>(vt(r));
    add_pivot_row(pf, r, last, -w / p0, rstar, pp, ifail);
    vt(r) = last;
  };
  const int nold = nwait;
  for (int t = 1; t <= nold && ifail == 0; ++t) eliminate(wait(t));
  for (int k = col_first(la, col); k < col_end(la, col) && ifail == 0; ++k) {
    const int r = la(k);
    if (li(r) <= pp || li(r) > nf || pf.plen(r) > 0) continue;
    eliminate(r);
    if (pf.plen(r) > 0) wait(++nwait) = r;
  }
}

// The end of factor: ls lists the members first, the general block moves
// behind the unit columns and the blocks are found.
void finish_factor(int n, int nmi, int m1, CRealView e, IntView ls, IntView lr, IntView lc,
                   IntView li, IntView lblk, CIntView plen, RealView du) {
  // Members first: the general columns, then the unit columns by variable,
  // then every constraint outside the basis.
  for (int i = m1 + 1; i <= n; ++i) ls(i) = lr(i);
  list_non_members(n, nmi, e, ls);
  const int nunit = n - m1;
  for (int i = m1; i >= 1; --i) {
    lc(i + nunit) = lc(i);
    lr(i + nunit) = lr(i);
    du(i + nunit) = du(i);
  }
  for (int i = 1; i <= nunit; ++i) lr(i) = ls(m1 + i);
  for (int i = 1; i <= n; ++i) li(lr(i)) = i;
  for (int i = nunit + 1; i <= n; ++i) li(lc(i)) = i;
  factorc.m1 = m1;
  factorc.nunit = nunit;
  set_blocks(n, nunit, lr, plen, lblk);
}

}  // namespace

void factor(int n, int nmi, int nu, int nk, bool defer, CRealView a, LaView la, RealView e,
            IntView ls, RealView zp, RealView wq, RealView yt, RealView vt, IntView lr, IntView lc,
            IntView li, IntView lblk, IntView plen, IntView poff, IntView rprev, IntView rnext,
            IntView wait, RealView prof, int mxprof, RealView du, int& ifail) {
  const double tol = epsc.tol;
  const ProfileFile pf{plen, poff, rprev, rnext, prof, mxprof};
  ifail = 0;
  refactorc.mc = 0;
  factorc.rover = 0;
  factorc.first = 0;
  for (int r = 1; r <= n; ++r) plen(r) = rprev(r) = rnext(r) = 0;
  for (int i = 1; i <= n; ++i) zp(i) = vt(i) = 0.0;
  if (nk > nu)
    for (int i = 1; i <= n; ++i) wq(i) = yt(i) = 0.0;
  // The part of a column that the factor leaves in the rows not yet
  // pivoted (the rows at m1+1..f decide the pivot) is found in one of two
  // ways.
  // - When the weights are updated as each column enters, each column
  //   takes a whole solve anyway, and the pivot needs only its first part:
  //   vt(r) holds, for a row r not yet factorized, the first position whose
  //   column has an entry in it (0 for none), and rows before the first
  //   such position of the rows at m1+1..f leave that part alone.  The rest
  //   of the solve waits until the column is known to enter.
  // - When the weights wait for the end (defer), a step costs only what the
  //   rows waiting for their pivot hold: wait(1..nwait), each with its
  //   profile ending at position vt(r).  Only the free rows (positions up
  //   to nf) can take a pivot, so only they wait.
  // hw: the highest row position that any column so far has reached.  Rows
  // only trade places below it, so wq and yt vanish beyond it and the weight
  // update need not look there.
  const int nf = n - nu;
  int m1 = 0, reached = 0, hw = 0, nwait = 0;
  auto position = [&](int r) { return static_cast<int>(vt(r)); };
  for (int j = nu + 1; j <= nk; ++j) {
    const int c = std::abs(ls(j));
    const int f = li(c), col = c - n;
    // The column in the current basis: coefficients of the general columns
    // at 1..m1 (as far as the pivot needs them), the part not yet explained
    // at m1+1..f.
    for (int i = 1; i <= hw; ++i) wq(i) = 0.0;
    int lo = n + 1;
    for (int k = col_first(la, col); k < col_end(la, col); ++k) {
      const int pos = li(la(k));
      wq(pos) = a(k);
      lo = std::min(lo, pos);
      hw = std::max(hw, pos);
    }
    int stop = m1 + 1;
    if (defer) {
      for (int t = 1; t <= nwait; ++t) {
        const int r = wait(t);
        wq(li(r)) += waiting_product(pf, r, position(r), a, la, col, li);
      }
    } else {
      for (int i = m1 + 1; i <= f; ++i) {
        const int from = position(lr(i));
        if (from > 0) stop = std::min(stop, from);
      }
      if (stop <= m1)
        block_solve(1, m1, m1, lo, stop, a, la, wq, lblk, du, prof, lr, lc, li, plen, poff);
    }
    double wmax = 0.0;
    int ip = 0;
    for (int i = m1 + 1; i <= f; ++i) {
      if (std::fabs(wq(i)) > wmax) {
        wmax = std::fabs(wq(i));
        ip = i;
      }
    }
    if (wmax <= tol || (e(c) == optional_mark && wmax < optional_pivot_min(a, la, col))) {
      li(c) = 0;
      e(c) = 0.0;
      continue;
    }
    const double thr = std::max(tol, 0.1 * wmax);
    const int old_reached = reached;
    // Without defer, poff of a row not yet pivoted holds the first position
    // from which its row of L can be nonzero.
    if (!defer)
      for (int i = reached + 1; i <= f; ++i) poff(lr(i)) = m1 + 1;
    reached = std::max(reached, f);
    if (ip <= old_reached) {
      double best = 0.0;
      int bi = 0;
      for (int i = std::max(old_reached, m1) + 1; i <= f; ++i) {
        if (std::fabs(wq(i)) >= thr && std::fabs(wq(i)) > best) {
          best = std::fabs(wq(i));
          bi = i;
        }
      }
      if (bi != 0) ip = bi;
    }
    const int pp = m1 + 1;
    rexch(wq(ip), wq(pp));
    swap_rows(ip, pp, lr, li);
    const double p0 = wq(pp);
    const int rstar = lr(pp);
    if (defer) {
      pivot_waiting(pp, p0, col, nf, pf, la, wq, li, lr, vt, wait, nwait, ifail);
      if (ifail != 0) return;
      e(rstar) = 0.0;
      e(c) = e(c) == kept_mark ? 1.0 : pending_mark;
    } else {
      const int sstar = poff(rstar);
      for (int i = pp + 1; i <= f; ++i)
        if (std::fabs(wq(i)) > tol && poff(lr(i)) > sstar) poff(lr(i)) = sstar;
      // The new row of L: the combination of rows that annihilates the
      // columns at 1..m1, with 1 at the pivot row.  Nothing is nonzero
      // before the first column with an entry in the pivot row (vt), except
      // where the profiles of the rows from there on reach back.
      zp(pp) = 1.0;
      const int touched = position(rstar);
      const int tfirst = std::max(sstar, touched > 0 ? touched : m1 + 1);
      int reach = tfirst;
      if (tfirst <= m1) {
        block_tsolve(tfirst, m1, sstar, 0, CRealView(), a, la, zp, du, prof, lr, lc, li, plen,
                     poff);
        for (int i = tfirst; i <= m1; ++i) reach = std::min(reach, i - plen(lr(i)));
      }
      int fpos = std::max(sstar, reach);
      while (fpos <= m1 && std::fabs(zp(fpos)) <= tol) ++fpos;
      if (fpos <= m1) {
        const int len = m1 - fpos + 1;
        int oldoff = 0;
        newslot(rstar, len, factorc.rover, factorc.first, plen, poff, rprev, rnext, prof, mxprof,
                oldoff, ifail);
        if (ifail != 0) return;
        for (int s = 1; s <= len; ++s) prof(poff(rstar) + s) = zp(fpos - 1 + s);
        plen(rstar) = len;
      }
      add_weights(c, rstar, pp, m1, stop, lo, sstar, hw, p0, a, la, e, zp, wq, yt, lr, lc, li,
                  lblk, plen, poff, du, prof);
      for (int i = std::min(sstar, pp); i <= pp; ++i) zp(i) = 0.0;
      for (int k = col_first(la, col); k < col_end(la, col); ++k) {
        const int r = la(k);
        if (li(r) > pp && vt(r) == 0.0) vt(r) = pp;
      }
    }
    m1 = pp;
    ls(m1) = ls(j);
    lc(m1) = c;
    li(c) = m1;
    du(m1) = p0;
  }
  // Rows left without a pivot hold unit columns, which have no row of L.
  for (int t = 1; t <= nwait; ++t) release_slot(pf, wait(t));
  finish_factor(n, nmi, m1, e, ls, lr, lc, li, lblk, plen, du);
}

namespace {

// The weights that a deferring factor left to find: each member marked as
// waiting (a general column, or a unit column whose weight is still the
// 1 of B = I) gets the norm of its row of inv(B), one kept for good the
// weight 1.
void weigh_members(int n, CRealView a, LaView la, RealView e, const FactorArrays& f) {
  for (int i = 1; i <= n; ++i) {
    const int c = i <= factorc.nunit ? f.lr(i) : f.lc(i);
    if (e(c) == kept_mark) {
      e(c) = 1.0;
      continue;
    }
    if (e(c) != pending_mark && i > factorc.nunit) continue;
    eptsol(n, a, la, c, CRealView(), f.zp, f.yt, f.du, f.prof, f.lr, f.lc, f.li, f.plen, f.poff);
    e(c) = std::max(epsc.emin, row_norm(n, c, f.zp));
  }
  for (int i = 1; i <= n; ++i) f.zp(i) = 0.0;
  factorc.pcache = -1;
}

}  // namespace

void start_up(int n, int nm, int nmi, CRealView a, LaView la, int& nk, RealView e, IntView ls,
              RealView ws, IntView lws, int& mode, int& ifail) {
  start_up(n, nm, nmi, a, la, nk, 0, 0, e, ls, ws, lws, mode, ifail);
}

namespace {

void start_up_in_form(int n, int nm, int nmi, CRealView a, LaView la, int& nk, int nopt, int nfix,
                      RealView e, IntView ls, RealView ws, IntView lws, int& mode, int& ifail) {
  refactorc.mxmc = std::min(refactorc.mxmc, 30);
  const int real_need = wsc.kk + wsc.kkk + 5 * n;
  const int int_need = wsc.ll + wsc.lll + 8 * n + nmi;
  if (wsc.mxws - real_need < 1 || wsc.mxlws < int_need) {
    list(noutc.nout, "not enough real (ws) or integer (lws) workspace");
    list(noutc.nout, "you give values for mxws and mxlws as", wsc.mxws, wsc.mxlws);
    list(noutc.nout, "minimum values for mxws and mxlws are", real_need, int_need);
    ifail = 7;
    return;
  }
  lay_out(n, nmi, wsc.mxws - real_need);
  factorc.pcache = -1;
  factorc.qcache = -1;
  const FactorArrays f = factor_arrays(ws, lws);
  const int mxprof = sparsec.mxprof;
  ifail = 0;
  // A factorization that an earlier failure left half-built cannot be kept.
  if (mode > 2 && factorc.m1 + factorc.nunit != n) mode = 2;
  // Factors in the other form are factorized afresh in the wanted one.
  if (mode > 2 && factorc.lu != factorc.lu_wanted) mode = 2;
  if (mode > 2) {
    refactor_in_form(n, nm, a, la, f, "failure in re_order (1)", ifail);
    if (ifail == 7) return;
    // A singular basis is factorized afresh.
    if (ifail != 0) {
      mode = 2;
    } else {
      if (nk == n) return;
      // The reset sequence: members (e > 0) to the front with their signs,
      // carried through e, the others to the back.
      for (int j = 1; j <= nk; ++j)
        if (ls(j) < 0) e(-ls(j)) = -e(-ls(j));
      nk = nmi;
      int front = 0;
      for (int i = 1; i <= nmi; ++i) {
        if (e(i) == 0.0) {
          ls(nk--) = i;
        } else if (e(i) < 0.0) {
          e(i) = -e(i);
          ls(++front) = -i;
        } else {
          ls(++front) = i;
        }
      }
      if (front != n) factor_stop("malfunction in reset sequence in start_up");
      return;
    }
  }
  ifail = 0;
  if (epsc.emin == 0.0) {
    double big = 1.0;
    for (int j = 1; j <= nm - n; ++j) big = std::max(big, ailen(n, a, la, j));
    epsc.emin = 1.0 / big;
  }
  for (int i = 1; i <= n; ++i) {
    f.lr(i) = i;
    f.li(i) = i;
    e(i) = 1.0;
  }
  for (int i = n + 1; i <= nmi; ++i) {
    f.li(i) = 0;
    e(i) = 0.0;
  }
  int nu = 0;
  const int ncand = nk + nopt;
  // Each column that enters updates every weight, so that the weights cost
  // the factorization a solve per column.  When the list is a square system
  // of members kept for good but for at most one in a hundred, the weights
  // are found afterwards instead, one transposed solve for each member that
  // may leave; the kept ones get the weight 1, which only the zero test of
  // their multipliers reads.
  const bool defer = 100 * (n - nfix) <= n;
  if (defer)
    for (int j = 1; j <= nfix; ++j) e(std::abs(ls(j))) = kept_mark;
  for (int j = 1; j <= nk; ++j) {
    if (std::abs(ls(j)) > n) continue;
    ++nu;
    iexch(ls(j), ls(nu));
    swap_rows(f.li(std::abs(ls(nu))), n - nu + 1, f.lr, f.li);
  }
  // The factorization tells the optional columns by their mark.
  for (int j = nk + 1; j <= ncand; ++j) e(std::abs(ls(j))) = optional_mark;
  if (ncand > 0) {
    // lblk is free until factor marks its solves there.
    order(n, nu, nk, ncand, la, f.lr, ls, f.li, f.plen, f.poff, f.rprev, f.prof, mxprof, f.lfin,
          f.rnext, f.lblk, ifail);
    if (ifail > 0) {
      for (int j = nk + 1; j <= ncand; ++j) e(std::abs(ls(j))) = 0.0;
      factorc.m1 = -1;
      return;
    }
  }
  // The minimum-count order keeps the fill of either form low.
  if (factorc.lu_wanted != 0) {
    lu_start(n, nmi, nu, ncand, a, la, e, ls, f, ifail);
    return;
  }
  factorc.lu = 0;
  factor(n, nmi, nu, ncand, defer, a, la, e, ls, f.zp, f.wq, f.yt, f.vt, f.lr, f.lc, f.li, f.lblk,
         f.plen, f.poff, f.rprev, f.rnext, f.lfin, f.prof, mxprof, f.du, ifail);
  if (ifail != 0) {
    factorc.m1 = -1;
    return;
  }
  if (defer) weigh_members(n, a, la, e, f);
}

}  // namespace

void start_up(int n, int nm, int nmi, CRealView a, LaView la, int& nk, int nopt, int nfix,
              RealView e, IntView ls, RealView ws, IntView lws, int& mode, int& ifail) {
  const int form = factorc.lu_wanted;
  start_up_in_form(n, nm, nmi, a, la, nk, nopt, nfix, e, ls, ws, lws, mode, ifail);
  note_overflow(ifail, form);
}

}  // namespace tess
