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


// ===== Active-set iteration =====


// ===== Hessian storage and products =====
//
// The Hessian of the Lagrangian W (n x n, symmetric) is stored as one
// triangle, diagonal included, by compressed columns at the front of the QP
// shares of ws/lws, behind the scale copy (scalec.off reals):
//   ws(off+k)      value of entry k, k = 1..nnzH
//   lws(1)         base b of the column pointers
//   lws(k+1)       row index of entry k
//   lws(b+j)       first entry of column j, j = 1..n; lws(b+n+1) = nnzH+1
// An off-diagonal entry (r, j) stands for W(r, j) and W(j, r).

// hess_set: positive when a Hessian of the Lagrangian is stored.
struct Hessc { int hess_set = 0; };
inline Hessc hessc;

// v := S W S x, the Hessian product of the scaled problem (S the variable
// scale factors ws(1..n) when scalec.scale_mode is 1 or 3, else I).  ws and
// lws are the QP shares (scale copy, then the Hessian).  x is scaled in place
// and restored, so it may differ from the input in the last bit.  v = 0 when
// hessc.hess_set <= 0.  v must not overlap x.
void gdotx(int n, RealView x, CRealView ws, CIntView lws, RealView v);
// v := W x for the stored Hessian, ws pointing at its first value; v = 0
// when hessc.hess_set <= 0.  v must not overlap x.
void wdotd(int n, CRealView x, CRealView ws, CIntView lws, RealView v);
// Stores W = I (n unit diagonal entries, ws pointing at the first Hessian
// value, lws(1) = n+1), zeroes the dense objective column a(1..n) and sets
// hessc.hess_set to 1.
void ident_hessian(int n, IntView lws, RealView ws, RealView a);


}  // namespace tess
