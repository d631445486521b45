// The refactorization that the growth of the updated factors triggers
// before the count of updates reaches its limit.
#include <gtest/gtest.h>

#include <vector>

#include "basis_fixture.h"

namespace tess {
namespace {

using Column = std::vector<std::pair<int, double>>;

// n = 2h variables.  Columns 1..h form a bidiagonal block over rows 1..h
// (whose inverse is a full triangle) with an entry 0.5 in row h+j each; they
// are the fresh basis.  Column h+t is 3 e_(n+1-t) with small entries spread
// over rows 1..h, so that exchanging the bound of variable n+1-t for it
// brings in the row of inv(B) of that bound over the whole block: a profile
// of about h entries per exchange, where a refactorization of the new
// basis needs few.
std::vector<Column> columns(int h, int extra) {
  std::vector<Column> cols;
  for (int j = 1; j <= h; ++j) {
    Column c{{j, 1.0}, {h + j, 0.5}};
    if (j < h) c.push_back({j + 1, 1.0});
    cols.push_back(c);
  }
  for (int t = 1; t <= extra; ++t) {
    Column c{{2 * h + 1 - t, 3.0}};
    for (int r = 1; r <= h; r += 7) c.push_back({r, 0.01});
    cols.push_back(c);
  }
  return cols;
}

struct GrowthCase {
  const char* what;
  int exchanges;
  bool refactorizes;
};

const GrowthCase growth_cases[] = {
    {"long profiles added one by one outgrow the fresh factors", 25, true},
    {"two of them do not", 2, false},
};

TEST(RefactorTrigger, GrowthOfTheUpdates) {
  const Epsc saved = epsc;
  const Refactorc saved_r = refactorc;
  epsc.emin = 1e-12;
  const int h = refactor_growth_min_n / 2, n = 2 * h;
  for (const GrowthCase& c : growth_cases) {
    SCOPED_TRACE(c.what);
    refactorc = Refactorc{};
    testing::BasisProblem P(n, columns(h, 25), 200 * n);
    for (int j = 0; j < P.nm; ++j) P.ls[j] = j < h ? n + 1 + j : (j < n ? j - h + 1 : j + 1);
    ASSERT_EQ(P.start(1, h), 0);
    ASSERT_EQ(refactorc.mxmc, 30);
    bool refactorized = false;
    int npiv = 0;
    for (int t = 1; t <= c.exchanges; ++t) {
      const int p = n + 1 - t, q = n + h + t;
      int ifail = -1;
      pivot(p, q, n, P.nm, P.av(), P.lav(), P.ev(), P.wsv(), P.lwsv(), ifail, npiv);
      ASSERT_EQ(ifail, 0) << "exchange " << t;
      for (int j = 0; j < P.nm; ++j) {
        if (std::abs(P.ls[j]) == p) {
          P.ls[j] = q;
        } else if (std::abs(P.ls[j]) == q) {
          P.ls[j] = p;
        }
      }
      if (refactorc.mc == 0) refactorized = true;
    }
    EXPECT_EQ(refactorized, c.refactorizes);
    EXPECT_LT(c.exchanges, refactorc.mxmc) << "the count alone would trigger";
    P.check_basis(10, "after the exchanges");
  }
  epsc = saved;
  refactorc = saved_r;
}

}  // namespace
}  // namespace tess
