// The trust-region filter SQP iteration: linear feasibility of the start
// point, the filter start, and the loop of QP steps with second-order
// corrections, radius control, convergence tests and restoration.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/records.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

namespace tess {

namespace {

// Where the iteration goes after a step: on with the step in hand, the
// iteration-limit test, the handling of a failed evaluation, the end of
// the iteration, or straight to the finish of the solve.
enum class Next { GoOn, LimitTest, EvalFailure, EndOfIteration, Finish };

// One solve's arguments and the few values that live only here.
struct Sqp {
  int n, m, kmax, maxa, maxf, mlp, mxws, mxlws, iprint;
  int& nout;
  int& ifail;
  double& rho;
  RealView x, c;
  double& f;
  double fmin;
  RealView bl, bu, a;
  Span0<int> la;
  RealView lam;
  Span1<const char> cstype;
  RealView s, user;
  IntView iuser;
  int max_iter;
  const SqpPieces& wk;
  SqpState& st;

  int peq = 0;
  int maxa_used = 0;
  // General rows that are all linear: their normals in a are the same at
  // every point.
  bool linear_rows = false;
  // The basis and factors that the last QP left are those of a QP of the
  // iteration loop, laid out for kmax (the linear-feasibility QP, an LP
  // with initlin != 1, and the restoration's QPs leave their own).
  bool own_factors = false;
  char last_code[6] = "     ";  // code of the last log line
  // The point kept in wk.xbest: whether there is one, its f, h and
  // penalty value, and the radius a return to it starts with.
  bool have_best = false;
  double f_best = 0.0, h_best = 0.0, pen_best = 0.0, rho_back = 0.0;
  // The point kept in wk.xfeas under a time limit: whether there is one
  // and its f.
  bool have_feas = false;
  double f_feas = 0.0;
  // The multipliers on entry are the stub's dual values (some is nonzero),
  // and no step has been judged with them yet.
  bool warm_duals = false;

  // ---------------------------------------------------------- evaluations

  double h_of(CRealView cv) const { return h_one(m, cv, bl.sub(n + 1, m), bu.sub(n + 1, m)); }

  // f at xv into fv; counted when it succeeds (or always, when
  // count_failures is set).  Returns true on success.
  bool eval_f(RealView xv, double& fv, bool count_failures) {
    st.err = 0;
    objfun1(xv, n, fv, s, user, iuser, st.err);
    if (st.err == 0 || count_failures) st.n_obj += 1;
    return st.err == 0;
  }
  bool eval_c(RealView xv, RealView cv) {
    st.err = 0;
    confun1(xv, n, m, cv, a, la, s, user, iuser, st.err);
    st.n_con += 1;
    return st.err == 0;
  }
  bool eval_hessian(int li_avail) {
    hessian_eval(n, m, 2, x, lam, wk.wsq, wk.lwsq, li_avail, s, user, iuser, st.n_hes, st.err);
    return st.err == 0;
  }
  // The Hessian at x with lam after a move, where a failed evaluation
  // leaves whatever the callback stored and the iteration goes on with it.
  void refresh_hessian() {
    int herr = 0;
    hessian_eval(n, m, 2, x, lam, wk.wsq, wk.lwsq, wsc.mxlws, s, user, iuser, st.n_hes, herr);
  }
  // The trial point x_new = x + d with its objective and constraints.
  bool eval_trial(bool count_failures) {
    add(n, x, wk.d, wk.x_new);
    if (!eval_f(wk.x_new, st.fnew, count_failures)) return false;
    return eval_c(wk.x_new, wk.c_new);
  }

  // ---------------------------------------------------------- records

  void log_line(int nsub, double radius, const char* code, double fv, double hv, double pen) {
    progress(st.iter, nsub, radius, st.dnorm, code, fv, hv, pen, nout, iprint);
    std::memcpy(last_code, code, 5);
  }
  void log_step(const char* c3) {
    char code[6] = {c3[0], c3[1], c3[2], st.c2[0], st.c2[1], '\0'};
    log_line(st.nsub, st.rho_used, code, st.fnew, st.hnew, st.pennew);
  }
  void warn_both(const char* text) {
    list(nout, text);
    list(2, text);
  }
  static std::string_view problem_name() {
    const int len = cpname.len < 0 ? 0 : (cpname.len > 10 ? 10 : cpname.len);
    return std::string_view(cpname.name, static_cast<size_t>(len));
  }
  void iteration_banner() {
    if (iprint > 2 && n + m >= 100) {
      iteration_channel(st.iter, nout);
      list(nout);
      list(nout, "ITERATION Number  ", st.iter, "  ", problem_name());
      list(nout, "=========================================");
    } else if (iprint > 1) {
      list(nout);
      list(nout, "ITERATION Number  ", st.iter);
      list(nout, "=========================================");
    }
  }

  // ---------------------------------------------------------- QP solves

  void solve_qp(int kq) {
    int npiv_qp = 0;
    qpsolve(n, m, st.k, kq, a, la, wk.d, wk.blq, wk.buq, st.qpf, st.qpfmin, wk.g, wk.r, wk.w, wk.e,
            wk.ls, wk.alp, wk.lp, mlp, peq, wk.wsq, wk.lwsq, cstype, st.mode, st.qpifail, wk.info,
            iprint, nout, npiv_qp, st.nqp_low, st.nqp_high);
    st.npiv += npiv_qp;
    st.mode = modes.later;
  }

  // Remember the current step for the first iteration after restoration:
  // d, the active entries with their multipliers, the penalty and codes.
  void remember_step(const char* c3_best) {
    for (int i = 1; i <= n; ++i) wk.dsav(i) = wk.d(i);
    for (int i = 1; i <= n - st.k; ++i) {
      wk.dsav(n + i) = wk.r(std::abs(wk.ls(i)));
      wk.lsav(i) = wk.ls(i);
    }
    st.pen_best = st.pennew;
    std::memcpy(st.c2_best, st.c2, 3);
    std::memcpy(st.c3_best, c3_best, 4);
    st.k_best = st.k;
  }
  void restore_step() {
    for (int i = 1; i <= n; ++i) wk.d(i) = wk.dsav(i);
    st.k = st.k_best;
    for (int i = 1; i <= n - st.k; ++i) {
      wk.ls(i) = wk.lsav(i);
      wk.r(std::abs(wk.lsav(i))) = wk.dsav(n + i);
    }
    st.mode = modes.first;
    st.pennew = st.pen_best;
    std::memcpy(st.c2, st.c2_best, 3);
    std::memcpy(st.c3, st.c3_best, 4);
    st.dnorm = infty_norm(n, wk.d);
  }

  // The trial point against the main filter.
  void filter_trial() {
    st.pennew = penalty_est(n, m, st.k, st.fnew, st.hnew, wk.r, wk.ls, cstype, st.nu);
    add_to_filter(st.fnew, st.hnew, st.nu, st.nf2, maxf, wk.filt2, st.posnew, st.acc, st.c2,
                  st.ubdv, 2, nout, iprint);
    if (st.nf2 > st.nf2_max) st.nf2_max = st.nf2;
  }

  // Is the current point stationary relative to the size of its terms,
  // with the multipliers of the QP just solved?  (The test that the
  // convergence test applies after a short step.)  Works in dsav(1..n),
  // which the step is remembered in only afterwards.
  bool stationary_here() {
    double amax = 0.0, lmax = 0.0;
    const double kt = kt_residual(n, st.k, wk.ls, wk.r, wk.dsav.sub(1, n), a, la, x, bl, bu,
                                  amax, lmax);
    return kt <= nlp_eps_inf.eps * amax;
  }

  void lower_bound_after_restoration();
  void keep_if_least_violating();
  void keep_if_best_feasible();
  void stop_for_time();
  bool drop_warm_duals();
  bool return_to_best();
  bool linear_feasibility();
  void filter_start();
  Next iteration();
  Next qp_step();
  Next soc_loop();
  Next accepted();
  Next restoration();
  void evaluation_failure();
  void end_of_iteration();
};

// Make the start point feasible for the simple bounds and the linear
// rows.  Returns false when the solve must end (ifail or st.err set).
bool Sqp::linear_feasibility() {
  int feasible = 0;
  linear_feasible(n, m, x, c, bl, bu, cstype, feasible);
  if (feasible == 1) {
    if (iprint > 1) list(nout, "Initial point is feasible wrt linear c/s");
    if (!eval_f(x, f, true)) return false;
    if (!eval_hessian(mxlws)) return false;
    st.h = h_of(c);
    return true;
  }

  // The objective here is only shown in the log.
  int err_shown = 0;
  objfun1(x, n, f, s, user, iuser, err_shown);
  st.h = h_of(c);
  st.pen = st.h + f;
  st.dnorm = 0.0;
  log_line(0, rho, "L-INF", f, st.h, st.pen);
  if (iprint > 1) {
    list(nout, "Initial point not feasible in linear c/s ...");
    list(nout, "... solving a phase 1 problem for linear c/s");
  }
  int kq = 0;
  if (initlinc.initlin == 1) {
    // Nearest point of the linear region: Hessian I, gradient 0.
    const int off = scalec.off;
    ident_hessian(n, wk.lwsq, wk.wsq.sub(off + 1, mxws - off), a);
    wsc.kk = n + m + n;
    wsc.ll = 2 * n + 2;
    kq = kmax;
    st.qpfmin = -nlp_eps_inf.infty;
    if (iprint > 1) list(nout, "...setting Hessian = I and gradient = 0");
  } else {
    // An LP: any phase-2 step counts as unbounded, so the solve stops
    // soon after the linear rows are met.
    kq = 0;
    st.qpfmin = nlp_eps_inf.infty;
    if (iprint > 1) list(nout, "... setting Hessian = 0 and gradient = 0");
  }
  if (st.mode == modes.later) {
    // Warm start: only simple bounds and linear rows stay active; the
    // others move to the inactive part, so ls stays a permutation.
    int kept = 0;
    const int nact = n - st.k;
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 1; i <= nact; ++i) {
        const int j = std::abs(wk.ls(i));
        const bool linear = j <= n || cstype(j - n) == 'L';
        if (linear == (pass == 0)) wk.lsav(++kept) = wk.ls(i);
      }
      if (pass == 0) st.k = n - kept;
    }
    for (int i = 1; i <= nact; ++i) wk.ls(i) = wk.lsav(i);
  }
  const double infty = nlp_eps_inf.infty;
  bound_shift(n, m, bl, bu, wk.blq, wk.buq, x, c, cstype, infty, infty, CRealView(), 0);
  solve_qp(kq);
  const int qpifail = st.qpifail;
  if (qpifail > 3) {
    list(nout, "Mayday; phase I QP failure; SQP going down");
    list(nout, " QP ifail = ", qpifail);
    ifail = qp_fault(n, m, qpifail);
    return false;
  }
  if (qpifail == 2) {
    // Crossing bounds: the QP did nothing, so there is no step, active
    // set or multiplier to move to.
    if (iprint > 0) list(nout, "Linear c/s BOUNDS inconsistent: STOP");
    ifail = 2;
    return false;
  }
  if (!eval_trial(true)) return false;
  st.hnew = h_of(wk.c_new);
  // The multipliers of the nearest point of the linear region say nothing
  // about the NLP: dual values the stub brought are kept instead (in dsav
  // across the move).
  for (int i = 1; i <= n + m && warm_duals; ++i) wk.dsav(i) = lam(i);
  update_qp(n, m, st.k, c, wk.c_new, maxa_used, a, la, maxa, st.n_grad, st.n_hes, f, st.fnew, st.h,
            st.hnew, lam, wk.r, wk.ls, x, wk.x_new, wk.wsq, wk.lwsq, warm_duals ? 0 : 1, iprint,
            nout, 2, qpifail, bl, bu, s, user, iuser, st.err);
  if (st.err != 0) return false;
  if (warm_duals) {
    for (int i = 1; i <= n + m; ++i) lam(i) = wk.dsav(i);
    refresh_hessian();
  }
  if (qpifail == 3) {
    // Show which rows the linear region cannot meet.
    for (int i = n - st.k + 1; i <= n + m; ++i) {
      const int j = std::abs(wk.ls(i));
      if (j > n && wk.r(j) < 0.0) lam(j) = wk.ls(i) >= 0 ? 1.0 : -1.0;
    }
    if (iprint > 0) list(nout, "Linear c/s are inconsistent: STOP");
    ifail = 2;
    return false;
  }
  if (iprint > 1) {
    list(nout, "Feasible point for linear c/s found");
    list(nout, "f(x), h(c(x)) = ", st.fnew, st.hnew);
    list(nout, "update x, f(x), c(x), A(x) and W(x)");
  }
  st.qpfmin = fmin;
  // The active set of the linear region holds none of the nonlinear
  // equalities: when there are many, the first QP of the problem itself
  // takes them from a cold start at once rather than one exchange each.
  int nonlinear_eq = 0;
  for (int j = 1; j <= m; ++j)
    if (cstype(j) != 'L' && bu(n + j) - bl(n + j) <= epsc.tol) ++nonlinear_eq;
  if (nonlinear_eq >= crash_min_candidates) st.mode = modes.first;
  return true;
}

// The filter holds the upper bound on h and the start point.
void Sqp::filter_start() {
  st.nu = 1.0;
  st.pen = f + st.h;
  st.ubdv = std::fmax(ubdc.ubd, ubdc.tt * st.h);
  const double infty = nlp_eps_inf.infty;
  add_to_filter(-infty, st.ubdv, 1.0, st.nf2, maxf, wk.filt2, st.pos, st.acc, st.c2, st.ubdv, 2,
                nout, iprint);
  add_to_filter(f, st.h, st.nu, st.nf2, maxf, wk.filt2, st.pos, st.acc, st.c2, st.ubdv, 2, nout,
                iprint);
  st.nf2_max = st.nf2;
  keep_if_best_feasible();
  st.dnorm = infty_norm(n, wk.d);
  log_line(0, rho, "START", f, st.h, st.pen);
  st.rho_used = rho;
}

// One pass of the loop: the QP in the trust region and what follows.
Next Sqp::iteration() {
  if (st.status != 2) {
    st.iter += 1;
    iteration_banner();
  }
  st.nsub = 0;
  // A smaller radius reuses the factors of the last QP, except after a QP
  // that gave up or was unbounded (those restart cold) and after failed
  // unblocking.  So does a new point when the rows are linear: the QP
  // there has the same normals, so the factors that the last QP of this
  // iteration left are those of the basis it left, just as at the same
  // point (only the gradient, the Hessian and the bounds differ, and the
  // warm start builds the null space afresh).
  const bool same_normals = linear_rows && own_factors && st.mode == modes.later;
  if ((rho < st.rho_used || same_normals) && st.mode != 0 &&
      std::strncmp(last_code, "-22-8", 5) != 0 && std::strcmp(st.c3, "-24") != 0)
    st.mode = 4;
  setup_qp(n, m, st.status, bl, bu, c, cstype, x, wk.buq, wk.blq, rho, wk.d);
  st.rho_used = rho;
  const int mode_used = st.mode;
  solve_qp(kmax);
  own_factors = true;
  st.nsub += 1;
  qp_out_of_space(mode_used, st.qpifail, iprint, nout);

  const int qpifail = st.qpifail;
  if (qpifail == 1) {
    if (iprint > 0) warn_both("WARNING: unbounded QP: reject step");
    rho *= 0.25;
    st.mode = 0;
    return Next::EndOfIteration;
  }
  if (qpifail == 8) {
    if (iprint > 0) warn_both("WARNING: max. no. of restarts in QP");
    return Next::EndOfIteration;
  }
  if (qpifail > 3) {
    list(nout, "STOP: Unexpected ifail from QP solver:", qpifail);
    ifail = qp_fault(n, m, qpifail);
    return Next::Finish;
  }
  if (qpifail == 2 || qpifail == 3) return restoration();
  return qp_step();
}

// The trial point of a solved QP, judged by the filter, with
// second-order corrections and unblocking after restoration.
Next Sqp::qp_step() {
  const double eps = nlp_eps_inf.eps;
  if (!st.after_rest && st.pos >= 1 && st.pos <= maxf)
    wk.filt2((filter_c.dq - 1) * maxf + st.pos) = -st.qpf;
  st.dnorm = infty_norm(n, wk.d);
  if (!eval_trial(false)) return Next::EvalFailure;
  st.hnew = h_of(wk.c_new);
  st.hsave = st.hnew;
  filter_trial();
  // A step too short to judge is taken whatever the filter says, so that
  // the convergence test sees the point.  A short step that reaches the
  // box is short because the radius is: taken against the filter, it only
  // moves the iterate (at a corner of a complementarity row the iterates
  // swing between the corner and a point beside it, and the radius never
  // shrinks to its end), unless the point is stationary already and the
  // filter cannot see the last decrease (a badly scaled problem).
  if (st.dnorm <= eps && (st.dnorm < st.rho_used || stationary_here())) {
    st.acc = 1;
    if (iprint > 1) list(nout, "Zero step from QP: accept");
  }

  if (st.acc == 0) {
    std::memcpy(st.c3, "-22", 4);
    if (st.after_rest) remember_step("+22");
  } else {
    if (iprint > 1) list(nout, "Step acceptable to filter, rho =", rho);
    std::memcpy(st.c3, "+22", 4);
  }
  log_step(st.c3);
  if (iprint > 1) {
    fmt(nout, "(A,I4)", "QP STEP:");
    fmt(nout, "(A,(4G15.6))", "f, h(c) (old/new) = ", f, st.fnew, st.h, st.hnew);
    fmt(nout, "(A,(4G15.6))", "penalty (old/new) = ", st.pen, st.pennew);
    fmt(nout, "(A,(4G15.6))", "pred./actual redn.= ", -st.qpf, f - st.fnew);
    if (iprint > 2) list(nout, "New constraint values", wk.c_new);
  }

  if (st.acc == 0 && st.hnew > 0.0 && st.hnew < nlp_eps_inf.infty) {
    const Next next = soc_loop();
    if (next != Next::GoOn) return next;
  }

  if (st.after_rest && st.acc == 0) {
    int ok = 0;
    unblock_filter(st.fnew, st.hnew, st.nu, st.nf2, maxf, wk.filt2, st.posnew, ok, st.ubdv, 2, nout,
                   iprint, st.c2);
    if (ok == 1) {
      st.acc = 1;
      if (iprint > 1) list(nout, "1st step after feasibty-restn:accept");
      std::memcpy(st.c3, "+24", 4);
    } else {
      if (iprint > 1) list(nout, "Unblocking unsuccessful");
      st.acc = 0;
      std::memcpy(st.c3, "-24", 4);
    }
    log_step(st.c3);
  }

  if (st.acc == 1) {
    st.after_rest = false;
    return accepted();
  }
  if (drop_warm_duals()) return Next::LimitTest;
  // Rejected: a smaller radius.
  rho = reduce_tr(rho, st.dnorm);
  if (iprint > 1) list(nout, "Step rejected after SOCS", ": reduce TR radius:", rho);
  return Next::LimitTest;
}

// Second-order corrections after a rejected trial point.  Returns GoOn
// when the step in hand goes on to unblocking and the acceptance decision,
// or where the iteration goes instead.
Next Sqp::soc_loop() {
  const double eps = nlp_eps_inf.eps;
  if (iprint > 1) list(nout, "Step not accepted, try SOC steps");
  st.nsoc = 0;
  st.rate_avg = 1.0;
  for (;;) {
    st.nsoc += 1;
    socs_qp(n, m, st.k, kmax, a, wk.d, bl, bu, st.qpf, st.qpfmin, wk.g, wk.r, wk.w, wk.e, wk.ls,
            wk.alp, wk.lp, mlp, peq, wk.wsq, wk.lwsq, st.qpifail, st.mode, wk.info, wk.blq, wk.buq,
            iprint, nout, wk.c_new, cstype, rho, x, la, 2, 0, CIntView(), st.npiv, st.nqp_low,
            st.nqp_high);
    st.nsoc_qp += 1;
    st.nsub += 1;
    const int qpifail = st.qpifail;
    if (qpifail == 1) {
      if (iprint > 1) list(nout, "WARNING: unbdd QP: phase II SOCS");
    } else if (qpifail == 8) {
      if (iprint > 0) warn_both("WARNING: max no. restarts SOC QP");
      return Next::EndOfIteration;
    } else if (qpifail == 2 || qpifail > 3) {
      if (iprint > 0) list(nout, "STOP: SOCS unexpect ifail:", qpifail);
      ifail = qp_fault(n, m, qpifail);
      return Next::Finish;
    }
    st.dnorm = infty_norm(n, wk.d);

    if (qpifail == 3) {
      std::memcpy(st.c3, "-23", 4);
      if (iprint > 1) list(nout, "Reject SOC step, infeasible");
      if (st.after_rest) restore_step();
      break;
    }
    if (!eval_trial(true)) return Next::EvalFailure;
    st.hnew = h_of(wk.c_new);
    filter_trial();
    if (iprint > 1) {
      fmt(nout, "(A,I4)", "SOC STEP:", st.nsoc);
      fmt(nout, "(A,(4G15.6))", "f, h(c) after SOSC ", st.fnew, st.hnew);
      fmt(nout, "(A,(4G15.6))", "penalty after SOSC ", st.pennew);
      if (iprint > 2) list(nout, "New constraint values", wk.c_new);
    }
    st.rate = st.hsave > 0.0 ? st.hnew / st.hsave : 0.1;
    st.rate_avg = ((st.nsoc - 1) * st.rate_avg + st.rate) / st.nsoc;
    if (st.acc == 1) {
      std::memcpy(st.c3, "+23", 4);
      if (iprint > 1) list(nout, "Accept SOC step", st.nsoc);
      break;
    }
    std::memcpy(st.c3, "-23", 4);
    // Written so that a NaN violation also ends the loop.
    if (st.hnew <= eps || !(st.rate <= 0.25)) {
      if (iprint > 1)
        fmt(nout, "(2A,2G15.6)", "STOP SOC: not suff.", "reductn: rate, hcnew =", st.rate, st.hnew);
      break;
    }
    if (iprint > 1)
      fmt(nout, "(2A,2G15.6)", "Next SOC step, suff. ", "reductn: rate, hcnew =", st.rate, st.hnew);
    st.hsave = st.hnew;
    if (st.after_rest && st.pennew < st.pen_best) {
      remember_step("+23");
      std::memcpy(st.c3, "-23", 4);
    }
  }
  log_step(std::strcmp(st.c3 + 1, "23") == 0 ? st.c3 : "-23");
  return Next::GoOn;
}

// An accepted step: radius, move to the trial point, convergence test.
Next Sqp::accepted() {
  warm_duals = false;
  if (std::strcmp(st.c3, "+23") == 0 && st.rate_avg > 0.1) {
    if (iprint > 1)
      fmt(nout, "(2A,2G15.6)", "Do not increase TR radius:", " SOC rate too large ", st.rate_avg);
  } else if (std::strcmp(st.c3, "+24") == 0) {
    if (iprint > 1) list(nout, "No increase in TR radius after", " unblocking");
  } else {
    enlarge_tr(rho, st.dnorm, nout, iprint);
  }
  keep_if_least_violating();
  st.pos = st.posnew;
  st.pen = st.pennew;
  if (iprint > 1) list(nout, "update x, f(x), c(x) A(x), and W(x)");
  update_qp(n, m, st.k, c, wk.c_new, maxa_used, a, la, maxa, st.n_grad, st.n_hes, f, st.fnew, st.h,
            st.hnew, lam, wk.r, wk.ls, x, wk.x_new, wk.wsq, wk.lwsq, 1, iprint, nout, 2, st.qpifail,
            bl, bu, s, user, iuser, st.err);
  if (st.err != 0) return Next::EvalFailure;
  keep_if_best_feasible();
  int done = 0;
  // A QP that stopped with k at kmax (vorn's "kmax too small", passed on as
  // solved) returns the step it had reached when the null space filled up.
  const bool cut_short = kmax < n && st.k >= kmax;
  conv_test(n, st.k, wk.ls, wk.r, wk.dsav.sub(1, n), a, la, bl, bu, st.h, st.dnorm, st.rho_used,
            st.held, !cut_short, st.kt_res, st.kt_scale, st.lam_max, f, fmin, x, c, done, nout,
            iprint, ifail);
  if (done == 1) st.done = true;
  return Next::LimitTest;
}

// The restoration phase, entered when the QP has no feasible point.
Next Sqp::restoration() {
  own_factors = false;
  warm_duals = false;
  inf_nlp(n, m, st.k, kmax, st.n_con, st.n_grad, st.n_obj, st.n_hes, maxa_used, maxa, nout, mlp,
          peq, iprint, maxf, rho, st.rho_used, st.qpf, la, wk.lwsq, wk.ls, wk.alp, wk.lp, wk.info,
          x, wk.x_new, wk.d, bl, bu, wk.blq, wk.buq, a, wk.c_new, c, cstype, wk.wsq, wk.g, wk.r,
          wk.w, wk.e, lam, wk.filt1, st.h, st.hJ, st.hJt, st.kt_res, st.kt_scale, st.lam_max,
          st.ubdv, st.status, st.nrestart, st.nqp_low, st.nqp_high, st.iter_rest, st.nsoc_qp,
          st.npiv, st.iter, st.nf1_max, max_iter, s, user, iuser, wk.dsav, wk.lsav.sub(1, m),
          wk.lsav.sub(m + 1, wk.lsav.size() - m));
  st.dnorm = infty_norm(n, wk.d);
  switch (st.status) {
    case 1:
      // A minimum of the violation above that of a point the iteration has
      // already left with a consistent QP is no proof of local
      // infeasibility: restoration can stall at a saddle of the violation
      // (a product row whose factors sit at zero bounds has zero gradient
      // there, and its negative curvature needs two bounds freed at once,
      // which an active-set QP does not find).  The iteration goes back.
      if (have_best && h_best < st.h) {
        if (!return_to_best()) {
          if (iprint > 0) list(nout, "STOP: IEEE exception on return to the kept point");
          st.finished = true;
          ifail = 7;
          return Next::Finish;
        }
        break;
      }
      st.done = true;
      st.finished = true;
      ifail = st.h > nlp_eps_inf.eps ? 3 : 4;
      break;
    case 2: {
      if (iprint > 1) {
        list(nout, "CONTINUE SOLUTION OF QP (PHASE II)");
        list(nout, "==================================");
        list(nout, "Re-evaluate Hessian of Lagrangian");
        list(nout, "|| lam || = ", infty_norm(m, lam.sub(n + 1, m)));
      }
      if (!eval_hessian(mxlws - 1)) return Next::EvalFailure;
      st.after_rest = true;
      if (!eval_f(x, f, true)) return Next::EvalFailure;
      st.h = h_of(c);
      keep_if_best_feasible();
      lower_bound_after_restoration();
      const double h1 = wk.filt2((filter_c.h - 1) * maxf + 1);
      if (st.h >= h1) {
        if (iprint > 1)
          list(nout, "Do NOT add current point from ", "feasibility restoration to filter hc>hc",
               st.h, h1);
      } else {
        if (iprint > 1)
          list(nout, "Add current point from feasibility", " restoration to filter [f,hc]=", f,
               st.h);
        st.pos = 1;
        add_entri(f, st.h, st.nu, st.ubdv, st.nf2, maxf, st.pos, wk.filt2, 2, nout, iprint);
        if (st.nf2 > st.nf2_max) st.nf2_max = st.nf2;
      }
      break;
    }
    case 3:
      if (iprint > 0) list(nout, "STOP: IEEE flags unresolved in phase I");
      st.finished = true;
      ifail = 7;
      // The failure is the last evaluation: the finish writes the dump.
      if (st.err == 0) st.err = 1;
      break;
    case 4:
      if (iprint > 0) list(nout, "STOP: rho < epsilon in phase I");
      st.finished = true;
      ifail = 5;
      break;
    case 5:
      if (iprint > 0) list(nout, "STOP: iter > max_iter in phase I");
      st.finished = true;
      ifail = 6;
      break;
    case 7:
      stop_for_time();
      break;
    case 8:
      st.finished = true;
      ifail = qp_fault(n, m, 7);
      break;
    default:
      if (iprint > 0) list(nout, "STOP: Unexpected QP ifail in phase I");
      st.finished = true;
      ifail = 8;
      break;
  }
  return st.err != 0 ? Next::EvalFailure : Next::EndOfIteration;
}

// The violation just restored is what the steps after restoration may
// give up again: the filter's upper bound becomes the one a start at this
// point would get, max(ubd, tt*h), dividing the bound in force by 10 at
// most (as unblocking does).  Kept at the start's value, it let a start
// far from feasibility trade the restored violation back for objective
// up to that start's violation, and the iteration fell back into
// restoration again and again.
void Sqp::lower_bound_after_restoration() {
  const double u = std::fmax(std::fmax(ubdc.ubd, ubdc.tt * st.h), st.ubdv / 10.0);
  if (u >= st.ubdv) return;
  st.ubdv = u;
  lower_upper_bound(u, st.nf2, maxf, wk.filt2, 2, nout, iprint);
  if (st.pos >= st.nf2) st.pos = 0;
}

// Before an accepted step leaves the current point, keeps it in wk.xbest
// when it is the least violating point left so far (ties to the lower f):
// its QP was consistent, so restoration need not start there.  A return
// to it starts with half the length of the step taken from it.
void Sqp::keep_if_least_violating() {
  if (have_best && !(st.h < h_best || (st.h == h_best && f < f_best))) return;
  for (int i = 1; i <= n; ++i) wk.xbest(i) = x(i);
  for (int i = 1; i <= n + m; ++i) wk.xbest(n + i) = lam(i);
  have_best = true;
  f_best = f;
  h_best = st.h;
  pen_best = st.pen;
  rho_back = reduce_tr(st.rho_used, st.dnorm);
}

// Moves back to the kept point: x and lam from wk.xbest, c, the gradients,
// f and the Hessian evaluated there, a cold QP start (the factors of the
// last QP belong to another point, so the radius of the return counts as
// the one in use) in the radius of the return, which halves for the next
// return to the same point.  The point's
// filter entry becomes the current one again, so that the next step
// replaces the predicted reduction of the step that left it (that margin,
// made for a longer step, would block every shorter one).  False when an
// evaluation fails.
bool Sqp::return_to_best() {
  for (int i = 1; i <= n; ++i) x(i) = wk.xbest(i);
  for (int i = 1; i <= n + m; ++i) lam(i) = wk.xbest(n + i);
  if (!eval_c(x, c)) return false;
  gradient1(n, m, maxa_used, x, a, la, maxa, s, user, iuser, st.err);
  st.n_grad += 1;
  if (st.err != 0 || !eval_f(x, f, true) || !eval_hessian(mxlws)) return false;
  st.h = h_of(c);
  st.pen = pen_best;
  st.status = 0;
  st.pos = 0;
  for (int i = 1; i <= st.nf2 && st.pos == 0; ++i)
    if (wk.filt2((filter_c.f - 1) * maxf + i) == f_best &&
        wk.filt2((filter_c.h - 1) * maxf + i) == h_best)
      st.pos = i;
  st.mode = modes.first;
  st.after_rest = false;
  st.held = 1;
  rho = rho_back;
  st.rho_used = rho;
  rho_back *= 0.5;
  st.dnorm = 0.0;
  if (iprint > 1) list(nout, "Restoration stalled: back to the least violating point left");
  log_line(0, rho, "BACK ", f, st.h, st.pen);
  return true;
}

// Under a time limit, keeps the current point in wk.xfeas when it is
// feasible and has the least f of the feasible points kept so far.
void Sqp::keep_if_best_feasible() {
  if (!timed() || st.h > nlp_eps_inf.eps || (have_feas && f >= f_feas)) return;
  for (int i = 1; i <= n; ++i) wk.xfeas(i) = x(i);
  for (int i = 1; i <= n + m; ++i) wk.xfeas(n + i) = lam(i);
  have_feas = true;
  f_feas = f;
}

// The time limit has passed: the solve ends with ifail = 13 at the current
// point, or at the feasible point kept in wk.xfeas when the current one is
// infeasible or has a larger f (its c and f evaluated afresh; should that
// fail, at the current point after all).
void Sqp::stop_for_time() {
  st.done = true;
  st.finished = true;
  ifail = 13;
  if (iprint > 0) list(nout, "STOP: TIME LIMIT REACHED");
  if (!have_feas || (st.h <= nlp_eps_inf.eps && f <= f_feas)) return;
  for (int i = 1; i <= n; ++i) wk.x_new(i) = wk.xfeas(i);
  if (!eval_c(wk.x_new, wk.c_new) || !eval_f(wk.x_new, st.fnew, true)) {
    st.err = 0;
    return;
  }
  for (int i = 1; i <= n; ++i) x(i) = wk.x_new(i);
  for (int i = 1; i <= m; ++i) c(i) = wk.c_new(i);
  for (int i = 1; i <= n + m; ++i) lam(i) = wk.xfeas(n + i);
  f = st.fnew;
  st.h = h_of(c);
  if (iprint > 0) list(nout, "Back to the best feasible point: f =", f);
}

// The stub's dual values are a guess at the multipliers of this point: a
// first step that they shape and the filter rejects shows they are wrong
// here (at a degenerate solution they can be huge, and the curvature of the
// Lagrangian they give negative along the constraints, so that every QP
// runs to the trust-region box).  The iteration drops them for the zero
// multipliers of a cold start and solves the QP again in the same radius.
// Returns false when there was nothing to drop.
bool Sqp::drop_warm_duals() {
  if (!warm_duals) return false;
  warm_duals = false;
  for (int i = 1; i <= n + m; ++i) lam(i) = 0.0;
  refresh_hessian();
  if (iprint > 1) list(nout, "Step rejected: the multipliers of the stub are dropped");
  return true;
}

// An evaluation failed at the trial point (or its gradients): reject
// the step and halve the radius.
void Sqp::evaluation_failure() {
  log_line(0, rho, "EXC  ", f, st.h, st.pen);
  st.acc = 0;
  rho = reduce_tr(rho, st.dnorm);
  if (iprint > 0) list(nout, "WARNING: IEEE exception: reject SQP step", " reduce TR to ", rho);
}

// End of the iteration: a QP that gave up, the radius test, the
// termination flag.
void Sqp::end_of_iteration() {
  if (st.qpifail == 8) {
    log_line(0, rho, "-22-8", f, st.h, st.pen);
    st.nrestart += 1;
    st.dnorm = infty_norm(n, wk.d);
    st.mode = modes.first;
    rho *= 0.25;
    if (iprint > 1) list(nout, "Reject step & reduce TR", rho);
  }
  if (!st.after_rest && rho < nlp_eps_inf.eps / 100.0 && !st.done) {
    if (iprint > 0) list(nout, "WARNING: rho < epsilon: TERMINATE SQP");
    st.done = true;
    ifail = 5;
  }
  if (iprint > 2) fmt(nout, "(A,6(1X,I6))", "Active set:", wk.ls.sub(1, n - st.k));
  if (st.done) st.finished = true;
}

}  // namespace

void iteration_channel(int iter, int& nout) {
  detach(nout);
  nout = iter + 20;
  const std::array<char, 4> num = int2char(iter);
  const std::string_view name = Sqp::problem_name();
  const int len = static_cast<int>(name.size());
  char path[20];
  std::memcpy(path, name.data(), name.size());
  std::memcpy(path + len, ".out", 4);
  std::memcpy(path + len + 4, num.data(), 4);
  path[len + 8] = '\0';
  attach(nout, path);
}

void sqp_iterate(int n, int m, int kmax, int maxa, int maxf, int mlp, int mxws, int mxlws,
                 int iprint, int& nout, int& ifail, double& rho, RealView x, RealView c, double& f,
                 double fmin, RealView bl, RealView bu, RealView a, Span0<int> la, RealView lam,
                 Span1<const char> cstype, RealView s, RealView user, IntView iuser, int max_iter,
                 const SqpPieces& wk, SqpState& st) {
  // The main filter must hold its upper-bound entry and the current point.
  if (maxf < 2) {
    list(6, "NOT ENOUGH *real* WORKSPACE: filter length maxf =", maxf, " < 2");
    ifail = 9;
    return;
  }
  Sqp sqp{n, m, kmax, maxa, maxf, mlp, mxws, mxlws, iprint, nout, ifail, rho, x, c,
          f, fmin, bl, bu, a, la, lam, cstype, s, user, iuser, max_iter, wk, st};
  sqp.linear_rows = m > 0;
  for (int j = 1; j <= m; ++j) sqp.linear_rows = sqp.linear_rows && cstype(j) == 'L';
  for (int i = 1; i <= n + m; ++i) sqp.warm_duals = sqp.warm_duals || lam(i) != 0.0;
  if (!sqp.linear_feasibility()) return;
  sqp.filter_start();
  while (!st.finished) {
    Next next = sqp.iteration();
    if (next == Next::Finish) return;
    if (next == Next::LimitTest) {
      if (st.iter >= max_iter && !st.done) {
        st.finished = true;
        ifail = 6;
        if (iprint > 0) list(nout, "STOP: ITERATION LIMIT REACHED");
      }
      next = st.err != 0 ? Next::EvalFailure : Next::EndOfIteration;
    }
    if (next == Next::EvalFailure) sqp.evaluation_failure();
    sqp.end_of_iteration();
    if (!st.finished && timed() && seconds() > timec.maxtime) sqp.stop_for_time();
  }
}

}  // namespace tess
