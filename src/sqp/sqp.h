// Trust-region filter SQP method.
#pragma once

#include <array>

#include "common/span1.h"

namespace tess {

// ===== Solver entry and workspace =====

// infty stands for an infinite bound; eps is the SQP tolerance.
struct NlpEpsInf { double infty = 1.0e20, eps = 1.0e-6; };
inline NlpEpsInf nlp_eps_inf;
// The filter's upper bound on the violation is max(ubd, tt*h(x0)).
struct Ubdc { double ubd = 100.0, tt = 1.25; };
inline Ubdc ubdc;
// Columns of a filter array: objective (restoration: hJ), violation h
// (restoration: hJt), predicted reduction, penalty parameter.
struct FilterC { int f = 1, h = 2, dq = 3, nu = 4; };
inline FilterC filter_c;
// QP start modes: first QP of a cold start, every later QP, correction-step
// QP; the fourth is not used.
struct Modes { int first = 1, later = 2, soc = 6, spare = 0; };
inline Modes modes;
// Penalty parameter and switch (0: use the fixed parameter, else the estimate).
struct PenaltyC { double pen = 0.0; int use_est = 0; };
inline PenaltyC penalty_c;
// 1: the linear-feasibility start uses the identity Hessian; else an LP.
struct Initlinc { int initlin = 1; };
inline Initlinc initlinc;
// Problem name for the report files: the first len characters of name
// (blank padded to 10).
struct Cpname { int len = 10; char name[11] = "NLPproblem"; };
inline Cpname cpname;
// min(n, m+1) of the current solve.
struct Mxm1c { int mxm1 = 0; };
inline Mxm1c mxm1c;

// The fixed pieces of the two workspaces that the SQP iteration works in,
// each a view into ws or lws (lengths as below; wsq, lwsq are the QP shares).
struct SqpPieces {
  RealView x_new, c_new, blq, buq, d, g, r, w, e, alp, filt2, filt1, dsav, wsq;
  IntView ls, lp, info, lsav, lwsq;
};

// First index of the real QP share: 11n + 7m + 8 maxf + mlp + 1.
long ws_need(int n, int m, int maxf, int mlp);
// First index of the integer QP share: mlp + 2n + 3m + 101.
long lws_need(int n, int m, int mlp);
// Cuts ws (need..mxwk-1 becomes wsq, ws(mxwk) is left unused) and lws into
// the pieces.  Requires mxwk >= need and mxiwk >= ineed.
void partition_ws(int n, int m, int maxf, int mlp, RealView ws, IntView lws, SqpPieces& wk);

// The NLP solver: minimise f(x) subject to bl <= (x, c(x)) <= bu.  On exit
// ifail is the result code 0..10 (9, 10: a workspace too short, nothing
// done), x the final iterate, c its constraint values, f its objective, lam
// the multipliers, istat(14), rstat(7) the statistics.  ifail = -1 on entry
// asks for a warm start of the QP solver from istat(1).
void lumora(int n, int m, int kmax, int maxa, int maxf, int mlp, int mxwk, int mxiwk,
            int iprint, int& nout, int& ifail, double& rho, RealView x, RealView c, double& f,
            double fmin, RealView bl, RealView bu, RealView s, RealView a, Span0<int> la,
            RealView ws, IntView lws, RealView lam, Span1<char> cstype, RealView user,
            IntView iuser, int max_iter, IntView istat, RealView rstat);

// The SQP iteration on the pieces wk (mxws, mxlws: lengths of the QP shares).
// Starts by projecting x onto its bounds and evaluating constraints and
// gradients, ends by filling istat/rstat (see lumora for the results).
void lumora1(int n, int m, int kmax, int maxa, int maxf, int mlp, int mxws, int mxlws,
             int iprint, int& nout, int& ifail, double& rho, RealView x, RealView c, double& f,
             double fmin, RealView bl, RealView bu, RealView a, Span0<int> la, RealView lam,
             Span1<char> cstype, RealView s, RealView user, IntView iuser, int max_iter,
             IntView istat, RealView rstat, const SqpPieces& wk);

// State of one SQP solve, shared by its start, its iteration and its finish.
struct SqpState {
  int iter = 0, k = 0, mode = 0, status = 0;
  double rho_used = 0.0, h = 0.0, pen = 0.0, nu = 1.0;
  double fnew = 0.0, hnew = 0.0, pennew = 0.0, qpf = 0.0, qpfmin = 0.0;
  int pos = 0, posnew = 0, nf2 = 0, nf1 = 0;
  double ubdv = 0.0;
  int acc = 0;
  char c2[3] = "  ", c3[4] = "   ";
  bool after_rest = false, done = false, finished = false;
  int err = 0;      // failure flag of the last evaluation callback
  int qpifail = -1; // result of the last QP; -1 while none was solved
  int nsub = 0;
  double dnorm = 0.0;
  int nsoc = 0;
  double rate = 0.0, rate_avg = 1.0, hsave = 0.0;
  double pen_best = 0.0;
  char c2_best[3] = "  ", c3_best[4] = "   ";
  int k_best = 0;
  // Counters for istat and the measures for rstat.
  int n_obj = 0, n_con = 0, n_grad = 0, n_hes = 0;
  int nqp_low = 0, nqp_high = 0, npiv = 0, nsoc_qp = 0, nrestart = 0, iter_rest = 0;
  int nf2_max = 0, nf1_max = 0;
  double kt_res = 0.0, kt_scale = 0.0, lam_max = 0.0, hJ = 0.0, hJt = 0.0;
};

// Start of the solve: clears the state and the step d, writes the log
// header, projects x
// onto its bounds, evaluates constraints into c and gradients into a/la.
// Sets st.finished when the solve must end here (max_iter = 0, or an
// evaluation failed: st.err).  The iteration runs between start and finish
// while st.finished is not set.
void sqp_start(int n, int m, int maxa, int mxws, int iprint, int nout, int& ifail, double rho,
               RealView x, RealView c, double fmin, RealView bl, RealView bu, RealView a,
               Span0<int> la, RealView lam, Span1<char> cstype, RealView user, IntView iuser,
               int max_iter, IntView istat, RealView d, SqpState& st);

// Finish of the solve: a solve that made no iteration ends with ifail = 6
// and f evaluated at x; a linear-infeasible start gives 2; an unresolved
// evaluation failure gives 7 with the ".IEEE" dump; then the final filter
// (iprint > 1) and istat/rstat from the state.
void sqp_finish(int n, int m, int kmax, int maxf, int iprint, int nout, int& ifail, RealView x,
                RealView c, double& f, RealView bl, RealView bu, RealView a, Span0<int> la,
                Span1<char> cstype, RealView user, IntView iuser, IntView istat, RealView rstat,
                const SqpPieces& wk, SqpState& st);

// Writes the banner "Tessarin: version 20020621" to channel nout, on the
// first call in the process only.
void version(int nout);
// CPU seconds used by the process so far.
double seconds();


// ===== SQP iteration =====


// ===== Filter =====


// ===== QP subproblem and trust region =====


// ===== Feasibility restoration =====

// inf_nlp: the feasibility-restoration phase, entered when the QP of an SQP
// iteration has no feasible point.  Runs a trust-region SQP method on the
// auxiliary problem "minimise hJ, the l1 violation of the nonlinear rows J
// that the feasibility LP cannot satisfy, subject to the linearised other
// nonlinear rows Jt, the linear rows and the simple bounds", judged by a
// fresh (hJ, hJt) filter in filt1, with second-order correction steps and
// filter unblocking.
//   On entry: x, c, a/la (gradients at x), lam, rho, ubdv, h (l1 violation
//   at x), qpf (objective of the infeasible QP), hj/hjt of the previous
//   phase; every counter holds its running total.
//   On exit: status
//     1  minimum of the violation that is not feasible, or the radius fell
//        below eps/100 at a short step with hjt <= eps (caller: code 3 if
//        h > eps, else 4);
//     2  the feasibility LP is feasible again (or the restoration optimum
//        is feasible): resume the SQP iteration; d holds the LP step and
//        a(1..n) the objective gradient at x;
//     3  an evaluation failure remained unresolved;
//     4  the radius fell below eps/100;
//     5  iter exceeded max_iter;
//     6  an unexpected QP result.
//   x, c, a/la, lam, hj, hjt move with each accepted restoration step;
//   h = hj + hjt when the phase ends by a termination test; rho, rho_used,
//   k, ls, r, mode-dependent QP state, iter, nout (per-iteration files) and
//   the counters are updated.  ncon/ngrad/nhess count evaluations, nrestart
//   QP results 8, nqp_low/nqp_high QP calls by mode, n_inf restoration
//   iterations (istat(3)), nsocs SOC QPs, totpiv pivots, nf1_max the largest
//   restoration-filter length (istat(13)).  nobj is not used.
//   Work: dsav (3n+m reals), jlist = lsav(1..m), lsav2 = lsav(m+1..2m+n).
void inf_nlp(int n, int m, int& k, int kmax, int& ncon, int& ngrad, int& nobj, int& nhess,
             int& maxa_used, int maxa, int& nout, int mlp, int& peq, int iprint, int maxf,
             double& rho, double& rho_used, double& qpf, Span0<int> la, IntView lwsq,
             IntView ls, RealView alp, IntView lp, IntView info, RealView x, RealView x_new,
             RealView d, CRealView bl, CRealView bu, RealView blq, RealView buq, RealView a,
             RealView c_new, RealView c, Span1<const char> cstype, RealView wsq, RealView g,
             RealView r, RealView w, RealView e, RealView lam, RealView filt1, double& h,
             double& hj, double& hjt, double& kt, double& amax, double& lmax, double& ubdv,
             int& status, int& nrestart, int& nqp_low, int& nqp_high, int& n_inf, int& nsocs,
             int& totpiv, int& iter, int& nf1_max, int max_iter, RealView s, RealView user,
             IntView iuser, RealView dsav, IntView jlist, IntView lsav2);

// jnorm: hj and hjt, the sums of the violations
// v_j = max(blc(j) - c(j), 0, c(j) - buc(j)) over the nj J entries
// jlist(1..nj) and the njt Jt entries jlist(m), jlist(m-1), ...,
// jlist(m-njt+1).  Entries are signed QP indices n+j; blc/buc are the
// constraint bounds bl(n+1..n+m), bu(n+1..n+m).
void jnorm(int n, int m, CRealView blc, CRealView buc, CRealView c, int nj, int njt,
           CIntView jlist, double& hj, double& hjt);


// ===== Restoration QP =====

// find_j_set: splits the nonlinear rows after a feasibility LP.  Inactive
// nonlinear rows (positions n-k+1..n+m of ls) with r < 0 go to J, at
// jlist(1..nj); the other inactive ones and every active nonlinear row
// (positions 1..n-k) go to Jt, filled from jlist(m) downwards.  Entries are
// the signed ls entries, in the order of ls; linear rows and simple bounds
// are in neither set.
void find_j_set(int n, int m, int k, int& nj, int& njt, CIntView ls, CRealView r,
                Span1<const char> cstype, IntView jlist);

// lin_inf: 1 when some inactive entry of ls (positions n-k+1..n+m) is a
// simple bound or a linear row with r < 0 (the linear part of the region is
// empty near x), else 0.
int lin_inf(int n, int m, int k, CIntView ls, CRealView r, Span1<const char> cstype);

// inf_qp: the feasibility LP of a restoration iteration: zero objective, no
// Hessian, the QP bounds blq/buq that setup_qp built for the current radius.
// When phase 1 of the QP ends with a simple bound or linear row violated,
// the nonlinear rows are dropped/relaxed, the LP re-solved, the rows
// restored from bl, bu, c and the LP solved once more from that active set.
//   On exit: d (tidied onto its active bounds and into [blq, buq]), k, ls, r,
//   qpf (0 when feasible), jlist/nj/njt (the J/Jt split, for results 0, 1,
//   3 and 8), feas (1 when the LP is feasible), qpifail (the QP result, or
//   30 when the linear rows or bounds cannot be met in the radius), mode
//   (as qpsolve leaves it), totpiv, nqp_low, nqp_high.  a(1..n) is zero.
void inf_qp(int n, int m, int& k, int kmax, RealView a, Span0<int> la, RealView d,
            Span1<const char> cstype, RealView blq, RealView buq, CRealView bl, CRealView bu,
            CRealView c, double& qpf, RealView g, RealView r, RealView w, RealView e, IntView ls,
            RealView alp, IntView lp, int mlp, int& peq, RealView wsq, IntView lwsq,
            IntView jlist, int& nj, int& njt, int& feas, int& qpifail, IntView info, int iprint,
            int nout, int& totpiv, int& mode, int& nqp_low, int& nqp_high);

// solve_so_inf: the second-order restoration QP.  Evaluates the phase-1
// Hessian at x with multipliers lam into wsq/lwsq (sets wsc.kk, wsc.ll),
// sets the linear term a(1..n) to the gradient of the J violation, frees the
// violated side of each J row in blq/buq and solves from the feasibility
// LP's step (mode 4 when mode > 1).
//   On exit: d, k, ls, r, qpf, qpifail, mode, a(1..n), the Hessian, and the
//   counters totpiv, nhess, nqp_low, nqp_high.
void solve_so_inf(int n, int m, int& k, int kmax, int nout, int nj, CIntView jlist, IntView ls,
                  IntView info, RealView a, Span0<int> la, RealView blq, RealView buq,
                  RealView wsq, IntView lwsq, RealView g, RealView r, RealView w, RealView e,
                  RealView alp, IntView lp, int mlp, int& peq, RealView x, RealView d,
                  double& qpf, double qpfmin, RealView lam, int iprint, int& mode, int& qpifail,
                  Span1<const char> cstype, RealView s, RealView user, IntView iuser,
                  int& totpiv, int& nhess, int& nqp_low, int& nqp_high);


// ===== Convergence tests and penalty estimates =====


// ===== Scaling =====

// Scale mode (0 none, 1 variables, 2 constraints, 3 both; set by the driver
// from the `scale` suffixes) and off, the number of reals at the front of the
// QP share of ws that hold the scale copy (n+m when scaling, else 0); the
// stored Hessian's values start behind them.
struct Scalec { int scale_mode = 0; int off = 0; };
inline Scalec scalec;

// Puts the problem into scaled form before the SQP iteration: every used
// factor of s (n variable factors, then m constraint factors, all positive)
// is rounded to a power of two in s and copied into scale_copy(1..n+m); the
// bounds bl/bu are divided by their factors, the constraint multipliers
// lam(n+1..n+m) multiplied by theirs and the bound multipliers lam(1..n)
// divided by theirs; x and the store a/la go through cscale1.  Mode 0 only
// sets off to 0 and s(1..n) to 1.  Sets scalec.off.
void init_scale(int n, int m, RealView s, RealView scale_copy, RealView x, RealView bl,
                RealView bu, RealView lam, RealView a, Span0<const int> la);
// Inverse of init_scale after the iteration: x, c(1..m), bl, bu, lam and the
// store back in the model's units.
void end_unscale(int n, int m, RealView x, RealView c, RealView bl, RealView bu,
                 RealView lam, CRealView s, RealView a, Span0<const int> la);
// x(j) := x(j)/Sx(j); column 0 of the store times Sx(row); constraint column
// i times Sx(row) (modes 1, 3) and divided by Sc(i) (modes 2, 3).  ifail is
// set to 2 (nothing changed) for a mode outside 1..3 and is untouched
// otherwise.  Factors are powers of two, so cunscale1 undoes it exactly.
void cscale1(int n, int m, RealView a, Span0<const int> la, RealView x, CRealView s,
             int scale_mode, int& ifail);
// The exact inverse of cscale1: x and the store back to the model's units.
void cunscale1(int n, int m, RealView a, Span0<const int> la, RealView x, CRealView s,
               int scale_mode, int& ifail);

// The four evaluation callbacks as the SQP method sees them: x, c, the store
// a/la and lam in scaled units on entry and on exit, while the model is
// evaluated in its own units.  Remaining arguments go unchanged to the
// callback of the same name.  f is not scaled; the Hessian written by
// hessian1 stays in the model's units (gdotx applies the variable scaling)
// and ws there already points past the scale copy.
void objfun1(RealView x, int n, double& f, CRealView s, RealView user, IntView iuser,
             int& errflag);
void confun1(RealView x, int n, int m, RealView c, RealView a, Span0<int> la, CRealView s,
             RealView user, IntView iuser, int& errflag);
void gradient1(int n, int m, int& mxa, RealView x, RealView a, Span0<int> la, int maxa,
               CRealView s, RealView user, IntView iuser, int& errflag);
void hessian1(RealView x, int n, int m, int phase, RealView lam, RealView ws, IntView lws,
              CRealView s, RealView user, IntView iuser, int& l_hess, int& li_hess,
              int& errflag);


// ===== Final statistics =====

// Writes the final statistics block (problem name, ifail, counts from istat,
// f, rho, the measures of rstat, cputime) to channel nout.
void print_stats(int nout, int ifail, double f, double rho, CIntView istat, CRealView rstat,
                 double cputime);
// Four characters for 0 <= n <= 9999: n's digits with leading zeros.  A
// position whose digit falls outside 0..9 stays blank.
std::array<char, 4> int2char(int n);


}  // namespace tess
