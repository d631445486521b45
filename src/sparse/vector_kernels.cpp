// Dense vector kernels that the factorization and the QP solver share.
#include <cmath>

#include "sparse/sparse.h"

namespace tess {

// Euclidean length sqrt(a + |x|^2); an overflowing sum is redone scaled by
// the largest |x(i)|, and a sum that is not positive is returned as it is.
double xlen(double a, CRealView x, int n) {
  double sum = a;
  for (int i = 1; i <= n; ++i) sum += x(i) * x(i);
  if (sum <= 0.0) return sum;
  if (sum + sum > sum) return std::sqrt(sum);
  double xmax = 0.0;
  int imax = 0;
  linf(n, x, xmax, imax);
  double scaled = a / xmax;
  scaled *= scaled;
  for (int i = 1; i <= n; ++i) {
    const double t = x(i) / xmax;
    scaled += t * t;
  }
  return xmax * std::sqrt(scaled);
}

void linf(int n, CRealView x, double& xmax, int& imax) {
  xmax = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double t = std::fabs(x(i));
    if (t > xmax) {
      xmax = t;
      imax = i;
    }
  }
}

}  // namespace tess
