// Whole solves through the restoration phase: hand-written stubs whose
// linearisations become infeasible, run by the tessarin command as AMPL
// would run it, with the result read back from the solution file and the
// iteration log from the summary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/driver.h"

namespace {

namespace fs = std::filesystem;

struct Solve {
  int solve_result = -1;  // from the last line "objno 0 N" of the .sol file
  std::string sol;        // the whole .sol file (its head is the solve message)
  std::string log;        // the .summary file: the iteration log and statistics
  double objective = -1e300;  // from the summary line on standard output
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const fs::path kCorpus = fs::path(TESSARIN_SOURCE_DIR) / ".." / "shared" / "corpus";

// Runs the stub <from>/<name>.nl (by default tests/data) in a directory of
// its own with -AMPL and the given options; the report files are named by
// pname (at most 10 characters).  The directory is named by pname and stub
// both: tests that run at the same time solve the same stub under
// different names.
Solve run_stub(const std::string& name, const std::string& pname, const std::string& options,
               const fs::path& from = fs::path(TESSARIN_SOURCE_DIR) / "tests" / "data") {
  Solve out;
  const fs::path exe = fs::path(TESSARIN_BINARY_DIR) / "tessarin";
  const fs::path dir = fs::path(TESSARIN_BINARY_DIR) / "test_runs" / ("restoration_" + pname + "_" + name);
  fs::create_directories(dir);
  fs::copy_file(from / (name + ".nl"), dir / (name + ".nl"), fs::copy_options::overwrite_existing);
  fs::remove(dir / (name + ".sol"));
  const std::string cmd = "cd '" + dir.string() + "' && '" + exe.string() + "' " + name +
                          " -AMPL pname=" + pname + " " + options + " > stdout.txt 2>&1";
  if (std::system(cmd.c_str()) != 0) return out;
  out.sol = read_file(dir / (name + ".sol"));
  out.log = read_file(dir / (pname + ".summary"));
  const std::string text = read_file(dir / "stdout.txt");
  const auto obj = text.find("objective function   = ");
  if (obj != std::string::npos) out.objective = std::atof(text.c_str() + obj + 23);
  const auto at = out.sol.rfind("objno 0 ");
  if (at != std::string::npos) out.solve_result = std::atoi(out.sol.c_str() + at + 8);
  return out;
}

TEST(RestorationSolve, LocallyInfeasibleProblemsEndWithCode3) {
  // Two disjoint unit discs, and a disc of negative squared radius: the
  // restoration phase finds a minimum of the violation that is not feasible.
  for (const char* name : {"restoration_discs", "restoration_negdisc"}) {
    const Solve s = run_stub(name, "rsol", "iprint=1");
    EXPECT_EQ(s.solve_result, 201) << name;
    EXPECT_NE(s.sol.find("Nonlinear constraints locally infeasible"), std::string::npos)
        << name << "\n" << s.sol;
    EXPECT_NE(s.log.find("INF"), std::string::npos) << name << "\n" << s.log;
  }
}

TEST(RestorationSolve, InfeasibleFirstQpRecoversAndConverges) {
  // x*y >= 1 linearised at (0.01, 0.01) cannot be met within the radius:
  // the first QP is infeasible, the restoration phase finds a feasible point
  // and the SQP iteration ends at the solution (2, 1), objective 0.
  const Solve s = run_stub("restoration_recover", "rsol", "iprint=1");
  EXPECT_EQ(s.solve_result, 0) << s.sol;
  EXPECT_NEAR(s.objective, 0.0, 1e-8);
  // Log lines end with their five-character code (trailing blanks may be
  // trimmed); after the entry into
  // restoration ("INF  ") an accepted restoration step (+11 or +12) follows.
  std::istringstream lines(s.log);
  std::string line;
  bool in_restoration = false, accepted = false;
  while (std::getline(lines, line)) {
    const auto end = line.find_last_not_of(' ');
    if (end == std::string::npos) continue;
    const std::string code = line.substr(line.find_last_of(' ', end) + 1, 3);
    if (code == "INF") in_restoration = true;
    if (in_restoration && (code.compare(0, 3, "+11") == 0 || code.compare(0, 3, "+12") == 0))
      accepted = true;
  }
  EXPECT_TRUE(in_restoration) << s.log;
  EXPECT_TRUE(accepted) << s.log;
}

TEST(RestorationSolve, SatisfiedRowWorthViolatingJoinsJ) {
  // min x^2 + y^2 s.t. x - y^2 = 1, 2x + (x(x-1))^2 y = 3 from (0, 0): both
  // linearisations only involve x there, and the feasibility LP satisfies the
  // first row (x = 1), where the gradients are parallel again.  The first
  // row's multiplier is 2: violating it by t saves 2t on the second, so it
  // must join J; kept in Jt, restoration stopped at x = 1 declaring the
  // problem locally infeasible.  Its only feasible point has y^2 = x - 1 and
  // 2x + x^2 (x-1)^2 y = 3, at y = 0.6328281622, objective 2.361791857.
  const Solve s = run_stub("restoration_jtrade", "rsol", "iprint=1");
  EXPECT_EQ(s.solve_result, 0) << s.sol;
  EXPECT_NEAR(s.objective, 2.3617918570, 1e-5);  // the summary line has 6 digits
  EXPECT_NE(s.log.find(" INF"), std::string::npos) << s.log;
}

// The peer objective of a corpus stub from reference.tsv; NaN when absent.
double peer_objective(const std::string& name) {
  std::ifstream in(kCorpus / "reference.tsv");
  std::string kind, stub, n, m, compl_, peer;
  while (in >> kind >> stub >> n >> m >> compl_ >> peer)
    if (kind == "nlp" && stub == name && peer != "-") return std::atof(peer.c_str());
  return std::nan("");
}

TEST(RestorationSolve, CorpusStubsThatPassThroughRestorationReachThePeerObjective) {
  // Small CUTE problems whose iterations meet an infeasible QP on the way
  // (a Jt row carried across both bounds, unblocking after restoration, a
  // restoration start far from feasibility): each must end with result 0 at
  // the peer's objective.
  if (!fs::exists(kCorpus / "reference.tsv")) GTEST_SKIP() << "corpus not present";
  int entered = 0;
  const char* names[] = {"hs063", "concon", "hs072", "csfi1", "byrdsphr", "hs074", "core1"};
  for (const char* name : names) {
    const double peer = peer_objective(name);
    ASSERT_FALSE(std::isnan(peer)) << name;
    const Solve s = run_stub(name, "rcorp", "iprint=1", kCorpus / "nlp");
    EXPECT_EQ(s.solve_result, 0) << name << "\n" << s.sol;
    EXPECT_NEAR(s.objective, peer, 1e-4 * std::max(1.0, std::fabs(peer))) << name;
    if (s.log.find(" INF") != std::string::npos) ++entered;
  }
  // The sample is only meaningful while most of it goes through restoration.
  EXPECT_GE(2 * entered, static_cast<int>(std::size(names)));
}

TEST(RestorationSolve, CorpusStubsWithAZeroGradientViolationReachAFeasiblePoint) {
  // Feasible problems whose restoration starts where the violated rows have
  // zero gradient but negative curvature in the violation (bt1 from x = 0,
  // fletcher at the maximum of its first row, hs061 and hs088): the
  // restoration QP must leave that point, and each ends with result 0 at
  // the peer's objective or better.
  if (!fs::exists(kCorpus / "reference.tsv")) GTEST_SKIP() << "corpus not present";
  for (const char* name : {"bt1", "fletcher", "hs061", "hs088"}) {
    const Solve s = run_stub(name, "rzero", "iprint=1", kCorpus / "nlp");
    EXPECT_EQ(s.solve_result, 0) << name << "\n" << s.sol;
    const double peer = peer_objective(name);
    ASSERT_FALSE(std::isnan(peer)) << name;
    EXPECT_LE(s.objective, peer + 1e-4 * std::max(1.0, std::fabs(peer))) << name;
  }
}

// Corpus stubs whose restoration phases once ended far from the answer; each
// must end with result 0 (at the peer's objective where at_peer is set),
// and its log must show the record (mark) of the path the fix opened.
struct RestoredStub {
  const char* name;
  const char* pname;
  const char* mark;
  bool at_peer;
};

TEST(RestorationSolve, StubsThatLostTheirWayInRestorationEndAtTheAnswer) {
  if (!fs::exists(kCorpus / "reference.tsv")) GTEST_SKIP() << "corpus not present";
  const RestoredStub cases[] = {
      // hs093's first step carries x1 and x6 to their zero bounds, where the
      // row 0.001 x1 x2 x3 x4 x5 x6 >= 2.07 has zero gradient and its
      // violation curves down only along both bounds freed together: the
      // restoration QP stays at the zero step, which is no proof of local
      // infeasibility since the start is feasible.  The iteration goes back
      // ("BACK") to the least violating point.
      {"hs093", "rback", " BACK", true},
      // cresc100's restoration phases change their J/Jt split as they go; the
      // entries made under an earlier split rejected the current point's pair
      // under the new one, and with it every step near it, until the
      // iteration limit.
      {"cresc100", "rsplit", " INF", false},
      // catenary starts at violation 5.5e5, so the filter's upper bound was
      // 6.9e5 for the whole solve: after every restoration the steps traded
      // the restored violation back for objective, up to that bound, and the
      // iteration fell back into restoration until the iteration limit, far
      // from feasibility.
      {"catenary", "rcaten", " INF", true},
  };
  for (const RestoredStub& c : cases) {
    SCOPED_TRACE(c.name);
    const Solve s = run_stub(c.name, c.pname, "iprint=1", kCorpus / "nlp");
    EXPECT_EQ(s.solve_result, 0) << s.sol;
    EXPECT_NE(s.log.find(c.mark), std::string::npos) << s.log;
    if (!c.at_peer) continue;
    const double peer = peer_objective(c.name);
    ASSERT_FALSE(std::isnan(peer));
    EXPECT_NEAR(s.objective, peer, 1e-5 * std::fabs(peer));
  }
}

TEST(RestorationSolve, RelaxedLpOutOfFactorSpaceRefactorizesForTheFullLp) {
  // artif's relaxed feasibility LPs, warm starts, run out of space for the
  // profile of their factors; the full LP after each went on from the
  // half-built factors, where a basis member has no place (a read before the
  // start of a vector in the solves, an assertion in a checked build, and a
  // result made of what lay there).  The full LP now factorizes its basis
  // afresh, and the solve ends with a result of the table (locally
  // infeasible; the peer finds no solution either).
  if (!fs::exists(kCorpus / "nlp" / "artif.nl")) GTEST_SKIP() << "corpus not present";
  const Solve s = run_stub("artif", "rspace", "iprint=1", kCorpus / "nlp");
  ASSERT_GE(s.solve_result, 0) << s.sol;
  bool in_table = false;
  for (const tess::SolInfo& row : tess::solinfo)
    in_table = in_table || ((row.code == s.solve_result || row.code_violated == s.solve_result) &&
                            s.sol.find(row.msg) != std::string::npos);
  EXPECT_TRUE(in_table) << s.sol;
  EXPECT_NE(s.log.find("Final statistics"), std::string::npos) << s.log;
}

TEST(RestorationSolve, HvycrashTradesViolationOfItsSatisfiedRows) {
  // The feasibility LPs of hvycrash leave satisfied rows with multipliers
  // near -306: restoration must trade their violation rather than stop at a
  // point that is no minimum of the violation.
  if (!fs::exists(kCorpus / "reference.tsv")) GTEST_SKIP() << "corpus not present";
  const double peer = peer_objective("hvycrash");
  ASSERT_FALSE(std::isnan(peer));
  const Solve s = run_stub("hvycrash", "rcorp", "iprint=1", kCorpus / "nlp");
  EXPECT_EQ(s.solve_result, 0) << s.sol;
  EXPECT_LE(s.objective, peer + 1e-4 * std::max(1.0, std::fabs(peer)));
}

// Checks every restoration step that the phase-1 filter accepted (log
// codes +11, +12, +13): its hJ stays within 1.1 of the violation at the
// entry into that phase (the "INF" line's fifth field).  Returns how many
// steps were checked.
int check_restoration_steps(const std::string& log, const std::string& name) {
  std::istringstream lines(log);
  std::string line;
  double entry = -1.0;
  int checked = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string it, code;
    double rho = 0.0, dnorm = 0.0, v1 = 0.0, v2 = 0.0, v3 = 0.0;
    if (!(fields >> it >> rho >> dnorm >> v1 >> v2 >> v3 >> code)) continue;
    if (it.find(':') == std::string::npos) continue;
    if (code.compare(0, 3, "INF") == 0) entry = v2;
    if (code.compare(0, 3, "+22") == 0 || code.compare(0, 3, "+23") == 0) entry = -1.0;
    const bool restoration_step = code.compare(0, 3, "+11") == 0 ||
                                  code.compare(0, 3, "+12") == 0 ||
                                  code.compare(0, 3, "+13") == 0;
    if (entry < 0.0 || !restoration_step) continue;
    EXPECT_LE(v1, 1.1 * entry) << name << ": " << line;
    ++checked;
  }
  return checked;
}

TEST(RestorationSolve, RestorationStepsNeverGrowTheViolationFarBeyondItsEntryValue) {
  // Restoration used to accept first steps that multiplied the violation:
  // hs090 from 0.133 to 1.8, onto a plateau of its row (zero gradient far
  // from the origin) that was then declared locally infeasible; bt1 from 1
  // to 49 and robot from 6.5 to 12.6, which led them to poorer points.
  // Each now ends with result 0 at the peer's objective or better (hs090,
  // whose peer value lies below the known optimum, at the optimum of the
  // same problem in two variables, hs088).
  if (!fs::exists(kCorpus / "reference.tsv")) GTEST_SKIP() << "corpus not present";
  const Solve ref = run_stub("hs088", "rgrow", "iprint=1", kCorpus / "nlp");
  ASSERT_EQ(ref.solve_result, 0) << ref.sol;
  int checked = 0;
  for (const char* name : {"hs090", "bt1", "robot"}) {
    const Solve s = run_stub(name, "rgrow", "iprint=1", kCorpus / "nlp");
    EXPECT_EQ(s.solve_result, 0) << name << "\n" << s.sol;
    if (std::string(name) == "hs090") {
      EXPECT_NEAR(s.objective, ref.objective, 1e-5 * ref.objective);
    } else {
      const double peer = peer_objective(name);
      ASSERT_FALSE(std::isnan(peer)) << name;
      EXPECT_LE(s.objective, peer + 1e-6 * std::max(1.0, std::fabs(peer))) << name;
    }
    checked += check_restoration_steps(s.log, name);
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
