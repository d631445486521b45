// Workspace lengths grown for a larger null-space Hessian.
#include "driver/driver.h"
#include "qp/qp.h"

namespace tess {

// sized_workspace: see driver.h.  The defaults already carry the pieces of
// the SQP iteration, the Hessian and the basis factorization for the corpus
// sizes, so only vorn's own map, quadratic in kmax, is added on top.
void sized_workspace(int n, int m, int kmax, long& mxws, long& mxlws) {
  const Driver defaults;
  mxws = defaults.mxwk + vorn_need(n, n + m, kmax);
  mxlws = defaults.mxiwk + static_cast<long>(kmax);
}

}  // namespace tess
