// Small measures of points and steps: feasibility of the linear part,
// the l1 constraint violation, the step norm, the trial point.
#include <cmath>

#include "sqp/sqp.h"

namespace tess {

void linear_feasible(int n, int m, CRealView x, CRealView c, CRealView bl, CRealView bu,
                     Span1<const char> cstype, int& flag) {
  flag = 1;
  for (int i = 1; i <= n; ++i) {
    if (std::fmax(std::fmax(bl(i) - x(i), 0.0), x(i) - bu(i)) > 0.0) {
      flag = 0;
      return;
    }
  }
  for (int j = 1; j <= m; ++j) {
    if (cstype(j) != 'L') continue;
    if (std::fmax(std::fmax(bl(n + j) - c(j), 0.0), c(j) - bu(n + j)) > 0.0) {
      flag = 0;
      return;
    }
  }
}

double h_one(int m, CRealView c, CRealView blc, CRealView buc) {
  double h = 0.0;
  for (int j = 1; j <= m; ++j) {
    // A NaN value must not read as "satisfied": it makes h NaN, which no
    // filter accepts.
    if (std::isnan(c(j))) return c(j);
    h += std::fmax(std::fmax(blc(j) - c(j), 0.0), c(j) - buc(j));
  }
  return h;
}

double infty_norm(int n, CRealView v) {
  double s = 0.0;
  for (int i = 1; i <= n; ++i) s = std::fmax(s, std::fabs(v(i)));
  return s;
}

void add(int n, CRealView x, CRealView d, RealView x_new) {
  for (int i = 1; i <= n; ++i) x_new(i) = x(i) + d(i);
}

}  // namespace tess
