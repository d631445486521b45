// QP solver vorn and its call interface.
#pragma once

#include "common/span1.h"
#include "sparse/sparse.h"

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

// qp_kkt: the largest scaled violation of the optimality conditions of the
// QP at x with the multipliers r of the active constraints ls(1..n-k):
// primal feasibility (relative to max(1, |a_i'x|)), stationarity
// c + Gx = sum of sgn(ls(j)) r(|ls(j)|) a_|ls(j)|, non-negative multipliers
// of the active inequalities and complementarity |r| * |a_i'x - bound|, the
// last three relative to max(1, |c|, |Gx|, |c + Gx|) (infinity norms).  G is taken through gdotx
// when kmax > 0.  gt and res (n) are scratch; gt returns c + Gx.  Computed
// from the problem data only, so it checks vorn independently.
double qp_kkt(int n, int m, int k, int kmax, CRealView a, Span0<const int> la, CRealView x,
              CRealView bl, CRealView bu, CRealView r, CIntView ls, RealView ws, IntView lws,
              RealView gt, RealView res);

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
// QP solves in the current solve, and the number of the QP to dump.
struct VornCount { int nqp = 0, zprint = -2; };
inline VornCount vorn_count;


// ===== Bounded QP method: contract and shared groups =====

struct Repc { double sgnf = 1e-4; int nrep = 2, minpiv = 3, nres = 2; };
inline Repc repc;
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
  int npi = 0;    // start of the basis multipliers B^(-1)g, by constraint (n+m)
  int nwsf = 0;   // start of the factorization's real part (kk+kkk+1)
  int nll = 0;    // ll, the caller's integers at the front of lws
  int nvl = 0;    // start of the V-list (ll+1)
  int nlwsf = 0;  // start of the factorization's integer part (ll+vlist_need+1)
  int ncg = 0;    // start of the four n-vectors of the iterative face solver,
                  // followed by the reals of its incomplete factor
  int nic = 0;    // start of the integers of that factor (behind the V-list)
};
inline Vornc vornc;

// Whether a null space larger than kmax can arise in a QP (0 < kmax < n;
// kmax = 0 is an LP, whose null space stays empty): then the face
// is minimised iteratively once it outgrows the dense factor, the V-list has
// room for n variables and four n-vectors hold the iteration.
inline bool face_cg_possible(int n, int kmax) { return kmax > 0 && n > kmax; }

// vlist_need: the integers of the V-list: kmax, or n when the null space
// may outgrow the dense factor.
inline long vlist_need(int n, int kmax) { return face_cg_possible(n, kmax) ? n : kmax; }

// Entries kept in each column of the face solver's incomplete Cholesky
// factor besides the diagonal (its memory is O(face_fill * n)).
constexpr int face_fill = 20;

// The reals and the integers of the face solver's incomplete factor
// (FacePrecond, without hdiag).
inline long face_precond_reals(int n) { return (face_fill + 3L) * n; }
inline long face_precond_ints(int n) { return (face_fill + 6L) * n; }

// vorn_int_need: the integers vorn lays out for itself (wsc.lll): the
// V-list, and the face solver's incomplete factor when the null space may
// outgrow the dense factor.
inline long vorn_int_need(int n, int kmax) {
  return vlist_need(n, kmax) + (face_cg_possible(n, kmax) ? face_precond_ints(n) : 0L);
}

// vorn_need: the reals vorn lays out for itself (wsc.kkk) for a problem of
// n variables, nm = n + m constraint numbers and a reduced Hessian of
// dimension at most kmax: the packed factor R, s, G*s, four kmax vectors
// and the basis multipliers, and four n-vectors and the incomplete factor
// of the face solver when the null space may outgrow the dense factor.
inline long vorn_need(int n, int nm, int kmax) {
  return static_cast<long>(kmax) * (kmax + 9) / 2 + n + 2L * nm +
         (face_cg_possible(n, kmax) ? 4L * n + face_precond_reals(n) : 0L);
}

// stmap: lay out vorn's arrays behind the caller's reservations wsc.kk and
// wsc.ll.  Sets wsc.kkk = vorn_need(n, nm, kmax) and wsc.lll =
// vorn_int_need(n, kmax), and the positions of vornc.  nm = n + m.
void stmap(int n, int nm, int kmax);

// The iterative face solver: how the last vorn call ended and what the
// solver did over the run (shown by the benchmarks and the corpus tools).
//   large      : 1 when the last call ended with the face held iteratively
//                (R does not factor Z'GZ then; hot starts must not use it)
//   calls      : vorn calls that switched to the iterative face solver
//   cg_steps   : conjugate-gradient steps taken
//   faces      : faces minimised (CG restarts after a change of the face)
//   factors    : incomplete factors of a face's block of G formed
struct Facec { int large = 0; long calls = 0, cg_steps = 0, faces = 0, factors = 0; };
inline Facec facec;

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
//              factors (as 2 when ls and V no longer name their basis),
//              5/6 hot starts reusing k and R).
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

// Positions j1..j2 of the constraint list ls are examined; the constraint at
// position j is i = |ls(j)|, referred to its lower bound when ls(j) > 0 and
// to its upper bound otherwise.  r, w, e, bl, bu are indexed by constraint.

// Chooses the active constraint to free.  On exit rmin = min(0, r(i)/e(i))
// over j1..j2 and q is the first position attaining it (q unchanged when
// rmin = 0).  A zero weight e(i) is reported on channel 6 and the division
// made all the same.
void optest(int j1, int j2, CRealView r, CRealView e, CIntView ls, double& rmin, int& q);

// Multipliers of the active constraints at j1..j2 from the basis solution w:
// r(i) := 0 when e(i)*gtol >= |w(i)|, else w(i) when (ls(j) >= 0) agrees
// with sense (1: ls(j) >= 0), -w(i) otherwise.
void signst(int j1, int j2, int sense, RealView r, CRealView w, CRealView e, CIntView ls,
            double gtol);

// The basis multipliers pi = B^(-1)g at the active positions j1..j2 after
// the exchange of member p (at one of them) for constraint q, with g
// unchanged: d holds B^(-1)a_q of the basis before the exchange at the same
// positions, and d(p) is the pivot element.  pi(q) := pi(p)/d(p), every
// other pi(i) loses d(i) times that; ls need not show the exchange yet.
void exchange_multipliers(int j1, int j2, int p, int q, RealView pi, CRealView d, CIntView ls);

// Orients the denominators of the inactive constraints at j1..j2: a nonzero
// w(i) with |w(i)| <= tol becomes 0; otherwise it is kept when
// (ls(j) >= 0 ? 1 : 0) equals sense and negated when it differs.
void signs(int j1, int j2, int sense, RealView w, CIntView ls, double tol);

// Ratio test over the inactive positions j1..j2.  On entry amax is the
// longest step allowed and q the position it belongs to (or 0 for a line
// minimum).  On exit alpha is the step, q the blocking position (its entry
// value when nothing blocks first), amax the blocking ratio taken (the
// largest pivot among those within the ratios relaxed by tol >= 0), and qm /= 0
// when alpha was lengthened past violated constraints (phase 1).
void ratio(int j1, int j2, CRealView r, CRealView w, CRealView bl, CRealView bu, CIntView ls,
           double& amax, double& alpha, int& q, int& qm, double tol);

// Step of length alpha over the inactive positions j1..j2: moves the
// inactive variables of x and the residuals r, re-refers a constraint to its
// other bound when that becomes nearer (w(i) and ls(j) change sign), and
// takes constraints that become satisfied out of the phase-1 gradient g.
// On exit ninf and sinf are the number and sum of the remaining violations.
void update(int n, int j1, int j2, CRealView a, Span0<const int> la, RealView g, RealView r,
            RealView w, RealView x, CRealView bl, CRealView bu, IntView ls, double alpha,
            int& ninf, double& sinf, double tol);

// New residual rp of the freed constraint p after a step alpha.  xp, blp,
// bup, gp are x(p), bl(p), bu(p), g(p); for a general constraint (isvar and
// pseudo false) xp and gp are neither read nor written.  lsp is ls at p's
// position (its sign may change), npb and ff the count and summed violation
// of the violated pseudo-bounds (updated when p was one of them).
void setrp(bool pseudo, bool isvar, double alpha, double& xp, double blp, double bup,
           double& gp, double& rp, int& lsp, int& npb, double& ff, double tol);

// Phase-1 objective and gradient: f := sum of violations of the pseudo-bounds
// (positions peq+1..lp-1, lp = lp(1)) and of the inactive constraints at
// j1..j2 with r(i) < 0; ff := the pseudo-bound part; g := gradient of f.
void setfg1(int n, int j2, CRealView a, Span0<const int> la, CRealView x, CRealView bl,
            CRealView bu, double& f, double& ff, RealView g, int peq, int lp, int j1,
            CIntView ls, CRealView r);

// Phase-2 objective f = c'x + x'Gx/2 and gradient g = c + Gx (c = column 0
// of a); with kmax = 0 (an LP) G is ignored: f = c'x and g = c.  ws and lws
// are the whole workspaces (for gdotx), which may rescale x in place and
// restore it.
void setfg2(int n, int kmax, CRealView a, Span0<const int> la, RealView x, double& f,
            RealView g, RealView ws, IntView lws);


// ===== Reduced Hessian =====

// The basis B holds the normals of the n-k active constraints (ls(1..n-k))
// and the unit columns of the k free variables (the V-list V(1..k)); the
// null space is Z = B^(-T) E_V.  R is the k x k upper triangle packed by rows
// with leading dimension kmax (row i holds columns i..kmax).  gamma is the
// curvature of the last direction and the definiteness flag: gamma > 0 means
// R'R = Z'GZ, gamma <= 0 means R'R - uu' = Z'GZ.  wsF/lwsF are the basis
// factorization's parts of the workspaces, ws/lws the whole ones (gdotx).

// Direction that frees basis member p.  On exit s(1..n) = B^(-T)e_p, ep its
// exact steepest-edge weight, w(1..n) the direction with its null-space
// correction and w(i) for the inactive general constraints at positions
// j1..j2 their rates a'w (not yet oriented).  With kmax > 0 also
// smax/imax the largest |s(i)| and its index, y = G s, gamma the curvature
// s'Gs - u'u of the corrected direction, u = R^(-T)Z'Gs and v = (Z'Gs, s'Gs)
// for extend (s'Gs in v(k+1) only when k < kmax, since the null space
// cannot grow otherwise); with kmax <= 0 gamma = 0 and nothing else.
void major_s(int p, int n, int k, int kmax, CRealView a, Span0<const int> la, RealView wsF,
             IntView lwsF, RealView s, RealView y, RealView R, RealView u, RealView v,
             RealView z, CIntView V, RealView ws, IntView lws, int j1, int j2, RealView w,
             CIntView ls, double& gamma, int& imax, double& smax, double& ep);

// Direction inside the null space from the reduced gradient rg.  On exit
// s = -Z z, rp the slope along s, gamma its curvature, w(i) at positions
// j1..j2 the rates of the inactive constraints; with gamma > 0 on entry and
// R^(-T)rg = 0 it returns rp = gamma = 0 with s and w untouched.  For an
// indefinite factor the factor c of minorc is set for rgup.
void minor_s(int n, int k, int kmax, CRealView a, Span0<const int> la, RealView wsF,
             IntView lwsF, RealView s, RealView R, RealView u, RealView rg, RealView z,
             CIntView V, int j1, int j2, RealView w, CIntView ls, double& rp, double& gamma);

// Adds p as free column k+1 (V(k+1) := p) and extends R from u, v and gamma
// as left by major_s; k := k+1.
void extend(int& k, int kmax, int p, RealView R, RealView u, RealView v, IntView V,
            double& gamma);

// Removes free column iz from R, u, v, rg and the V-list after constraint q
// entered (v = Z'a_q); piv /= 0 when the basis exchange V(iz) <-> q was
// made, 0 when q was the free variable V(iz) itself.  rg is updated only
// when withrg /= 0.  k := k-1; an indefinite factor that becomes definite
// is turned into a Cholesky factor and gamma > 0 returned.
void reduce(int& k, int kmax, int piv, int iz, RealView R, RealView rg, IntView V, RealView u,
            RealView v, RealView z, double& gamma, int withrg);

// Replaces the last free column by variable q (V(k) := q) after the basis
// exchange, with v = Z'e_q for the old Z; updates R, u (gamma <= 0) and rg.
void revise(int k, int kmax, RealView R, RealView rg, IntView V, int q, RealView u, RealView v,
            RealView z, double gamma);

// Reduced gradient after a minor step of length alpha.
void rgup(int k, RealView u, RealView rg, double alpha, double gamma);

// Rates along the direction s(1..n) of the constraints at positions j1..j2:
// w(i) := a_i's for a general constraint, s(i) for a variable (not yet
// oriented); w may be s itself, whose entries past n then receive them.
void rates(int n, CRealView a, Span0<const int> la, CRealView s, int j1, int j2, RealView w,
           CIntView ls);

// x := B^(-T) t with t(active) = 0, t(p) = 1 when p > 0, t(V(j)) = -z(j):
// x = -Z z, or B^(-T)e_p - Z z.  t is scratch indexed by constraint and may
// be the same array as x.
void zprod(int p, int n, int k, CRealView a, Span0<const int> la, RealView x, CRealView z,
           CIntView V, RealView t, CIntView ls, RealView wsF, IntView lwsF);

// v := Z'a_q (q > 0) or Z'y (q = 0), the V-list components of B^(-1)a_q;
// t is scratch indexed by constraint.
void ztaq(int q, int n, int k, CRealView a, Span0<const int> la, CRealView y, RealView v,
          RealView t, CIntView V, RealView wsF, IntView lwsF);

// pos := the first j with V(j) = q and v := e_pos; pos := 0 and v unchanged
// when q is not a free variable.
void qinv(int q, int& pos, int k, RealView v, CIntView V);

// Newton step in the null space for a hot start (R'R = Z'GZ assumed):
// y = -Z (R'R)^(-1) Z'(Gx + c) with the active variables' entries zeroed,
// hnorm = |y|_2, xs := x, x := x + y.  w is scratch indexed by constraint;
// y and xs may be the same array.
void hot_start(int n, int k, int kmax, CRealView a, Span0<const int> la, RealView x, RealView y,
               RealView xs, RealView R, RealView v, CIntView V, RealView w, CIntView ls,
               RealView wsF, IntView lwsF, RealView ws, IntView lws, double& hnorm);


// ===== Iterative face solver =====
//
// For a null space that outgrows the dense factor (k > kmax) vorn minimises
// the QP on the current face by preconditioned conjugate gradients on
// (Z'GZ) v = -Z'g, with Z v and Z'u through the basis factors (zprod, ztaq)
// and G s through gdotx.  Vectors in V coordinates (length k, entry j for
// the free variable V(j)) live in the four n-vectors at vornc.ncg.

// The face solver's preconditioner M of Z'GZ, in views of vorn's workspace
// (n-vectors unless noted).
//   kind   : 0 none (M = I), 1 diagonal (M = diag(hdiag) on the free
//            variables), 2 the incomplete factor: M = U D U' on the
//            variables it holds (a face that lost some of them uses the
//            principal block of M^(-1) that remains), diag(hdiag) on the
//            others
//   hdiag  : the positive diagonal preconditioner (face_preconditioner)
//   diag   : D(i) of the variables the factor holds, 0 for the others
//   val    : face_fill*n; column i of the unit upper triangle U off the
//            diagonal at (i-1)*face_fill+1 .. (i-1)*face_fill+count(i),
//            with its rows (below i, falling) in row
//   held   : how many variables the factor holds; -1 when the stored
//            Hessian admits no factor (the diagonal serves for the call)
//   shift  : the diagonal shift of the last factor, relative to |G_ii|
//   acc, scale, first, next, head, mark, pattern: scratch (acc also of
//            the solves)
struct FacePrecond {
  int kind = 0;
  RealView hdiag, diag, val, acc, scale;
  IntView row, count, first, next, head, mark, pattern;
  int held = 0;
  double shift = 0.0;
};

// hdiag := the diagonal of G (gdiag), each entry at least 1e-8 times the
// largest (1 when none is positive): the positive diagonal preconditioner.
void face_preconditioner(int n, CRealView ws, CIntView lws, RealView hdiag);

// The incomplete factor of the free block of G (variables V(1..k)) into P,
// with kind = 2: G_VV + shift * E ~ U D U', U unit upper triangular in the
// variable numbering (pivots from the last variable down, so that column i
// of the stored upper triangle of G is column i of the factored matrix), at
// most face_fill entries per column off the diagonal, the largest of each
// column of the matrix scaled to a unit diagonal kept; E is the diagonal of
// |G_VV| floored at 1e-8 of its largest entry.  A pivot not above 1e-12
// E(i) (an indefinite or nearly singular face, or one that dropped entries
// spoil) starts the factorization again with a larger shift, from P.shift/4
// of the last factor or what the diagonal needs.  Returns false (P.kind left
// as it was) when no Hessian is stored, the stored triangle is not the
// upper one, or no shift up to 1e6 gives a factor.
bool face_factor_incomplete(int n, int k, CIntView V, CRealView ws, CIntView lws,
                            FacePrecond& P);

// tv := M^(-1) rz on the face (V coordinates) for the preconditioner P;
// returns rz'tv.
double face_precondition(int n, int k, CIntView V, const FacePrecond& P, CRealView rz,
                         RealView tv);

// Along the direction dv (V coordinates) of the face: s(1..n) = Z dv (a
// scatter when bound_face, no general constraint active but rows on a
// single variable, so that Z = E_V; a transposed solve otherwise, tv
// scratch), y = G s, kappa = s'Gs, slope = g's, and w(i) at
// the inactive positions j1..j2 the oriented rates at which their residuals
// fall along s; the active positions are 1..j1-1.  s has n+m entries
// (scratch past n).
void face_along(int n, int k, CRealView a, Span0<const int> la, RealView wsF, IntView lwsF,
                RealView ws, IntView lws, CIntView V, CIntView ls, int j1, int j2,
                bool bound_face, CRealView dv, RealView tv, RealView s, RealView y, CRealView g,
                RealView w, double& kappa, double& slope);

// One CG direction on the face, preconditioned by P.  In: rz = Z'g (V
// coordinates), dv the previous direction and rho its rz'M^(-1)rz (0 starts
// afresh along the preconditioned steepest descent).  Out: dv the new
// direction, rho updated, and what face_along gives along it.
void face_direction(int n, int k, CRealView a, Span0<const int> la, RealView wsF, IntView lwsF,
                    RealView ws, IntView lws, CIntView V, CIntView ls, int j1, int j2,
                    bool bound_face, const FacePrecond& P, CRealView rz, RealView dv,
                    RealView tv, double& rho, RealView s, RealView y, CRealView g, RealView w,
                    double& kappa, double& slope);


// R := the Cholesky factor of Z'GZ for the current face (k <= kmax), formed
// column by column from k products Z'G(Z e_j); false, with R undefined,
// when Z'GZ is not positive definite.  s (n+m), y (n), zv and tv (k) are
// scratch.
bool face_factor(int n, int k, int kmax, CRealView a, Span0<const int> la, RealView wsF,
                 IntView lwsF, RealView ws, IntView lws, CIntView V, CIntView ls, RealView R,
                 RealView s, RealView y, RealView zv, RealView tv);


// ===== Warm start and refinement =====

// The list of a cold start at x: ls(1..nreq) every equality (bu - bl <=
// tol), in increasing order; ls(nreq+1..nreq+nopt) the general inequalities
// that x holds within tol of a bound, each referred to that bound (the
// lower one when both), for the factorization to take where they keep the
// basis well conditioned.  The rest of ls is left as it was.
void crash_candidates(int n, int nm, CRealView a, Span0<const int> la, CRealView x,
                      CRealView bl, CRealView bu, IntView ls, int& nreq, int& nopt);
// The fewest general constraints among those candidates for which a cold
// start factorizes them at once instead of leaving them to exchanges.
inline constexpr int crash_min_candidates = 50;

// Vertical step onto the active constraints ls(1..nb), the free variables
// V(1..n-nb) kept: re-refers each active variable to its nearer bound
// (snapping within tol), sets y = B^(-T) r with r the misses of the active
// general constraints, vstep = max|y|, and moves x := x - y leaving active
// variables alone.  On exit r holds 0 for active variables and free
// variables and the misses for the active general constraints.  nmx is not
// used.
void warm_start(int n, int nmx, int nb, CRealView a, Span0<const int> la, RealView x,
                CRealView bl, CRealView bu, RealView r, IntView ls, CIntView V, RealView wsF,
                IntView lwsF, RealView y, double& vstep);

// Residuals of the constraints at positions j1..j2, each referred to its
// nearer bound (ties to the lower one), |r| <= tol stored as 0.  On exit
// ninf is the number violated and jv the first position of the most
// violated (jv unchanged when none is).
void residuals(int n, int j1, int j2, CRealView a, Span0<const int> la, CRealView x,
               CRealView bl, CRealView bu, RealView r, IntView ls, int& jv, int& ninf);

// Clears, at positions j1..j2, the violations no larger than rel times the
// size of the constraint's terms (max(1, |bound|, |x(i)|) for a variable,
// max(1, |bound|, sum |a_ij x_j|) for a row): after a restart from a
// feasible point they are the rounding of the restart's own steps.  ninf
// and jv as for residuals.
void clear_slight_violations(int n, int j1, int j2, CRealView a, Span0<const int> la,
                             CRealView x, CRealView bl, CRealView bu, RealView r, CIntView ls,
                             double rel, int& jv, int& ninf);

// One step of iterative refinement of s(1..n) = B^(-T)e_p.  s has length
// n+m: its entries at the basis members are overwritten by the residuals of
// B's = e_p before the correction.  t is scratch of length n.  For a
// variable p, s(p) = 1 exactly on exit.
void refine_s(int p, int nb, int n, CRealView a, Span0<const int> la, CIntView ls, RealView s,
              RealView t, RealView wsF, IntView lwsF);

// Recomputes the nonzero denominators w(i) at positions j1..j2 from the
// direction s(1..n), oriented as signs does for the same sense; a zero
// denominator stays zero and |w(i)| <= tol becomes zero.
void reset_w(int j1, int j2, int sense, int n, CRealView a, Span0<const int> la, RealView w,
             CIntView ls, CRealView s, double tol);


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
// Shifts n reals by k places: x(i) := x(i+k), ascending for k > 0, descending
// for k < 0 (so overlapping moves are safe).  x points at x(1); for k < 0 the
// |k| elements in front of it are read.
void rshift(double* x, int n, int k);
// The same for integers.
void ishift(int* l, int n, int k);


// ===== Active-set iteration =====

// Log records of vorn (all on channel nout).
// vorn_iter_record: the iteration line at level 1: the minor-iteration form
// when minor, else the phase-1 form when ninf > 0, the phase-2 form with k
// when k > 0, the plain phase-2 form otherwise.
void vorn_iter_record(int nout, int npiv, double f, int ninf, int k, bool minor);
// vorn_level_record: the line of degeneracy level L >= 2.
void vorn_level_record(int nout, int npiv, int level, double f);
// vorn_dump_values: title, then vals(|ls(j)|) for j = j1..j2 five to a line;
// with an empty ls the values vals(j1..j2) themselves.
void vorn_dump_values(int nout, const char* title, CRealView vals, CIntView ls, int j1, int j2);
// vorn_dump_pairs: title, then the pairs ls(j), r(|ls(j)|) five to a line.
void vorn_dump_pairs(int nout, const char* title, CRealView r, CIntView ls, int j1, int j2);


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

// Scale mode (0 none, 1 variables, 2 constraints, 3 both; set by the driver
// from the `scale` suffixes) and off, the number of reals at the front of the
// QP share of ws that hold the scale copy (n+m when scaling, else 0); the
// stored Hessian's values start behind them.
struct Scalec { int scale_mode = 0; int off = 0; };
inline Scalec scalec;
// Modes 1 and 3 scale the variables, modes 2 and 3 the constraints.
inline bool variable_scaling(int mode) { return mode == 1 || mode == 3; }
inline bool constraint_scaling(int mode) { return mode == 2 || mode == 3; }

// v := S W S x, the Hessian product of the scaled problem (S the variable
// scale factors ws(1..n) when scalec.scale_mode is 1 or 3, else I).  ws and
// lws are the QP shares (scale copy, then the Hessian).  x is scaled in place
// and restored, so it may differ from the input in the last bit.  v = 0 when
// hessc.hess_set <= 0.  v must not overlap x.
void gdotx(int n, RealView x, CRealView ws, CIntView lws, RealView v);
// v := W x for the stored Hessian, ws pointing at its first value; v = 0
// when hessc.hess_set <= 0.  v must not overlap x.
void wdotd(int n, CRealView x, CRealView ws, CIntView lws, RealView v);
// d := the diagonal of S W S (see gdotx); d = 0 when hessc.hess_set <= 0.
void gdiag(int n, CRealView ws, CIntView lws, RealView d);
// The same diagonal, with -infinity for the variables that W couples to a
// free variable V(1..k) and for the free variables themselves: for any
// other variable i, G e_i has no part on the free variables.
void gdiag_uncoupled(int n, int k, CIntView V, CRealView ws, CIntView lws, RealView d);
// Stores W = I (n unit diagonal entries, ws pointing at the first Hessian
// value, lws(1) = n+1), zeroes the dense objective column a(1..n) and sets
// hessc.hess_set to 1.
void ident_hessian(int n, IntView lws, RealView ws, RealView a);


}  // namespace tess
