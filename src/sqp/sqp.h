// Trust-region filter SQP method.
#pragma once

#include "common/span1.h"

namespace tess {

// ===== Solver entry and workspace =====


// ===== SQP iteration =====


// ===== Filter =====


// ===== QP subproblem and trust region =====


// ===== Feasibility restoration =====


// ===== Restoration QP =====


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


}  // namespace tess
