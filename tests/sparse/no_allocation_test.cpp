// The factorization works only in the caller's workspace: no call of the
// global operator new from start_up, solves or pivots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "basis_fixture.h"

namespace {
// Counting is switched on only around the code under test, so the
// replacement is harmless for every other test in the binary.
bool counting = false;
long news = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++news;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tess {
namespace {

TEST(NoAllocation, StartUpSolvesAndPivots) {
  const testing::Tolerances tolerances(1e-12);
  testing::BasisProblem P(120, 240, 5, 99u);
  for (int j = 0; j < P.n; ++j) P.ls[j] = (j % 3 == 0) ? j + 1 : P.n + 1 + j;
  std::vector<double> x(P.nm), b(P.nm, 1.0);
  // Exchanges decided beforehand: column q enters for the member p with the
  // largest pivot element, found with the factors of the previous step.
  int ifail_start = -1, pivots_ok = 0, npiv = 0;
  double enorm = 0;
  news = 0;
  counting = true;
  int mode = 2, nk = P.n;
  start_up(P.n, P.nm, P.nm, P.av(), P.lav(), nk, P.ev(), P.lsv(), P.wsv(), P.lwsv(), mode,
           ifail_start);
  for (int it = 0; it < 100; ++it) {
    const int q = P.n + 1 + (it * 37) % P.m;
    if (P.e[q - 1] != 0.0) continue;
    fbsub(P.n, 1, P.n, P.av(), P.lav(), q, CRealView(), RealView(x.data(), P.nm), P.lsv(),
          P.wsv(), P.lwsv(), 1);
    int jp = 0;
    double best = 0;
    for (int j = 1; j <= P.n; ++j) {
      const double v = std::fabs(x[std::abs(P.ls[j - 1]) - 1]);
      if (v > best) {
        best = v;
        jp = j;
      }
    }
    if (best < 1e-3) continue;
    const int p = std::abs(P.ls[jp - 1]);
    tfbsub(P.n, P.av(), P.lav(), p, CRealView(), RealView(x.data(), P.n), P.wsv(), P.lwsv(),
           enorm, 1);
    int ifail = -1;
    pivot(p, q, P.n, P.nm, P.av(), P.lav(), P.ev(), P.wsv(), P.lwsv(), ifail, npiv);
    if (ifail == 0) ++pivots_ok;
    for (int j = P.n + 1; j <= P.nm; ++j)
      if (P.ls[j - 1] == q) P.ls[j - 1] = p;
    P.ls[jp - 1] = q;
    tfbsub(P.n, P.av(), P.lav(), 0, CRealView(b.data(), P.nm), RealView(x.data(), P.n), P.wsv(),
           P.lwsv(), enorm, 0);
  }
  int ifail_refactor = -1;
  refactor(P.n, P.nm, P.av(), P.lav(), P.wsv(), P.lwsv(), ifail_refactor);
  counting = false;
  EXPECT_EQ(news, 0);
  EXPECT_EQ(ifail_start, 0);
  EXPECT_EQ(ifail_refactor, 0);
  EXPECT_GT(pivots_ok, 40);
  EXPECT_GT(npiv, 40);
  P.check_basis(10, "after the counted sequence");
}

// A square system of equalities kept for good: the rows waiting for their
// pivot build their rows of L in the profile file.
TEST(NoAllocation, StartUpOfKeptEqualities) {
  const testing::Tolerances tolerances(1e-12);
  const int n = 200;
  std::vector<std::vector<std::pair<int, double>>> cols;
  for (int j = 1; j <= n; ++j) {
    std::vector<std::pair<int, double>> c{{j, 1.0}, {1 + (j * 7) % n, 0.5}};
    if (j < n) c.push_back({j + 1, -0.9});
    cols.push_back(c);
  }
  testing::BasisProblem P(n, cols, 400 * n);
  for (int j = 0; j < P.nm; ++j) P.ls[j] = j < n ? n + 1 + j : j + 1 - n;
  int mode = 1, nk = n, ifail = -1;
  news = 0;
  counting = true;
  start_up(P.n, P.nm, P.nm, P.av(), P.lav(), nk, 0, n, P.ev(), P.lsv(), P.wsv(), P.lwsv(), mode,
           ifail);
  counting = false;
  EXPECT_EQ(news, 0);
  EXPECT_EQ(ifail, 0);
  EXPECT_LT(P.solve_residual(), 1e-10);
}

}  // namespace
}  // namespace tess
