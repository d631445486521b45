// The two subproblems of a restoration iteration: the feasibility LP with
// its split of the nonlinear rows into J (violated) and Jt (kept), and the
// second-order restoration QP.
#include "sqp/sqp.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/records.h"
#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

namespace {

// First position of ls after the active equalities and pseudo-bounds.  lp(1)
// is set by every solve that got past its argument checks; the clamp keeps
// the loops inside ls when a solve stopped before that.
int first_bound_position(CIntView lp) { return std::max(lp(1), 1); }

// Drops the inactive nonlinear rows (bounds -big..big) and relaxes each
// active nonlinear row whose QP bound excludes d = 0 so that the violated
// bound becomes a bound of the other side at the same value, with the row
// still active there.  Dropped rows are recorded from jlist(m) downwards
// (ndrop of them), relaxed ones from jlist(1) upwards (nrelax).
void drop_and_relax(int n, int m, int k, Span1<const char> cstype, RealView blq, RealView buq,
                    IntView ls, IntView jlist, double big, int& ndrop, int& nrelax) {
  ndrop = 0;
  nrelax = 0;
  for (int i = n - k + 1; i <= n + m; ++i) {
    const int j = std::abs(ls(i));
    if (j <= n || cstype(j - n) != 'N') continue;
    blq(j) = -big;
    buq(j) = big;
    ++ndrop;
    jlist(m - ndrop + 1) = ls(i);
  }
  for (int i = 1; i <= n - k; ++i) {
    const int j = std::abs(ls(i));
    if (j <= n || cstype(j - n) != 'N') continue;
    if (blq(j) > 0.0) {
      buq(j) = blq(j);
      blq(j) = -big;
      ls(i) = -j;
      jlist(++nrelax) = j;
    } else if (buq(j) < 0.0) {
      blq(j) = buq(j);
      buq(j) = big;
      ls(i) = j;
      jlist(++nrelax) = -j;
    }
  }
}

// Gives the nonlinear rows marked by drop_and_relax their bounds
// bl - c .. bu - c again; a row relaxed from its lower side refers to its
// lower bound again (and likewise for the upper side).
void restore_rows(int n, int m, Span1<const char> cstype, RealView blq, RealView buq,
                  CRealView bl, CRealView bu, CRealView c, IntView ls, CIntView lp, double big) {
  for (int i = first_bound_position(lp); i <= n + m; ++i) {
    const int j = std::abs(ls(i));
    if (j <= n || cstype(j - n) != 'N') continue;
    if (blq(j) == -big) {
      ls(i) = j;
    } else if (buq(j) == big) {
      ls(i) = -j;
    } else {
      continue;
    }
    blq(j) = bl(j) - c(j - n);
    buq(j) = bu(j) - c(j - n);
  }
}

// Puts the variables of active simple bounds exactly on their bounds, clips
// d into [blq, buq], and moves inactive simple bounds with zero residual
// exactly onto the bound they refer to.
void tidy_step(int n, int m, int k, RealView d, CRealView blq, CRealView buq, CIntView ls,
               CRealView r, CIntView lp) {
  for (int i = first_bound_position(lp); i <= n - k; ++i) {
    const int j = std::abs(ls(i));
    if (j <= n) d(j) = ls(i) < 0 ? buq(j) : blq(j);
  }
  for (int j = 1; j <= n; ++j) d(j) = std::max(blq(j), std::min(buq(j), d(j)));
  for (int i = n - k + 1; i <= n + m; ++i) {
    const int j = std::abs(ls(i));
    if (j <= n && r(j) == 0.0) d(j) = ls(i) < 0 ? buq(j) : blq(j);
  }
}

// The Jt entries jlist(m), jlist(m-1), ..., jlist(m-njt+1), fourteen to a
// record in format (14I5).
void write_jt(int m, int njt, CIntView jlist, int nout) {
  int line[14];
  for (int first = 0; first < njt; first += 14) {
    const int len = std::min(14, njt - first);
    for (int i = 0; i < len; ++i) line[i] = jlist(m - first - i);
    fmt(nout, "(14I5)", Span1<int>(line, len));
  }
}

void write_ls(int n, int m, CIntView ls, int nout) {
  list(nout, "     ls = ", ls.sub(1, n), " # ", ls.sub(n + 1, m));
}

// Adds J entry `entry` to the second-order QP: its violation's gradient to
// the linear term a(1..n) (-a_j for a row below its lower bound, +a_j for a
// row above its upper bound) and the violated side of its bounds freed.
void add_j_row(int n, int entry, RealView a, Span0<int> la, RealView blq, RealView buq,
               double infty) {
  const int j = std::abs(entry);
  saipy(entry > 0 ? -1.0 : 1.0, a, la, j - n, a.sub(1, n), n);
  if (entry > 0) {
    blq(j) = -infty;
  } else {
    buq(j) = infty;
  }
}

// Row j, active at position i of ls, joins J below its lower bound (below)
// or above its upper one, and that side of its QP bounds is about to be
// freed.  An equality stays active, referred to the side it keeps: the step
// still meets that bound, and the QP's pricing lets the row go once its
// multiplier says so.  Returns false (and leaves ls alone) for an
// inequality.
bool keep_equality_active(int i, int j, bool below, IntView ls, CRealView blq, CRealView buq) {
  if (buq(j) - blq(j) > epsc.tol) return false;
  ls(i) = below ? -j : j;
  return true;
}

// Moves into J the active rows of the second-order QP's solution that are
// in Jt and worth violating, as find_j_set does for the feasibility LP:
// each is taken out of the Jt part of jlist and appended to J, signed by
// its multiplier (+: below the lower bound), its phase-1 multiplier lam
// becomes that sign.  An equality stays active (keep_equality_active); an
// inequality is off the bound it keeps and leaves the active set ls(1..n-k)
// (k grows).  Returns the number of rows moved.
int trade_blocking_rows(int n, int m, int& k, int& nj, int& njt, IntView jlist, IntView ls,
                        CRealView r, Span1<const char> cstype, CRealView blq, CRealView buq,
                        RealView lam) {
  int moved = 0;
  int i = 1;
  while (i <= n - k) {
    const int j = std::abs(ls(i));
    const double lambda = ls(i) < 0 ? -r(j) : r(j);
    int pos = 0;
    if (worth_violating(n, j, lambda, cstype)) {
      for (int p = m - njt + 1; p <= m && pos == 0; ++p)
        if (std::abs(jlist(p)) == j) pos = p;
    }
    if (pos == 0) {
      ++i;
      continue;
    }
    jlist(pos) = jlist(m - njt + 1);
    --njt;
    jlist(++nj) = lambda > 0.0 ? j : -j;
    lam(j) = lambda > 0.0 ? 1.0 : -1.0;
    ++moved;
    if (keep_equality_active(i, j, lambda > 0.0, ls, blq, buq)) {
      ++i;
    } else {
      std::swap(ls(i), ls(n - k));
      ++k;
    }
  }
  return moved;
}

}  // namespace

void inf_qp(int n, int m, int& k, int kmax, RealView a, Span0<int> la, RealView d,
            Span1<const char> cstype, RealView blq, RealView buq, CRealView bl, CRealView bu,
            CRealView c, double& qpf, RealView g, RealView r, RealView w, RealView e, IntView ls,
            RealView alp, IntView lp, int mlp, int& peq, RealView wsq, IntView lwsq,
            IntView jlist, int& nj, int& njt, int& feas, int& qpifail, IntView info, int iprint,
            int nout, int& totpiv, int& mode, int& nqp_low, int& nqp_high) {
  const double infty = nlp_eps_inf.infty;
  const double big = 0.987 * infty;
  feas = 0;
  for (int i = 1; i <= n; ++i) a(i) = 0.0;
  const int hess_saved = hessc.hess_set;
  hessc.hess_set = 0;
  if (iprint > 1) list(nout, "Solve feasibility LP");

  const double fmin = -infty;
  int npiv = 0;
  qpsolve(n, m, k, kmax, a, la, d, blq, buq, qpf, fmin, g, r, w, e, ls, alp, lp, mlp, peq, wsq,
          lwsq, cstype, mode, qpifail, info, iprint, nout, npiv, nqp_low, nqp_high);
  totpiv += npiv;

  if (qpifail == 3 && lin_inf(n, m, k, ls, r, cstype)) {
    if (iprint > 1) list(nout, "   INFEASIBLE LINEAR CONSTRAINTS");
    if (iprint > 2) {
      list(nout, "     ls = ", ls);
      list(nout, "      r = ", r);
    }
    int ndrop = 0, nrelax = 0;
    drop_and_relax(n, m, k, cstype, blq, buq, ls, jlist, big, ndrop, nrelax);
    if (iprint > 2) {
      list(nout, "     dropped nonlinear c/s", jlist.sub(m - ndrop + 1, ndrop));
      list(nout, "     relaxed nonlinear c/s", jlist.sub(1, nrelax));
    }
    if (iprint > 1) list(nout, "     solve relaxed phase I LP");
    if (iprint > 2) write_ls(n, m, ls, nout);
    int warm = 4;
    qpsolve(n, m, k, kmax, a, la, d, blq, buq, qpf, fmin, g, r, w, e, ls, alp, lp, mlp, peq,
            wsq, lwsq, cstype, warm, qpifail, info, iprint, nout, npiv, nqp_low, nqp_high);
    totpiv += npiv;

    restore_rows(n, m, cstype, blq, buq, bl, bu, c, ls, lp, big);
    if (iprint > 1) list(nout, "     re-solve FULL phase I LP");
    if (iprint > 2) write_ls(n, m, ls, nout);
    // Only a relaxed solve that got to an active set leaves factors to go
    // on from; after one that ran out of space the factors are half built
    // and the full LP factorizes its basis afresh.
    warm = qpifail <= 1 || qpifail == 3 ? 4 : 2;
    qpsolve(n, m, k, kmax, a, la, d, blq, buq, qpf, fmin, g, r, w, e, ls, alp, lp, mlp, peq,
            wsq, lwsq, cstype, warm, qpifail, info, iprint, nout, npiv, nqp_low, nqp_high);
  }

  // Only a solve that got to an active set (solved, unbounded, infeasible,
  // out of restarts) leaves a step to tidy; after the others (inconsistent
  // bounds, a refused call) ls may hold no list at all.
  if (qpifail <= 1 || qpifail == 3 || qpifail == 8) tidy_step(n, m, k, d, blq, buq, ls, r, lp);

  if (qpifail <= 1) {
    feas = 1;
    qpf = 0.0;
    if (iprint > 1) list(nout, "Feasible QP found, RETURN", qpifail);
    find_j_set(n, m, k, nj, njt, ls, r, cstype, jlist);
  } else if (qpifail == 3 || qpifail == 8) {
    if (lin_inf(n, m, k, ls, r, cstype)) qpifail = 30;
    find_j_set(n, m, k, nj, njt, ls, r, cstype, jlist);
    if (iprint > 1) fmt(nout, "(A,G15.6)", "Phase I c/s violation from vorn: ", qpf);
    if (iprint > 2) {
      list(nout, "constraints in J-set : ");
      if (nj > 0) fmt(nout, "(14I5)", jlist.sub(1, nj));
      list(nout, "constraints in Jt-set: ");
      write_jt(m, njt, jlist, nout);
    }
  }
  hessc.hess_set = hess_saved;
}

void solve_so_inf(int n, int m, int& k, int kmax, int nout, int& nj, int& njt, IntView jlist,
                  IntView ls, IntView info, RealView a, Span0<int> la, RealView blq,
                  RealView buq, RealView wsq, IntView lwsq, RealView g, RealView r, RealView w,
                  RealView e, RealView alp, IntView lp, int mlp, int& peq, RealView x,
                  RealView d, double& qpf, double qpfmin, RealView lam, int iprint, int& mode,
                  int& qpifail, Span1<const char> cstype, RealView s, RealView user,
                  IntView iuser, int& totpiv, int& nhess, int& nqp_low, int& nqp_high) {
  const double infty = nlp_eps_inf.infty;

  // Linear term: the gradient of the J violation.  A row below its lower
  // bound must increase, a row above its upper bound must decrease.
  RealView grad = a.sub(1, n);
  for (int i = 1; i <= n; ++i) grad(i) = 0.0;
  for (int i = 1; i <= nj; ++i) add_j_row(n, jlist(i), a, la, blq, buq, infty);

  if (mode > 1) mode = 4;
  for (;;) {
    // Phase-1 Hessian of the Lagrangian.  A Hessian that cannot be
    // evaluated is taken as zero: the second-order QP is then the LP of the
    // linearised J violation, and nothing reads the partly written storage.
    int err = 0;
    hessian_eval(n, m, 1, x, lam, wsq, lwsq, lwsq.size(), s, user, iuser, nhess, err);
    if (err != 0) {
      hessc.hess_set = 0;
      if (iprint > 0) list(nout, "WARNING: IEEE exception in phase I Hessian: W = 0");
    }

    int npiv = 0;
    qpsolve(n, m, k, kmax, a, la, d, blq, buq, qpf, qpfmin, g, r, w, e, ls, alp, lp, mlp, peq,
            wsq, lwsq, cstype, mode, qpifail, info, iprint, nout, npiv, nqp_low, nqp_high);
    totpiv += npiv;
    // A step that promises no reduction of the J violation while a kept row
    // blocks it with a multiplier beyond 1 in magnitude stops at a point
    // that is no minimum of the l1 violation: that row is worth violating
    // (see find_j_set).  It joins J and the QP is solved again: from this
    // solution and its factors while the active set kept every row, from a
    // fresh factorization of the active set when a row left it.  Each row
    // joins at most once.
    if (qpifail != 0 || -qpf > nlp_eps_inf.eps) break;
    const int k_solved = k;
    const int moved =
        trade_blocking_rows(n, m, k, nj, njt, jlist, ls, r, cstype, blq, buq, lam);
    if (moved == 0) break;
    if (iprint > 1) list(nout, "Kept rows worth violating join J:", moved);
    for (int i = nj - moved + 1; i <= nj; ++i) add_j_row(n, jlist(i), a, la, blq, buq, infty);
    mode = k == k_solved ? 4 : 2;
  }

  if (qpifail == 1) {
    list(nout, "** WARNING: unbounded QP in phase I detected **");
  } else if (qpifail == 2) {
    list(nout, "Simple bounds inconsistent in solve_SO_inf");
    for (int i = 1; i <= n; ++i)
      if (blq(i) > buq(i)) list(nout, i, blq(i), buq(i));
  } else if (qpifail == 3 && iprint > 1) {
    list(nout, "Infeasible QP for 2nd order step, phase I");
    for (int i = n - k + 1; i <= n + m; ++i) {
      const int j = std::abs(ls(i));
      if (r(j) >= 0.0) continue;
      if (j <= n) {
        list(nout, "simple bound no ", j, " infeasible");
      } else if (cstype(j - n) == 'L') {
        list(nout, "linear c/s   no ", j, " infeasible");
      }
    }
  }
}

}  // namespace tess
