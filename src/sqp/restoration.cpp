// Feasibility restoration: the phase-1 trust-region filter method that
// carries the SQP iteration back to a point whose QP is feasible, or shows
// that the nonlinear constraints are locally infeasible.
#include "sqp/sqp.h"

#include <algorithm>

#include "common/records.h"

namespace tess {

void jnorm(int n, int m, CRealView blc, CRealView buc, CRealView c, int nj, int njt,
           CIntView jlist, double& hj, double& hjt) {
  auto violation = [&](int entry) {
    const int j = (entry < 0 ? -entry : entry) - n;
    return std::max({blc(j) - c(j), 0.0, c(j) - buc(j)});
  };
  hj = 0.0;
  for (int i = 1; i <= nj; ++i) hj += violation(jlist(i));
  hjt = 0.0;
  for (int i = m; i >= m - njt + 1; --i) hjt += violation(jlist(i));
}

}  // namespace tess
