// The keyword table and the solver description record handed to the AMPL
// library's option parser and solution writer.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "driver/driver.h"
#include "mpec/mpec.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

extern "C" {
#include "getstub.h"
}

namespace tess {

namespace {

// The library's records take mutable texts; it never writes them.
char* txt(const char* s) { return const_cast<char*>(s); }

// An integer option and its documented minimum lo.  The library's reader
// wraps an integer that does not fit in an int into another number (a huge
// maxiter became -1 and stopped the solve after one iteration), so the
// digits it accepted are read again here.  A negative length or limit would
// cut the workspaces into pieces of negative length; the QP solver needs at
// least two degeneracy levels, fewer would only end the solve with
// "Unexpect ifail from QP solver".  As for every bad option, the complaint
// means no solve.  On success the value is left in v.
char* I_checked(Option_Info* oi, keyword* kw, char* value, long lo, int& v) {
  const int bad = oi->n_badopts;
  char* rest = Ival_ASL(oi, kw, value, &v);
  if (rest == value || oi->n_badopts != bad) return rest;
  errno = 0;
  const long exact = std::strtol(value, nullptr, 10);
  const bool too_big = errno == ERANGE ? exact > 0 : exact > INT_MAX;
  const bool too_small = errno == ERANGE ? exact < 0 : exact < lo;
  if (too_big || too_small) {
    const int len = static_cast<int>(rest - value);
    if (too_big)
      Fprintf(Stderr, "Bad value %.*s for %s: must be <= %d.\n", len, value, kw->name, INT_MAX);
    else
      Fprintf(Stderr, "Bad value %.*s for %s: must be >= %ld.\n", len, value, kw->name, lo);
    badopt_ASL(oi);
  }
  return rest;
}

char* I_atleast(Option_Info* oi, keyword* kw, char* value, long lo) {
  int v = 0;
  const int bad = oi->n_badopts;
  char* rest = I_checked(oi, kw, value, lo, v);
  if (oi->n_badopts == bad) *static_cast<int*>(kw->info) = v;
  return rest;
}

char* I_int(Option_Info* oi, keyword* kw, char* v) { return I_atleast(oi, kw, v, INT_MIN); }
char* I_nonneg(Option_Info* oi, keyword* kw, char* v) { return I_atleast(oi, kw, v, 0); }
char* I_levels(Option_Info* oi, keyword* kw, char* v) { return I_atleast(oi, kw, v, 2); }

// wantsol is the library's own keyword; its value is checked like ours
// first.
char* I_wantsol(Option_Info* oi, keyword* kw, char* value) {
  int v = 0;
  const int bad = oi->n_badopts;
  char* rest = I_checked(oi, kw, value, 0, v);
  if (oi->n_badopts != bad) return rest;
  return WS_val(oi, kw, value);
}

// A real that must lie in a range: NaN or an infinity never makes sense
// here, and values outside the range turn the solve into a wrong answer
// reported as a success (a radius or bound of 0 stops at the start point;
// an infinite tolerance accepts any violation; negative relaxations or a
// Chen-Chen-Kanzow lambda above 1 no longer enforce complementarity).  As
// for every bad option, the complaint means no solve.
enum class Range { finite, nonneg, positive, unit };

char* D_range(Option_Info* oi, keyword* kw, char* value, Range range) {
  double v = 0.0;
  const int bad = oi->n_badopts;
  char* rest = Dval_ASL(oi, kw, value, &v);
  if (rest == value || oi->n_badopts != bad) return rest;
  const char* need = nullptr;
  if (!std::isfinite(v)) need = "a finite number";
  else if (range == Range::nonneg && v < 0.0) need = "a finite number >= 0";
  else if (range == Range::positive && v <= 0.0) need = "a finite number > 0";
  else if (range == Range::unit && (v < 0.0 || v > 1.0)) need = "between 0 and 1";
  if (need != nullptr) {
    Fprintf(Stderr, "Bad value %g for %s: must be %s.\n", v, kw->name, need);
    badopt_ASL(oi);
  } else {
    *static_cast<double*>(kw->info) = v;
  }
  return rest;
}

char* D_finite(Option_Info* oi, keyword* kw, char* v) { return D_range(oi, kw, v, Range::finite); }
char* D_nonneg(Option_Info* oi, keyword* kw, char* v) { return D_range(oi, kw, v, Range::nonneg); }
char* D_pos(Option_Info* oi, keyword* kw, char* v) { return D_range(oi, kw, v, Range::positive); }
char* D_unit(Option_Info* oi, keyword* kw, char* v) { return D_range(oi, kw, v, Range::unit); }

// Sorted by name, as the library's binary search requires.
keyword keywds[] = {
    KW(txt("compl_del"), D_nonneg, &cmpec.compl_del,
       txt("delta to relax lin. of complementarity [default=0.1]")),
    KW(txt("compl_frm"), I_int, &cmpec.compl_frm,
       txt("Identifies form of complements equation:      "
           "\n\t1 : scalar product <= 0 [default]"
           "\n\t2 : componentwise product <= 0"
           "\n\t3 : min-function <= 0"
           "\n\t4 : linear smoothed min <= 0"
           "\n\t5 : quadratic smoothed min <= 0"
           "\n\t6 : Fischer-Burmeister <= 0"
           "\n\t7 : natural residual function <= 0"
           "\n\t8 : Chen-Chen-Kanzow function"
           "\n\t9 : Andreani-Martinez function"
           "\n\t10 : quadratic smoothing with circles")),
    KW(txt("compl_ini"), I_int, &cmpec.compl_ini, txt("Initial slacks = 0 or value of constr.")),
    KW(txt("compl_kap"), D_nonneg, &cmpec.compl_kap,
       txt("kappa to relax lin. of complementarity [default=1.0]")),
    KW(txt("compl_lam"), D_unit, &cmpec.compl_lam,
       txt("lambda parameter of Chen-Chen-Kanzow [default=0.7]")),
    KW(txt("compl_sig"), D_finite, &cmpec.compl_sig, txt("sigma in smoothed min function")),
    KW(txt("compl_tol"), D_finite, &cmpec.compl_tol,
       txt("Upper bound on complementarity constraint")),
    KW(txt("eps"), D_nonneg, &nlp_eps_inf.eps, txt("Tolerance for SQP solver [default 1E-6]")),
    KW(txt("infty"), D_pos, &nlp_eps_inf.infty, txt("A large number [default 1E20]")),
    KW(txt("initlin"), I_int, &initlinc.initlin,
       txt("Linear feasibility initialization [default=1]")),
    KW(txt("iprint"), I_int, &drv.iprint, txt("Print level (0=silent, 3=verbose)")),
    KW(txt("kmax"), I_nonneg, &drv.kmax, txt("Dimension of null-space Hessian [default 500]")),
    KW(txt("maxf"), I_nonneg, &drv.maxf, txt("Maximum filter length [default 100]")),
    KW(txt("maxiter"), I_nonneg, &drv.maxiter, txt("Maximum number of iterations [default 1000]")),
    KW(txt("maxtime"), D_pos, &timec.maxtime,
       txt("CPU seconds after which the solve stops [default: no limit]")),
    KW(txt("mlp"), I_levels, &drv.mlp, txt("Maximum level for QP degeneracy [default 1000]")),
    KW(txt("mxlws"), I_nonneg, &drv.mxiwk,
       txt("INTEGER workspace length [default: sized to the problem]")),
    KW(txt("mxws"), I_nonneg, &drv.mxwk,
       txt("REAL workspace length [default: sized to the problem]")),
    KW(txt("nout"), I_int, &drv.nout, txt("Output channel [6 = screen]")),
    KW(txt("objno"), I_int, &drv.objno, txt("Objective number: 1 = first, 0 = none")),
    KW(txt("pname"), C_val, &drv.pname, txt("Problem name [default NLPproblem]")),
    KW(txt("rho"), D_pos, &drv.rho, txt("Initial trust region size [default 10]")),
    KW(txt("timing"), I_int, &drv.timing, txt("whether to time evaluations (1 = yes)")),
    KW(txt("tt"), D_finite, &ubdc.tt, txt("Parameter for upper bound on filter")),
    KW(txt("ubd"), D_pos, &ubdc.ubd, txt("Parameter for upper bound on filter")),
    KW(txt("version"), Ver_val, nullptr, txt("report version")),
    KW(txt("wantsol"), I_wantsol, nullptr, WS_desc_ASL),
    KW(txt("z_print"), I_int, &vorn_count.zprint, txt("0 = None, -1 = All,")),
};

// Every field not set here stays zero: no version or usage text, no
// command-line flags of our own, the library's own rules for the .sol file
// (with wantsol as the user sets it).
Option_Info solver_record() {
  Option_Info oi{};
  oi.sname = txt("mpec");
  oi.bsname = txt(driver_banner);
  oi.opname = txt("mpec_options");
  oi.keywds = keywds;
  oi.n_keywds = nkeywds;
  return oi;
}

Option_Info Oinfo = solver_record();

}  // namespace

Option_Info* option_info() { return &Oinfo; }

}  // namespace tess
