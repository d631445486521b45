// A sample of corpus stubs whose constraints are all linear: each must
// end with "Optimal solution found" at the peer objective or better, at a
// point that satisfies its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/library_read.h"
#include "driver/tessarin_run.h"

extern "C" {
#include "asl.h"
}

namespace tess::testing {
namespace {

struct Sample {
  const char* name;
  double peer;  // from reference.tsv
};

const Sample samples[] = {
    {"allinitu", 5.74438491},  {"avgasa", -4.412171734},    {"biggsc4", -24.50000048},
    {"bt3", 4.093023256},      {"expfita", 0.001136640473}, {"genhs28", 0.9271736938},
    {"hs076", -4.681818217},   {"hs118", 664.8204425},      {"hs21mod", -95.96000007},
    {"hubfit", 0.01689349545}, {"oet1", 0.5382431118},      {"ksip", 0.5757979196},
    {"powell20", 57.81249815}, {"hs112", -47.76109086},
};

// Objective at the .sol point and whether the point lies in its bounds,
// read back with the library.
struct Checked {
  bool ok = false, in_bounds = true;
  double f = 0.0;
};

Checked check_solution(const fs::path& nl, const fs::path& sol) {
  const StubData d = read_with_asl(nl, sol);
  Checked c;
  if (!d.sol_read || d.x.empty()) return c;
  c.f = d.f_at_x;
  c.ok = d.f_ok;
  for (int j = 0; j < d.n; ++j)
    if (d.x[j] < d.lb[j] || d.x[j] > d.ub[j]) c.in_bounds = false;
  return c;
}

class CorpusLinear : public ::testing::TestWithParam<Sample> {};

// Solves the sample with the options and checks the answer; returns the
// solver's output.
std::string expect_peer(const Sample& s, const std::string& options) {
  const fs::path nl = corpus_dir() / "nlp" / (std::string(s.name) + ".nl");
  ScratchDir dir;
  const Solve run = solve_stub(dir, nl, options);
  const SolFile& sol = run.sol;
  EXPECT_TRUE(sol.ok) << run.run.output;
  if (!sol.ok) return run.run.output;
  EXPECT_EQ(sol.result_num, 0) << sol.message;
  Checked c = check_solution(nl, dir.path / (nl.stem().string() + ".sol"));
  EXPECT_TRUE(c.ok);
  EXPECT_TRUE(c.in_bounds);
  EXPECT_LE(c.f, s.peer + 1e-6 * std::fmax(1.0, std::fabs(s.peer))) << sol.message;
  return run.run.output;
}

bool corpus_present() { return fs::exists(corpus_dir() / "nlp"); }

TEST_P(CorpusLinear, ReachesThePeerObjective) {
  if (!corpus_present()) GTEST_SKIP() << "corpus not present";
  expect_peer(GetParam(), "");
}

// From a linear-feasibility LP (initlin=0), whose workspace holds no null
// space: the iteration's first QP must not take up what the LP left.
TEST_P(CorpusLinear, ReachesThePeerObjectiveAfterAnLpStart) {
  if (!corpus_present()) GTEST_SKIP() << "corpus not present";
  expect_peer(GetParam(), "initlin=0");
}

// The start mode of each QP, in the order of the log.
std::vector<int> qp_modes(const std::string& out) {
  static const std::regex solving(R"(Solving QP No\. *[0-9]+ +mode = +([0-9]))");
  std::vector<int> modes;
  for (std::sregex_iterator it(out.begin(), out.end(), solving), end; it != end; ++it)
    modes.push_back(std::stoi((*it)[1]));
  return modes;
}

// With linear rows only, the QP at a new point has the normals of the last
// one and takes up the factors that the last QP of the iteration left: no
// QP after the iteration's first is factorized afresh.  A nonlinear row
// changes the normals with the point, and the QP after an accepted step
// factorizes its basis afresh (mode 2).
TEST(CorpusWarmStarts, FactorsAreKeptAcrossPointsOnlyWhenTheRowsAreLinear) {
  if (!corpus_present()) GTEST_SKIP() << "corpus not present";
  for (const Sample& s : {Sample{"hs112", -47.76109086}, Sample{"expfita", 0.001136640473}}) {
    SCOPED_TRACE(s.name);
    const std::vector<int> modes = qp_modes(expect_peer(s, "iprint=2"));
    ASSERT_GE(modes.size(), 4u);
    // The first two QPs may start cold or from an active set: the linear
    // feasibility QP (when the start point needs one) and the iteration's
    // first.
    for (std::size_t j = 2; j < modes.size(); ++j) EXPECT_GE(modes[j], 4) << "QP " << j + 1;
  }
  const std::vector<int> modes = qp_modes(expect_peer(Sample{"hs100", 680.6300559}, "iprint=2"));
  EXPECT_GE(std::count(modes.begin(), modes.end(), 2), 2);
}

// The linear-feasibility QP of initlin=1 (the nearest point of the linear
// region, solved with kmax) leaves factors laid out as the iteration's QPs
// want them: with linear rows the iteration's first QP takes them up
// (avgasa, whose start point misses its rows).  Not when the model's first
// Hessian outgrows the room in front of them (hs112): that QP starts afresh
// without the warning of a warm start that lost its place.
TEST(CorpusWarmStarts, TheFirstQpTakesUpTheFactorsOfTheLinearFeasibilityQp) {
  if (!corpus_present()) GTEST_SKIP() << "corpus not present";
  const std::string avgasa = expect_peer(Sample{"avgasa", -4.412171734}, "iprint=2");
  ASSERT_NE(avgasa.find("Initial point not feasible in linear c/s"), std::string::npos);
  std::vector<int> modes = qp_modes(avgasa);
  ASSERT_GE(modes.size(), 2u);
  EXPECT_EQ(modes[1], 4);
  const std::string hs112 = expect_peer(Sample{"hs112", -47.76109086}, "iprint=2");
  ASSERT_NE(hs112.find("Initial point not feasible in linear c/s"), std::string::npos);
  modes = qp_modes(hs112);
  ASSERT_GE(modes.size(), 2u);
  EXPECT_EQ(modes[1], 2);
  EXPECT_EQ(hs112.find("too small; reset mode to 2"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sample, CorpusLinear, ::testing::ValuesIn(samples),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tess::testing

namespace tess::testing {
namespace {

// One line of the iteration log.
struct LogLine {
  int iter = 0;
  double rho = 0.0, dnorm = 0.0;
  std::string code;
};

std::vector<LogLine> log_lines(const std::string& out) {
  std::vector<LogLine> lines;
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l)) {
    if (l.size() != 83 || l[4] != ':') continue;
    LogLine g;
    g.iter = std::stoi(l.substr(0, 4));
    g.rho = std::stod(l.substr(6, 13));
    g.dnorm = std::stod(l.substr(19, 13));
    g.code = l.substr(78, 5);
    lines.push_back(g);
  }
  return lines;
}

bool near(double a, double b) {
  return std::fabs(a - b) <= 2e-5 * std::fmax(std::fabs(a), std::fabs(b));
}

// The radius rules, read off real runs: after an accepted step the radius
// is kept or doubled (kept after unblocking, and when the step stayed
// inside), after a rejected step it is half the smaller of radius and
// step, after a QP that gave up a quarter.  Iterations next to the
// restoration phase follow that phase's rules and are left out.
class CorpusRadius : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRadius, FollowsTheRadiusRules) {
  const fs::path nl = corpus_dir() / "nlp" / (std::string(GetParam()) + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  const std::string stub = dir.add_stub(nl);
  const std::vector<LogLine> lines = log_lines(run_tessarin(dir, stub + " iprint=1").output);
  ASSERT_GT(lines.size(), 5u);
  auto restoration = [](const LogLine& g) {
    return g.code == "INF  " || g.code[2] == '1' || g.code == "START" || g.code == "L-INF";
  };
  int checked = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const LogLine& last = lines[i];
    const LogLine& next = lines[i + 1];
    if (next.iter != last.iter + 1 || restoration(last) || restoration(next)) continue;
    if (i > 0 && lines[i - 1].iter == last.iter && restoration(lines[i - 1])) continue;
    const std::string c = last.code;
    double expect = -1.0;
    if (c == "-22-8") {
      expect = 0.25 * last.rho;
    } else if (c == "EXC  " || c[0] == '-') {
      expect = 0.5 * std::fmin(last.rho, last.dnorm);
    } else if (c.compare(0, 3, "+24") == 0 || last.dnorm < last.rho * (1.0 - 1e-5)) {
      expect = last.rho;
    }
    if (expect >= 0.0) {
      EXPECT_TRUE(near(next.rho, expect)) << GetParam() << " iteration " << next.iter << " after "
                                          << c << ": " << next.rho << " vs " << expect;
    } else {
      EXPECT_TRUE(near(next.rho, last.rho) || near(next.rho, 2.0 * last.rho))
          << GetParam() << " iteration " << next.iter;
    }
    ++checked;
  }
  EXPECT_GT(checked, 3);
}

INSTANTIATE_TEST_SUITE_P(Sample, CorpusRadius,
                         ::testing::Values("rosenbr", "humps", "hs066", "robot", "spiral", "csfi1",
                                           "cresc4", "makela1"));

}  // namespace
}  // namespace tess::testing
