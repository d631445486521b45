// Changes of the trust-region radius after accepted and rejected steps.
#include <cmath>

#include "common/records.h"
#include "sqp/sqp.h"

namespace tess {

void enlarge_tr(double& rho, double dnorm, int nout, int iprint) {
  // Only a step stopped by the box shows that the radius was limiting.
  if (dnorm != rho) return;
  if (iprint > 1) fmt(nout, "(2(A,G15.6))", "Increase TR radius from ", rho, " to ", 2.0 * rho);
  rho = 2.0 * rho;
}

double reduce_tr(double rho, double dnorm) { return 0.5 * std::fmin(rho, dnorm); }

}  // namespace tess
