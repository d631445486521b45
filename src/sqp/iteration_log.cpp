// The iteration log: one line per step.
#include "common/records.h"
#include "sqp/sqp.h"

namespace tess {

void progress(int iter, int nsub, double rho, double dnorm, const char* code, double f, double h,
              double pen, int nout, int iprint) {
  if (iprint <= 0) return;
  static const char* const line = "(I4,':',I1,2G13.6,3G15.8,1X,A)";
  if (iprint == 1) fmt(nout, line, iter, nsub, rho, dnorm, f, h, pen, code);
  fmt(2, line, iter, nsub, rho, dnorm, f, h, pen, code);
}

}  // namespace tess
