// Fresh factorizations that take optional candidates besides the required
// members: which candidates enter, that the required ones keep precedence,
// and that the basis chosen from all the candidates of a corpus Jacobian
// solves to the residual oracle with exact steepest-edge weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "basis_fixture.h"
#include "corpus_jacobian.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using Column = std::vector<std::pair<int, double>>;

// Fills ls with the required constraints, then the optional ones, then every
// other constraint (ls stays a permutation), and starts up in mode 1; the
// first nfix required ones are kept for good.
int start_with(testing::BasisProblem& P, const std::vector<int>& required,
               const std::vector<int>& optional, int nfix = 0) {
  std::set<int> used;
  int t = 0;
  for (int c : required) P.ls[t++] = c, used.insert(std::abs(c));
  for (int c : optional) P.ls[t++] = c, used.insert(std::abs(c));
  for (int c = 1; c <= P.nm; ++c)
    if (!used.count(c)) P.ls[t++] = c;
  int nk = static_cast<int>(required.size()), mode = 1, ifail = -1;
  start_up(P.n, P.nm, P.nm, P.av(), P.lav(), nk, static_cast<int>(optional.size()), nfix,
           P.ev(), P.lsv(), P.wsv(), P.lwsv(), mode, ifail);
  return ifail;
}

bool member(const testing::BasisProblem& P, int c) {
  const std::vector<int> b = P.members();
  return std::find(b.begin(), b.end(), c) != b.end();
}

struct OptionalCase {
  const char* what;
  std::vector<Column> cols;  // constraints 5, 6, ... of a problem with n = 4
  std::vector<int> required, optional, in, out;
};

// n = 4; constraint 5 is column 1, 6 column 2, and so on.
const OptionalCase optional_cases[] = {
    {"an independent candidate enters",
     {{{1, 1.0}, {2, 1.0}}, {{3, 2.0}}},
     {5},
     {6},
     {5, 6},
     {}},
    {"a multiple of a required column stays out",
     {{{1, 1.0}, {2, 1.0}}, {{1, 2.0}, {2, 2.0}}},
     {5},
     {6},
     {5},
     {6}},
    {"a candidate that the basis nearly explains stays out",
     {{{1, 1.0}, {2, 1.0}}, {{1, 1.0}, {2, 1.0}, {3, 1e-4}}},
     {5},
     {6},
     {5},
     {6}},
    {"a candidate with an upper-bound sign keeps it",
     {{{1, 1.0}}, {{2, -3.0}, {4, 1.0}}},
     {5},
     {-6},
     {5, 6},
     {}},
    // 7 = 5 + 6: factorized first, the candidates would push it out.
    {"a required column keeps precedence over the candidates it depends on",
     {{{1, 1.0}}, {{2, 1.0}}, {{1, 1.0}, {2, 1.0}}},
     {7},
     {5, 6},
     {7},
     {}},
    {"a required bound stays in the basis beside a candidate on its row",
     {{{1, 1.0}, {2, 1.0}}},
     {1},
     {5},
     {1, 5},
     {}},
};

TEST(CrashFactor, OptionalCandidates) {
  const testing::Tolerances tolerances(1e-12);
  for (const bool lu : {false, true}) {
    for (const OptionalCase& c : optional_cases) {
      SCOPED_TRACE(::testing::Message() << c.what << " in the form " << testing::form_name(lu));
      const testing::FactorForm form(lu);
      testing::BasisProblem P(4, c.cols);
      ASSERT_EQ(start_with(P, c.required, c.optional), 0);
      P.check_basis(0, "after start_up");
      for (int q : c.in) EXPECT_TRUE(member(P, q)) << q;
      for (int q : c.out) EXPECT_FALSE(member(P, q)) << q;
      // A member keeps the sign it was listed with.
      for (int q : c.optional) {
        if (member(P, std::abs(q))) {
          EXPECT_NE(std::find(P.ls.begin(), P.ls.begin() + P.n, q), P.ls.begin() + P.n) << q;
        }
      }
    }
  }
}

// Square systems of equalities kept for good, whose fresh factorization
// builds the rows of L of the rows still waiting for a pivot as columns
// enter: chains, where the solve of a column runs back over every earlier
// position, beside rows that every column meets and dependent columns.
struct SquareCase {
  const char* what;
  int n;
  // Rows of column j (1..n) with their values.
  Column (*column)(int n, int j);
  int dependent;  // columns that repeat an earlier one (they stay out)
  int max_profile;  // entries of L that a sparse factor needs at most
};

Column chain(int n, int j) {
  Column c{{j, -2.0 - 0.01 * j}};
  if (j > 1) c.push_back({j - 1, 1.0});
  if (j < n) c.push_back({j + 1, 1.0});
  return c;
}

// A chain in the first n-3 rows and three rows met by every column.
Column coupled(int n, int j) {
  const int nc = n - 3;
  if (j > nc) return {{j, 1.0}, {1 + (j % nc), 0.5}};
  Column c{{j, 1.0}};
  if (j < nc) c.push_back({j + 1, -0.9});
  for (int r = nc + 1; r <= n; ++r) c.push_back({r, 0.01 * (r - nc) + 0.001 * j});
  return c;
}

// Columns that meet rows far apart, so that rows wait long for a pivot.
Column scattered(int n, int j) {
  return {{j, 3.0}, {1 + (j * 7) % n, 1.0}, {1 + (j * 13 + 5) % n, -1.0}};
}

const SquareCase square_cases[] = {
    {"a chain", 300, chain, 0, 20 * 300},
    {"a chain coupled by three rows", 300, coupled, 0, 20 * 300},
    {"scattered columns", 300, scattered, 0, -1},
    {"a chain with dependent columns", 300, chain, 2, 20 * 300},
};

// x := inv(B) b for the dense n x n matrix B (by columns), by Gaussian
// elimination with partial pivoting.
std::vector<double> dense_solve(std::vector<std::vector<double>> B, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(B[k][i]) > std::fabs(B[k][p])) p = i;
    for (int j = k; j < n; ++j) std::swap(B[j][k], B[j][p]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; ++i) {
      const double l = B[k][i] / B[k][k];
      for (int j = k; j < n; ++j) B[j][i] -= l * B[j][k];
      b[i] -= l * b[k];
    }
  }
  std::vector<double> x(n);
  for (int k = n - 1; k >= 0; --k) {
    double s = b[k];
    for (int j = k + 1; j < n; ++j) s -= B[j][k] * x[j];
    x[k] = s / B[k][k];
  }
  return x;
}

TEST(CrashFactor, SquareSystemOfKeptEqualities) {
  const testing::Tolerances tolerances(1e-12);
  for (const SquareCase& sc : square_cases) {
    SCOPED_TRACE(sc.what);
    const int n = sc.n;
    std::vector<Column> cols;
    for (int j = 1; j <= n; ++j) cols.push_back(sc.column(n, j));
    // A repeated column replaces one of the chain's: the system stays
    // square and the repeat depends on the column it copies.
    for (int d = 1; d <= sc.dependent; ++d) cols[n / 2 + d] = cols[n / 4 + d];
    std::vector<int> required;
    for (int j = 1; j <= n; ++j) required.push_back(n + j);
    // All but two are kept for good, so that the weights wait for the end.
    testing::BasisProblem P(n, cols, 400 * n);
    ASSERT_EQ(start_with(P, required, {}, n - 2), 0);
    const FactorArrays f = factor_arrays(P.wsv(), P.lwsv());
    int general = 0;
    long entries = 0;
    for (int c : P.members()) general += c > n;
    EXPECT_EQ(general, n - sc.dependent);
    for (int i = 1; i <= n; ++i) {
      entries += f.plen(f.lr(i));
      if (i <= factorc.nunit) {
        EXPECT_EQ(f.plen(f.lr(i)), 0) << "unit row " << f.lr(i);
      }
    }
    if (sc.max_profile > 0) {
      EXPECT_LE(entries, sc.max_profile);
    }
    EXPECT_LT(P.solve_residual(), 1e-10);
    P.check_blocks();
    // The solves of a few columns agree with a dense solve of the basis.
    std::vector<std::vector<double>> B;
    for (int c : P.members()) {
      std::vector<double> col(n, 0.0);
      P.add_column(c, 1.0, col);
      B.push_back(col);
    }
    for (int q : {n + 1, n + n / 2, 2 * n}) {
      std::vector<double> aq(n, 0.0);
      P.add_column(q, 1.0, aq);
      const std::vector<double> ref = dense_solve(B, aq);
      const std::vector<double> x = P.solve_column(q, 0);
      const std::vector<int> b = P.members();
      double worst = 0.0, big = 1.0;
      for (int j = 0; j < n; ++j) {
        worst = std::max(worst, std::fabs(x[b[j] - 1] - ref[j]));
        big = std::max(big, std::fabs(ref[j]));
      }
      EXPECT_LT(worst, 1e-10 * big) << "column " << q;
    }
    // The two members that may leave have their exact weights.
    for (int c : {2 * n - 1, 2 * n}) {
      if (!member(P, c)) continue;
      double enorm = 0.0;
      std::vector<double> row;
      ASSERT_LT(P.transposed_residual(c, enorm, row), 1e-10) << "member " << c;
      EXPECT_NEAR(P.e[c - 1], std::max(enorm, epsc.emin), 1e-8 * std::max(enorm, epsc.emin));
    }
    // The same basis when every weight is updated as its column enters.
    testing::BasisProblem U(n, cols, 400 * n);
    ASSERT_EQ(start_with(U, required, {}), 0);
    std::vector<int> mk = P.members(), mu = U.members();
    std::sort(mk.begin(), mk.end());
    std::sort(mu.begin(), mu.end());
    EXPECT_EQ(mk, mu);
  }
}

// The rows of L that wait for their pivot live in the profile file beside
// the finished ones: when they do not fit, the factorization says so and
// leaves no usable factors.
TEST(CrashFactor, WaitingRowsThatDoNotFitFailCleanly) {
  const testing::Tolerances tolerances(1e-12);
  const int n = 300;
  std::vector<Column> cols;
  for (int j = 1; j <= n; ++j) cols.push_back(scattered(n, j));
  std::vector<int> required;
  for (int j = 1; j <= n; ++j) required.push_back(n + j);
  // Room for the row lists of the ordering, not for the rows of L.
  testing::BasisProblem P(n, cols, 4 * n);
  EXPECT_EQ(start_with(P, required, {}, n - 2), 7);
  EXPECT_EQ(factorc.m1, -1);
}

// The corpus problems whose cold starts have many candidates: equalities of
// square systems, inequalities that hold at the start, and more candidates
// than variables.
// Each stub in each form of the factors.
class CrashCorpus : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

TEST_P(CrashCorpus, BasisFromAllCandidates) {
  const auto& [name, lu] = GetParam();
  const fs::path nl = fs::path(TESSARIN_SOURCE_DIR "/../shared/corpus/nlp") / (name + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  testing::DriverStub stub(nl);
  ASSERT_EQ(stub.status(), 0);
  const int n = drv.np, m = drv.mp;
  std::vector<Column> cols;
  ASSERT_TRUE(testing::start_jacobian(stub, cols));
  std::vector<int> required, optional;
  for (int j = 1; j <= m; ++j)
    (drv.bu(n + j) - drv.bl(n + j) <= epsc.tol ? required : optional).push_back(n + j);

  const testing::Tolerances tolerances(1e-12);
  const testing::FactorForm form(lu);
  testing::BasisProblem alone(n, cols, std::max(200 * n, 2000000));
  ASSERT_EQ(start_with(alone, required, {}), 0);
  testing::BasisProblem P(n, cols, std::max(200 * n, 2000000));
  ASSERT_EQ(start_with(P, required, optional), 0);
  P.check_basis(30, "after start_up with the candidates");
  // Every required column that enters alone enters beside the candidates,
  // and candidates join them.
  int general_alone = 0, general = 0;
  for (int c : alone.members()) {
    if (c <= n) continue;
    ++general_alone;
    EXPECT_TRUE(member(P, c)) << "required column " << c;
  }
  for (int c : P.members()) general += c > n;
  if (!optional.empty() && general_alone < n) {
    EXPECT_GT(general, general_alone);
  }
  // With the equalities kept for good, their weights may be 1 (a square
  // system then needs no weight updates at all); the same basis solves
  // as well, and every other member has its exact weight.
  testing::BasisProblem K(n, cols, std::max(200 * n, 2000000));
  ASSERT_EQ(start_with(K, required, optional, static_cast<int>(required.size())), 0);
  EXPECT_EQ(K.members().size(), P.members().size());
  EXPECT_LT(K.solve_residual(), 1e-10);
  EXPECT_LT(K.transposed_solve_residual(), 1e-10);
  const std::set<int> kept(required.begin(), required.end());
  int checked = 0;
  for (int c : K.members()) {
    if ((kept.count(c) && K.e[c - 1] == 1.0) || ++checked > 30) continue;
    double enorm = 0.0;
    std::vector<double> row;
    ASSERT_LT(K.transposed_residual(c, enorm, row), 1e-10) << "member " << c;
    EXPECT_NEAR(K.e[c - 1], std::max(enorm, epsc.emin), 1e-8 * std::max(enorm, epsc.emin))
        << "member " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CrashCorpus,
    ::testing::Combine(::testing::Values("liswet2", "brainpc0", "bdvalue", "broydn3d", "gausselm",
                                         "blockqp1", "aug3dc"),
                       ::testing::Bool()),
    [](const auto& info) {
      const ::testing::TestParamInfo<std::string> stub(std::get<0>(info.param), info.index);
      return testing::stub_test_name(stub) + "_" + testing::form_name(std::get<1>(info.param));
    });

}  // namespace
}  // namespace tess
