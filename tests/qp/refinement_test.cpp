// Iterative refinement of a vertex direction.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qp/qp.h"
#include "qp/vorn_basis.h"

namespace tess {
namespace {

using testing::ColumnStore;
using testing::RVec;
using testing::VornBasis;

// Checks that refine_s corrects a direction held in the workspace vector s, in place. Each test
// fills s with the column of B^(-T) for member p, from tfbsub or from the dense reference plus
// noise, then calls refine. The basis must be factorized first, which the constructor does.
struct RefineCase {
  VornBasis b{ColumnStore(5, {{0, 0, 0, 0, 0},
                              {1.0, 2.0, 1.0, 0.0, -1.0},
                              {0.0, 1.0, -1.0, 2.0, 3.0},
                              {1.0, 1.0, 1.0, 1.0, 1.0}}),
              std::vector<double>(25, 0.0), 3};
  // Indices 1 to 5 are variables and 6 to 8 rows, so row 8 stays outside the basis and k is 2.
  RefineCase() { b.factorize({6, 7, 2}, {1, 4}); }
  void refine(int p) {
    RVec t(b.n);
    refine_s(p, b.n - b.k, b.n, b.A.av(), b.A.lav(), b.ls, b.s, t, b.wsF, b.lwsF);
  }
};

TEST(RefineS, ExactDirectionChangesOnlyByRounding) {
  for (int p : {2, 7}) {
    RefineCase c;
    double ep = 0.0;
    tfbsub(c.b.n, c.b.A.av(), c.b.A.lav(), p, c.b.s, c.b.s, c.b.wsF, c.b.lwsF, ep, 1);
    const std::vector<double> before(c.b.s.data(), c.b.s.data() + c.b.n);
    c.refine(p);
    for (int i = 1; i <= c.b.n; ++i) EXPECT_NEAR(c.b.s(i), before[i - 1], 1e-15) << "p " << p;
    // Only a variable has its own entry in s; 7 is a row.
    if (p <= c.b.n) {
      EXPECT_EQ(c.b.s(p), 1.0);
    }
  }
}

TEST(RefineS, PerturbedDirectionIsRestored) {
  for (int p : {2, 6}) {
    RefineCase c;
    const std::vector<double> exact = c.b.row_of_inverse(p);
    // A unit column's own entry comes out of the solve exactly, and
    // refinement relies on it; the other entries carry the error.
    const double noise[] = {3e-7, -1e-6, 2e-7, 5e-7, -4e-7};
    // For p = 2 the exact direction is (0, 1, -3.5, 0, -1.5) and entry 2 stays 1; for p = 6 all
    // five entries get noise.
    for (int i = 1; i <= c.b.n; ++i) c.b.s(i) = exact[i - 1] + (i == p ? 0.0 : noise[i - 1]);
    c.refine(p);
    for (int i = 1; i <= c.b.n; ++i) EXPECT_NEAR(c.b.s(i), exact[i - 1], 1e-13) << "p " << p;
  }
}

}  // namespace
}  // namespace tess
