// Penalty-parameter estimates from the size of the multipliers; the
// estimate goes with every new filter entry into its sufficient-reduction
// margin.
#include <cmath>
#include <cstdlib>

#include "sqp/sqp.h"

namespace tess {

namespace {

constexpr double nu_floor = 1.0e-6;
constexpr double nu_cap = 1.0e6;

// 10^e by repeated squaring (powers of 1/10 for e < 0).
double power_of_ten(int e) {
  double base = e < 0 ? 0.1 : 10.0;
  unsigned p = static_cast<unsigned>(e < 0 ? -e : e);
  double result = 1.0;
  while (p > 0) {
    if (p & 1u) result *= base;
    base *= base;
    p >>= 1;
  }
  return result;
}

// nu raised to the power of ten nearest above |lam|: e = log10|lam| + 1
// rounded with halves away from zero.  Only exponents within the floor and
// cap of nu matter, so e is clipped there before it is made an integer
// (which also keeps an infinite multiplier harmless).
void raise_nu(double lam, double& nu) {
  if (!(std::fabs(lam) > 0.0)) return;
  double e = std::log10(std::fabs(lam)) + 1.0;
  e = e < 0.0 ? e - 0.5 : e + 0.5;
  e = std::fmin(std::fmax(e, -8.0), 8.0);
  nu = std::fmax(nu, power_of_ten(static_cast<int>(e)));
}

}  // namespace

double penalty_est(int n, int m, int k, double f, double h, CRealView r, CIntView ls,
                   Span1<const char> cstype, double& nu) {
  nu = nu_floor;
  for (int i = 1; i <= n - k; ++i) {
    const int j = std::abs(ls(i));
    if (j > n && j <= n + m && cstype(j - n) == 'N') raise_nu(r(j), nu);
  }
  nu = std::fmin(nu, nu_cap);
  const double sigma = penalty_c.use_est != 0 ? nu : penalty_c.pen;
  return f + sigma * h;
}

double l1_pen_est(int m, int njt, CIntView list, CRealView lam, double& nu) {
  nu = nu_floor;
  for (int i = m; i >= m - njt + 1; --i) raise_nu(lam(std::abs(list(i))), nu);
  nu = std::fmin(nu, nu_cap);
  return nu;
}

}  // namespace tess
