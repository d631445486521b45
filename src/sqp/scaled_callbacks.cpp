// The evaluation callbacks as the SQP method sees them: its point, constraint
// values, store and multipliers are in scaled units, the model is always
// evaluated in its own.
#include "sqp/sqp.h"

namespace tess {

// objfun1: f at the model point S x; x is scaled back on return.  The
// objective itself is not scaled.
void objfun1(RealView x, int n, double& f, CRealView s, RealView user, IntView iuser,
             int& errflag) {
  const bool scaled = variable_scaling(scalec.scale_mode);
  if (scaled)
    for (int j = 1; j <= n; ++j) x(j) *= s(j);
  modelc.objfun(x, n, f, user, iuser, errflag);
  if (scaled)
    for (int j = 1; j <= n; ++j) x(j) /= s(j);
}

// confun1: c(1..m) := scaled constraint values.  x and the store go to model
// units for the callback (the complementarity rows read the store) and come
// back scaled.  Does nothing when m <= 0.
void confun1(RealView x, int n, int m, RealView c, RealView a, Span0<int> la, CRealView s,
             RealView user, IntView iuser, int& errflag) {
  if (m <= 0) return;
  const int mode = scalec.scale_mode;
  int ifail = 0;
  if (mode > 0) cunscale1(n, m, a, la, x, s, mode, ifail);
  modelc.confun(x, n, m, c, a, la, user, iuser, errflag);
  if (mode > 0) cscale1(n, m, a, la, x, s, mode, ifail);
  if (constraint_scaling(mode))
    for (int i = 1; i <= m; ++i) c(i) /= s(n + i);
}

// gradient1: the store rebuilt at the model point and scaled; mxa := entries
// stored.
void gradient1(int n, int m, int& mxa, RealView x, RealView a, Span0<int> la, int maxa,
               CRealView s, RealView user, IntView iuser, int& errflag) {
  const int mode = scalec.scale_mode;
  int ifail = 0;
  if (mode > 0) cunscale1(n, m, a, la, x, s, mode, ifail);
  modelc.gradient(n, m, mxa, x, a, la, maxa, user, iuser, errflag);
  if (mode > 0) cscale1(n, m, a, la, x, s, mode, ifail);
}

// hessian1: the Hessian of the Lagrangian at the model point S x with the
// model's multipliers lam(n+i)/Sc(i), stored in the model's units; x and lam
// are scaled back on return.
void hessian1(RealView x, int n, int m, int phase, RealView lam, RealView ws, IntView lws,
              CRealView s, RealView user, IntView iuser, int& l_hess, int& li_hess,
              int& errflag) {
  const int mode = scalec.scale_mode;
  if (variable_scaling(mode))
    for (int j = 1; j <= n; ++j) x(j) *= s(j);
  if (constraint_scaling(mode))
    for (int i = n + 1; i <= n + m; ++i) lam(i) /= s(i);
  modelc.hessian(x, n, m, phase, lam, ws, lws, user, iuser, l_hess, li_hess, errflag);
  if (variable_scaling(mode))
    for (int j = 1; j <= n; ++j) x(j) /= s(j);
  if (constraint_scaling(mode))
    for (int i = n + 1; i <= n + m; ++i) lam(i) *= s(i);
}

}  // namespace tess
