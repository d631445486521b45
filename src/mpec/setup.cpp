// Complementarity set-up: the pairs of the model become conditions between
// simple nonnegative quantities, with slack and split variables and a few
// linear rows, and the complementarity rows get their bounds and types.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/records.h"
#include "mpec/mpec.h"
#include "sqp/sqp.h"

namespace tess {

namespace {

// Number of complementarity rows of form frm for p conditions (none when no
// condition is left).
int compl_rows(int frm, int p) {
  if (p == 0) return 0;
  if (frm == 9) return 2 * p;
  if (frm >= 2 && frm <= 8) return p;
  return 1;
}

// Give model constraint i the slack u: u takes over the constraint's bounds,
// the constraint becomes expression - u = 0, and the entry -1 at row u is
// inserted at the end of column i (later entries and pointers move up by
// one).  ncol is the last column stored so far.
void insert_slack(int i, int u, int np0, int ncol, int& nnz, Span1<double> bl,
                  Span1<double> bu, Span1<double> a, Span0<int> la) {
  const int lp = la(0);
  bl(u) = bl(np0 + i);
  bu(u) = bu(np0 + i);
  bl(np0 + i) = 0.0;
  bu(np0 + i) = 0.0;
  const int end = la(lp + i + 1);
  for (int k = nnz; k >= end; --k) {
    a(k + 1) = a(k);
    la(k + 1) = la(k);
  }
  for (int col = i + 1; col <= ncol + 1; ++col) la(lp + col) += 1;
  a(end) = -1.0;
  la(end) = u;
  nnz += 1;
}

// A constant constraint (value ci, saved bounds lo, up) decides its pair:
// above a finite lower limit the variable k must sit at its lower bound,
// below a finite upper limit at its upper bound.
void fix_constant_pair(int k, double ci, double lo, double up, Span1<double> x,
                       Span1<double> bl, Span1<double> bu) {
  const double infty = nlp_eps_inf.infty;
  if (lo > -infty && ci > lo) {
    bu(k) = bl(k);
    x(k) = bl(k);
  } else if (up < infty && ci < up) {
    bl(k) = bu(k);
    x(k) = bu(k);
  }
}

// Linear row r (bounds [0, 0]) saying x(v) = x(s1) - x(s2), its entries
// appended to the store as the last column; ncol = r.
void add_split_row(int r, int v, int s1, int s2, int np0, int& nnz, Span1<double> x,
                   Span1<double> bl, Span1<double> bu, Span1<double> c, Span1<double> a,
                   Span0<int> la, Span1<char> cstype) {
  bl(np0 + r) = 0.0;
  bu(np0 + r) = 0.0;
  cstype(r) = 'L';
  c(r) = x(v) - x(s1) + x(s2);
  const int idx[3] = {v, s1, s2};
  const double val[3] = {1.0, -1.0, 1.0};
  for (int t = 0; t < 3; ++t) {
    nnz += 1;
    a(nnz) = val[t];
    la(nnz) = idx[t];
  }
  la(la(0) + r + 1) = nnz + 1;
}

// Bounds [0, infty] of a split variable.
void split_bounds(int s, Span1<double> bl, Span1<double> bu) {
  bl(s) = 0.0;
  bu(s) = nlp_eps_inf.infty;
}

// The compl_ini step: slacks start at their constraints' values.
void initial_slacks(int m, int compl_ini, Span1<const int> cslack, Span1<double> c,
                    Span1<double> x, int n) {
  if (compl_ini == 0) return;
  for (int i = 1; i <= m; ++i) {
    if (cslack(i) > n) {
      x(cslack(i)) = c(i);
      c(i) = 0.0;
    }
  }
}

}  // namespace

void checkmpec(int n, int m, int np, int& p, int& q, int /*len*/, Span1<int> cvar,
               Span1<const double> bl, Span1<const double> bu, int nout) {
  const double infty = nlp_eps_inf.infty;
  p = 0;
  q = 0;
  int redundant = 0;
  for (int i = 1; i <= m; ++i) {
    const int k = cvar(i);
    if (k < 1 || k > n) continue;
    if (bl(np + i) == bu(np + i) || bl(k) == bu(k)) {
      cvar(i) = 0;
      redundant += 1;
      continue;
    }
    p += 1;
    if ((bl(np + i) > -infty && bu(np + i) < infty) || (bl(k) > -infty && bu(k) < infty)) {
      q += 1;
      p += 1;
    }
  }
  if (redundant >= 1) list(nout, redundant, " redundant compl. constraints detected");
}

// The store grows by one entry per slack, three per split row and the
// added objective places: the driver's capacity (model nonzeros + np0 + 6p)
// always holds them, so no check is made here.
void copympec(int n, int m, int& p, int q, int& np, int& mp, Span1<const int> cvar,
              Span1<double> bl, Span1<double> bu, Span1<const double> blo,
              Span1<const double> buo, Span1<double> lam, Span1<double> c,
              Span1<double> x, Span1<double> a, Span0<int> la, Span1<char> cstype,
              Span1<int> lvar, Span1<int> rvar, Span1<int> cslack, int& ifail, int nout) {
  const double infty = nlp_eps_inf.infty;
  const int lp = la(0);
  const int np0 = np;
  int pp = 0, qq = 0, nslack = 0, nfix = 0;
  int nnz = la(lp + m + 1) - 1;
  ifail = 0;
  for (int i = 1; i <= m; ++i) {
    const int k = cvar(i);
    if (k < 1 || k > n) continue;
    const int s0 = la(lp + i);
    const int len = la(lp + i + 1) - s0;
    int u = 0;
    int sigma = 1;
    if (len > 1 || cstype(i) == 'N') {
      nslack += 1;
      u = n + nslack;
      cslack(i) = u;
      insert_slack(i, u, np0, m + qq, nnz, bl, bu, a, la);
    } else if (len == 0 || a(s0) == 0.0) {
      fix_constant_pair(k, c(i), blo(np0 + i), buo(np0 + i), x, bl, bu);
      nfix += 1;
      continue;
    } else {
      // A simple bound on u: alpha*x(u) + const in [L, U] in terms of x(u).
      const double alpha = a(s0);
      u = la(s0);
      cslack(i) = 0;
      const double lo = bl(np0 + i), up = bu(np0 + i);
      const double from_lo = (lo - c(i)) / alpha + x(u);
      const double from_up = (up - c(i)) / alpha + x(u);
      const bool has_lo = lo > -infty && lo < infty, has_up = up > -infty && up < infty;
      if (alpha > 0.0) {
        if (has_lo) bl(u) = std::max(bl(u), from_lo);
        if (has_up) bu(u) = std::min(bu(u), from_up);
      } else {
        if (has_lo) bu(u) = std::min(bu(u), from_lo);
        if (has_up) bl(u) = std::max(bl(u), from_up);
        sigma = -1;
      }
    }
    pp += 1;
    if (blo(np0 + i) > -infty && buo(np0 + i) < infty) {
      // Doubly bounded constraint: the complemented variable is split,
      // x(k) = s1 - s2, s1 against the lower and s2 against the upper limit.
      qq += 1;
      const int s1 = n + nslack + 1, s2 = n + nslack + 2;
      nslack += 2;
      split_bounds(s1, bl, bu);
      split_bounds(s2, bl, bu);
      x(s1) = std::max(x(k), 0.0);
      x(s2) = std::max(-x(k), 0.0);
      lvar(pp) = s1;
      rvar(pp) = u;
      pp += 1;
      lvar(pp) = s2;
      rvar(pp) = -u;
      add_split_row(m + qq, k, s1, s2, np0, nnz, x, bl, bu, c, a, la, cstype);
    } else if (blo(k) > -infty && buo(k) < infty) {
      // Doubly bounded variable: the constraint side is split, x(u) = s1 - s2.
      qq += 1;
      const int s1 = n + nslack + 1, s2 = n + nslack + 2;
      nslack += 2;
      split_bounds(s1, bl, bu);
      split_bounds(s2, bl, bu);
      x(u) = c(i);
      x(s1) = std::max(c(i), 0.0);
      x(s2) = std::max(-x(u), 0.0);
      lvar(pp) = s1;
      rvar(pp) = k;
      pp += 1;
      lvar(pp) = s2;
      rvar(pp) = -k;
      add_split_row(m + qq, u, s1, s2, np0, nnz, x, bl, bu, c, a, la, cstype);
    } else {
      lvar(pp) = blo(k) > -infty ? k : -k;
      rvar(pp) = blo(np0 + i) > -infty ? sigma * u : -sigma * u;
    }
  }
  if (nfix > 0) {
    list(nout, "REMOVED or FIXED    ", nfix, " complementarities");
    p -= nfix;
  }
  if (pp != p) {
    list(nout, "WARNING: copyMPEC: p /= pp", p, pp);
    ifail = 1;
  } else if (qq != q) {
    list(nout, "WARNING: copyMPEC: q /= qq", q, qq);
    ifail = 2;
  }
  np = n + nslack;
  if (np < np0) {
    for (int r = 1; r <= m + qq; ++r) {
      bl(np + r) = bl(np0 + r);
      bu(np + r) = bu(np0 + r);
      lam(np + r) = lam(np0 + r);
    }
  }
  if (nslack > 0) {
    // The objective column grows from n to np dense entries: the columns
    // behind it move up by nslack, the added places hold zero gradient.
    for (int k = nnz; k > n; --k) {
      a(k + nslack) = a(k);
      la(k + nslack) = la(k);
    }
    for (int k = n + 1; k <= np; ++k) {
      a(k) = 0.0;
      la(k) = k;
    }
    for (int col = 1; col <= m + qq + 1; ++col) la(lp + col) += nslack;
  }
  const int frm = cmpec.compl_frm;
  if (frm == 10) stop_run("Circular smoothing not yet installed; STOP");
  mp = m + qq + compl_rows(frm, p);
}

void setupmpec(int n, int m, int p, int q, int /*ncc*/, int np, Span1<const int> lvar,
               Span1<const int> rvar, Span1<const int> cslack, Span1<double> c,
               int compl_ini, double compl_tol, Span1<double> x, Span1<double> bl,
               Span1<double> bu, Span1<double> lam, Span1<char> cstype, int /*nout*/) {
  if (cmpec.compl_frm == 9) {
    setupmpec_am(n, m, p, q, np, lvar, rvar, cslack, c, compl_ini, compl_tol, x, bl, bu, lam,
                 cstype);
  } else {
    setupmpec_p(n, m, p, q, np, lvar, rvar, cslack, c, compl_ini, compl_tol, x, bl, bu, lam,
                cstype);
  }
}

void setupmpec_p(int n, int m, int p, int q, int np, Span1<const int> /*lvar*/,
                 Span1<const int> /*rvar*/, Span1<const int> cslack, Span1<double> c,
                 int compl_ini, double compl_tol, Span1<double> x, Span1<double> bl,
                 Span1<double> bu, Span1<double> lam, Span1<char> cstype) {
  const int rows = compl_rows(cmpec.compl_frm, p);
  for (int r = m + q + 1; r <= m + q + rows; ++r) {
    bl(np + r) = -nlp_eps_inf.infty;
    bu(np + r) = compl_tol;
    cstype(r) = 'N';
    lam(np + r) = 0.0;
  }
  initial_slacks(m, compl_ini, cslack, c, x, n);
}

void setupmpec_am(int n, int m, int p, int q, int np, Span1<const int> /*lvar*/,
                  Span1<const int> /*rvar*/, Span1<const int> cslack, Span1<double> c,
                  int compl_ini, double compl_tol, Span1<double> x, Span1<double> bl,
                  Span1<double> bu, Span1<double> lam, Span1<char> cstype) {
  for (int h = 1; h <= p; ++h) {
    const int r1 = m + q + h, r2 = m + q + p + h;
    bl(np + r1) = -compl_tol;
    bu(np + r1) = compl_tol;
    cstype(r1) = 'N';
    lam(np + r1) = 0.0;
    bl(np + r2) = -compl_tol;
    bu(np + r2) = nlp_eps_inf.infty;
    cstype(r2) = 'L';
    lam(np + r2) = 0.0;
  }
  initial_slacks(m, compl_ini, cslack, c, x, n);
}

void tiedmpec(int m, int np, int p, Span1<const int> lvar, Span1<int> rvar,
              Span1<const double> bl, Span1<const double> bu, Span1<const double> a,
              Span0<const int> la, Span1<const char> cstype) {
  const int lp = la(0);
  for (int i = 1; i <= m; ++i) {
    const int s0 = la(lp + i);
    if (cstype(i) != 'L' || la(lp + i + 1) - s0 != 2 || bl(np + i) != bu(np + i)) continue;
    for (int j = 1; j <= p; ++j) {
      const int k = std::abs(lvar(j)), u = std::abs(rvar(j));
      if (k == u) continue;
      double alpha = 0.0, beta = 0.0;
      if (la(s0) == k && la(s0 + 1) == u) {
        alpha = a(s0);
        beta = a(s0 + 1);
      } else if (la(s0) == u && la(s0 + 1) == k) {
        alpha = a(s0 + 1);
        beta = a(s0);
      } else {
        continue;
      }
      if (alpha == 0.0 || beta == 0.0) continue;
      // On the row, x(u) = (L - alpha x(k)) / beta: l is a multiple of h
      // when x(k) at its side's bound puts x(u) at its side's bound.
      const double bk = lvar(j) > 0 ? bl(k) : bu(k), bu_ = rvar(j) > 0 ? bl(u) : bu(u);
      const double rest = bl(np + i) - alpha * bk - beta * bu_;
      const double scale = std::fabs(bl(np + i)) + std::fabs(alpha * bk) + std::fabs(beta * bu_);
      if (std::fabs(rest) <= 1e-12 * std::max(1.0, scale)) rvar(j) = lvar(j);
    }
  }
}

void presolvempec(int /*n*/, int /*m*/, int p, Span1<const int> lvar, Span1<const int> rvar,
                  Span1<double> bl, Span1<double> bu, int& ifail, int nout) {
  ifail = 0;
  int fixed = 0, inconsistent = 0;
  for (int j = 1; j <= p; ++j) {
    const int v = std::abs(lvar(j));
    if (v != std::abs(rvar(j))) continue;
    if (lvar(j) > 0 && rvar(j) > 0) {
      bu(v) = bl(v);
      fixed += 1;
    } else if (lvar(j) < 0 && rvar(j) < 0) {
      bl(v) = bu(v);
      fixed += 1;
    } else if (bl(v) > bu(v)) {
      ifail = 1;
      inconsistent += 1;
    }
  }
  list(nout, "MPEC presolve fixed ", fixed, " variables");
  if (ifail != 0) list(nout, "MPEC presolve detected ", inconsistent, " inconsistent bounds");
}

}  // namespace tess
