// qpcheck on the stubs of the corpus: the first QP of the SQP method at the
// start point, solved by qpsolve and checked from the problem data alone.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qp/qpcheck_run.h"

namespace {

const std::string corpus = TESSARIN_SOURCE_DIR "/../shared/corpus";

using Outcome = tess::testing::QpcheckOutcome;

// qpcheck on the nlp stub of the corpus with the given arguments; with log,
// its output lines too.
Outcome qpcheck(const std::string& stub, const std::string& args,
                std::vector<std::string>* log = nullptr) {
  return tess::testing::run_qpcheck(corpus + "/nlp/" + stub + ".nl", args, log);
}

// The nlp stubs of the reference table with n + m <= limit.
std::vector<std::string> small_stubs(int limit) {
  std::vector<std::string> names;
  std::ifstream in(corpus + "/reference.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string kind, name;
    int n = 0, m = 0;
    if (row >> kind >> name >> n >> m && kind == "nlp" && n + m <= limit) names.push_back(name);
  }
  if (names.empty()) names.push_back("none");
  return names;
}

class QpcheckCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(QpcheckCorpus, ResultOfTheTableAndKktAtOptimum) {
  if (GetParam() == "none") GTEST_SKIP() << "corpus not present";
  const Outcome o = qpcheck(GetParam(), "");
  EXPECT_FALSE(o.sanitizer);
  ASSERT_GE(o.result, 0) << "no result line";
  EXPECT_LE(o.result, 8);
  if (o.result == 0) {
    EXPECT_LE(o.kkt, 1e-8);
  }
}

INSTANTIATE_TEST_SUITE_P(Stubs, QpcheckCorpus, ::testing::ValuesIn(small_stubs(1200)),
                         [](const auto& info) {
                           std::string s = info.param;
                           for (char& c : s)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });

// cvxqp3 (n = 10000, 7500 equalities) leads a cold start through long runs
// of degenerate vertices, past an inactive equality that depends on the
// active ones and through steps too short to change f: the first solve
// must reach the optimum by itself, without qpsolve's crash recovery.  With
// the linear term perturbed, those short steps raise gtol until it hides
// multipliers several times the gradient at a degenerate vertex, where the
// steepest-edge weights of the ill-conditioned basis make them look
// negligible.  Perturbed the other way, a level's ratio test passes over a
// candidate whose refined denominator changed sign and must then judge the
// next one by the threshold of an unrefined direction again: taking the
// next tiny denominator unrefined made the basis near-singular, and the
// solve failed after 27,000 pivots.  Each solve takes seconds in an
// optimized build and far too long in a sanitizer build, which the smaller
// QPs above cover.
struct Cvxqp3Case {
  const char* name;
  const char* args;
};

void PrintTo(const Cvxqp3Case& c, std::ostream* os) { *os << c.args; }

// The cvxqp3 tests: skipped under the sanitizers and without the corpus.
class Cvxqp3 : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    std::ifstream probe(corpus + "/nlp/cvxqp3.nl");
    if (!probe) GTEST_SKIP() << "corpus not present";
  }
};

class Cvxqp3ColdStart : public Cvxqp3, public ::testing::WithParamInterface<Cvxqp3Case> {};

TEST_P(Cvxqp3ColdStart, NeedsNoRecovery) {
  const Outcome o = qpcheck("cvxqp3", std::string(GetParam().args) + " iprint=1");
  ASSERT_EQ(o.result, 0);
  EXPECT_LE(o.kkt, 1e-8);
  EXPECT_FALSE(o.crash);
}

INSTANTIATE_TEST_SUITE_P(QpcheckLarge, Cvxqp3ColdStart,
                         ::testing::Values(Cvxqp3Case{"Plain", "mode=0"},
                                           Cvxqp3Case{"Perturbed", "mode=0 perturb=1e-4"},
                                           Cvxqp3Case{"PerturbedDown", "mode=1 perturb=-1e-4"}),
                         [](const auto& info) { return std::string(info.param.name); });

// cvxqp3's optimum is a degenerate vertex: thousands of variables that
// the active rows determine sit on their bounds.  The refinement restarts
// at the optimum move them past those bounds by the rounding of their
// vertical and horizontal steps (about 1e-12); that must not send the
// method back to phase 1 (which loses the null space and repeats thousands
// of degenerate exchanges), and the optimum must hold up under qp_kkt.
using Cvxqp3Refinement = Cvxqp3;

TEST_F(Cvxqp3Refinement, RestartsFromTheOptimumStayInPhase2) {
  std::vector<std::string> log;
  const Outcome o = qpcheck("cvxqp3", "mode=1 iprint=4", &log);
  ASSERT_EQ(o.result, 0);
  EXPECT_LE(o.kkt, 1e-8);
  bool restarted = false;
  int phase1_records = 0;
  for (const std::string& line : log) {
    if (line.find("refinement step #") != std::string::npos) restarted = true;
    if (restarted && line.find("ninf =") != std::string::npos) ++phase1_records;
  }
  EXPECT_TRUE(restarted);
  EXPECT_EQ(phase1_records, 0);
}

class ConvexCorpusQp : public ::testing::TestWithParam<std::string> {};

// Convex QPs (and first QPs that are LPs, among them highly degenerate
// ones): the cold modes agree, and warm and hot re-solves of the
// slightly perturbed QP reach the cold optimum with no more pivots and
// satisfy the optimality conditions.
TEST_P(ConvexCorpusQp, ColdModesAgreeAndWarmResolvesAreCheaper) {
  std::ifstream probe(corpus + "/nlp/" + GetParam() + ".nl");
  if (!probe) GTEST_SKIP() << "corpus not present";
  const Outcome c0 = qpcheck(GetParam(), "mode=0");
  ASSERT_EQ(c0.result, 0);
  for (const char* mode : {"mode=1", "mode=2"}) {
    const Outcome c = qpcheck(GetParam(), mode);
    ASSERT_EQ(c.result, 0) << mode;
    EXPECT_NEAR(c.f, c0.f, 1e-8 * std::fmax(1.0, std::fabs(c0.f))) << mode;
  }
  const Outcome cold = qpcheck(GetParam(), "mode=0 perturb=1e-4");
  ASSERT_EQ(cold.result, 0);
  for (const char* warm : {"mode=0 perturb=1e-4 warm=4", "mode=0 perturb=1e-4 warm=6"}) {
    const Outcome w = qpcheck(GetParam(), warm);
    ASSERT_EQ(w.result, 0) << warm;
    EXPECT_NEAR(w.f, cold.f, 1e-8 * std::fmax(1.0, std::fabs(cold.f))) << warm;
    EXPECT_LE(w.pivots, cold.pivots) << warm;
    // Near the cold optimum every step is tiny relative to f: the
    // multipliers must still come out right.
    EXPECT_LE(w.kkt, 1e-8) << warm;
  }
}

INSTANTIATE_TEST_SUITE_P(Stubs, ConvexCorpusQp,
                         ::testing::Values("gouldqp3", "hs076", "hs268", "hs118", "hs35mod",
                                           "hs21mod", "genhs28", "dixon3dq", "powell20",
                                           "degenlpa", "degenlpb", "makela4", "linspanh"));

}  // namespace
