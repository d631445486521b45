// The frame of one SQP solve: its start (projection of the start point,
// first evaluations, log header) and its finish (result code, failure dump,
// final filter, statistics).  The iteration proper runs between them.
#include <cstring>
#include <string_view>

#include "common/records.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

namespace tess {

namespace {

// The log table header on one channel; last is the final piece of the
// heading line.
void log_header(int unit, const char* last) {
  fmt(unit, "(3A)", "iter  |    rho     |   ||d||    |", "    f / hJ    |", last);
  fmt(unit, "(3A)", "------+------------+------------+", "--------------+",
      "--------------+--------------+---");
}

// The starting values of variables and constraints (iprint > 2).
void dump_start(int n, int m, int nout, CRealView x, CRealView c, CRealView bl, CRealView bu,
                CRealView lam, Span1<const char> cstype) {
  list(nout, "Initial variable values");
  for (int i = 1; i <= n; ++i) fmt(nout, "(I5,3G15.6)", i, bl(i), x(i), bu(i));
  list(nout);
  list(nout, "Initial constraint values & multipliers");
  for (int j = 1; j <= m; ++j)
    fmt(nout, "(I5,4G15.6,A)", j, bl(n + j), c(j), bu(n + j), lam(n + j), char_item(cstype(j)));
}

// The ".IEEE" dump after an unresolved evaluation failure: the point, its
// constraint values and the data of the current QP.
void dump_ieee(int n, int m, int kmax, CRealView x, CRealView c, CRealView a,
               Span0<const int> la, Span1<const char> cstype, const SqpPieces& wk,
               const SqpState& st) {
  char path[32];
  std::memcpy(path, cpname.name, static_cast<size_t>(cpname.len));
  std::strcpy(path + cpname.len, ".IEEE");
  fopen(17, path, 0);
  list(17, "x   =", x);
  list(17, "c(x)=", c);
  print_qp(n, m, st.k, kmax, wk.d, a, la, wk.blq, wk.buq, wk.wsq, wk.lwsq, wk.ls, st.mode, 17, 3,
           cstype);
  detach(17);
}

// The final phase II filter (and the heading of the phase I one).
void print_filters(int maxf, int nout, CRealView filt2, int nf2) {
  list(nout, " Final phase II filter:");
  list(nout, " ======================");
  list(nout, "     ||c||           ", "f(x)        pred. reductn   penalty");
  for (int i = 1; i <= nf2; ++i) {
    auto col = [&](int j) { return filt2((j - 1) * maxf + i); };
    fmt(nout, "(4G16.8)", col(filter_c.h), col(filter_c.f), col(filter_c.dq), col(filter_c.nu));
  }
  list(nout, " Final phase I filter :");
  list(nout, " ======================");
  list(nout, "     ||c||_Jt       ", "||c||_J     pred. reductn   penalty");
}

}  // namespace

void sqp_start(int n, int m, int maxa, int mxws, int iprint, int nout, int& ifail, double rho,
               RealView x, RealView c, double fmin, RealView bl, RealView bu, RealView a,
               Span0<int> la, RealView lam, Span1<char> cstype, CRealView s, RealView user,
               IntView iuser, int max_iter, IntView istat, RealView d, SqpState& st) {
  st = SqpState{};
  st.qpfmin = fmin;
  for (int i = 1; i <= n; ++i) d(i) = 0.0;
  vorn_count.nqp = 0;
  if (ifail == -1) {
    st.mode = modes.later;
    st.k = istat(1);
  } else {
    st.mode = modes.first;
  }
  ifail = 0;

  if (iprint == 1) {
    list(nout, "Initial trust region (TR) radius...", rho);
    list(nout);
    log_header(nout, "   ||c||/hJt  | penalty func |IS  ");
    log_header(2, "   ||c||/hJt  | penalty func |IS");
  } else if (iprint > 1) {
    log_header(2, "   ||c||/hJt  | penalty func |IS");
    list(nout, "Storage Check:");
    list(nout, "============= ");
    list(nout, "maxwk  = ", mxws);
  }

  for (int i = 1; i <= n; ++i) {
    if (x(i) < bl(i)) x(i) = bl(i);
    if (x(i) > bu(i)) x(i) = bu(i);
  }
  confun1(x, n, m, c, a, la, s, user, iuser, st.err);
  st.n_con += 1;
  if (st.err == 0) {
    int mxa = 0;
    gradient1(n, m, mxa, x, a, la, maxa, s, user, iuser, st.err);
    st.n_grad += 1;
  }
  if (st.err != 0) {
    st.finished = true;
    return;
  }
  if (iprint > 2) dump_start(n, m, nout, x, c, bl, bu, lam, cstype);
  if (max_iter == 0) st.finished = true;
}

// sqp_finish: a solve that ended without an iteration and without a result
// of its own is an iteration-limit stop: its objective and violation are
// evaluated at x, so the reported values are the true ones at the returned
// point.
void sqp_finish(int n, int m, int kmax, int maxf, int iprint, int nout, int& ifail, RealView x,
                RealView c, double& f, RealView bl, RealView bu, RealView a, Span0<int> la,
                Span1<char> cstype, CRealView s, RealView user, IntView iuser, IntView istat,
                RealView rstat, const SqpPieces& wk, SqpState& st) {
  if (st.iter == 0 && ifail == 0 && st.err == 0) {
    objfun1(x, n, f, s, user, iuser, st.err);
    if (st.err == 0) {
      st.n_obj += 1;
      st.h = h_one(m, c, bl.sub(n + 1, m), bu.sub(n + 1, m));
      ifail = 6;
      if (iprint > 0) list(nout, "STOP: ITERATION LIMIT REACHED");
    }
  }
  // The restoration phase moves x without evaluating f: a solve that ends
  // there reports f at the point it returns (kept as it was if that fails).
  if (st.status != 0 && st.status != 2 && st.err == 0) {
    int err = 0;
    double fx = f;
    objfun1(x, n, fx, s, user, iuser, err);
    if (err == 0) {
      f = fx;
      st.n_obj += 1;
    }
  }
  if (st.iter == 0 && (st.qpifail == 2 || st.qpifail == 3)) {
    ifail = 2;
    if (iprint > 0) list(nout, "Problem is linear infeasible");
  } else if (st.err != 0) {
    list(nout, "STOP: IEEE exception could not be resolved");
    dump_ieee(n, m, kmax, x, c, a, la, cstype, wk, st);
    ifail = 7;
  }
  if (iprint > 1) print_filters(maxf, nout, wk.filt2, st.nf2);

  const int is[14] = {st.k,        st.iter,     st.iter_rest, st.n_obj, st.n_con,
                      st.n_grad,   st.n_hes,    st.nqp_low,   st.nqp_high,
                      st.npiv,     st.nsoc_qp,  st.nf2_max,   st.nf1_max, st.nrestart};
  for (int i = 1; i <= 14; ++i) istat(i) = is[i - 1];
  const double rs[7] = {st.kt_res, st.kt_scale, st.lam_max, st.dnorm, st.h, st.hJ, st.hJt};
  for (int i = 1; i <= 7; ++i) rstat(i) = rs[i - 1];
}

void lumora1(int n, int m, int kmax, int maxa, int maxf, int mlp, int mxws, int mxlws,
             int iprint, int& nout, int& ifail, double& rho, RealView x, RealView c, double& f,
             double fmin, RealView bl, RealView bu, RealView a, Span0<int> la, RealView lam,
             Span1<char> cstype, RealView s, RealView user, IntView iuser, int max_iter,
             IntView istat, RealView rstat, const SqpPieces& wk) {
  SqpState st;
  sqp_start(n, m, maxa, mxws, iprint, nout, ifail, rho, x, c, fmin, bl, bu, a, la, lam, cstype, s,
            user, iuser, max_iter, istat, wk.d, st);
  if (!st.finished)
    sqp_iterate(n, m, kmax, maxa, maxf, mlp, mxws, mxlws, iprint, nout, ifail, rho, x, c, f, fmin,
                bl, bu, a, la, lam, cstype, s, user, iuser, max_iter, wk, st);
  sqp_finish(n, m, kmax, maxf, iprint, nout, ifail, x, c, f, bl, bu, a, la, cstype, s, user,
             iuser, istat, rstat, wk, st);
}

}  // namespace tess
