// The constraint Jacobian of a corpus stub at its start point projected
// into the bounds, as the columns of a BasisProblem.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "common/corpus_stubs.h"
#include "driver/driver.h"

namespace tess::testing {

// Evaluates the constraints and their gradients of the loaded stub at its
// projected start point and returns the nonzero entries of each column, or
// false when the evaluation fails there.
inline bool start_jacobian(DriverStub& stub, std::vector<std::vector<std::pair<int, double>>>& cols) {
  Problem& pb = stub.pb;
  const int n = drv.np, m = drv.mp;
  RealView x = pb.x;
  for (int j = 1; j <= n; ++j) x(j) = std::min(drv.bu(j), std::max(drv.bl(j), x(j)));
  int mxa = 0, err = 0;
  confun(x, n, m, pb.c, pb.a, pb.la, pb.user, pb.iuser, err);
  if (err == 0) gradient(n, m, mxa, x, pb.a, pb.la, pb.pjp, pb.user, pb.iuser, err);
  if (err != 0) return false;
  cols.assign(m, {});
  const int lp = pb.la(0);
  for (int j = 1; j <= m; ++j)
    for (int k = pb.la(lp + j); k < pb.la(lp + j + 1); ++k)
      if (pb.a(k) != 0.0) cols[j - 1].push_back({pb.la(k), pb.a(k)});
  return true;
}

}  // namespace tess::testing
