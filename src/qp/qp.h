// QP solver vorn and its call interface.
#pragma once

#include "common/span1.h"

namespace tess {

// ===== QP call interface =====

// High-water marks of the reservations kk and ll over the whole run.
struct KkllMaxc { int kk_max = 0, ll_max = 0; };
inline KkllMaxc kkll_maxc;
// The QP tolerance seen by the SQP method (a copy of epsc.tol).
struct Qptolc { double qptol = 0.0; };
inline Qptolc qptolc;
// Print level handed to vorn on the current call.
struct Iprintc { int qp_iprint = 0; };
inline Iprintc iprintc;
// Channel for the messages of the basis factorization.
struct Noutc { int nout = 6; };
inline Noutc noutc;
// QP solves in the current solve, and the number of the QP to dump.
struct VornCount { int nqp = 0, zprint = -2; };
inline VornCount vorn_count;


// ===== Bounded QP method: contract and shared groups =====

struct Epsc { double eps = 1.111e-16, tol = 1e-12, emin = 1.0; };
inline Epsc epsc;
struct Repc { double sgnf = 1e-4; int nrep = 2, minpiv = 3, nres = 2; };
inline Repc repc;
struct Refactorc { int mc = 0, mxmc = 500; };
inline Refactorc refactorc;
// kk, ll: reals and integers at the front of ws/lws that vorn leaves alone;
// kkk, lll: what vorn itself uses; mxws, mxlws: lengths available to the QP.
struct Wsc { int kk = 0, ll = 0, kkk = 0, lll = 0, mxws = 0, mxlws = 0; };
inline Wsc wsc;
struct Minorc { double c = 0.0; };
inline Minorc minorc;
struct Alphac { double alpha = 0.0; };
inline Alphac alphac;
struct Vstepc { double vstep = 0.0; };
inline Vstepc vstepc;


// ===== Pricing and ratio test =====


// ===== Reduced Hessian =====


// ===== Warm start and refinement =====


// ===== Dense vector and plane-rotation kernels =====

// Packed upper triangle R with leading dimension nmax, stored by rows: row i
// holds (i, i..nmax), its diagonal at pd(i) with pd(1) = 1 and
// pd(i+1) = pd(i) + nmax - i + 1, so (i, j) is at pd(i) + j - i.
// The plane transformation is the reflection (x, y) -> (c x + s y, s x - c y).

// Solves R' x = b in place (n >= 1); nn := pd(n).
void rtsol(int n, int& nn, int nmax, CRealView r, RealView x);
// Solves R x = b in place by back substitution; nn = pd(n) on entry.
void rsol(int n, int nn, int nmax, CRealView r, RealView x);
// Reflection that maps (a, b) to (sqrt(a^2+b^2), 0): c := a/z, s := b/z,
// a := z, b := 0; for a = b = 0, c := 1, s := 0 and a, b stay.
void angle(double& a, double& b, double& c, double& s);
// Applies the reflection (c, s) to the pairs (x(i), y(i)), i = 1..n, exactly
// (without rounding) when s = 0 or c = 0.
void rot(int n, RealView x, RealView y, double c, double s);
// Backward sweep: folds v(1..k) into v(1) by reflections of rows k-1..1 of
// R (kk = pd(k) on entry); R becomes upper Hessenberg in rows 1..k with its
// subdiagonal entry (i+1, i) held in v(i+1).
void brots(int n, int nmax, int k, int kk, RealView r, RealView v);
// Forward sweep: folds the subdiagonal v(2..k+1) of an upper Hessenberg R
// back into triangular form by reflections of rows i, i+1, i = 1..k.
void frots(int n, int k, int nmax, RealView r, RealView v);
// y := y + a x; nothing when a = 0.
void mysaxpy(double a, CRealView x, RealView y, int n);
// x := a x + y.
void saxpyx(double a, RealView x, CRealView y, int n);
// z := a x + y.
void saxpyz(double a, CRealView x, CRealView y, RealView z, int n);
// Returns a + sum x(i) y(i), summed from i = 1 upwards.
double scpr(double a, CRealView x, CRealView y, int n);
// Returns sqrt(a + sum x(i)^2) (a is 0 or 1), scaled by max |x(i)| when the
// plain sum overflows.
double xlen(double a, CRealView x, int n);
// xmax := max |x(i)| (0 for n = 0); imax := the first index attaining it,
// unchanged when every x(i) is 0.
void linf(int n, CRealView x, double& xmax, int& imax);
// Shifts n reals by k places: x(i) := x(i+k), ascending for k > 0, descending
// for k < 0 (so overlapping moves are safe).  x points at x(1); for k < 0 the
// |k| elements in front of it are read.
void rshift(double* x, int n, int k);
// The same for integers.
void ishift(int* l, int n, int k);
// Exchange two reals / two integers.
void rexch(double& a, double& b);
void iexch(int& a, int& b);


// ===== Active-set iteration =====


// ===== Hessian storage and products =====

// hess_set: positive when a Hessian of the Lagrangian is stored.
struct Hessc { int hess_set = 0; };
inline Hessc hessc;


}  // namespace tess
