// Trust-region filter SQP method.
#pragma once

#include <array>
#include <limits>

#include "common/span1.h"
#include "qp/qp.h"

namespace tess {

// ===== The model =====

// What the SQP method needs of the model, supplied by the layer above at the
// solver's entry (lumora stores it in modelc).  The four evaluation routines
// work in the model's units on the solver's point x (n values):
//   objfun    f := objective at x; errflag := 1 on an evaluation error (never
//             cleared).
//   confun    c(1..m) := constraint values at x; errflag 0, or 1 on an
//             evaluation error.  The store a/la may be read.
//   gradient  rebuilds the store a/la at x (column 0 the objective gradient,
//             dense over n); mxa := entries stored; errflag 0 or 1.
//   hessian   one triangle of the Hessian of the Lagrangian with multipliers
//             lam (phase 2: objective weight +-1; phase 1: 0) into ws/lws in
//             compressed columns; l_hess, li_hess: lengths available on
//             entry, used on exit; errflag 0, 1 evaluation error, 2 too few
//             reals, 3 too few integers.
// relax_rows may widen the QP bounds ql/qu (n+m, variables first) of rows
// that the model wants relaxed at the linearization point with row values c;
// nullptr leaves them alone.  user and iuser are passed through.
struct ModelCallbacks {
  void (*objfun)(RealView x, int n, double& f, RealView user, IntView iuser,
                 int& errflag) = nullptr;
  void (*confun)(RealView x, int n, int m, RealView c, RealView a, Span0<int> la,
                 RealView user, IntView iuser, int& errflag) = nullptr;
  void (*gradient)(int n, int m, int& mxa, RealView x, RealView a, Span0<int> la, int maxa,
                   RealView user, IntView iuser, int& errflag) = nullptr;
  void (*hessian)(RealView x, int n, int m, int phase, RealView lam, RealView ws, IntView lws,
                  RealView user, IntView iuser, int& l_hess, int& li_hess,
                  int& errflag) = nullptr;
  void (*relax_rows)(int n, int m, RealView ql, RealView qu, CRealView c) = nullptr;
};
inline ModelCallbacks modelc;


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
// QP; the fourth is not used.  A later QP that can take up the factors of
// the last one (after a rejected step, or at a new point when the rows are
// all linear) starts from them instead (mode 4).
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
// CPU seconds of the process after which the solve stops at the end of an
// iteration (option maxtime); infinite: no limit.
struct Timec { double maxtime = std::numeric_limits<double>::infinity(); };
inline Timec timec;
// Whether the lengths of the real and the integer workspace are fixed (the
// user gave them); the caller enlarges one that is not when the basis
// factorization outgrows it, so that its shortage is only a log record.
struct Wsfixc { bool ws = true, lws = true; };
inline Wsfixc wsfixc;
// Whether the solve runs under a time limit, and so keeps the best
// feasible point it has seen (the piece xfeas).
inline bool timed() { return timec.maxtime < std::numeric_limits<double>::infinity(); }

// The fixed pieces of the two workspaces that the SQP iteration works in,
// each a view into ws or lws (lengths as below; wsq, lwsq are the QP shares).
// xbest (2n+m) keeps the least violating point from which the iteration
// took an accepted step: the point in 1..n, its multipliers in n+1..2n+m.
// xfeas (2n+m, only under a time limit, else empty) keeps in the same
// layout the feasible iterate of least objective.
struct SqpPieces {
  RealView x_new, c_new, blq, buq, d, g, r, w, e, alp, filt2, filt1, dsav, xbest, xfeas, wsq;
  IntView ls, lp, info, lsav, lwsq;
};

// First index of the real QP share: 13n + 8m + 8 maxf + mlp + 1, and
// 2n + m more under a time limit.
long ws_need(int n, int m, int maxf, int mlp);
// First index of the integer QP share: mlp + 2n + 3m + 101.
long lws_need(int n, int m, int mlp);
// Cuts ws (need..mxwk-1 becomes wsq, ws(mxwk) is left unused) and lws into
// the pieces.  Requires mxwk >= need and mxiwk >= ineed.
void partition_ws(int n, int m, int maxf, int mlp, RealView ws, IntView lws, SqpPieces& wk);

// The NLP solver: minimise f(x) subject to bl <= (x, c(x)) <= bu.  On exit
// ifail is the result code 0..10 (9, 10: a workspace too short, nothing
// done) or 13 (the time limit of timec passed at the end of an iteration:
// the point reached is returned, or the best feasible point seen when that
// is better), x the final iterate, c its constraint values, f its
// objective, lam the multipliers, istat(14), rstat(7) the statistics.  ifail = -1 on entry
// asks for a warm start of the QP solver from istat(1).  model: the model's
// routines (see ModelCallbacks).
void lumora(int n, int m, int kmax, int maxa, int maxf, int mlp, int mxwk, int mxiwk,
            int iprint, int& nout, int& ifail, double& rho, RealView x, RealView c, double& f,
            double fmin, RealView bl, RealView bu, RealView s, RealView a, Span0<int> la,
            RealView ws, IntView lws, RealView lam, Span1<char> cstype, RealView user,
            IntView iuser, int max_iter, IntView istat, RealView rstat,
            const ModelCallbacks& model);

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
  int held = 0;  // the last accepted step reached the trust-region box (conv_test)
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
               Span0<int> la, RealView lam, Span1<char> cstype, CRealView s, RealView user,
               IntView iuser, int max_iter, IntView istat, RealView d, SqpState& st);

// Finish of the solve: a solve that made no iteration ends with ifail = 6
// and f, h evaluated at x; a linear-infeasible start gives 2; an unresolved
// evaluation failure gives 7 with the ".IEEE" dump; then the final filter
// (iprint > 1) and istat/rstat from the state.
void sqp_finish(int n, int m, int kmax, int maxf, int iprint, int nout, int& ifail, RealView x,
                RealView c, double& f, RealView bl, RealView bu, RealView a, Span0<int> la,
                Span1<char> cstype, CRealView s, RealView user, IntView iuser, IntView istat,
                RealView rstat, const SqpPieces& wk, SqpState& st);

// Writes the banner "Tessarin: version 20020621" to channel nout, on the
// first call in the process only.
void version(int nout);
// CPU seconds used by the process so far.
double seconds();


// ===== SQP iteration =====

// sqp_iterate: the SQP iteration between sqp_start and sqp_finish.  Makes
// the start point feasible for the linear rows (a QP with Hessian I, or an
// LP), seeds the main filter wk.filt2 with the upper-bound entry and the
// start point, then repeats: a QP in the box of radius rho; the trial point
// judged by the filter, with second-order corrections after a rejection
// and unblocking after restoration; rho doubled, kept, halved or quartered;
// the convergence test after each accepted step; the restoration phase
// when the QP has no feasible point.  When restoration ends at a minimum of
// the violation above the violation of the least violating point that an
// accepted step has left (kept in wk.xbest), the iteration returns to that
// point ("BACK" log line) with half the length of the step taken from it,
// and half the radius of the previous return there.  A return from
// restoration with status 2 lowers the filter's upper bound to
// max(ubd, tt*h, bound/10) at the restored point.  Ends with
// st.finished, or earlier with ifail set or st.err left set (the finish
// reports an unresolved evaluation failure).  x, c, f, lam, rho and st follow the iterates; nout
// moves to per-iteration files when iprint > 2 and n + m >= 100.  A filter
// too short for its upper-bound entry and one point (maxf < 2) is refused
// with ifail = 9.
void sqp_iterate(int n, int m, int kmax, int maxa, int maxf, int mlp, int mxws, int mxlws,
                 int iprint, int& nout, int& ifail, double& rho, RealView x, RealView c,
                 double& f, double fmin, RealView bl, RealView bu, RealView a, Span0<int> la,
                 RealView lam, Span1<const char> cstype, RealView s, RealView user,
                 IntView iuser, int max_iter, const SqpPieces& wk, SqpState& st);

// iteration_channel: closes channel nout and reopens the log as channel
// iter + 20 on the file named by the problem name, ".out" and the
// four-digit iteration number.
void iteration_channel(int iter, int& nout);


// ===== Filter =====

// A filter is a maxf x 4 real array stored column after column (row i of
// column j at position (j-1)*maxf + i) with a length nf kept by the caller.
// The columns (filter_c) hold, per entry: the first value f (phase 1: hJ),
// the second value h (phase 1: hJt), the predicted reduction dq of the step
// taken from that entry's point, and the penalty parameter nu in force when
// the entry was made.  Entries are ordered by h increasing; the last entry
// is the upper-bound entry (-infty, u, 0, 1.0).  phase is 1 (restoration)
// or 2 (main iteration) and only selects the labels of the messages; any
// other phase stops the process.  A two-character verdict code is held in
// a char[3] (two characters and a terminating NUL): "  " or "UB".

// add_to_filter: acceptance test of (f, h) and, when acceptable, insertion
// of (f, h, 0, nu).  On exit acc = 1 (accepted) or 0, pos the position used
// (or found by the scan), code "  " or "UB" (rejected by the upper bound),
// nf the new length.  u is the caller's current upper bound on h.  Prints
// the filter when iprint > 1.
void add_to_filter(double f, double h, double nu, int& nf, int maxf, RealView filter, int& pos,
                   int& acc, char (&code)[3], double u, int phase, int nout, int iprint);

// check_accept: is (f, h) acceptable to the filter?  Finds the first entry i
// with h < 0.99*h_i; the point is accepted when i = 1 or when its f passes
// the sufficient-reduction test against entry i-1; with no such i it is
// rejected by the upper bound (code "UB", pos = nf).  On exit acc, pos (= i,
// or 0 for an empty filter) and code.
void check_accept(double f, double h, int nf, int maxf, int& pos, CRealView filter, int phase,
                  int nout, int iprint, int& acc, char (&code)[3]);

// add_entri: put (f, h, 0, nu) into the filter at the place derived from
// pos (as left by check_accept): it replaces the entry it duplicates or
// dominates there, or is inserted, shifting the later entries down.  A full
// filter merges its last regular entry into a new upper-bound entry
// (-infty, u, 0, 1.0) to make room.  On exit pos is the position used and
// nf the new length.
void add_entri(double f, double h, double nu, double u, int& nf, int maxf, int& pos,
               RealView filter, int phase, int nout, int iprint);

// suff_redn: single-entry test of (f, h) against the entry (fi, hi, dqi,
// nui).  With margin = max(0.25*dqi, 1e-4*hi*nui), A is f <= fi - margin and
// B is h < 0.99*hj.  acc = A or B when both = 0, A and B when both = 1;
// with h = hj = 0 it is A and B (false) either way.
void suff_redn(double f, double h, double fi, double hi, double dqi, double nui, double hj,
               int& acc, int both);

// unblock_filter: make the first step after a restoration phase acceptable.
// Removes the regular entries that block (f, h), lowers the upper bound to
// u = max(u/10, v) (v = h in phase 2, f + h in phase 1) and adds (f, h, nu).
// Nothing is removed when the upper-bound entry itself blocks (code "UB").
// On exit ok = 1 when the filter was changed to take the point (or the
// point was not blocked at all), u the new bound, pos the position of the
// added entry, code the verdict.
void unblock_filter(double f, double h, double nu, int& nf, int maxf, RealView filter, int& pos,
                    int& ok, double& u, int phase, int nout, int iprint, char (&code)[3]);

// admit_entry: makes (f, h) an entry of the filter, as the pair of the
// current point must be when the measures behind the entries have changed
// (the restoration split): the regular entries that block (f, h) are
// removed and (f, h, 0, nu) is added.  Nothing is done when the filter is
// empty or the upper-bound entry rejects h (pos = 0 then); otherwise pos is
// the position of the entry and nf the new length.  The upper bound stays.
void admit_entry(double f, double h, double nu, int& nf, int maxf, RealView filter, int& pos,
                 int phase, int nout, int iprint);

// lower_upper_bound: the upper-bound entry becomes (-infty, u, 0, 1.0) when
// u is below its bound, and the regular entries with h >= u, which would
// lie beyond it, are removed; otherwise nothing changes.
void lower_upper_bound(double u, int& nf, int maxf, RealView filter, int phase, int nout,
                       int iprint);

// shift_right: v(i+1) = v(i) for i = k down to 1 (k values one place on).
void shift_right(RealView v, int k);



// ===== QP subproblem and trust region =====

// The QP of every step is posed in step space around x: minimise
// g'd + d'Wd/2 subject to blq(i) <= d(i) <= buq(i) (simple bounds within
// the trust-region box) and blq(n+j) <= a_j'd <= buq(n+j).  cstype(j) is
// 'L' for a linear row and 'N' for a nonlinear one.

// bound_shift: the QP bounds blq, buq (n+m) from the bounds bl, bu at the
// point x with constraint values c.  Nonlinear rows are widened by relax
// when relax > 0; with useshift != 0 (and relax <= 0) every row is moved by
// shift(j) (m); the complementarity rows are relaxed by relaxmpec; the
// variables get the box max(bl-x, -rho) .. min(bu-x, rho).  With relax = 0
// the bounds of linear rows and variables always contain d = 0, and
// equality rows and fixed variables are pinned at 0.  relax > 0 together
// with useshift != 0 stops the process.
void bound_shift(int n, int m, CRealView bl, CRealView bu, RealView blq, RealView buq,
                 CRealView x, CRealView c, Span1<const char> cstype, double rho, double relax,
                 CRealView shift, int useshift);

// setup_qp: the bounds of a normal step of radius rho (bound_shift with
// relax = 0, no shift).  When status = 2 (restoration handed back a step to
// continue from) status is reset to 0 and d is kept; otherwise d = 0.
void setup_qp(int n, int m, int& status, CRealView bl, CRealView bu, CRealView c,
              Span1<const char> cstype, CRealView x, RealView buq, RealView blq, double rho,
              RealView d);

// socs_qp: the second-order-correction QP after the trial point x + d was
// rejected.  Shifts the linearised rows by the values c_new at the trial
// point less a_j'd, and (phase 1) frees the violated side of the nj rows
// list(1..nj) being minimised; solves from the current d.  On exit d, k,
// ls, r, qpf, qpifail (1: the step was repaired by unbddqp), mode (the
// second mode of modes), npiv (pivots added), nqp_low, nqp_high.  w (n+m) is
// first used for the shifts, then overwritten by the QP.
void socs_qp(int n, int m, int& k, int kmax, CRealView a, RealView d, CRealView bl, CRealView bu,
             double& qpf, double qpfmin, RealView g, RealView r, RealView w, RealView e,
             IntView ls, RealView alp, IntView lp, int mlp, int& peq, RealView wsq,
             IntView lwsq, int& qpifail, int& mode, IntView info, RealView blq, RealView buq,
             int iprint, int nout, CRealView c_new, Span1<const char> cstype, double rho,
             CRealView x, Span0<const int> la, int phase, int nj, CIntView list, int& npiv,
             int& nqp_low, int& nqp_high);

// unbddqp: repair of the step of an unbounded QP: for each inactive entry
// of ls that is a simple bound j, d(j) -= sigma*alpha*w(j), sigma = -1 for
// an upper bound and +1 otherwise.
void unbddqp(int n, int m, int k, double alpha, RealView d, CIntView ls, CRealView w);

// update_qp: move to the accepted trial point and refresh the model.
// Evaluates the gradients at x_new (counted in ngrad); on failure they are
// evaluated again at x and the routine returns with err set, leaving x, f,
// h, c unchanged (a second failure stops the process).  Otherwise f = fnew,
// h = hnew, c = c_new, x = x_new, lam takes the QP multipliers (unless the
// QP was unbounded, qpifail = 1; simple bounds only when x is within qptol
// of them) and, when hessflag != 0, the Hessian of the Lagrangian for this
// phase is evaluated into wsq/lwsq (counted in nhess; wsc.kk, wsc.ll set).
void update_qp(int n, int m, int k, RealView c, CRealView c_new, int& maxa_used, RealView a,
               Span0<int> la, int maxa, int& ngrad, int& nhess, double& f, double fnew,
               double& h, double hnew, RealView lam, CRealView r, CIntView ls, RealView x,
               RealView x_new, RealView wsq, IntView lwsq, int hessflag, int iprint, int nout,
               int phase, int qpifail, CRealView bl, CRealView bu, RealView s, RealView user,
               IntView iuser, int& err);

// qp_multipliers: lam (n+m) from the QP's active set at the point x:
// lam(|ls(i)|) = r(|ls(i)|), negated for an upper bound, for the active
// entries i = 1..n-k; a simple bound counts only when x is within qptol of
// one of its bounds (a bound held by the trust-region box has none).  Every
// other entry is 0.
void qp_multipliers(int n, int m, int k, CRealView r, CIntView ls, CRealView x, CRealView bl,
                    CRealView bu, RealView lam);

// hessian_eval: the Hessian of the Lagrangian for `phase` at x with
// multipliers lam, into the QP shares wsq (behind the scale copy) and lwsq
// with li_avail integers available; counted in nhess.  On success sets
// wsc.kk to n + m + the reals used and wsc.ll to the integers used; err is
// the callback's failure flag (on failure wsc is left alone).
void hessian_eval(int n, int m, int phase, RealView x, RealView lam, RealView wsq, IntView lwsq,
                  int li_avail, RealView s, RealView user, IntView iuser, int& nhess, int& err);

// enlarge_tr: rho = 2*rho when the step reached the boundary (dnorm = rho).
void enlarge_tr(double& rho, double dnorm, int nout, int iprint);

// reduce_tr: the radius after a rejected step, 0.5*min(rho, dnorm).
double reduce_tr(double rho, double dnorm);

// progress: the iteration log line (I4,':',I1,2G13.6,3G15.8,1X,A) with the
// five-character code; to nout and channel 2 when iprint = 1, to channel 2
// only when iprint > 1, nowhere when iprint <= 0.
void progress(int iter, int nsub, double rho, double dnorm, const char* code, double f,
              double h, double pen, int nout, int iprint);

// linear_feasible: flag = 1 when x satisfies every simple bound and every
// linear row exactly (no tolerance), else 0.
void linear_feasible(int n, int m, CRealView x, CRealView c, CRealView bl, CRealView bu,
                     Span1<const char> cstype, int& flag);

// h_one: the l1 violation sum_j max(blc(j) - c(j), 0, c(j) - buc(j)) of the
// m rows with bounds blc = bl(n+1..n+m), buc = bu(n+1..n+m).
double h_one(int m, CRealView c, CRealView blc, CRealView buc);

// infty_norm: max |v(i)|, i = 1..n.
double infty_norm(int n, CRealView v);

// add: x_new = x + d.
void add(int n, CRealView x, CRealView d, RealView x_new);

// infeasible: 1 for the QP results 2 and 3 (no feasible point), else 0;
// warns on channel 6 about an unbounded QP (1) and results above 3.
int infeasible(int qpifail);

// qp_out_of_space: a QP whose basis factorization ran out of space (result
// 7) after starting from kept factors or a kept active set (mode > 1) is
// passed on as one that gave up (result 8), which its caller retries from a
// cold start: the updates since the last fresh factorization grow the
// profiles past what a fresh one of a cold basis needs.  A cold start that
// runs out keeps result 7.  mode is the mode the QP was solved with.  Used
// in phase 2 only: restoration reads a QP that gave up as a sign of linear
// infeasibility and halves the radius, which does not mend a full file.
void qp_out_of_space(int mode, int& qpifail, int iprint, int nout);

// qp_fault: the result code of a solve ended by QP result qpifail > 3: 9
// (10) when the basis factorization ran out of real (integer) workspace,
// with a record saying which option to raise, on channel 6 for a length
// the user gave and on the QP's log channel for one the caller enlarges
// (wsfixc); 8 otherwise.
int qp_fault(int n, int m, int qpifail);


// ===== Feasibility restoration =====

// inf_nlp: the feasibility-restoration phase, entered when the QP of an SQP
// iteration has no feasible point.  Runs a trust-region SQP method on the
// auxiliary problem "minimise hJ, the l1 violation of the nonlinear rows J
// that the feasibility LP cannot satisfy, subject to the linearised other
// nonlinear rows Jt, the linear rows and the simple bounds", judged by a
// fresh (hJ, hJt) filter in filt1, with second-order correction steps and
// filter unblocking.  When the split differs from the one of the last
// accepted step, hj and hjt of the current point are measured again under
// it and that pair is admitted to the filter (admit_entry).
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
//     6  an unexpected QP result;
//     7  the time limit passed (timec);
//     8  a QP's workspace was too short (QP result 7).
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

// worth_violating: whether the active row QP index j, with multiplier
// lambda (signed by the side of its active bound), should join J: a
// nonlinear row whose |lambda| exceeds 1.  Moving it off its bound costs 1
// per unit of its violation and lowers the J violation by |lambda| per
// unit, so keeping it in Jt would leave the split fixed at a point that is
// no minimum of the l1 violation.
bool worth_violating(int n, int j, double lambda, Span1<const char> cstype);

// find_j_set: splits the nonlinear rows after a feasibility LP.  Inactive
// nonlinear rows (positions n-k+1..n+m of ls) with r < 0 go to J, at
// jlist(1..nj); the other inactive ones and the active nonlinear rows
// (positions 1..n-k) go to Jt, filled from jlist(m) downwards, except an
// active row whose multiplier exceeds 1 in magnitude: it follows the J rows,
// signed by its multiplier (+: below the lower bound).  Entries are the
// signed ls entries, in the order of ls; linear rows and simple bounds are in
// neither set.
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
// LP's step (mode 4 when mode > 1).  When the step promises no reduction of
// the J violation (-qpf <= eps), each Jt row active at the solution with a
// multiplier beyond 1 in magnitude moves into J (as in find_j_set) and the
// QP is solved again, until no such row is left.  A moved row stays active
// on the side it keeps when it is an equality, and leaves the active set (k
// grows) when it is an inequality.
//   On exit: d, k, ls, r, qpf, qpifail, mode, a(1..n), the Hessian, nj, njt
//   and jlist (with the rows moved), lam (+-1 on the moved rows), and the
//   counters totpiv, nhess, nqp_low, nqp_high.
void solve_so_inf(int n, int m, int& k, int kmax, int nout, int& nj, int& njt, IntView jlist,
                  IntView ls, IntView info, RealView a, Span0<int> la, RealView blq,
                  RealView buq, RealView wsq, IntView lwsq, RealView g, RealView r, RealView w,
                  RealView e, RealView alp, IntView lp, int mlp, int& peq, RealView x,
                  RealView d, double& qpf, double qpfmin, RealView lam, int iprint, int& mode,
                  int& qpifail, Span1<const char> cstype, RealView s, RealView user,
                  IntView iuser, int& totpiv, int& nhess, int& nqp_low, int& nqp_high);


// ===== Convergence tests and penalty estimates =====

// In all four routines the active set is ls(1..n-k); the multiplier of
// active entry i is r(|ls(i)|), negated when ls(i) < 0.

// kt_residual: the Kuhn-Tucker residual of the active set ls(1..n-k) with
// the multipliers r at x: returns the Euclidean norm of g - A*lam, with amax
// = max(|g|, 1, |lam_i|*|a_i|) and lmax the largest |lam_i|.  A simple
// bound counts only when x is within qptol of the bound its entry names (a
// trust-region bound carries no multiplier).  v (n) is work and holds
// g - A*lam on return.
double kt_residual(int n, int k, CIntView ls, CRealView r, RealView v, CRealView a,
                   Span0<const int> la, CRealView x, CRealView bl, CRealView bu, double& amax,
                   double& lmax);

// conv_test: stopping test after an accepted SQP step.  Sets done = 1 and
// ifail = 1 when f < fmin (unbounded; tested first), done = 1 and ifail = 0
// at a feasible point whose active rows sit on the bounds their multipliers
// claim when the KT residual kt <= eps, or the step is settled, or the step
// is short (dnorm <= eps) and kt <= eps*amax; and done = 1, ifail = 0 when
// the point is not feasible (h > eps) but the step is settled.  Settled
// means short, inside the radius rho of the QP that gave it (dnorm < rho),
// with the previous accepted step inside its radius too.  held (in/out) is
// 1 when the previous accepted step reached the box; the caller keeps it.
// kt (Euclidean norm of g - A*lam), amax (max(|g|, 1, |lam_i|*|a_i|)) and
// lmax (largest |lam_i|) are recomputed at a feasible point and kept
// otherwise.  v (n) is work.  Simple bounds count only when x
// is within qptol of the bound the entry names (a trust-region bound
// carries no multiplier).
// With step_ends false a short step ends nothing: the caller's QP was cut
// short at kmax, and the step it had reached says nothing about
// stationarity.
void conv_test(int n, int k, CIntView ls, CRealView r, RealView v, CRealView a, Span0<const int> la,
               CRealView bl, CRealView bu, double h, double dnorm, double rho, int& held,
               bool step_ends, double& kt, double& amax, double& lmax, double f, double fmin,
               CRealView x, CRealView c, int& done, int nout, int iprint, int& ifail);

// nlp_inf_optimal: optimality test of the restoration phase.  When the kept
// rows are feasible (hjt <= eps), forms the KT residual of "minimise the
// violation of the rows jlist(1..nj)" and sets done = 1 when kt/amax <= eps
// or dnorm <= eps; otherwise done = 0 and kt, amax, lmax are unchanged.
// v (n) is work.
void nlp_inf_optimal(int n, int k, CRealView x, CRealView bl, CRealView bu, double hjt,
                     double dnorm, double& kt, double& amax, double& lmax, int& done,
                     CRealView a, Span0<const int> la, CRealView r, CIntView ls, RealView v,
                     CIntView jlist, int nj, int nout, int iprint);

// penalty_est: sets nu = 10^e, the largest of the rounded magnitudes
// e = round(log10|lam| + 1) over the active nonlinear rows, within
// [1e-6, 1e6], and returns the penalty value f + sigma*h (sigma the fixed
// parameter of penalty_c, or nu when its switch is set).
double penalty_est(int n, int m, int k, double f, double h, CRealView r, CIntView ls,
                   Span1<const char> cstype, double& nu);

// l1_pen_est: the same estimate for the restoration phase, over the kept
// rows list(m), list(m-1), ..., list(m-njt+1) with multipliers
// lam(|entry|).  Sets and returns nu.
double l1_pen_est(int m, int njt, CIntView list, CRealView lam, double& nu);


// ===== Scaling =====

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
// routine of the same name in modelc.  f is not scaled; the Hessian written by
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
// f, rho, the measures of rstat, the workspace lengths mxws and mxlws the
// solve ran with, cputime) to channel nout.
void print_stats(int nout, int ifail, double f, double rho, CIntView istat, CRealView rstat,
                 double cputime, int mxws, int mxlws);
// Four characters for 0 <= n <= 9999: n's digits with leading zeros.  A
// position whose digit falls outside 0..9 stays blank.
std::array<char, 4> int2char(int n);


}  // namespace tess
