// Bases built from the constraint Jacobians of the corpus problems (at their
// projected start points): a fresh factorization of every general
// constraint that the factorization accepts, then exchanges of bounds and
// constraint normals, all checked against products with the columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "basis_fixture.h"
#include "corpus_jacobian.h"

namespace tess {
namespace {

namespace fs = std::filesystem;

const fs::path corpus = TESSARIN_SOURCE_DIR "/../shared/corpus/nlp";

// Each stub in each form of the factors.
class CorpusFactor : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

TEST_P(CorpusFactor, JacobianBases) {
  const auto& [name, lu] = GetParam();
  const fs::path nl = corpus / (name + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  testing::DriverStub stub(nl);
  ASSERT_EQ(stub.status(), 0);
  const int n = drv.np, m = drv.mp;
  if (m == 0) GTEST_SKIP() << "no general constraints";
  if (n > 3000 || m > 3000) GTEST_SKIP() << "large problems are left to the benchmark";
  std::vector<std::vector<std::pair<int, double>>> cols;
  if (!testing::start_jacobian(stub, cols))
    GTEST_SKIP() << "cannot evaluate the Jacobian at the start point";

  const testing::Tolerances tolerances(1e-12);
  const testing::FactorForm form(lu);
  {
    testing::BasisProblem P(n, cols, std::max(200 * n, 2000000));
    // Every general constraint asked for (as for the equalities of mode 1).
    for (int j = 0; j < m; ++j) P.ls[j] = n + 1 + j;
    for (int i = 0; i < n; ++i) P.ls[m + i] = i + 1;
    ASSERT_EQ(P.start(1, std::min(m, n)), 0);
    P.check_basis(30, "after start_up");
    // Weights updated through exchanges drift with the conditioning of real
    // Jacobians (by up to 1e-2 relative over 60 exchanges in this corpus);
    // pricing needs them only roughly.
    P.wtol = 3e-2;
    int refacts = 0;
    testing::pivot_sequence(P, 60, 20, refacts);
    if (!HasFatalFailure()) {
      ASSERT_EQ(P.start(3, n), 0);
      P.check_basis(30, "after start_up mode 3");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusFactor,
    ::testing::Combine(::testing::ValuesIn(testing::stub_names(corpus, "none")), ::testing::Bool()),
    [](const auto& info) {
      const ::testing::TestParamInfo<std::string> stub(std::get<0>(info.param), info.index);
      return testing::stub_test_name(stub) + "_" + testing::form_name(std::get<1>(info.param));
    });

}  // namespace
}  // namespace tess
