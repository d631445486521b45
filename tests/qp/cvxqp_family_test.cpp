// qpcheck on convex QPs of the cvxqp family, written at any size: n
// variables in [0.1, 10] starting at 0.5, the objective
//   sum_i (i/2) (x_i + x_(2i-1 mod n)+1 + x_(3i-1 mod n)+1)^2
// and m equality rows x_i + 2 x_(4i-1 mod n)+1 + 3 x_(5i-1 mod n)+1 = 6.
// The larger members with m = 3n/4 lead the active-set method through
// long runs of nearly degenerate vertices with ill-conditioned bases.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "driver/tessarin_run.h"
#include "qp/qpcheck_run.h"

namespace {

using tess::testing::ScratchDir;

// Writes the member with n variables and m rows as a text stub.
void write_cvxqp(const std::string& file, int n, int m) {
  std::ofstream o(file);
  o.precision(17);
  std::vector<std::map<int, int>> rows(m);
  std::vector<int> colcount(n, 0);
  int nnz = 0;
  for (int i = 1; i <= m; ++i) {
    auto& row = rows[i - 1];
    row[i - 1] += 1;
    row[(4 * i - 1) % n] += 2;
    row[(5 * i - 1) % n] += 3;
    nnz += static_cast<int>(row.size());
    for (const auto& [v, c] : row) ++colcount[v];
  }
  o << "g3 0 1 0\n " << n << ' ' << m << " 1 0 " << m << "\n 0 1\n 0 0\n 0 " << n
    << " 0\n 0 0 0 1\n 0 0 0 0 0\n " << nnz << ' ' << n << "\n 0 0\n 0 0 0 0 0\n";
  for (int j = 0; j < m; ++j) o << 'C' << j << "\nn0\n";
  o << "O0 0\no54\n" << n << '\n';
  for (int i = 1; i <= n; ++i)
    o << "o2\nn" << 0.5 * i << "\no5\no54\n3\nv" << i - 1 << "\nv" << (2 * i - 1) % n << "\nv"
      << (3 * i - 1) % n << "\nn2\n";
  o << 'x' << n << '\n';
  for (int i = 0; i < n; ++i) o << i << " 0.5\n";
  o << "r\n";
  for (int j = 0; j < m; ++j) o << "4 6\n";
  o << "b\n";
  for (int i = 0; i < n; ++i) o << "0 0.1 10\n";
  o << 'k' << n - 1 << '\n';
  for (int v = 0, sum = 0; v < n - 1; ++v) o << (sum += colcount[v]) << '\n';
  for (int j = 0; j < m; ++j) {
    o << 'J' << j << ' ' << rows[j].size() << '\n';
    for (const auto& [v, c] : rows[j]) o << v << ' ' << c << '\n';
  }
  o << "G0 " << n << '\n';
  for (int i = 0; i < n; ++i) o << i << " 0\n";
}

struct Member {
  int n, m;
  bool solved;  // known to be solved by the first solve; the others need only an honest result
  const char* perturb;  // qpcheck's perturb= of the linear term, "0" for none
};

void PrintTo(const Member& q, std::ostream* os) {
  *os << "n=" << q.n << " m=" << q.m << " perturb=" << q.perturb;
}

class CvxqpFamily : public ::testing::TestWithParam<Member> {};

// A result of 0 is an optimum that the independent check confirms; a QP
// that vorn cannot finish returns a code of the table instead.  A solved
// member is solved by vorn's first call, not by qpsolve's re-solve after a
// crash: the perturbed n = 6400 member reaches a degenerate optimum where
// raised multiplier tolerances hid multipliers of the wrong sign, which the
// plain tolerance then finds.
TEST_P(CvxqpFamily, OptimalOnlyWhenTheConditionsHold) {
  const Member& q = GetParam();
  ScratchDir dir;
  const std::string nl = (dir.path / "cvxqp.nl").string();
  write_cvxqp(nl, q.n, q.m);
  const auto o =
      tess::testing::run_qpcheck(nl, std::string("mode=0 iprint=1 perturb=") + q.perturb);
  ASSERT_GE(o.result, 0) << "no result line";
  EXPECT_LE(o.result, 8);
  if (q.solved) {
    EXPECT_EQ(o.result, 0);
    EXPECT_FALSE(o.crash) << "solved only by qpsolve's re-solve";
  }
  if (o.result == 0) {
    EXPECT_LE(o.kkt, 1e-8) << "f = " << o.f << ", pivots = " << o.pivots;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CvxqpFamily,
                         ::testing::Values(Member{800, 400, true, "0"}, Member{800, 200, true, "0"},
                                           Member{800, 600, true, "0"},
                                           Member{8000, 6000, true, "0"},
                                           Member{6400, 4800, true, "1e-4"}),
                         [](const auto& info) {
                           std::string name = "n";
                           name += std::to_string(info.param.n);
                           name += "m";
                           name += std::to_string(info.param.m);
                           if (std::string(info.param.perturb) != "0") name += "perturbed";
                           return name;
                         });

}  // namespace
