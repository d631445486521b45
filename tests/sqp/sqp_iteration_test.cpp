// The SQP iteration end to end through the tessarin command: the result
// codes of its failure table, the iteration log and the per-iteration
// report files.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "driver/tessarin_run.h"

namespace tess::testing {
namespace {

Solve solve(const ScratchDir& dir, const std::string& stub, const std::string& options) {
  return solve_stub(dir, data_dir() / (stub + ".nl"), options);
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// One log line: (I4,':',I1,2G13.6,3G15.8,1X,A).
const std::regex log_line(R"(^[ 0-9]{3}[0-9]:[0-9][-+ .0-9E]{26}[-+ .0-9E]{45} .{5}$)");

int count_log_lines(const std::string& text, const std::string& code) {
  std::istringstream in(text);
  std::string line;
  int count = 0;
  while (std::getline(in, line))
    if (std::regex_match(line, log_line) && line.substr(line.size() - 5) == code) ++count;
  return count;
}

TEST(SqpFailures, InconsistentLinearConstraintsGiveTwo) {
  // Result 3 of the linear-feasibility QP (rows that cannot both hold) and
  // result 2 (a row whose bounds cross).
  struct Case {
    const char* stub;
    const char* message;
  } cases[] = {{"sqp_lin_inconsistent", "Linear c/s are inconsistent: STOP"},
               {"sqp_bounds_inconsistent", "Linear c/s BOUNDS inconsistent: STOP"}};
  for (const Case& c : cases) {
    ScratchDir dir;
    Solve s = solve(dir, c.stub, "iprint=1");
    EXPECT_TRUE(has(s.run.output, c.message)) << s.run.output;
    EXPECT_TRUE(has(s.run.output, "Problem is linear infeasible")) << s.run.output;
    EXPECT_TRUE(has(s.sol.message, "Linear constraints are infeasible")) << s.sol.message;
    EXPECT_EQ(s.sol.result_num, 200);
    EXPECT_EQ(count_log_lines(s.run.output, "L-INF"), 1) << s.run.output;
  }
}

// brainpc0 starts outside its two linear rows and has 6898 nonlinear
// equalities: the active set that the phase for the linear rows leaves
// holds none of them, so the first QP of the problem starts cold and takes
// them in one factorization instead of one exchange each (6901 pivots).
TEST(SqpStart, ManyNonlinearEqualitiesAfterTheLinearPhaseStartCold) {
  const fs::path nl = corpus_dir() / "nlp" / "brainpc0.nl";
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  Solve s = solve_stub(dir, nl, "iprint=2");
  EXPECT_EQ(s.sol.result_num, 0);
  EXPECT_TRUE(has(s.run.output, "Feasible point for linear c/s found")) << s.run.output;
  EXPECT_TRUE(has(s.run.output, "Solving QP No. 2  mode =  1")) << s.run.output;
  std::smatch m;
  const std::regex pivots(R"(Total number of QP pivots\.+ *([0-9]+))");
  ASSERT_TRUE(std::regex_search(s.run.output, m, pivots)) << s.run.output;
  EXPECT_LT(std::stoi(m[1]), 500);
}

TEST(SqpFailures, RadiusBelowEpsilonGivesFive) {
  // Every QP in the box falls below fmin: the radius is divided by 4 and
  // the QP repeated from a cold start, until the radius drops below eps/100.
  ScratchDir dir;
  Solve s = solve(dir, "sqp_huge_slope", "iprint=2");
  EXPECT_TRUE(has(s.run.output, "WARNING: unbounded QP: reject step")) << s.run.output;
  EXPECT_TRUE(has(s.run.output, "Solving QP No. 2  mode =  0")) << s.run.output;
  EXPECT_TRUE(has(s.run.output, "WARNING: rho < epsilon: TERMINATE SQP")) << s.run.output;
  EXPECT_TRUE(has(s.sol.message, "Termination with rho < eps")) << s.sol.message;
  // Without constraints the point is feasible: solved, with a doubt.
  EXPECT_EQ(s.sol.result_num, 101);
}

TEST(SqpFailures, IterationLimitGivesSix) {
  ScratchDir dir;
  Solve s = solve(dir, "sqp_rosenbrock", "maxiter=3 iprint=1");
  EXPECT_TRUE(has(s.run.output, "STOP: ITERATION LIMIT REACHED")) << s.run.output;
  EXPECT_TRUE(has(s.sol.message, "Termination with iter > maxiter")) << s.sol.message;
  EXPECT_TRUE(has(s.sol.message, "3 iterations")) << s.sol.message;
  EXPECT_EQ(s.sol.result_num, 400);
}

TEST(SqpFailures, PersistentEvaluationFailureGivesSevenWithDump) {
  // The objective is undefined everywhere but at the start point: every
  // trial point fails, the radius is halved until the solve ends.
  ScratchDir dir;
  Solve s = solve(dir, "sqp_ieee_trial", "iprint=1");
  EXPECT_GE(count_log_lines(s.run.output, "EXC  "), 20) << s.run.output;
  EXPECT_TRUE(has(s.run.output, "WARNING: IEEE exception: reject SQP step")) << s.run.output;
  EXPECT_TRUE(has(s.run.output, "STOP: IEEE exception could not be resolved")) << s.run.output;
  EXPECT_TRUE(has(s.sol.message, "IEEE error could not be resolved")) << s.sol.message;
  EXPECT_EQ(s.sol.result_num, 505);
  ASSERT_TRUE(dir.has("NLPproblem.IEEE"));
  const std::string dump = dir.read("NLPproblem.IEEE");
  EXPECT_TRUE(has(dump, "x   =")) << dump;
  EXPECT_TRUE(has(dump, "c(x)=")) << dump;
  // Behind the point, the QP the iteration last set up, part by part.
  size_t at = dump.find("c(x)=");
  for (const char* part : {"Printing data from QP solve", "1) Linear part of objective",
                           "2) Quadratic part of objective", "3) Linear constraints",
                           "Jacobian matrix: row 1", "4) Simple bounds (lower, upper)",
                           "5) General bounds (lower, upper)"}) {
    at = dump.find(part, at);
    ASSERT_NE(at, std::string::npos) << part << " missing or out of order in\n" << dump;
  }
  // x is still the start point.
  ASSERT_EQ(s.sol.x.size(), 1u);
  EXPECT_EQ(s.sol.x[0], 1.0);
}

TEST(SqpFailures, QpSolverOutOfFactorizationSpaceGivesNine) {
  // The QP share of the workspace is far too short for the basis
  // factorization: the cold first QP fails, the solve stops and says which
  // workspace to enlarge.
  ScratchDir dir;
  Solve s = solve(dir, "sqp_rosenbrock", "iprint=1 maxf=10 mlp=10 mxws=150");
  EXPECT_TRUE(has(s.run.output, "STOP: Unexpected ifail from QP solver: 7")) << s.run.output;
  EXPECT_TRUE(has(s.run.output, "NOT ENOUGH *real* WORKSPACE: QP basis factorization"))
      << s.run.output;
  EXPECT_TRUE(has(s.sol.message, "Not enough *real* workspace")) << s.sol.message;
  EXPECT_EQ(s.sol.result_num, 501);
}

TEST(SqpFailures, FilterTooShortForItsUpperBoundIsRefused) {
  for (const char* maxf : {"maxf=0", "maxf=1"}) {
    ScratchDir dir;
    Solve s = solve(dir, "sqp_rosenbrock", maxf);
    EXPECT_TRUE(has(s.run.output, "NOT ENOUGH *real* WORKSPACE: filter length maxf ="))
        << s.run.output;
    EXPECT_EQ(s.sol.result_num, 501) << maxf << s.run.output;
  }
  ScratchDir dir;
  EXPECT_EQ(solve(dir, "sqp_rosenbrock", "maxf=2").sol.result_num, 0);
}

TEST(SqpLog, HeaderStartAndOneLinePerStep) {
  ScratchDir dir;
  Solve s = solve(dir, "sqp_rosenbrock", "iprint=1");
  const std::string& out = s.run.output;
  EXPECT_TRUE(has(out, "Initial trust region (TR) radius...")) << out;
  EXPECT_TRUE(has(out, "iter  |    rho     |   ||d||    |    f / hJ    |")) << out;
  EXPECT_EQ(count_log_lines(out, "START"), 1) << out;
  EXPECT_TRUE(has(s.sol.message, "Optimal solution found")) << s.sol.message;
  // Every iteration writes at least one line, and each line parses.
  std::istringstream in(out);
  std::string line;
  int steps = 0, last_iter = 0;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, log_line)) continue;
    const int it = std::stoi(line.substr(0, 4));
    EXPECT_GE(it, last_iter) << line;
    last_iter = it;
    if (line[5] != '0' || line.substr(line.size() - 5) != "START") ++steps;
  }
  EXPECT_GE(steps, last_iter) << out;
  EXPECT_TRUE(has(s.sol.message, std::to_string(last_iter) + " iterations")) << s.sol.message;
  ASSERT_EQ(s.sol.x.size(), 2u);
  EXPECT_NEAR(s.sol.x[0], 1.0, 1e-5);
  EXPECT_NEAR(s.sol.x[1], 1.0, 1e-5);
}

// min sum (x_i - i/100)^2 over 100 variables, as a text stub.
std::string separable_stub(int n) {
  std::ostringstream nl;
  nl << "g3 1 1 0\t# problem separable\n"
     << " " << n << " 0 1 0 0\n 0 1\n 0 0\n 0 " << n << " 0\n 0 0 0 1\n 0 0 0 0 0\n 0 " << n
     << "\n 0 0\n 0 0 0 0 0\nO0 0\no54\n"
     << n << "\n";
  for (int i = 0; i < n; ++i) nl << "o5\no0\nv" << i << "\nn" << -(i + 1) / 100.0 << "\nn2\n";
  nl << "x" << n << "\n";
  for (int i = 0; i < n; ++i) nl << i << " 0\n";
  nl << "b\n";
  for (int i = 0; i < n; ++i) nl << "3\n";
  nl << "G0 " << n << "\n";
  for (int i = 0; i < n; ++i) nl << i << " 0\n";
  return nl.str();
}

TEST(SqpLog, IterationFilesForLargeProblemsAtPrintLevelThree) {
  ScratchDir dir;
  {
    std::ofstream out(dir.path / "separable.nl");
    out << separable_stub(100);
  }
  RunResult r = run_tessarin(dir, "separable -AMPL iprint=3 pname=sep");
  SolFile sol = parse_sol(dir.read("separable.sol"));
  EXPECT_TRUE(has(sol.message, "Optimal solution found")) << sol.message << r.output;
  ASSERT_TRUE(dir.has("sep.out0001")) << r.output;
  const std::string first = dir.read("sep.out0001");
  EXPECT_TRUE(has(first, "ITERATION Number   1")) << first;
  EXPECT_TRUE(has(first, "sep")) << first;
  ASSERT_EQ(sol.x.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(sol.x[i], (i + 1) / 100.0, 1e-6) << i;
}

}  // namespace
}  // namespace tess::testing
