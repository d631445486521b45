// Sparse linear algebra: the column store and the basis factorization.
#pragma once

#include "common/records.h"
#include "common/span1.h"

namespace tess {

// ===== Tolerances, limits and channel of the factorization =====
//
// Set by the QP solver around its calls and read by the factorization.

// eps: the relative machine precision; tol: the QP's tolerance, also the
// modulus at or below which a pivot counts as zero; emin: the floor of the
// steepest-edge weights.
struct Epsc { double eps = 1.111e-16, tol = 1e-12, emin = 1.0; };
inline Epsc epsc;
// mc: updates since the last fresh factorization; mxmc: updates allowed
// before the next one.
struct Refactorc { int mc = 0, mxmc = 500; };
inline Refactorc refactorc;
// kk, ll: reals and integers at the front of ws/lws that vorn leaves alone;
// kkk, lll: what vorn itself uses; mxws, mxlws: lengths available to the QP.
struct Wsc { int kk = 0, ll = 0, kkk = 0, lll = 0, mxws = 0, mxlws = 0; };
inline Wsc wsc;
// Channel for the messages of the basis factorization.
struct Noutc { int nout = 6; };
inline Noutc noutc;


// ===== Dense vector kernels =====

// Returns sqrt(a + sum x(i)^2) (a is 0 or 1), scaled by max |x(i)| when the
// plain sum overflows.
double xlen(double a, CRealView x, int n);
// xmax := max |x(i)| (0 for n = 0); imax := the first index attaining it,
// unchanged when every x(i) is 0.
void linf(int n, CRealView x, double& xmax, int& imax);
// Exchange two reals / two integers.
inline void rexch(double& a, double& b) {
  const double t = a;
  a = b;
  b = t;
}
inline void iexch(int& a, int& b) {
  const int t = a;
  a = b;
  b = t;
}


// ===== Sparse matrix storage =====

// The matrix A (n rows, columns 0..m) lives in two flat arrays: a(k) is the
// value and la(k) the row index of the k-th stored entry; la(0) is the index
// in la where the column pointers begin, and column j occupies entries
// la(la(0)+j) .. la(la(0)+j+1)-1.  Column 0 is the objective gradient (stored
// densely by the driver), columns 1..m are the constraint gradients.  The
// kernels below never allocate, never check their arguments and never fail.
using LaView = Span0<const int>;

// First entry of column i and one past its last entry.
inline int col_first(LaView la, int i) { return la(la(0) + i); }
inline int col_end(LaView la, int i) { return la(la(0) + i + 1); }

// y := y + s * (column i of A).  Touches nothing when s is exactly zero;
// n is not used.
void saipy(double s, CRealView a, LaView la, int i, RealView y, int n);
// y(li(r)) := y(li(r)) + s * A(r, i) over column i.  Nothing when s == 0;
// n and lr are not used.
void isaipy(double s, CRealView a, LaView la, int i, RealView y, int n, CIntView lr,
            CIntView li);
// Returns b + (column i of A)' x.
double aiscpr(int n, CRealView a, LaView la, int i, CRealView x, double b);
// The same value as aiscpr, used where the result is a residual.
double daiscpr(int n, CRealView a, LaView la, int i, CRealView x, double b);
// Returns b + sum of A(r, i) * x(li(r)) over column i; lr is not used.
double aiscpri(int n, CRealView a, LaView la, int i, CRealView x, double b, CIntView lr,
               CIntView li);
// Returns the Euclidean norm of column i (no scaling against overflow).
double ailen(int n, CRealView a, LaView la, int i);
// an(li(r)) := A(r, i) over column i; other elements of an are left alone.
void iscatter(CRealView a, LaView la, int i, CIntView li, RealView an, int n);
// Returns the entry of column j in row i (the first match), 0 when none.
// Row first, then column.
double aij(int i, int j, CRealView a, LaView la);


// ===== Basis factorization =====

// The basis B of the QP solver holds n columns: e_i for a bound on variable
// i (constraint 1..n) or column c-n of A for general constraint c (n+1..nm).
// It is kept permuted: positions 1..nunit hold unit columns (the column at
// position i is e_lr(i)), positions nunit+1..n general ones (constraint
// lc(i)), and L*B = U on that block with L unit lower triangular, stored by
// rows in profile form in a shared file prof, and only the diagonal du of U.
// Row of L at general position i with plen(lr(i)) = k stores
// L(i, i-k) .. L(i, i-1) at prof(poff(lr(i))+1 .. poff(lr(i))+k).

// Counts and cross-call state of the factorization.
//   m1, nunit      : general and unit columns (m1 + nunit = n; m1 = -1
//                    marks factors that a failure left unusable, which
//                    start_up then does not try to keep)
//   pcache, qcache : constraint whose transposed solve zp holds / whose solve
//                    wq holds; -1 for none
//   rover, first   : row last given a slot in the profile file, row whose
//                    slot is first in the file (0 when the file is empty)
//   lu             : 1 while the factors are in the sparse LU form (below)
//   lu_wanted      : 1 once a profile has outgrown a long file: every
//                    fresh factorization from then on takes the sparse LU
//                    form (note_overflow)
//   lu_cols        : general columns of the LU (those of the basis it was
//                    computed for)
//   lu_factor_end, lu_end : one past the LU's last entry in the file, one
//                    past the last entry of its updates
//   lu_updates     : the updates kept on the LU (refactorc.mc counts those
//                    of the current call of the QP solver only)
struct Factorc {
  int m1 = 0, nunit = 0, pcache = -1, qcache = -1, rover = 0, first = 0;
  int lu = 0, lu_wanted = 0, lu_cols = 0, lu_factor_end = 1, lu_end = 1, lu_updates = 0;
};
inline Factorc factorc;

// Boundaries of the factorization's arrays inside its parts of ws and lws
// (one-based, inclusive), set by start_up.  Reals: du, zp, wq, yt, vt (n
// each) then the profile file of mxprof entries; integers: lr, lc (n), li
// (nmi), lblk, plen, poff, rprev, rnext, lfin (n each).
struct Sparsec {
  int du_end = 0, zp_first = 0, zp_end = 0, wq_first = 0, wq_end = 0, yt_first = 0,
      yt_end = 0, vt_first = 0, vt_end = 0, prof_first = 0, mxprof = 0;
  int lr_end = 0, lc_first = 0, lc_end = 0, li_first = 0, li_end = 0, lblk_first = 0,
      lblk_end = 0, plen_first = 0, plen_end = 0, poff_first = 0, poff_end = 0,
      rprev_first = 0, rprev_end = 0, rnext_first = 0, rnext_end = 0, lfin_first = 0;
};
inline Sparsec sparsec;

// Views of the factorization's arrays, cut from its parts of ws and lws by
// the boundaries in sparsec (which start_up has set).
struct FactorArrays {
  RealView du, zp, wq, yt, vt, prof;
  IntView lr, lc, li, lblk, plen, poff, rprev, rnext, lfin;
};
FactorArrays factor_arrays(RealView ws, IntView lws);

// Factorizes the basis that vorn names in ls(1..nk) (mode 1, 2), none of it
// (mode 0, nk = 0), or the basis of the previous call (mode 3..6: ordered and
// refactorized afresh, falling back to mode 2 when that basis is singular).
// ws, lws are the factorization's parts of the workspaces; their lengths
// come from wsc.  On exit ls(1..n) lists the basis members (a negative entry
// keeps its sign), ls(n+1..nmi) the other constraints, e(c) holds the
// steepest-edge weight (norm of the row of inv(B)) of every member and 0 for
// the others, nk is n, mode may have become 2; ifail = 0, or 7 when the
// workspace is short.  Lowers refactorc.mxmc to at most 30.
void start_up(int n, int nm, int nmi, CRealView a, LaView la, int& nk, RealView e, IntView ls,
              RealView ws, IntView lws, int& mode, int& ifail);
// The same, with nopt optional candidates in ls(nk+1..nk+nopt) (general
// constraints only, mode 0..2): they are factorized after every required
// member of ls(1..nk) and enter only with a remainder of at least
// crash_pivot_fraction of their largest entry; the others stay out of the
// basis.  The members listed in ls(1..nfix) never leave the basis (the
// equalities): when they make up all but one in a hundred of the basis, the
// fresh factorization gives them the weight 1 instead of their norm.
void start_up(int n, int nm, int nmi, CRealView a, LaView la, int& nk, int nopt, int nfix,
              RealView e, IntView ls, RealView ws, IntView lws, int& mode, int& ifail);
// The fraction of its largest entry that the remainder of an optional
// column must reach for the column to enter a fresh factorization.
inline constexpr double crash_pivot_fraction = 1e-2;
// crash_pivot_fraction of the largest entry of column col of A.
double optional_pivot_min(CRealView a, LaView la, int col);
// Marks in e during a fresh factorization: an optional candidate, a member
// whose weight the caller does not need (it never leaves, and gets the
// weight 1), and a member that waits for its weight.
inline constexpr double optional_mark = -1.0, kept_mark = -2.0, pending_mark = -3.0;
// ls(n+1..nmi) := the constraints with e(c) = 0, in increasing order.
void list_non_members(int n, int nmi, CRealView e, IntView ls);
// Orders the free rows (positions 1..n-nu) and the general columns
// ls(nu+1..nk) for factor by a minimum-count rule, the columns
// ls(nu+1..nreq) before the others.  li(c) receives each column's
// completion position; plen, poff, rprev and prof are scratch, and so are
// cnt, cmin and sum (of n entries each).  ifail = 7 when the row lists do
// not fit in the profile file.
void order(int n, int nu, int nreq, int nk, LaView la, IntView lr, IntView ls, IntView li,
           IntView plen, IntView poff, IntView rprev, RealView prof, int mxprof, IntView cnt,
           IntView cmin, IntView sum, int& ifail);
// Factorizes the columns ls(nu+1..nk) in the order left by order, from
// B = I, dropping columns that depend on earlier ones (an optional column,
// marked by e(c) = optional_mark on entry, also when its remainder is below
// crash_pivot_fraction of its largest entry); sets the weights e (with
// defer, only the marks that start_up turns into weights afterwards),
// rebuilds ls (members first), the maps and the blocks.  With defer, the
// part of a column left in the rows not yet pivoted comes from the rows of
// L that those rows build while they wait for their pivot (kept in the
// profile file), so a step costs what those rows and the column hold, not
// the number of rows pivoted before; without, from the solve that the
// weights need anyway.  vt and wait (n entries each) are scratch.  ifail =
// 7 when the profile file overflows.
void factor(int n, int nmi, int nu, int nk, bool defer, CRealView a, LaView la, RealView e,
            IntView ls, RealView zp, RealView wq, RealView yt, RealView vt, IntView lr,
            IntView lc, IntView li, IntView lblk, IntView plen, IntView poff, IntView rprev,
            IntView rnext, IntView wait, RealView prof, int mxprof, RealView du, int& ifail);
// Minimum-count elimination order shared by order and re_order: the
// columns cols(t..tend) (constraint numbers, possibly signed) hold in li(c)
// their numbers of entries in the unassigned rows, which are the rows at
// positions k..klast; each such row r has the list of its columns at
// prof(poff(r)+1 .. poff(r)+rlen(r)).  Repeatedly the columns whose count is
// 0 are moved to the next places with li(c) := their completion position
// (the last row position handed out), and among the others with the
// smallest count the first with the largest sum of rlen over its unassigned
// rows hands those rows the next positions, in entry order.
void min_count_order(IntView cols, int t, int tend, int k, int klast, LaView la, IntView lr,
                     IntView li, CIntView poff, CIntView rlen, CRealView prof);
// The same order as min_count_order, for at most n columns: cnt and sum
// (by place in cols, t..tend) and cmin ((tend-t)/32+1 entries) are scratch;
// li(c) holds the place of column c until it receives its completion
// position.
void min_count_order_chunked(IntView cols, int t, int tend, int k, int klast, LaView la,
                             IntView lr, IntView li, CIntView poff, CIntView rlen,
                             CRealView prof, IntView cnt, IntView cmin, IntView sum);
// ifail := 1 when some general position has |du(i)| <= tol, else 0.
void check_l(int n, CRealView du, CIntView plen, int& ifail);
// Returns c*A(i,j) + sum of v(li(r)-last+len) * A(r,j) over the entries of
// column j with r != i and last-len < li(r) <= last: with v the profile (of
// length len, ending at position last) of the row of variable i, the entry of
// U = L*B in that row and column j.  Inline: the factor update takes one
// such entry at every position that its sweeps pass.
inline double aiscpri2(int /*n*/, CRealView a, LaView la, int i, int j, CRealView v, double c,
                       int last, int len, CIntView li) {
  const auto width = static_cast<unsigned>(len);
  const int front = last - len + 1, end = col_end(la, j);
  double sum = 0.0;
  for (int e = col_first(la, j); e < end; ++e) {
    const int r = la(e);
    if (r == i) {
      sum += c * a(e);
      continue;
    }
    const auto t = static_cast<unsigned>(li(r) - front);
    if (t < width) sum += v(static_cast<int>(t) + 1) * a(e);
  }
  return sum;
}


// ===== Solves and updates =====

// Solves B t = r for r the column of constraint q (q > n: column q-n of A;
// 1 <= q <= n: e_q; q = 0: the vector b, indexed by variable) and stores
// x(|ls(j)|) := the component of t for constraint |ls(j)|, j = jmin..jmax.
// save != 0 solves into wq and reuses it while q equals qcache; save = 0
// solves into yt, uncached.
void fbsub(int n, int jmin, int jmax, CRealView a, LaView la, int q, CRealView b, RealView x,
           CIntView ls, RealView ws, IntView lws, int save);
// Solves B' x = r for r the unit vector of basis member p (p != 0: x is the
// row of inv(B) of p) or the vector b indexed by constraint (p = 0); x is
// returned indexed by variable.  save != 0 caches the result in zp (reused
// while p equals pcache) and, for p != 0, sets enorm := its Euclidean norm
// (the steepest-edge weight of p); save = 0 uses yt and leaves enorm alone.
void tfbsub(int n, CRealView a, LaView la, int p, CRealView b, RealView x, RealView ws,
            IntView lws, double& enorm, int save);
// Ends the run after an internal inconsistency of the factorization: the
// list-directed record of the items (a text beginning "malfunction" and its
// values) goes to standard output through stop_run, and also to the log
// channel when that is another one.
[[noreturn]] void factor_stop(const RecordItem* items, int nitems);
template <class... T>
[[noreturn]] void factor_stop(const T&... items) {
  const RecordItem all[] = {RecordItem(items)...};
  factor_stop(all, static_cast<int>(sizeof...(T)));
}
// Drops the cached solve wq (the caller's right-hand side has changed).
void newg();
// Replaces basis member p by constraint q (not in the basis), updating the
// factors (or refactorizing after mxmc updates) and the weights e; npiv is
// incremented.  The exchange is always carried out.  ifail = 0, 1 when the
// new factors have a pivot of modulus <= tol (updated factors that show one
// are first replaced by a fresh factorization of the new basis) or the new
// basis is structurally singular, 7 when the profile file overflows.
void pivot(int p, int q, int n, int nm, CRealView a, LaView la, RealView e, RealView ws,
           IntView lws, int& ifail, int& npiv);
// Backward solve with the general block at positions first..last (the
// factor's columns there are lc, its rows lr): on entry t is a right-hand
// side in position order that is zero at positions first..lo-1 of the
// block, except at top+1..last, which hold the coefficients of a solve
// begun before (top = last for a new one); on exit t(stop..last) are the
// coefficients of the block's columns at those positions and the other
// positions of t hold what remains of the right-hand side once they are
// taken out (with stop = first, the whole solve; a solve stopped at stop
// goes on with top = stop-1).  The profiles of the block's rows must lie in
// the block.  mark (n/32+1 integers) is scratch; positions where nothing
// can be nonzero are skipped, except on a block of 4096 positions or more
// whose right-hand side has a nonzero in one place of eight or more: each
// row's profile is then summed whole, in lanes (another order of the sums).
void block_solve(int first, int last, int top, int lo, int stop, CRealView a, LaView la,
                 RealView t, IntView mark, CRealView du, CRealView prof, CIntView lr,
                 CIntView lc, CIntView li, CIntView plen, CIntView poff);
// Forward transposed solve over positions first..last: for each j in turn
// h := c(j) + (column lc(j))' t through li, t(j) := -h/du(j), then t gets
// t(j) times the profile of the row at j added over the profile's positions
// not before floor.  c(j) is -1 at position jp (0 for none) and -b(lc(j))
// when b is not empty, 0 otherwise.
void block_tsolve(int first, int last, int floor, int jp, CRealView b, CRealView a, LaView la,
                  RealView t, CRealView du, CRealView prof, CIntView lr, CIntView lc,
                  CIntView li, CIntView plen, CIntView poff);
// Norm of the row of inv(B) of member p held in position order in t:
// sqrt(c + sum of t(i)^2 over the general positions), c = 1 when p <= n;
// in the sparse LU form, where t holds the row by variable, its norm.
double row_norm(int n, int p, CRealView t);
// Steepest-edge update for the exchange with pivot element h of the member
// whose weight was ep: every member with e > 0 whose row or column stands at
// a position first..last gets the norm of its new row of inv(B), from
// wq = inv(B) a_q and yt = inv(B) (2/ep) z_p in position order; never below
// emin.  The member at position i is the variable lr(i) when its unit column
// is in the basis, and the general constraint lc(i) for g1 <= i <= g2.
// Members at other positions must have wq = yt = 0 and e >= emin there.
void update_weights(int first, int last, int g1, int g2, double ep, double h, CRealView wq,
                    CRealView yt, RealView e, CIntView lr, CIntView lc);
// Block ends for positions last down to nunit+1: lblk(i) is the end of the
// block of i, a new block beginning wherever no row from i on has a profile
// that reaches before i.
void set_blocks(int last, int nunit, CIntView lr, CIntView plen, IntView lblk);
// The profile file and the arrays that describe its slots, as one handle
// for the routines that edit profiles (factorc holds rover and first).
struct ProfileFile {
  IntView plen, poff, rprev, rnext;
  RealView prof;
  int mxprof;
};
// The stored profile of a row: prof(poff(row)+1 .. poff(row)+plen(row)).
RealView profile_of(const ProfileFile& pf, int row);
// Makes the row's slot hold len >= plen(row) entries, keeping the stored
// ones at the front (moving them to a new slot when there is no room behind
// them); plen(row) := len, the new entries are left undefined.
void grow_back(const ProfileFile& pf, int row, int len, int& ifail);
// Grows the row's profile by extra entries at its front, keeping the stored
// ones at the back; plen(row) grows by extra, the new entries undefined.
void grow_front(const ProfileFile& pf, int row, int extra, int& ifail);
// Whether the row has a slot in the file's list (first is factorc.first).
inline bool linked(int row, int first, CIntView rprev) { return rprev(row) != 0 || first == row; }
// Offset one past the room of the slot of row: the start of the next slot,
// or the end of the file.
inline int room_end(int row, CIntView poff, CIntView rnext, int mxprof) {
  return rnext(row) != 0 ? poff(rnext(row)) : mxprof;
}
// Whether the row's slot is in the file and has room behind it for len
// entries.
inline bool fits_back(const ProfileFile& pf, int row, int len) {
  return linked(row, factorc.first, pf.rprev) &&
         pf.poff(row) + len <= room_end(row, pf.poff, pf.rnext, pf.mxprof);
}
// Appends one entry of value v to the row's profile.  Inline: the sweeps of
// the factor update append at nearly every position they pass, and there is
// almost always room.
inline void append_entry(const ProfileFile& pf, int row, double v, int& ifail) {
  const int len = pf.plen(row) + 1;
  ifail = 0;
  if (fits_back(pf, row, len))
    pf.plen(row) = len;
  else
    grow_back(pf, row, len, ifail);
  if (ifail == 0) pf.prof(pf.poff(row) + len) = v;
}
// Removes the entry at index t (1..plen) of the row's profile; removing the
// first entry trims the profile (and releases an emptied slot).
void remove_entry(const ProfileFile& pf, int row, int t);
// rho := rho + mu * sigma on profiles aligned at their ends; nothing when
// mu = 0.  A shorter rho first gets room at its front; with trim_front, one
// updated in place is trimmed when its first entry has become negligible.
void add_profile(const ProfileFile& pf, int rho, double mu, int sigma, bool trim_front,
                 int& ifail);
// Drops the row's profile and releases its slot.
void release_slot(const ProfileFile& pf, int row);
// Exchanges the slots (and so the profiles) of two rows.
void swap_slots(const ProfileFile& pf, int a, int b);
// Refactorizes the current basis afresh in the form of its factors; ifail
// as for pivot (failure is the record for a re_order that fails).
void refactor_in_form(int n, int nm, CRealView a, LaView la, const FactorArrays& f,
                      const char* failure, int& ifail);
// After a call whose factors in the given form (0 the profile form, 1 the
// sparse LU form) overflowed the file (ifail = 7): a profile that outgrew a
// file of lu_file_per_row entries per row asks for the sparse LU form from
// the next fresh factorization on.  The profile of a basis can fill in to
// the inverse where its LU stays sparse (half the dense triangle on the
// Jacobian of a discretized field); a profile shorter than that is faster
// to solve with than the LU, and a shorter file is enlarged instead.
void note_overflow(int ifail, int form);
inline constexpr int lu_file_per_row = 500;
// Refactorizes the current basis afresh; ifail as for pivot.
void refactor(int n, int nm, CRealView a, LaView la, RealView ws, IntView lws, int& ifail);
// Whether the factors are whole and every constraint of ls(1..n) is a member
// of their basis (a bound on variable i as a unit column, constraint c > n
// as a general column): the n distinct entries of a constraint list then
// name exactly that basis.
bool factors_hold(int n, CIntView ls, RealView ws, IntView lws);
// The solve behind fbsub: t := inv(B) r in position order, for r the column
// of constraint iq (iq > n), e_iq (1 <= iq <= n), b by variable (iq = 0), or
// t itself as filled by the caller (iq < 0).  mark (n integers) is scratch.
void aqsol(int n, CRealView a, LaView la, int iq, CRealView b, RealView t, IntView mark,
           CRealView du, CRealView prof, CIntView lr, CIntView lc, CIntView li, CIntView plen,
           CIntView poff);
// The solve behind tfbsub: B' t = r in position order (the value for variable
// r is t(li(r))), r the unit vector of member p (p != 0) or b by constraint
// (p = 0).  The seventh argument is unused.
void eptsol(int n, CRealView a, LaView la, int p, CRealView b, RealView t, RealView unused,
            CRealView du, CRealView prof, CIntView lr, CIntView lc, CIntView li, CIntView plen,
            CIntView poff);
// Replaces the column of p by that of q in L*B = U without refactorizing;
// zp holds the row of inv(B) of p.  ifail = 7 when the profile file
// overflows.
void update_l(int p, int q, int n, int nm, CRealView a, LaView la, IntView lr, IntView lc,
              IntView li, IntView lblk, IntView plen, IntView poff, IntView rprev,
              IntView rnext, RealView prof, int mxprof, RealView du, RealView zp, int& ifail);
// Gives the row a slot of at least len entries in the profile file (its old
// data stays at the old place, whose offset is returned in oldoff, unless a
// compaction moved it); ifail = 7 when the file cannot hold it.
void newslot(int row, int len, int& rover, int& first, IntView plen, IntView poff,
             IntView rprev, IntView rnext, RealView prof, int mxprof, int& oldoff, int& ifail);
// Unlinks the row's slot from the list of slots.
void erase(int row, int& rover, int& first, IntView rprev, IntView rnext);
// Drops the first entry of a profile of length len at offset off, and any
// following entries of modulus <= tol; poff(row) := off unless len reaches 0.
void trim(int row, int& len, int& off, IntView poff, CRealView prof);


// ===== The sparse LU form =====
//
// In the basis B0 of the last fresh factorization, position k <= lu_cols
// holds the general column rnext(k) with its pivot in row lr(k), position
// k > lu_cols the unit column of row lr(k).  B0 is block triangular: the
// general columns over their pivot rows are L*U, with L unit lower and U
// upper triangular in the order of the positions, and their entries in the
// rows of the unit columns are read from A itself.  Each exchange since
// then is an update B := B*E, E the identity but for its column at the
// exchanged position, which is inv(B) a_q.  The factors and updates lie in
// the profile file; of the arrays of the profile form, in this form
//   lr(k)            the row of position k in B0
//   lc(k)            the constraint at position k now
//   li(c)            the position of member c, 0 for a constraint outside
//                    the basis (a bound as well as a general constraint)
//   lfin(r)          the position of the pivot of row r, <= 0 for the row
//                    of a unit column of B0
//   rnext(k)         the general column of B0 at position k <= lu_cols
//   du(k)            U(k,k), k <= lu_cols
//   plen(k), poff(k), rprev(k)
//                    the entries of column k of U above the diagonal
//                    (indexed by position) run from plen(k) to poff(k)-1,
//                    those of L below it (indexed by row) from poff(k) to
//                    rprev(k)-1
//   lblk(u)          the first entry of update u = 1..lu_updates: its pivot, with
//                    its position as index, then the other nonzeros of
//                    inv(B) a_q by position
// and vt is the scratch vector of the solves.  Solves by position return t
// in the order of the positions; solves by row take or return vectors
// indexed by variable.

// The fresh factorization of start_up in this form: the unit members in
// ls(1..nu) hold their rows, the general candidates ls(nu+1..ncand) (those
// beyond nk marked optional in e) enter in turn by left-looking
// elimination or are left out, and the rows left without a pivot take unit
// columns.  ls, e and the maps are left as start_up leaves them.  ifail = 7
// when the file overflows.
void lu_start(int n, int nmi, int nu, int ncand, CRealView a, LaView la, RealView e,
              IntView ls, const FactorArrays& f, int& ifail);
// Factorizes the current basis afresh in this form.  ifail = 1 when it is
// singular (a column with no remainder above tol), 7 when the file
// overflows; either leaves the factors unusable (factorc.m1 = -1).
void lu_refactor(int n, CRealView a, LaView la, const FactorArrays& f, int& ifail);
// t := inv(B) r by position; r as for aqsol, with iq < 0 the vector t
// itself by variable.
void lu_solve(int n, CRealView a, LaView la, int iq, CRealView b, RealView t,
              const FactorArrays& f);
// B' t = r with t by variable; r the unit vector of member p (p != 0) or
// b by constraint (p = 0).
void lu_tsolve(int n, CRealView a, LaView la, int p, CRealView b, RealView t,
               const FactorArrays& f);
// pivot in this form: weights, then an update, or a fresh factorization
// once the updates would hold more entries than the factors and their
// diagonal (or one per position), or when the pivot element is of rounding
// size.  refactorc.mc counts the updates as it does in the profile form,
// but starts again after mxmc of them without a refactorization.
void lu_pivot(int p, int q, int n, CRealView a, LaView la, RealView e,
              const FactorArrays& f, int& ifail, int& npiv);
// factors_hold in this form.
bool lu_factors_hold(int n, CIntView ls, const FactorArrays& f);


// ===== Refactorization of the current basis =====

// Orders the general block of the current basis (its columns unchanged)
// into block upper triangular form with a zero-free diagonal and short
// profiles inside the blocks; lfin(i) receives the completion position of
// the column at i.  a is not used.  ifail = 1 when B is structurally
// singular, 7 when the row lists do not fit in the profile file.
void re_order(int n, int nm, CRealView a, LaView la, IntView lr, IntView lc, IntView li,
              IntView lblk, IntView plen, IntView poff, IntView rprev, IntView rnext,
              IntView lfin, RealView prof, int mxprof, int& ifail);
// Computes L and du for the order left by re_order, by threshold pivoting
// inside each block.  ifail = 7 when the profile file overflows.
void re_factor(int n, int nm, CRealView a, LaView la, IntView lr, IntView lc, IntView li,
               IntView lblk, IntView plen, IntView poff, IntView rprev, IntView rnext,
               IntView lfin, RealView prof, int mxprof, RealView du, int& ifail);
// re_order then re_factor of the current basis, in the arrays f.  On any
// failure the factorization is marked unusable (factorc.m1 = -1) and ifail
// holds the failing routine's code; a re_order failure also writes the
// record `failure` on the QP log channel and skips re_factor.
void rebuild_basis(int n, int nm, CRealView a, LaView la, const FactorArrays& f,
                   const char* failure, int& ifail);

}  // namespace tess
