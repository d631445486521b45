// Stopping tests: the Kuhn-Tucker test of the SQP iteration and the
// optimality test of the restoration phase.
#include <cmath>

#include "common/records.h"
#include "qp/qp.h"
#include "sparse/sparse.h"
#include "sqp/sqp.h"

namespace tess {

namespace {

// Multiplier of active entry i: r(|ls(i)|), negated for an upper bound.
double multiplier(CIntView ls, CRealView r, int i) {
  const int j = std::abs(ls(i));
  return ls(i) < 0 ? -r(j) : r(j);
}

// Is x(j) on the bound that the active entry e = ls(i) names (the lower
// bound for e > 0, the upper for e < 0; within the QP tolerance)?  A
// variable held by the trust-region box only is not, and carries no
// multiplier; nor does the box side facing away from the bound that x(j)
// sits on (a step from a variable's lower bound up to the radius).
bool at_bound(CRealView x, CRealView bl, CRealView bu, int e) {
  const double tol = qptolc.qptol;
  const int j = std::abs(e);
  return e > 0 ? std::fabs(x(j) - bl(j)) <= tol : std::fabs(x(j) - bu(j)) <= tol;
}

double two_norm(CRealView v) {
  double s = 0.0;
  for (int i = 1; i <= v.size(); ++i) s += v(i) * v(i);
  return std::sqrt(s);
}

void report_lines(int unit, double kt, double amax, double lmax, double dnorm, double h,
                  double res) {
  list(unit, " Norm of KT residual     = ", kt);
  list(unit, " max( |g|, |a_i*lam_i| ) = ", amax);
  list(unit, " largest multiplier      = ", lmax);
  list(unit, " Norm of step            = ", dnorm);
  list(unit, " Norm of c/s violation   = ", h);
  list(unit, " Residual of active c/s  = ", res);
}

// The summary channel's record of why the SQP method stops, with the
// measures of the test.
void report_stop(const char* why, double kt, double amax, double lmax, double dnorm, double h,
                 double res) {
  list(2);
  list(2, why);
  report_lines(2, kt, amax, lmax, dnorm, h, res);
}

void inf_report(int unit, double hjt, double dnorm, double kt, double amax, double lmax) {
  list(unit, "Optimality Test for Feasibility Restoration");
  list(unit, " c/s violation of c/s in Jt = ", hjt);
  list(unit, " norm of step               = ", dnorm);
  list(unit, " norm of KT residual        = ", kt);
  list(unit, " max( |a_i*lam_i| )         = ", amax);
  list(unit, " largest multiplier         = ", lmax);
}

// Subtract the active entries' contributions lam_i*a_i from v and fold
// their sizes into amax and lmax (simple bounds only when x is on them;
// with `bounds_in_max` false they change v alone).
void subtract_active(int n, int k, CIntView ls, CRealView r, CRealView a, Span0<const int> la,
                     CRealView x, CRealView bl, CRealView bu, bool bounds_in_max, RealView v,
                     double& amax, double& lmax) {
  for (int i = 1; i <= n - k; ++i) {
    const int j = std::abs(ls(i));
    const double lam = multiplier(ls, r, i);
    if (j > n) {
      if (lam == 0.0) continue;
      saipy(-lam, a, la, j - n, v, n);
      amax = std::fmax(amax, std::fabs(lam) * ailen(n, a, la, j - n));
      lmax = std::fmax(lmax, std::fabs(lam));
    } else if (at_bound(x, bl, bu, ls(i))) {
      v(j) -= lam;
      if (bounds_in_max) {
        amax = std::fmax(amax, std::fabs(lam));
        lmax = std::fmax(lmax, std::fabs(lam));
      }
    }
  }
}

}  // namespace

double kt_residual(int n, int k, CIntView ls, CRealView r, RealView v, CRealView a,
                   Span0<const int> la, CRealView x, CRealView bl, CRealView bu, double& amax,
                   double& lmax) {
  for (int i = 1; i <= n; ++i) v(i) = 0.0;
  saipy(1.0, a, la, 0, v, n);
  amax = std::fmax(ailen(n, a, la, 0), 1.0);
  lmax = 0.0;
  subtract_active(n, k, ls, r, a, la, x, bl, bu, true, v, amax, lmax);
  return two_norm(v.sub(1, n));
}

void conv_test(int n, int k, CIntView ls, CRealView r, RealView v, CRealView a, Span0<const int> la,
               CRealView bl, CRealView bu, double h, double dnorm, double rho, int& held,
               bool step_ends, double& kt, double& amax, double& lmax, double f, double fmin,
               CRealView x, CRealView c, int& done, int nout, int iprint, int& ifail) {
  const double eps = nlp_eps_inf.eps;
  const bool short_step = step_ends && dnorm <= eps;
  done = 0;
  // A short step that reaches the trust-region box is short because the
  // radius is, and a short step straight after such a step may only swing
  // back (at a kink of a complementarity row the iterates swap between two
  // points, one of them not stationary).  Either stops only at a point that
  // is stationary relative to the size of its terms (a badly scaled problem
  // can end so); a short step inside the box after one inside it stops.
  const bool settled = short_step && dnorm < rho && held == 0;
  held = dnorm >= rho ? 1 : 0;

  // How far the active rows sit from the bounds their multipliers claim.
  double res = 0.0;
  if (h <= eps) {
    for (int i = 1; i <= n - k; ++i) {
      const int j = std::abs(ls(i));
      if (j <= n) continue;
      const double lam = multiplier(ls, r, i);
      if (std::fabs(lam) < eps) continue;
      res += lam > 0.0 ? c(j - n) - bl(j) : bu(j) - c(j - n);
    }
  }

  if (h > eps || res > eps) {
    if (settled) {
      done = 1;
      ifail = 0;
      if (iprint > 0) {
        list(nout, "WARNING: step got too small");
        report_stop(" STOP: step got too small", kt, amax, lmax, dnorm, h, res);
      }
    }
    return;
  }

  kt = kt_residual(n, k, ls, r, v, a, la, x, bl, bu, amax, lmax);
  if (iprint > 1) {
    list(nout, "Convergence Test: ");
    report_lines(nout, kt, amax, lmax, dnorm, h, res);
  }

  // At or below: a free variable's bound is clipped at -infty, and a linear
  // objective reaches fmin = -infty exactly where that bound is met.
  if (f <= fmin) {
    done = 1;
    ifail = 1;
    if (iprint > 0) {
      list(nout, "STOP: UNBOUNDED NLP DETECTED");
      list(nout, "      f = ", f, " < fmin = ", fmin);
      list(2);
      list(2, "STOP: UNBOUNDED NLP DETECTED");
      list(2, "      f = ", f, " < fmin = ", fmin);
      list(2);
      report_lines(2, kt, amax, lmax, dnorm, h, res);
      list(2);
    }
  } else if (kt <= eps || settled || (short_step && kt <= eps * amax)) {
    done = 1;
    ifail = 0;
    if (iprint > 0) {
      list(nout, "CONVERGENCE: ALGORITHM STOPS");
      report_stop("CONVERGENCE: ALGORITHM STOPS", kt, amax, lmax, dnorm, h, res);
    }
  }
}

void nlp_inf_optimal(int n, int k, CRealView x, CRealView bl, CRealView bu, double hjt,
                     double dnorm, double& kt, double& amax, double& lmax, int& done, CRealView a,
                     Span0<const int> la, CRealView r, CIntView ls, RealView v, CIntView jlist,
                     int nj, int nout, int iprint) {
  const double eps = nlp_eps_inf.eps;
  done = 0;
  if (!(hjt <= eps)) return;

  for (int i = 1; i <= n; ++i) v(i) = 0.0;
  amax = 1.0;
  lmax = 1.0;
  // Gradient of the violation being minimised: each J row pulls towards
  // the bound it violates.
  for (int i = 1; i <= nj; ++i) {
    const double sigma = jlist(i) >= 0 ? 1.0 : -1.0;
    saipy(-sigma, a, la, std::abs(jlist(i)) - n, v, n);
  }
  subtract_active(n, k, ls, r, a, la, x, bl, bu, false, v, amax, lmax);
  kt = two_norm(v.sub(1, n));
  if (kt / amax <= eps || dnorm <= eps) done = 1;

  if (iprint > 1) inf_report(nout, hjt, dnorm, kt, amax, lmax);
  if (done == 1 && iprint > 0) inf_report(2, hjt, dnorm, kt, amax, lmax);
}

}  // namespace tess
