// QP solver vorn and its call interface.
#pragma once

#include "common/span1.h"

namespace tess {

// ===== QP call interface =====

// qpsolve: solve one QP of the SQP method with vorn and wrap the solve with
// what the SQP side needs around it.
//   n..ws, lws, mode, ifail, info, nout: vorn's arguments, passed on in its
//       order (see vorn below); vorn's print level is max(iprint - 3, 0).
//   cstype (m): constraint types, handed only to the dump.
//   mode  in/out: the start mode; lowered to 2 when the reservations kk or
//       ll grew past their high-water marks (kkll_maxc); otherwise returned
//       as given, also when crashed solves were retried with colder modes.
//   ifail out: vorn's result, except that 6 (kmax too small) becomes 0 with
//       a warning; 8 after three crashed solves (x is then 0 projected into
//       the bounds).
//   npiv  out: pivots of the last vorn call.
//   nqp_low / nqp_high in/out: incremented for every vorn call made with
//       mode <= 3 / mode >= 4.
// On return x(1..n) lies in [bl, bu] (a NaN becomes bu).
void qpsolve(int n, int m, int& k, int kmax, Span1<const double> a, Span0<const int> la,
             Span1<double> x, Span1<const double> bl, Span1<const double> bu, double& f,
             double fmin, Span1<double> g, Span1<double> r, Span1<double> w, Span1<double> e,
             Span1<int> ls, Span1<double> alp, Span1<int> lp, int mlp, int& peq,
             Span1<double> ws, Span1<int> lws, Span1<const char> cstype, int& mode, int& ifail,
             Span1<int> info, int iprint, int nout, int& npiv, int& nqp_low, int& nqp_high);

// print_qp: readable dump of the QP on channel nout when iprint > 2: linear
// term, stored Hessian (when hessc.hess_set > 0), constraint normals and
// bounds (for mode >= 4 in the order of ls).  x and cstype are not used.
void print_qp(int n, int m, int k, int kmax, Span1<const double> x, Span1<const double> a,
              Span0<const int> la, Span1<const double> bl, Span1<const double> bu,
              Span1<const double> ws, Span1<const int> lws, Span1<const int> ls, int mode,
              int nout, int iprint, Span1<const char> cstype);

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
// Workspace map of vorn: where its own arrays sit in ws and lws.  Set by
// stmap for modes 0..2 and reused unchanged by modes 3..6.
struct Vornc {
  int nr = 0;     // start of R, the packed reduced-Hessian factor (kk+1)
  int ns1 = 0;    // start of the direction vector s, minus 1
  int ns = 0;     // start of s (n+m entries)
  int ngs1 = 0;   // start of the G*s vector, minus 1
  int ngs = 0;    // start of G*s (n entries; also the saved copy of x)
  int nu = 0;     // start of u (kmax)
  int nv = 0;     // start of v (kmax, and one more entry that overlaps z(1))
  int nz = 0;     // start of z (kmax)
  int nrg = 0;    // start of the reduced gradient (kmax)
  int nwsf = 0;   // start of the factorization's real part (kk+kkk+1)
  int nll = 0;    // ll, the caller's integers at the front of lws
  int nvl = 0;    // start of the V-list (ll+1)
  int nlwsf = 0;  // start of the factorization's integer part (ll+kmax+1)
};
inline Vornc vornc;

// stmap: lay out vorn's arrays behind the caller's reservations wsc.kk and
// wsc.ll.  Sets wsc.kkk = kmax(kmax+9)/2 + 2n + m and wsc.lll = kmax, and
// the 13 positions of vornc.  nm = n + m.
void stmap(int n, int nm, int kmax);

// vorn: solve the QP
//     minimise c'x + x'Gx/2  subject to  bl(i) <= x(i) <= bu(i), i = 1..n,
//                                        bl(n+j) <= a_j'x <= bu(n+j), j = 1..m
// by a primal active-set method on a null-space representation, with the
// basis held as a sparse LU factorization and Z'GZ as a dense factor.
//   n, m       in: variables (n >= 1) and general constraints (m >= 0).
//   k          in/out: null-space dimension (read in modes 2..6).
//   kmax       in: largest k allowed; 0 treats the problem as an LP.
//   a, la      in: column store; column 0 is c, columns 1..m the normals.
//   x (n)      in/out: starting point; solution.
//   bl, bu (n+m) in: bounds, variables first; bu-bl <= tol is an equality.
//   f          out: objective (phase 2) or sum of infeasibilities (phase 1).
//   fmin       in: f <= fmin along a feasible direction is unbounded.
//   g (n)      out: gradient of the current objective at x.
//   r (n+m)    out: residuals of inactive constraints, multipliers of
//              active ones (negative: freeing it lowers f).
//   w (n+m)    out: denominators, the rate at which each residual falls.
//   e (n+m)    in/out: steepest-edge weights (kept for modes 3..6).
//   ls (n+m)   in/out: signed constraint list (> 0 lower, < 0 upper bound):
//              equalities 1..peq, pseudo-bounds peq+1..lp(1)-1, other
//              active constraints ..n-k, inactive ones behind.
//   alp, lp (mlp) work/out: degeneracy levels; mlp >= 2.
//   peq        out: number of active equalities at the head of ls.
//   ws, lws    in/out: whole workspaces; vorn keeps out of the first
//              wsc.kk reals and wsc.ll integers (the caller's Hessian).
//   mode       in: start mode 0..6 (0 cold, 1 cold with equalities, 2 given
//              active set, 3 refactorize given basis, 4 warm with the old
//              factors, 5/6 hot starts reusing k and R).
//   ifail      out: 0 optimal, 1 unbounded, 2 bl > bu, 3 infeasible,
//              4 bad argument, 5 mlp too small, 6 kmax too small,
//              7 workspace too short, 8 restarts without progress.
//   info (1)   out: info(1) = pivots made in this call.
//   iprint, nout in: print level of the log and its channel.
void vorn(int n, int m, int& k, int kmax, Span1<const double> a, Span0<const int> la,
          Span1<double> x, Span1<const double> bl, Span1<const double> bu, double& f,
          double fmin, Span1<double> g, Span1<double> r, Span1<double> w, Span1<double> e,
          Span1<int> ls, Span1<double> alp, Span1<int> lp, int mlp, int& peq,
          Span1<double> ws, Span1<int> lws, int mode, int& ifail, Span1<int> info, int iprint,
          int nout);


// ===== Pricing and ratio test =====


// ===== Reduced Hessian =====


// ===== Warm start and refinement =====


// ===== Dense vector and plane-rotation kernels =====


// ===== Active-set iteration =====


// ===== Hessian storage and products =====

// hess_set: positive when a Hessian of the Lagrangian is stored.
struct Hessc { int hess_set = 0; };
inline Hessc hessc;


}  // namespace tess
