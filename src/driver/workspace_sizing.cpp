// Workspace lengths grown for a larger null-space Hessian.
#include "driver/driver.h"
#include "qp/qp.h"

namespace tess {

// sized_workspace: see driver.h.  vorn's own map, quadratic in kmax, comes
// on top of twice the defaults: those carry the pieces of the SQP
// iteration, the Hessian and the basis factorization, and the profile of
// the factorization of the largest corpus bases (n = 10000 and more) needs
// a little more than the defaults leave it.
void sized_workspace(int n, int m, int kmax, long& mxws, long& mxlws) {
  const Driver defaults;
  mxws = 2L * defaults.mxwk + vorn_need(n, n + m, kmax);
  mxlws = 2L * defaults.mxiwk + vlist_need(n, kmax);
}

}  // namespace tess
