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

// Start of the solve: clears the state, writes the log header, projects x
// onto its bounds, evaluates constraints into c and gradients into a/la.
// Sets st.finished when the solve must end here (max_iter = 0, or an
// evaluation failed: st.err).  The iteration runs between start and finish
// while st.finished is not set.
void sqp_start(int n, int m, int maxa, int mxws, int iprint, int nout, int& ifail, double rho,
               RealView x, RealView c, RealView bl, RealView bu, RealView a, Span0<int> la,
               RealView lam, Span1<char> cstype, RealView user, IntView iuser, int max_iter,
               IntView istat, SqpState& st);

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


// ===== Restoration QP =====


// ===== Convergence tests and penalty estimates =====


// ===== Scaling =====


// ===== Final statistics =====

// Writes the final statistics block (problem name, ifail, counts from istat,
// f, rho, the measures of rstat, cputime) to channel nout.
void print_stats(int nout, int ifail, double f, double rho, CIntView istat, CRealView rstat,
                 double cputime);
// Four characters for 0 <= n <= 9999: n's digits with leading zeros.  A
// position whose digit falls outside 0..9 stays blank.
std::array<char, 4> int2char(int n);


}  // namespace tess
