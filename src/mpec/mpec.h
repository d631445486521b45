// Complementarity layer: set-up, the complementarity forms, post-processing.
//
// A complementarity condition j = 1..p is a pair of signed side indices
// (lvar(j), rvar(j)): +k stands for the quantity x(k) - bl(k), -k for
// bu(k) - x(k).  Both quantities are nonnegative and one of them vanishes.
// Bounds, multipliers and scale factors share one layout: entry j <= np
// belongs to variable j, entry np+i to constraint i.
#pragma once

#include "common/span1.h"

namespace tess {

// ===== MPEC set-up =====

// checkmpec: validate the library's complement table and count conditions.
// On entry cvar(i) (i = 1..m) is the variable that constraint i complements,
// or 0; np is the allocation size np0, so constraint i's bounds sit at
// bl(np+i), bu(np+i).  A pair whose constraint is an equality or whose
// variable is fixed is redundant: its cvar entry is zeroed.  On exit p is the
// number of conditions (a pair with a doubly bounded side counts twice) and q
// the number of such doubly bounded pairs.  len is not used.
void checkmpec(int n, int m, int np, int& p, int& q, int len, Span1<int> cvar,
               Span1<const double> bl, Span1<const double> bu, int nout);

// copympec: build the conditions lvar/rvar, the slack variables cslack and
// the linear rows of doubly bounded pairs.  On entry np = np0, c holds the
// model constraint values at x, a/la the model's Jacobian store (dense
// objective column over n variables), blo/buo the bounds after checkmpec.
// Slacked constraints become expression - slack = 0; single-variable
// constraints become bounds of that variable; constant constraints fix the
// complemented variable and drop the pair.  On exit np = n + number of added
// variables, mp = m + q + the rows of the form, bounds/multipliers of the
// rows moved to the final layout, the store shifted to leave room for the
// objective column over np variables.  ifail: 0 ok, 1 recount of p differs,
// 2 recount of q differs (the driver then stops).  Form 10 stops the process.
void copympec(int n, int m, int& p, int q, int& np, int& mp, Span1<const int> cvar,
              Span1<double> bl, Span1<double> bu, Span1<const double> blo,
              Span1<const double> buo, Span1<double> lam, Span1<double> c,
              Span1<double> x, Span1<double> a, Span0<int> la, Span1<char> cstype,
              Span1<int> lvar, Span1<int> rvar, Span1<int> cslack, int& ifail, int nout);

// setupmpec: bounds, types and multipliers of the complementarity rows for
// the current form (compl_frm of cmpec), then the initial slack values:
// with compl_ini != 0 each slack starts at its constraint's value c(i) and
// c(i) := 0.  ncc and nout are not used.
void setupmpec(int n, int m, int p, int q, int ncc, int np, Span1<const int> lvar,
               Span1<const int> rvar, Span1<const int> cslack, Span1<double> c,
               int compl_ini, double compl_tol, Span1<double> x, Span1<double> bl,
               Span1<double> bu, Span1<double> lam, Span1<char> cstype, int nout);
// Forms 1..8: rows [-infty, compl_tol], nonlinear.
void setupmpec_p(int n, int m, int p, int q, int np, Span1<const int> lvar,
                 Span1<const int> rvar, Span1<const int> cslack, Span1<double> c,
                 int compl_ini, double compl_tol, Span1<double> x, Span1<double> bl,
                 Span1<double> bu, Span1<double> lam, Span1<char> cstype);
// Form 9: product rows [-compl_tol, compl_tol] nonlinear, sum rows
// [-compl_tol, infty] linear.
void setupmpec_am(int n, int m, int p, int q, int np, Span1<const int> lvar,
                  Span1<const int> rvar, Span1<const int> cslack, Span1<double> c,
                  int compl_ini, double compl_tol, Span1<double> x, Span1<double> bl,
                  Span1<double> bu, Span1<double> lam, Span1<char> cstype);

// tiedmpec: a condition whose two sides are tied by a model row, a linear
// equality with exactly the two side variables (alpha x(k) + beta x(u) = L),
// such that one side is a multiple of the other, l = gamma h, can only hold
// with h = l = 0.  Its second side is renamed to the first, so that
// presolvempec fixes that variable at its bound (the row then fixes the
// other).  Rows 1..m of the store a/la and their bounds bl(np+i), bu(np+i)
// are read; cstype(i) = 'L' marks the linear rows.
void tiedmpec(int m, int np, int p, Span1<const int> lvar, Span1<int> rvar,
              Span1<const double> bl, Span1<const double> bu, Span1<const double> a,
              Span0<const int> la, Span1<const char> cstype);

// presolvempec: a variable on both sides of a condition with the same sign
// is fixed at that bound; with opposite signs and bl > bu the bounds are
// inconsistent (ifail := 1).  Always writes the "fixed" record.
void presolvempec(int n, int m, int p, Span1<const int> lvar, Span1<const int> rvar,
                  Span1<double> bl, Span1<double> bu, int& ifail, int nout);

// printmpec: tables of the conditions with their bounds, the slacks and the
// added linear rows (columns m+1..m+q of the store) on channel nout.
void printmpec(int n, int m, int p, int q, Span1<const int> lvar, Span1<const int> rvar,
               Span1<const int> cslack, Span1<const double> bl, Span1<const double> bu,
               Span1<const double> c, Span1<const double> a, Span0<const int> la, int nout);


// ===== Complementarity forms and relaxation =====

// Complementarity options, written by the driver from the options.
struct Cmpec {
  double compl_del = 0.1;  // delta of the relaxation of linearized rows
  double compl_kap = 1.0;  // kappa, exponent parameter of that relaxation
  double compl_lam = 0.7;  // lambda of the Chen-Chen-Kanzow form
  double compl_tol = 0.0;  // upper bound of the complementarity rows
  double compl_sig = 10.0; // sigma of the smoothed-min and natural-residual forms
  int ncompl = 0;          // number of complementarity conditions
  int compl_ini = 0;       // initial slacks: 0, or the constraint values
  int compl_frm = 1;       // form 1..10
};
inline Cmpec cmpec;

// Side value of signed index k at x and its sign factor d(value)/dx(|k|).
double side_value(int k, Span1<const double> x, Span1<const double> bl,
                  Span1<const double> bu);
inline double side_sign(int k) { return k > 0 ? 1.0 : -1.0; }

// Value of the row of condition (h, l) in form frm (1..9; for 1 the
// condition's term of the single row, for 9 the product row).
double mpec_value(int frm, double h, double l);
// Jacobian entries (el at |lvar|, er at |rvar|) of the row of condition
// (h, l) with sign factors sh, sl in form frm (1..9; for 1 and 9 the product
// row).  Zero where the form's entry is zero (degenerate points).
void mpec_entries(int frm, double h, double l, double sh, double sl, double& el,
                  double& er);

// confunmpec: after the model's values are in c(1..m), subtract each slack
// from its constraint, evaluate the added linear rows m+1..m+q from the
// store, and the complementarity rows m+q+1..mp of the current form.  The
// value routines may project x onto the bounds of the pair's variables.
void confunmpec(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
                Span1<const int> rvar, Span1<const int> cslack, Span1<const double> bl,
                Span1<const double> bu, Span1<double> x, Span1<double> c,
                Span1<const double> a, Span0<const int> la);

// Value routines of forms 1..9: c(m+q+1..) from the pairs at x.
void confunsp(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c);
void confunpc(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c);
void confunmi(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c);
void confunlm(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c);
void confunqm(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c);
void confunfb(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c);
void confunnr(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c);
void confuncck(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
               Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
               Span1<double> x, Span1<double> c);
void confunam(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c);

// gradientmpec: append the columns of the complementarity rows to the store
// after the model rows and the added linear rows (mxa entries so far; on
// exit mxa counts the entries of the whole store) and set their column
// pointers except the final one, which the caller writes.  Entries past the
// capacity la(0)-1 are not stored (mxa still counts them, so the caller can
// report the shortfall) and no pointer passes capacity+1.  c1 is not used.
void gradientmpec(int n, int m, int np, int mp, int p, int q, int& mxa,
                  Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                  Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                  Span1<double> a, Span0<int> la);

// Gradient routines of forms 1..9, same arguments as gradientmpec.
void gradientsp(int n, int m, int np, int mp, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la);
void gradientpc(int n, int m, int np, int mp, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la);
void gradientmi(int n, int m, int np, int mp, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la);
void gradientlm(int n, int m, int np, int mp, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la);
void gradientqm(int n, int m, int np, int mp, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la);
void gradientfb(int n, int m, int np, int mp, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la);
void gradientnr(int n, int m, int np, int mp, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la);
void gradientcck(int n, int m, int np, int mp, int p, int q, int& mxa,
                 Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                 Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                 Span1<double> a, Span0<int> la);
void gradientam(int n, int m, int np, int mp, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la);

// relaxmpec: widen the QP upper bounds qu of the linearized complementarity
// rows (the last rows of the NLP; n, m are the NLP's dimensions) by
// compl_del * min(max(c, 0), 1)^(compl_kap+1), in forms 1, 2, 6, 7, 8 only
// (form 1 uses the row value unclipped below).  ql is not used.
void relaxmpec(int compl_frm, int n, int m, int ncompl, double compl_del, double compl_kap,
               Span1<double> ql, Span1<double> qu, Span1<const double> c);
// relax_complementarity_rows: relaxmpec with the form and parameters of
// cmpec, as the SQP method's QP subproblem asks for it.
void relax_complementarity_rows(int n, int m, Span1<double> ql, Span1<double> qu,
                                Span1<const double> c);


// ===== MPEC post-processing =====

// postprocessmpec: turn the solver's multipliers lam (np bounds, then mp
// rows) into multipliers of the model: fold each complementarity row's
// multiplier into the bound multipliers of its two variables, map split
// variables back onto the variable they stand for, hand each slack's bound
// multiplier to its constraint.  Returns compl (complementarity measure) and
// maxcmult (largest complementarity multiplier) and prints the degeneracy
// summary when iprint > 0.  istat1, istat2 are the solver's istat(1), istat(2).
void postprocessmpec(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
                     Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
                     Span1<double> lam, Span1<const double> x, Span1<const double> c,
                     Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
                     double& compl_, double& maxcmult, int iprint, int nout);

// Per-form post-processing, same arguments as postprocessmpec.
void postprsp(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout);
void postprpc(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout);
void postprmi(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout);
void postprlm(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout);
void postprqm(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout);
void postprfb(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout);
void postprnr(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout);
void postprcck(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
               Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
               Span1<double> lam, Span1<const double> x, Span1<const double> c,
               Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
               double& compl_, double& maxcmult, int iprint, int nout);
void postpram(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout);
void postprcs(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout);

// getmpecdeg: count degenerate bounds and constraints (active with a zero
// multiplier, d1) and biactive conditions with both multipliers nonzero (d2)
// or one zero (dm), tolerance 1e-12; with iprint > 0 write the summary block.
void getmpecdeg(int n, int np, int m, int mp, int p, int istat1, int istat2,
                Span1<const int> lvar, Span1<const int> rvar, Span1<const double> lam,
                Span1<const double> x, Span1<const double> c, Span1<const double> bl,
                Span1<const double> bu, double compl_, double maxcmult, int iprint,
                int nout);

}  // namespace tess
