// Fresh factorizations that take optional candidates besides the required
// members: which candidates enter, that the required ones keep precedence,
// and that the basis chosen from all the candidates of a corpus Jacobian
// solves to the residual oracle with exact steepest-edge weights.
#include <gtest/gtest.h>

#include <algorithm>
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
  const Epsc saved = epsc;
  epsc.emin = 1e-12;
  for (const OptionalCase& c : optional_cases) {
    SCOPED_TRACE(c.what);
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
  epsc = saved;
}

// The corpus problems whose cold starts have many candidates: equalities of
// square systems, inequalities that hold at the start, and more candidates
// than variables.
class CrashCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(CrashCorpus, BasisFromAllCandidates) {
  const fs::path nl = fs::path(TESSARIN_SOURCE_DIR "/../shared/corpus/nlp") / (GetParam() + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  testing::DriverStub stub(nl);
  ASSERT_EQ(stub.status(), 0);
  const int n = drv.np, m = drv.mp;
  std::vector<Column> cols;
  ASSERT_TRUE(testing::start_jacobian(stub, cols));
  std::vector<int> required, optional;
  for (int j = 1; j <= m; ++j)
    (drv.bu(n + j) - drv.bl(n + j) <= epsc.tol ? required : optional).push_back(n + j);

  const Epsc saved = epsc;
  const Refactorc saved_r = refactorc;
  epsc.emin = 1e-12;
  refactorc = Refactorc{};
  {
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
  epsc = saved;
  refactorc = saved_r;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CrashCorpus,
                         ::testing::Values("liswet2", "brainpc0", "bdvalue", "broydn3d",
                                           "gausselm", "blockqp1", "aug3dc"),
                         testing::stub_test_name);

}  // namespace
}  // namespace tess
