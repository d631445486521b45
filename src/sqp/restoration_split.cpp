// The split of the nonlinear rows in a restoration iteration: J, the rows
// that the feasibility LP cannot satisfy (their violation is minimised), and
// Jt, the rows kept linearised; the test for an empty linear region; and
// the violations of the two sets.
#include "sqp/sqp.h"

#include <algorithm>
#include <cstdlib>

namespace tess {

namespace {

// A general constraint row (QP index j > n) whose type is nonlinear.
bool nonlinear_row(int n, int j, Span1<const char> cstype) {
  return j > n && cstype(j - n) == 'N';
}

}  // namespace

bool worth_violating(int n, int j, double lambda, Span1<const char> cstype) {
  return nonlinear_row(n, j, cstype) && std::abs(lambda) > 1.0 + nlp_eps_inf.eps;
}

void find_j_set(int n, int m, int k, int& nj, int& njt, CIntView ls, CRealView r,
                Span1<const char> cstype, IntView jlist) {
  nj = 0;
  njt = 0;
  for (int i = n - k + 1; i <= n + m; ++i) {
    const int j = std::abs(ls(i));
    if (!nonlinear_row(n, j, cstype)) continue;
    if (r(j) < 0.0) {
      ++nj;
      jlist(nj) = ls(i);
    } else {
      ++njt;
      jlist(m - njt + 1) = ls(i);
    }
  }
  // An active row worth violating joins J on the side its multiplier points
  // to (positive: below the lower bound); the other active rows stay in Jt.
  for (int i = 1; i <= n - k; ++i) {
    const int j = std::abs(ls(i));
    if (!nonlinear_row(n, j, cstype)) continue;
    const double lambda = ls(i) < 0 ? -r(j) : r(j);
    if (worth_violating(n, j, lambda, cstype)) {
      ++nj;
      jlist(nj) = lambda > 0.0 ? j : -j;
    } else {
      ++njt;
      jlist(m - njt + 1) = ls(i);
    }
  }
}

int lin_inf(int n, int m, int k, CIntView ls, CRealView r, Span1<const char> cstype) {
  for (int i = n - k + 1; i <= n + m; ++i) {
    const int j = std::abs(ls(i));
    if (r(j) < 0.0 && (j <= n || cstype(j - n) == 'L')) return 1;
  }
  return 0;
}

void jnorm(int n, int m, CRealView blc, CRealView buc, CRealView c, int nj, int njt,
           CIntView jlist, double& hj, double& hjt) {
  auto violation = [&](int entry) {
    const int j = std::abs(entry) - n;
    return std::max({blc(j) - c(j), 0.0, c(j) - buc(j)});
  };
  hj = 0.0;
  for (int i = 1; i <= nj; ++i) hj += violation(jlist(i));
  hjt = 0.0;
  for (int i = m; i >= m - njt + 1; --i) hjt += violation(jlist(i));
}

}  // namespace tess
