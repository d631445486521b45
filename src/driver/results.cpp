// The driver's result table and the solve message handed to AMPL.
#include <cstdio>

#include "driver/driver.h"

namespace tess {

const SolInfo solinfo[n_solinfo] = {
    {"Optimal solution found", 0, true},
    {"Unbounded NLP detected (f(x)<=fmin)", 300, true},
    {"Linear constraints are infeasible", 200, true},
    {"Nonlinear constraints locally infeasible", 201, true},
    // A feasible point whose optimality the QP could not confirm.
    {"h(x) <= eps, but QP is infeasible", 100, true},
    // The radius collapsed: a feasible point is a doubtful optimum, an
    // infeasible one is no answer at all.
    {"Termination with rho < eps", 101, true, 202},
    {"Termination with iter > maxiter", 400, true},
    {"IEEE error could not be resolved", 505, true},
    {"Unexpect ifail from QP solver", 506, true},
    {"Not enough *real* workspace", 501, true},
    {"Not enough *integer* workspace", 502, true},
    {"Cannot evaluate objective at starting point", 503, false},
    {"Cannot evaluate constraint(s) at starting point", 504, false},
    {"Time limit reached", 401, true},
    // The point of a solve stopped half-way (possibly scaled, possibly a
    // trial point) is no answer.
    {"Internal inconsistency, solve abandoned", 507, false},
    {"Step got too small at an infeasible point", 203, true},
};

int final_row(int ifail, double violation, double eps) {
  return ifail == 0 && !(violation <= eps) ? stalled_row : ifail;
}

int result_num(int ifail, double violation, double eps) {
  const SolInfo& row = solinfo[ifail];
  return violation <= eps ? row.code : row.code_violated;
}

// start_failure: ifail 7 becomes 11 when the objective failed at its first
// or second evaluation, else 12 when the constraints did; otherwise ifail.
int start_failure(int ifail, const Evals& ev) {
  if (ifail != 7) return ifail;
  if (ev.obj_err_at == 1 || ev.obj_err_at == 2) return 11;
  if (ev.con_err_at == 1 || ev.con_err_at == 2) return 12;
  return ifail;
}

// solve_message: the text of result row ifail (0..15) with the statistics
// istat(2..7); the timing block reads ev.t_* (t_solve already set).  The
// text is cut at cap - 1 characters.
int solve_message(char* buf, int cap, int ifail, CIntView istat, int timing, const Evals& ev) {
  int len = 0;
  auto put = [&](const char* f, auto... v) {
    if (len < cap - 1) {
      int k = std::snprintf(buf + len, static_cast<size_t>(cap - len), f, v...);
      if (k > 0) len = k < cap - len ? len + k : cap - 1;
    }
  };
  put("%s: %s", driver_banner, solinfo[ifail].msg);
  put("\n%ld iterations (%ld for feasibility)", long(istat(2)), long(istat(3)));
  put("\nEvals: obj = %ld, constr = %ld, grad = %ld, Hes = %ld", long(istat(4)),
      long(istat(5)), long(istat(6)), long(istat(7)));
  if (timing != 0) {
    put("%s", "\nCPU seconds:");
    put("\n\tfunc:\t%g", ev.t_func);
    put("\n\tconstr:\t%g", ev.t_constr);
    put("\n\tgrad:\t%g", ev.t_grad);
    put("\n\tHes:\t%g", ev.t_hes);
    put("\n\tAMPL:\t%g", ev.t_ampl);
    put("\n\tsolve:\t%g (evals + algorithm)\n", ev.t_solve);
    put("\n\ttotal:\t%g (AMPL + evals + algorithm)\n", ev.t_solve + ev.t_ampl);
  }
  return len;
}

// abandoned_message: banner, the abandoned row's message and the stop's
// message, cut at cap - 1 characters.
int abandoned_message(char* buf, int cap, const char* stop) {
  const int k = std::snprintf(buf, static_cast<size_t>(cap), "%s: %s\n%s", driver_banner,
                              solinfo[abandoned_row].msg, stop);
  return k < cap ? k : cap - 1;
}

}  // namespace tess
