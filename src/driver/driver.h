// AMPL driver: options, problem arrays, evaluation callbacks.
#pragma once

#include "common/span1.h"
#include "sqp/sqp.h"

struct Option_Info;  // the AMPL library's solver description record
struct ASL;          // the AMPL library's problem record

namespace tess {

// ===== Driver main =====

// The driver routine: reads the stub named by argv[1] and its options
// through the AMPL library, builds the problem arrays, calls lumora once and
// writes the solve message and solution.  Returns 0 after every solve and
// after a refused set-up, 1 for an incomplete stub; without a stub the
// library prints its usage text and ends the process with status 1.
int MAIN__(int argc, char** argv);

// The arrays the driver hands to the solver, allocated once (sizes np0, mp0
// at allocation; pjp the capacity of the gradient/Jacobian store a/la).
struct Problem {
  int np0 = 0, mp0 = 0, pjp = 0, ncc = 0;
  double fmin = 0.0;
  RealView x, c, lam, s, a, ws, user, rstat;
  Span0<int> la;
  IntView lws, iuser, istat;
  Span1<char> cstype;
};

// Everything before the solver call: reads the stub and options (argv as
// the process received it) through the library, allocates and fills the
// problem arrays and drv, and opens the log channel drv.nout.  Returns 0
// when the solver is to be called, 1 when the driver ends here (the
// messages have been written), 2 when the stub is refused by the check,
// corrupt or incomplete (reported on standard error; the process is to end
// with status 1, as for a stub the library cannot read), or the result row
// 11 or 12 when the model cannot be evaluated at its start point (nothing
// is solved; the driver writes that result without values).  Without a
// stub the library prints its usage text and ends the process with status
// 1.
int load_problem(char** argv, Problem& pb);

// What the library read from a stub, checked before the solver builds on
// it: every Jacobian row and objective gradient names variables in 1..n,
// each once.  A fault is written to standard error, naming the row or
// objective, and gives 1.  (The Hessian's structure is checked by the
// hessian callback each time the library sets it up.)
int check_structure(ASL* asl, const char* stub);

// The longest array that the driver allocates for n variables, m
// constraints, ncc complementarity pairs and nnz Jacobian nonzeros, over
// every complementarity form; the driver refuses a problem whose arrays an
// int cannot count.
long largest_array(long n, long m, long ncc, long nnz);

// The solver description record: invocation name "mpec", the driver banner,
// options from "mpec_options" and the command line, the 25 keywords.
Option_Info* option_info();

// CPU seconds spent in the callbacks and the solve, and evaluation counters
// with the count at which an evaluation last failed (0: never).
struct Evals {
  double t_func = 0.0, t_constr = 0.0, t_grad = 0.0, t_hes = 0.0;
  double t_solve = 0.0, t_ampl = 0.0;
  int n_obj_evals = 0, obj_err_at = 0, n_con_evals = 0, con_err_at = 0;
};

// The driver state, one instance for the whole process, read by the
// callbacks.  n, m are the model's dimensions, np, mp those of the NLP handed
// to the solver (np = n, mp = m without complementarity); p, q count the
// complementarity conditions and those with a doubly bounded side.  The views
// point into arrays the driver allocates once: lvar, rvar (p), cslack (m),
// bl, bu (np0+mp0: variables, then constraints), gs (np0, one constraint
// gradient in the library's compact order), y (m, multipliers handed to the
// library), OW (one weight per model objective), c1 (mp0).
struct Driver {
  int n = 0, m = 0, np = 0, mp = 0, p = 0, q = 0;
  IntView lvar, rvar, cslack;
  RealView bl, bu, gs, y, OW, c1;
  double objsign = 1.0;  // -1 for a maximized objective
  int nobj = -1;         // objective index counted from 0; -1: none
  int nerror = 0;        // error indicator handed to the library's evaluators
  Evals evals;
  // Options (keyword table); mxwk, mxiwk hold mxws, mxlws (-1: not given,
  // the workspace is sized to the problem).
  int objno = 1, timing = 0;
  int iprint = 0, kmax = 500, maxf = 100, maxiter = 1000, mlp = 1000;
  int mxwk = -1, mxiwk = -1, nout = 6;
  double rho = 10.0;
  char* pname = nullptr;
};
inline Driver drv;

// One row of the driver's result table, indexed by the solver's ifail 0..10
// and 13 and the driver's own 11, 12, 14 and 15: the solve message, the
// solve_result_num, and whether primal values and multipliers go to the
// solution writer.  AMPL and Pyomo read only the band of the number (0-99
// solved, 100-199 solved with a doubt, 200-299 infeasible, 300-399
// unbounded, 400-499 a limit, 500-599 failure); a row whose verdict depends
// on whether the point is feasible sends code_violated when the final
// violation exceeds eps.
struct SolInfo {
  const char* msg;
  int code;
  bool values;
  int code_violated = code;
};
inline constexpr int n_solinfo = 16;
// The row of a solve that an internal inconsistency abandoned (stop_run).
inline constexpr int abandoned_row = 14;
// The row of a solve that ended with ifail 0 at an infeasible point: the
// step shrank to nothing before the violation did.
inline constexpr int stalled_row = 15;
extern const SolInfo solinfo[n_solinfo];

// The result row of a solve that ended with ifail and constraint violation
// `violation` under tolerance eps: ifail, except that ifail 0 at a point
// that is not feasible is no optimum and takes stalled_row.
int final_row(int ifail, double violation, double eps);

// The solve_result_num of result row ifail for a solve that ended with
// constraint violation `violation` under tolerance eps.
int result_num(int ifail, double violation, double eps);

// Driver banner, also the start of every solve message.
inline constexpr const char* driver_banner = "AMPL interface to Tessarin: 20040408\n";

// Composes into buf (capacity cap) the solve message of result row ifail:
// banner and message, the iteration and evaluation counts from istat, and
// with timing != 0 the CPU-seconds block of ev.  Returns the length.
int solve_message(char* buf, int cap, int ifail, CIntView istat, int timing, const Evals& ev);
// Composes into buf (capacity cap) the solve message of a solve that
// stop_run abandoned: banner, the abandoned row's message, and on the next
// line the stop's message.  Returns the length.
int abandoned_message(char* buf, int cap, const char* stop);

// Moves a failure at one of the first two objective (else constraint)
// evaluations of a solve that ended with ifail = 7 to the driver's rows 11
// ("Cannot evaluate objective at starting point") and 12.
int start_failure(int ifail, const Evals& ev);

// The workspace lengths of a solve that leaves mxws and mxlws unset, for the
// NLP handed to the solver: n variables, m constraints (p complementarity
// conditions), a null space of dimension up to kmax, nzj entries in the
// gradient/Jacobian store and nzh in the upper triangle of the Hessian of
// the Lagrangian: the partition's pieces, the Hessian, vorn's own map, and
// an estimate for the profile of the basis factorization.  Results in mxws
// and mxlws.
void problem_workspace(int n, int m, int p, int kmax, int maxf, int mlp, long nzj, long nzh,
                       long& mxws, long& mxlws);

// Points pb.ws and pb.lws at zeroed workspaces of mxws reals and mxlws
// integers, which replace (and release) those of an earlier call.  False
// when the memory is not there (reported on standard output).
bool allocate_workspaces(long mxws, long mxlws, Problem& pb);

// After a solve that ended with ifail 9 (10), when mxws (mxlws) was not
// given (wsfixc, set when the workspaces are allocated): replaces pb.ws
// (pb.lws) by a zeroed one of twice the length and returns true, so that
// the solve goes on from the point reached.  Returns false when the length
// was given, the filter is too short for any length (maxf < 2), the length
// cannot grow or the memory is not there (the result stands).
bool enlarge_workspace(int ifail, Problem& pb);

// A fixed length for each workspace that holds the pieces, the Hessian and
// the factors of most problems of some ten thousand variables; the tools
// that choose lengths themselves start from it.
inline constexpr int fixed_ws_length = 1500000;

// Workspace lengths for a null-space Hessian of dimension up to kmax on a
// problem of n variables and m constraints: twice fixed_ws_length each
// (room for the SQP pieces, the Hessian and the basis factorization), plus
// what vorn lays out for kmax itself (the packed reduced-Hessian factor and
// its vectors, the V-list, and the face solver's vectors and incomplete
// factor when kmax < n).  Results in mxws and mxlws.
void sized_workspace(int n, int m, int kmax, long& mxws, long& mxlws);


// ===== Stub check =====

// What the check of a stub found wrong: where (a line, or in the body of a
// binary stub the offset of the record's first byte) and what; line 0 when
// nothing was found.
struct StubFault {
  long line = 0;
  bool byte = false;
  char what[200] = {};
};

// Deepest nesting of operators accepted in one expression.  The library
// reads and evaluates expressions recursively, a frame per level; real
// models nest a few dozen levels at most.
inline constexpr int max_expression_depth = 1000;

// Checks the bytes of a stub (text or binary) before the library reads it:
// the header's counts against the file's size and each other, then every
// segment's letter, indices and entry counts against the header, every
// constraint, objective and defined variable with its expression, every
// variable and constraint with bounds that are numbers and lie on their
// side of infinity (a lower bound below infty, an upper one above -infty),
// no expression deeper than max_expression_depth, no operator the library
// cannot evaluate.  Returns 0 when the library may read it, else 1 with the
// first fault found.
int check_stub(const char* data, long size, double infty, StubFault& fault);

// The same for the file that the library opens for `stub` (the name itself
// when it ends in ".nl", else the name with ".nl" added).  A fault is
// written to standard error as "FILE line L: WHAT" (or "FILE byte B: WHAT")
// and gives 1; a file that cannot be opened gives 0 (the library reports
// it).
int check_stub_file(const char* stub, double infty);


// ===== Evaluation callbacks and error recovery =====

// The solver's only way to the model.  Every callback arms the common
// recovery point: a library error that unwinds there makes the callback set
// errflag = 1 and return at once.  x is the solver's point (np values; the
// complementarity rows may move it onto bounds); user and iuser are passed
// through and not used.

// f := objective at x (negated for a maximization); f = 0 without objective.
// Sets errflag = 1 on an evaluation error and never clears it.
void objfun(RealView x, int n, double& f, RealView user, IntView iuser, int& errflag);

// c(1..mp) := constraint values at x; errflag = 0, or 1 on an evaluation
// error (the remaining values are still computed).
void confun(RealView x, int n, int m, RealView c, RealView a, Span0<int> la,
            RealView user, IntView iuser, int& errflag);

// Rebuilds the whole gradient/Jacobian store a/la at x: column 0 the
// objective gradient (dense over n), then the constraint gradients in the
// library's order; mxa := entries stored.  The capacity is la(0) - 1, maxa is
// not read.  errflag = 0, or 1 on an evaluation error.
void gradient(int n, int m, int& mxa, RealView x, RealView a, Span0<int> la, int maxa,
              RealView user, IntView iuser, int& errflag);

// The structure of the Hessian's upper triangle as the library sets it up,
// in columns counted from 1 (colstarts: n + 1 starts, rownos: nnz rows):
// starts rising from 1 over all nnz entries, rows of column j within 1..j
// and rising (so none twice), as the basis factorization and the Hessian
// products assume.  Returns the first column that is not, or 0.  The
// hessian callback reports a fault as an evaluation failure.
int hessian_fault(const int* colstarts, const int* rownos, int n, int nnz);

// Upper triangle of the Hessian of the Lagrangian at x with multipliers lam
// (phase 2: objective weight +-1; phase 1: 0) into ws/lws in compressed
// columns, pointer base in lws(1).  On entry l_hess, li_hess are the lengths
// available, on exit the lengths used.  errflag: 0 done, 1 evaluation error,
// 2 too few reals, 3 too few integers.
void hessian(RealView x, int n, int m, int phase, RealView lam, RealView ws, IntView lws,
             RealView user, IntView iuser, int& l_hess, int& li_hess, int& errflag);

// The model's routines as the solver takes them: the four callbacks above
// and the relaxation of the complementarity rows.
ModelCallbacks model_callbacks();


// ===== Complementarity path =====

// Sizes of an MPEC (pb.ncc > 0 pairs) for allocation: p = 2 ncc conditions at
// most, np0 = n + 6 ncc, mp0 by the form (an illegal compl_frm is reset to
// 1 with a message; compl_tol > 0 switches the relaxation off with a
// warning).  Points the library at a zeroed complement table; call before
// the read.
void mpec_size_problem(Problem& pb);
// After the read and the clipping of the bounds: drops redundant pairs
// (checkmpec), allocates lvar, rvar, cslack and the saved bounds.  When no
// pair survives the plain problem is solved: np = n, mp = m, the rows'
// bounds, multipliers and scale factors moved to the plain layout.  Needs
// pb.lam and pb.s.
void mpec_check(Problem& pb);
// With pairs left (drv.p > 0), once the arrays are allocated and the log
// channel is chosen: start point onto its bounds, the bare model's values
// and Jacobian, then copympec, setupmpec, presolvempec and (iprint >= 2)
// printmpec.  Returns 0 to solve, 1 when the driver is to end here, or the
// result row 11 or 12 when the bare model's Jacobian cannot be evaluated at
// the start point (the driver then reports that row without solving).
int mpec_setup(Problem& pb);
// After the solve (drv.p > 0): folds the multipliers back onto the model and
// prints the four summary lines with objective value f.
void mpec_summary(Problem& pb, double f);

}  // namespace tess
