// The two subproblems of a restoration iteration: the feasibility LP with
// its split of the nonlinear rows into J (violated) and Jt (kept), and the
// second-order restoration QP.
#include "sqp/sqp.h"

#include "common/records.h"

namespace tess {

namespace {

// A general constraint row (QP index j > n) whose type is nonlinear.
bool nonlinear_row(int n, int j, Span1<const char> cstype) {
  return j > n && cstype(j - n) == 'N';
}

}  // namespace

void find_j_set(int n, int m, int k, int& nj, int& njt, CIntView ls, CRealView r,
                Span1<const char> cstype, IntView jlist) {
  nj = 0;
  njt = 0;
  for (int i = n - k + 1; i <= n + m; ++i) {
    const int j = ls(i) < 0 ? -ls(i) : ls(i);
    if (!nonlinear_row(n, j, cstype)) continue;
    if (r(j) < 0.0) {
      ++nj;
      jlist(nj) = ls(i);
    } else {
      ++njt;
      jlist(m - njt + 1) = ls(i);
    }
  }
  for (int i = 1; i <= n - k; ++i) {
    const int j = ls(i) < 0 ? -ls(i) : ls(i);
    if (!nonlinear_row(n, j, cstype)) continue;
    ++njt;
    jlist(m - njt + 1) = ls(i);
  }
}

int lin_inf(int n, int m, int k, CIntView ls, CRealView r, Span1<const char> cstype) {
  for (int i = n - k + 1; i <= n + m; ++i) {
    const int j = ls(i) < 0 ? -ls(i) : ls(i);
    if (r(j) < 0.0 && (j <= n || cstype(j - n) == 'L')) return 1;
  }
  return 0;
}

}  // namespace tess
