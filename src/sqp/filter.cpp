// The filter: acceptance of trial points by (objective, violation) pairs,
// placement of new entries, and unblocking after a restoration phase.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/records.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

namespace tess {

namespace {

// Message labels of the two phases (seven characters each).
struct Labels {
  const char* l1;  // the pair, "[f,|c|]" or "||c||_J"
  const char* l2;  // the first value
  const char* l3;  // the second value
};

// The labels of phase, or the end of the process for any other phase
// (a programming error); `routine_msg` names the routine in the message.
Labels labels(int phase, const char* routine_msg) {
  if (phase == 1) return {"||c||_J", "|c|_J  ", "|c|_Jt "};
  if (phase == 2) return {"[f,|c|]", "   f   ", "  |c|  "};
  char msg[96];
  std::snprintf(msg, sizeof msg, "%s %d", routine_msg, phase);
  stop_run(msg);
}

// Entry i of column `col` of a maxf x 4 filter stored by columns.
double& at(RealView filter, int maxf, int i, int col) { return filter((col - 1) * maxf + i); }
double at(CRealView filter, int maxf, int i, int col) { return filter((col - 1) * maxf + i); }

// The whole of column `col` as a view of maxf entries.
RealView column(RealView filter, int maxf, int col) {
  return filter.sub((col - 1) * maxf + 1, maxf);
}

// Entry i = (f, h, dq, nu).
void set_entry(RealView filter, int maxf, int i, double f, double h, double dq, double nu) {
  at(filter, maxf, i, filter_c.f) = f;
  at(filter, maxf, i, filter_c.h) = h;
  at(filter, maxf, i, filter_c.dq) = dq;
  at(filter, maxf, i, filter_c.nu) = nu;
}

// Remove the cnt entries after position q of a filter of length nf (the
// later ones move up); nf is not changed here.
void remove_after(RealView filter, int maxf, int nf, int q, int cnt) {
  if (cnt <= 0) return;
  const int cols[4] = {filter_c.f, filter_c.h, filter_c.dq, filter_c.nu};
  for (int col : cols)
    rshift(column(filter, maxf, col).sub(q + 1, nf - q).data(), nf - q - cnt, cnt);
}

// Does the entry i block (f, h), i.e. pass neither the f nor the h test?
bool blocks(double f, double h, CRealView filter, int maxf, int i) {
  const double hi = at(filter, maxf, i, filter_c.h);
  int acc = 0;
  suff_redn(f, h, at(filter, maxf, i, filter_c.f), hi, at(filter, maxf, i, filter_c.dq),
            at(filter, maxf, i, filter_c.nu), hi, acc, 0);
  return acc == 0;
}

// Removes the regular entries (positions first..nf-1) that block (f, h),
// highest position first, so the positions still to be visited stay where
// they are; the entries below are unchanged, so each test gives the verdict
// it would have given before any removal.
void remove_blocking(double f, double h, int first, int& nf, int maxf, RealView filter,
                     int nout, int iprint) {
  for (int i = nf - 1; i >= first; --i) {
    if (!blocks(f, h, filter, maxf, i)) continue;
    if (iprint > 1)
      list(nout, "Remove entry ", i, " : ", at(filter, maxf, i, filter_c.f),
           at(filter, maxf, i, filter_c.h));
    remove_after(filter, maxf, nf, i - 1, 1);
    nf -= 1;
  }
}

void set_code(char (&code)[3], const char* two) {
  code[0] = two[0];
  code[1] = two[1];
  code[2] = '\0';
}

// The filter listing written by add_to_filter and unblock_filter when
// iprint > 1.
void print_filter(int nf, int maxf, CRealView filter, int phase, int nout) {
  const Labels lab = labels(phase, "ERROR: Wrong phase in add_to_filter; STOP");
  list(nout, "Current Filter: (length = ", nf, ")");
  list(nout, "   ", lab.l2, "   |     ", lab.l3, "    | pred.reductn | penalty");
  for (int i = 1; i <= nf; ++i)
    fmt(nout, "(4G15.6)", at(filter, maxf, i, filter_c.f), at(filter, maxf, i, filter_c.h),
        at(filter, maxf, i, filter_c.dq), at(filter, maxf, i, filter_c.nu));
}

}  // namespace

void suff_redn(double f, double h, double fi, double hi, double dqi, double nui, double hj,
               int& acc, int both) {
  const double margin = std::fmax(0.25 * dqi, 1.0e-4 * hi * nui);
  const bool a = f <= fi - margin;
  const bool b = h < 0.99 * hj;
  // Two feasible points (h = hj = 0) are always judged by both tests, so
  // the verdict is false: a feasible entry blocks every feasible point.
  if (both == 1 || (h == 0.0 && hj == 0.0))
    acc = a && b;
  else
    acc = a || b;
}

void check_accept(double f, double h, int nf, int maxf, int& pos, CRealView filter, int phase,
                  int nout, int iprint, int& acc, char (&code)[3]) {
  const Labels lab = labels(phase, "ERROR: Wrong phase in check_accept: STOP");
  acc = 1;
  set_code(code, "  ");
  if (nf == 0) {
    pos = 0;
    return;
  }
  int i = 1;
  while (i <= nf && !(h < 0.99 * at(filter, maxf, i, filter_c.h))) ++i;
  if (i > nf) {
    acc = 0;
    set_code(code, "UB");
    pos = nf;
    if (iprint > 1) {
      list(nout, "Reject the step, ", lab.l3, " >= upper bound");
      fmt(nout, "(3A,G15.6,A,G15.6)", "... ", lab.l3, "=", h,
          " >= upper bnd=", at(filter, maxf, nf, filter_c.h));
    }
    return;
  }
  if (i > 1) {
    // The point lies to the right of entry i-1 in h, so it must improve on
    // that entry's objective.
    const double fp = at(filter, maxf, i - 1, filter_c.f);
    const double hp = at(filter, maxf, i - 1, filter_c.h);
    suff_redn(f, h, fp, hp, at(filter, maxf, i - 1, filter_c.dq),
              at(filter, maxf, i - 1, filter_c.nu), at(filter, maxf, i, filter_c.h), acc, 1);
    if (acc == 0 && iprint > 1) {
      list(nout, lab.l1, " not acceptable to filter...");
      fmt(nout, "(A,A,2G15.6)", lab.l2, " >= tau  :", f, fp);
      fmt(nout, "(A,A,2G15.6)", lab.l3, " >= theta:", h, hp);
    }
  }
  pos = i;
}

void add_entri(double f, double h, double nu, double u, int& nf, int maxf, int& pos,
               RealView filter, int phase, int nout, int iprint) {
  const Labels lab = labels(phase, "ERROR: Wrong phase in add_entri: STOP");
  const double infty = nlp_eps_inf.infty;
  const int p = pos;
  int q = 0;
  bool replace = false;
  if (p <= 0 || nf == 0) {
    q = 1;
  } else if (p == 1) {
    q = 1;
    replace = f <= at(filter, maxf, 1, filter_c.f);
  } else if (h == at(filter, maxf, p - 1, filter_c.h)) {
    q = p - 1;
    replace = true;
  } else {
    q = p;
    replace = p <= nf && f <= at(filter, maxf, p, filter_c.f);
  }

  if (replace) {
    if (iprint > 1) {
      list(nout, lab.l1, " acceptable to filter...");
      fmt(nout, "(A,A,2G15.6)", " ...replace tau by   ", lab.l2, at(filter, maxf, q, filter_c.f),
          f);
      fmt(nout, "(A,A,2G15.6)", " ...replace theta by ", lab.l3, at(filter, maxf, q, filter_c.h),
          h);
    }
    set_entry(filter, maxf, q, f, h, 0.0, nu);
    pos = q;
    // The new entry dominates the run of entries right behind it that are
    // no better in either value.
    int cnt = 0;
    for (int j = q + 1; j <= nf; ++j) {
      if (!(at(filter, maxf, j, filter_c.f) >= f && at(filter, maxf, j, filter_c.h) >= h)) break;
      ++cnt;
    }
    remove_after(filter, maxf, nf, q, cnt);
    nf -= cnt;
    return;
  }

  if (nf + 1 > maxf) {
    // No room: the last regular entry is merged into a fresh upper-bound
    // entry and the old upper-bound entry falls off the end.
    if (iprint > 1) list(nout, "WARNING: filter too small:", "max = length :", maxf, nf);
    nf -= 1;
    if (iprint > 1) fmt(nout, "(A,G15.6,A,G15.6)", "Add upper bnd on c/s violatn", u);
    set_entry(filter, maxf, nf, -infty, u, 0.0, 1.0);
    if (q == maxf) q -= 1;
  }
  nf += 1;
  const int cols[4] = {filter_c.f, filter_c.h, filter_c.dq, filter_c.nu};
  for (int col : cols) shift_right(column(filter, maxf, col).sub(q, nf - q + 1), nf - q);
  set_entry(filter, maxf, q, f, h, 0.0, nu);
  pos = q;
  if (iprint > 1) fmt(nout, "(A,A,2G15.6)", lab.l1, " acceptable to filter; add", f, h);
}

void add_to_filter(double f, double h, double nu, int& nf, int maxf, RealView filter, int& pos,
                   int& acc, char (&code)[3], double u, int phase, int nout, int iprint) {
  labels(phase, "ERROR: Wrong phase in add_to_filter; STOP");
  check_accept(f, h, nf, maxf, pos, filter, phase, nout, iprint, acc, code);
  if (acc == 1) add_entri(f, h, nu, u, nf, maxf, pos, filter, phase, nout, iprint);
  if (iprint > 1) print_filter(nf, maxf, filter, phase, nout);
}

void unblock_filter(double f, double h, double nu, int& nf, int maxf, RealView filter, int& pos,
                    int& ok, double& u, int phase, int nout, int iprint, char (&code)[3]) {
  const Labels lab = labels(phase, "ERROR: Wrong phase in add_to_filter; STOP");
  const double infty = nlp_eps_inf.infty;
  const double v = (phase == 2) ? h : f + h;
  ok = 0;
  char lcode[3];
  set_code(lcode, code);

  if (v >= 0.99 * at(filter, maxf, nf, filter_c.h)) {
    if (iprint > 1)
      list(nout, "  Blocking entry is upper bnd on theta", ":  DO NOT REMOVE THIS ENTRY.");
    set_code(lcode, "UB");
  } else {
    int first = 0;
    for (int i = 1; i <= nf - 1; ++i) {
      if (!blocks(f, h, filter, maxf, i)) continue;
      ok = 1;
      if (first == 0) first = i;
      if (iprint > 1) {
        list(nout, "Blocking [taup,thetap] in filter found");
        fmt(nout, "(2A,2G15.6)", lab.l2, ">=taup  :", f, at(filter, maxf, i, filter_c.f));
        fmt(nout, "(2A,2G15.6)", lab.l3, ">=thetap:", h, at(filter, maxf, i, filter_c.h));
      }
    }
    if (first > 0) {
      u = std::fmax(u / 10.0, v);
      if (iprint > 1) {
        list(nout, "UNBLOCKING FILTER:");
        list(nout, "Reduce c/s upper bound to ", u);
      }
      set_entry(filter, maxf, nf, -infty, u, 0.0, 1.0);
      remove_blocking(f, h, first, nf, maxf, filter, nout, iprint);
      pos = first;
      if (std::fabs(u - h) <= nlp_eps_inf.eps) {
        if (iprint > 1) list(nout, "Blocked entry lies on upper bound");
        add_entri(-infty, u, 1.0, u, nf, maxf, pos, filter, phase, nout, iprint);
      } else {
        if (iprint > 1) list(nout, "Add blocked entry to filter:");
        add_entri(f, h, nu, u, nf, maxf, pos, filter, phase, nout, iprint);
      }
    } else if (std::strcmp(lcode, "NW") == 0 || std::strcmp(lcode, "SE") == 0) {
      ok = 1;
      if (iprint > 1) list(nout, "Blocking caused by ", std::string_view(lcode, 2), " corner");
      pos = (lcode[0] == 'N') ? 1 : nf;
      add_entri(f, h, nu, u, nf, maxf, pos, filter, phase, nout, iprint);
    } else {
      ok = 1;
      list(nout, "***  WARNING: NOT NW or SE  ***");
    }
  }
  if (iprint > 1) print_filter(nf, maxf, filter, phase, nout);
  set_code(code, lcode);
}

void admit_entry(double f, double h, double nu, int& nf, int maxf, RealView filter, int& pos,
                 int phase, int nout, int iprint) {
  labels(phase, "ERROR: Wrong phase in admit_entry; STOP");
  if (nf == 0 || h >= 0.99 * at(filter, maxf, nf, filter_c.h)) {
    pos = 0;
    return;
  }
  remove_blocking(f, h, 1, nf, maxf, filter, nout, iprint);
  int acc = 0;
  char code[3];
  check_accept(f, h, nf, maxf, pos, filter, phase, nout, 0, acc, code);
  add_entri(f, h, nu, at(filter, maxf, nf, filter_c.h), nf, maxf, pos, filter, phase, nout,
            iprint);
  if (iprint > 1) print_filter(nf, maxf, filter, phase, nout);
}

void lower_upper_bound(double u, int& nf, int maxf, RealView filter, int phase, int nout,
                       int iprint) {
  labels(phase, "ERROR: Wrong phase in lower_upper_bound; STOP");
  if (nf == 0 || u >= at(filter, maxf, nf, filter_c.h)) return;
  while (nf > 1 && at(filter, maxf, nf - 1, filter_c.h) >= u) {
    remove_after(filter, maxf, nf, nf - 2, 1);
    nf -= 1;
  }
  set_entry(filter, maxf, nf, -nlp_eps_inf.infty, u, 0.0, 1.0);
  if (iprint > 1) {
    list(nout, "Reduce c/s upper bound to ", u);
    print_filter(nf, maxf, filter, phase, nout);
  }
}

void shift_right(RealView v, int k) {
  for (int i = k; i >= 1; --i) v(i + 1) = v(i);
}

}  // namespace tess
