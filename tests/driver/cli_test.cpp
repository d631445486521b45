// The tessarin command end to end: usage, options, result codes, report
// files and the .sol file that the AMPL library reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "common/corpus_stubs.h"
#include "driver/library_read.h"
#include "driver/tessarin_run.h"

namespace tess::testing {
namespace {

std::vector<std::string> nlp_stubs() { return stub_names(corpus_dir() / "nlp", ""); }

TEST(TessarinCli, WithoutStubPrintsUsageAndExitsWithOne) {
  ScratchDir dir;
  RunResult r = run_tessarin(dir, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("No stub!"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("usage: mpec [options] stub"), std::string::npos) << r.output;
}

// maxiter=0 on every stub of the corpus: the iteration-limit result, the
// projected start point returned, and a .sol the library reads back.
class CorpusMaxiter0 : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusMaxiter0, ReturnsProjectedStartWithIterationLimit) {
  if (GetParam().empty()) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  const std::string& stub = GetParam();
  const Solve run = solve_stub(dir, corpus_dir() / "nlp" / (stub + ".nl"), "maxiter=0");
  const RunResult& r = run.run;
  const SolFile& sol = run.sol;
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(sol.ok) << r.output;
  EXPECT_EQ(sol.result_num, 400);
  EXPECT_EQ(sol.message.rfind("AMPL interface to Tessarin: 20040408", 0), 0u) << sol.message;
  EXPECT_NE(sol.message.find("Termination with iter > maxiter"), std::string::npos);

  StubData d = read_solved_stub(dir, stub);
  ASSERT_TRUE(d.sol_read);
  EXPECT_EQ(d.message.rfind("AMPL interface to Tessarin: 20040408", 0), 0u);
  ASSERT_EQ(d.x.size(), static_cast<size_t>(d.n));
  for (int j = 0; j < d.n; ++j) {
    const double p = std::min(std::min(d.ub[j], 1e20), std::max(std::max(d.lb[j], -1e20), d.x0[j]));
    ASSERT_EQ(d.x[j], p) << "variable " << j + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Nlp, CorpusMaxiter0, ::testing::ValuesIn(nlp_stubs()),
                         stub_test_name);

TEST(TessarinCli, IterationLimitReportsTheValuesAtTheReturnedPoint) {
  // hs065 from (-5, 5, 0): f = 100 + 100/9 + 25; 48 - |x|^2 >= 0 is violated
  // by 2 and the ranges -4.5 <= x1, x2 <= 4.5 by 0.5 each.
  const fs::path nl = corpus_dir() / "nlp" / "hs065.nl";
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  RunResult r = run_tessarin(dir, dir.add_stub(nl) + " maxiter=0");
  EXPECT_NE(r.output.find("Lumora objective function   = 136.111\n"
                          "       constraint violation = 3\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Evals: obj = 1, constr = 1, grad = 1, Hes = 0"), std::string::npos);
}

// Small corpus stubs (n <= 10) for full solves.
std::vector<std::string> small_nlp_stubs() {
  std::vector<std::string> names;
  std::ifstream tsv(corpus_dir() / "reference.tsv");
  std::string kind, name, nv, mc, rest;
  while (tsv >> kind >> name >> nv >> mc && std::getline(tsv, rest))
    if (kind == "nlp" && std::stoi(nv) <= 10 && std::stoi(mc) <= 20) names.push_back(name);
  if (names.empty()) names.push_back("");
  return names;
}

// A full solve: whatever the result, the summary line holds the model's
// objective at the point returned to AMPL.
class CorpusSolve : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusSolve, SummaryObjectiveIsTheModelsAtTheReturnedPoint) {
  if (GetParam().empty()) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  const std::string& stub = GetParam();
  const Solve run = solve_stub(dir, corpus_dir() / "nlp" / (stub + ".nl"), "maxiter=200");
  const RunResult& r = run.run;
  const SolFile& sol = run.sol;
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(sol.ok) << r.output;
  if (sol.x.empty()) GTEST_SKIP() << "no values returned: " << sol.message;
  StubData d = read_solved_stub(dir, stub);
  ASSERT_TRUE(d.sol_read);
  const std::string key = "Lumora objective function   = ";
  const size_t at = r.output.find(key);
  ASSERT_NE(at, std::string::npos) << r.output;
  const double reported = std::stod(r.output.substr(at + key.size()));
  EXPECT_NEAR(reported, d.f_at_x, 1e-5 * std::max(1.0, std::fabs(d.f_at_x))) << sol.message;
}

INSTANTIATE_TEST_SUITE_P(Nlp, CorpusSolve, ::testing::ValuesIn(small_nlp_stubs()),
                         stub_test_name);

TEST(TessarinCli, BadOptionsAreRefusedWithoutASolve) {
  struct Case { const char* arg; const char* complaint; };
  for (Case c : {Case{"foo=1", "Unknown keyword \"foo\""},
                 Case{"kmax=abc", "Bad character 'a' in numeric string \"abc\""},
                 Case{"maxf=-5", "Bad value -5 for maxf: must be >= 0."},
                 Case{"mlp=1", "Bad value 1 for mlp: must be >= 2."},
                 // Each of these reals used to give "Optimal solution found" at a
                 // point that is not (radius or filter bound 0, infinite tolerance,
                 // bounds clipped at 0, complementarity left unenforced).
                 Case{"rho=0", "Bad value 0 for rho: must be a finite number > 0."},
                 Case{"ubd=-1", "Bad value -1 for ubd: must be a finite number > 0."},
                 Case{"infty=0", "Bad value 0 for infty: must be a finite number > 0."},
                 Case{"eps=1e400", "Bad value Infinity for eps: must be a finite number."},
                 Case{"tt=nan", "Bad value NaN for tt: must be a finite number."},
                 Case{"compl_kap=-1", "Bad value -1 for compl_kap: must be a finite number >= 0."},
                 Case{"compl_lam=2", "Bad value 2 for compl_lam: must be between 0 and 1."},
                 // Integers the library's reader would wrap into another number
                 // (this maxiter stopped the solve after one iteration), and
                 // integers below their documented minimum.
                 Case{"maxiter=99999999999999999999",
                      "Bad value 99999999999999999999 for maxiter: must be <= 2147483647."},
                 Case{"maxiter=2147483648",
                      "Bad value 2147483648 for maxiter: must be <= 2147483647."},
                 Case{"iprint=-2147483649",
                      "Bad value -2147483649 for iprint: must be >= -2147483648."},
                 Case{"wantsol=99999999999999999999",
                      "Bad value 99999999999999999999 for wantsol: must be <= 2147483647."},
                 Case{"maxiter=-1", "Bad value -1 for maxiter: must be >= 0."},
                 Case{"mxws=-1", "Bad value -1 for mxws: must be >= 0."},
                 Case{"maxtime=0", "Bad value 0 for maxtime: must be a finite number > 0."}}) {
    ScratchDir dir;
    const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
    RunResult r = run_tessarin(dir, stub + " -AMPL " + c.arg);
    EXPECT_NE(r.status, 0) << c.arg;
    EXPECT_NE(r.output.find(c.complaint), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Lumora objective function"), std::string::npos) << r.output;
    EXPECT_FALSE(dir.has(stub + ".sol")) << c.arg;
  }
}

// The keyword listing names the keywords every AMPL solver has and says
// what the workspace lengths default to.
TEST(TessarinCli, KeywordListingShowsTheStandardKeywordsAndTheDefaults) {
  ScratchDir dir;
  const std::string out = run_tessarin(dir, "-=").output;
  for (const char* line :
       {R"(\nmaxtime +CPU seconds after which the solve stops \[default: no limit\]\n)",
        R"(\nmxws +REAL workspace length \[default: sized to the problem\]\n)",
        R"(\nmxlws +INTEGER workspace length \[default: sized to the problem\]\n)",
        R"(\nversion +report version\n)", R"(\nwantsol=\.\.\. +solution report without -AMPL)",
        R"(\ntiming +whether to time evaluations \(1 = yes\)\n)"})
    EXPECT_TRUE(std::regex_search(out, std::regex(line))) << line << "\n" << out;
}

// The keywords of the AMPL library that every solver has: wantsol as a sum
// of its four bits (without -AMPL), version as the line of -v.
TEST(TessarinCli, WantsolWritesAndPrintsWhatItsBitsSay) {
  struct Case { const char* arg; bool sol, primal, dual, message; };
  for (Case c : {Case{"", false, false, false, true}, Case{"wantsol=1", true, false, false, true},
                 Case{"wantsol=2", false, true, false, true},
                 Case{"wantsol=4", false, false, true, true},
                 Case{"wantsol=8", false, false, false, false},
                 Case{"wantsol=15", true, true, true, false}}) {
    ScratchDir dir;
    const std::string stub = dir.add_stub(data_dir() / "max_binding.nl");
    RunResult r = run_tessarin(dir, stub + " " + c.arg);
    EXPECT_EQ(r.status, 0) << c.arg;
    EXPECT_EQ(dir.has(stub + ".sol"), c.sol) << c.arg;
    EXPECT_EQ(r.output.find("\nvariable  value\n") != std::string::npos, c.primal) << r.output;
    EXPECT_EQ(r.output.find("\nconstraint  dual value\n") != std::string::npos, c.dual)
        << r.output;
    EXPECT_EQ(r.output.find(": Optimal solution found\n") != std::string::npos, c.message)
        << r.output;
  }
}

TEST(TessarinCli, VersionKeywordPrintsTheLineOfDashV) {
  ScratchDir dir;
  const std::string line = run_tessarin(dir, "-v").output;
  ASSERT_EQ(line.rfind("AMPL interface to Tessarin: 20040408", 0), 0u) << line;
  const std::string first = line.substr(0, line.find('\n') + 1);
  const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
  for (const char* args : {" version maxiter=0", " maxiter=0 version"}) {
    RunResult r = run_tessarin(dir, stub + args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(first), std::string::npos) << first << r.output;
    EXPECT_NE(r.output.find("Lumora objective function"), std::string::npos) << r.output;
  }
}

// A fixture without its lines first..last (counted from 1; last = 0: to the
// end), as a stub of its own in dir.  Returns the fixture's number of lines.
int write_cut(const ScratchDir& dir, const char* name, const fs::path& from, int first,
              int last = 0) {
  std::ifstream in(from);
  std::ofstream out(dir.path / (std::string(name) + ".nl"));
  int k = 0;
  for (std::string line; std::getline(in, line);)
    if (++k < first || (last > 0 && k > last)) out << line << "\n";
  return k;
}

TEST(TessarinCli, MissingOrBrokenStubsAreRefusedWithAMessage) {
  ScratchDir dir;
  std::ofstream(dir.path / "broken.nl") << "g3 0 1 0\n 3 4 1\n";
  std::ofstream(dir.path / "empty.nl");
  // Cut inside the objective's expression.
  write_cut(dir, "midexpr", data_dir() / "sqp_rosenbrock.nl", 15);
  struct Case { const char* stub; const char* msg; };
  for (Case c : {Case{"nosuch", "can't open nosuch.nl"},
                 Case{"broken", "broken.nl line 2: an integer is missing"},
                 Case{"empty", "empty.nl line 1: the file is empty"},
                 Case{"midexpr", "midexpr.nl line 15: the file ends inside an expression"}}) {
    RunResult r = run_tessarin(dir, std::string(c.stub) + " -AMPL");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.msg), std::string::npos) << r.output;
    EXPECT_FALSE(dir.has(std::string(c.stub) + ".sol"));
  }
}

// A stub cut at a segment boundary reads without a complaint from the
// library; solved, it gave "Optimal solution found" for a problem with
// variables fixed at 0 or without an objective gradient.
TEST(TessarinCli, StubsCutAtASegmentBoundaryAreRefused) {
  // sqp_rosenbrock.nl: the x segment ends at line 29, b at 32, G at 35.
  // inf_region_con.nl ends with the segments r (2 lines), b (2), k (1),
  // J (2), G (2).
  const fs::path rosen = data_dir() / "sqp_rosenbrock.nl", con = data_dir() / "inf_region_con.nl";
  const int total = write_cut(ScratchDir(), "count", con, 1);
  struct Case { fs::path stub; int first, last, at; const char* missing; };
  for (const Case& c :
       {Case{rosen, 27, 0, 26, "the file ends without the variable bounds (b segment)"},
        Case{rosen, 30, 0, 29, "the file ends without the variable bounds (b segment)"},
        Case{rosen, 33, 0, 32, "the file ends with 0 of the header's 2 gradient nonzeros"},
        Case{con, total - 8, total - 7, total - 2,
             "the file ends without the constraint bounds (r segment)"},
        Case{con, total - 3, 0, total - 4,
             "the file ends with 0 of the header's 1 Jacobian nonzeros"}}) {
    ScratchDir dir;
    write_cut(dir, "cut", c.stub, c.first, c.last);
    RunResult r = run_tessarin(dir, "cut -AMPL");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cut.nl line " + std::to_string(c.at) + ": " + c.missing),
              std::string::npos)
        << c.first << r.output;
    EXPECT_FALSE(dir.has("cut.sol")) << c.first;
  }
  // A bound that is not a number reads as one from the library.
  ScratchDir dir;
  std::ifstream in(con);
  std::ofstream out(dir.path / "nanbound.nl");
  for (std::string line; std::getline(in, line);) out << (line == "0 0 10" ? "0 nan 10" : line) << "\n";
  out.close();
  RunResult r = run_tessarin(dir, "nanbound -AMPL");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("nanbound.nl line " + std::to_string(total - 5) +
                          ": a bound that is not a number"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(dir.has("nanbound.sol"));
}

// The model's own arithmetic overflows past x = 3 without an error from the
// library: inf - inf in the objective, inf in the constraint.  Such values
// used to be accepted as a trial point ("Optimal solution found" with f or
// the violation NaN or Infinity).  Now they are evaluation failures: the step
// is rejected and the solve ends inside the model's domain, x <= 3, where
// both problems have the value 4 at x = 3 as their infimum.
TEST(TessarinCli, NonFiniteValuesAtTrialPointsAreRejected) {
  for (const char* name : {"nan_region_obj", "inf_region_con"}) {
    ScratchDir dir;
    const std::string stub = dir.add_stub(data_dir() / (std::string(name) + ".nl"));
    RunResult r = run_tessarin(dir, stub + " -AMPL");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("NaN"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Infinity"), std::string::npos) << r.output;
    StubData d = read_solved_stub(dir, stub);
    ASSERT_TRUE(d.sol_read) << r.output;
    ASSERT_EQ(d.x.size(), 1u) << d.message;
    EXPECT_GE(d.x[0], 0.0);
    EXPECT_LE(d.x[0], 3.0) << d.message;
    EXPECT_TRUE(std::isfinite(d.f_at_x));
    EXPECT_GE(d.f_at_x, 4.0);
    if (parse_sol(dir.read(stub + ".sol")).result_num == 0) {
      EXPECT_NEAR(d.f_at_x, 4.0, 1e-5);
    }
  }
}

TEST(TessarinCli, StartPointEvaluationFailuresReturnNoValues) {
  struct Case { const char* stub; const char* msg; int code; };
  // The mpec_ stubs fail already in the complementarity set-up, before any
  // solve: AMPL must still get the result.
  for (Case c : {Case{"logneg_obj.nl", "Cannot evaluate objective at starting point", 503},
                 // Overflows to inf without an error from the library.
                 Case{"inf_start_obj.nl", "Cannot evaluate objective at starting point", 503},
                 Case{"logneg_con.nl", "Cannot evaluate constraint(s) at starting point", 504},
                 Case{"mpec_cbrt_obj.nl", "Cannot evaluate objective at starting point", 503},
                 Case{"mpec_cbrt_con.nl", "Cannot evaluate constraint(s) at starting point",
                      504}}) {
    ScratchDir dir;
    const std::string stub = dir.add_stub(data_dir() / c.stub);
    RunResult r = run_tessarin(dir, stub + " -AMPL");
    EXPECT_EQ(r.status, 0) << r.output;
    SolFile sol = parse_sol(dir.read(stub + ".sol"));
    ASSERT_TRUE(sol.ok) << r.output;
    EXPECT_EQ(sol.result_num, c.code);
    EXPECT_NE(sol.message.find(c.msg), std::string::npos) << sol.message;
    EXPECT_TRUE(sol.x.empty());
    EXPECT_TRUE(sol.y.empty());
  }
}

TEST(TessarinCli, ComplementarityModelsGoThroughTheComplementarityRows) {
  const fs::path dirp = corpus_dir() / "mpec";
  fs::path nl;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dirp, ec))
    if (e.path().extension() == ".nl" && (nl.empty() || e.path() < nl)) nl = e.path();
  if (nl.empty()) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  const std::string stub = dir.add_stub(nl);
  RunResult r = run_tessarin(dir, stub + " -AMPL");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Tessarin objective function   = "), std::string::npos) << r.output;
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok) << r.output;
  EXPECT_FALSE(sol.x.empty());
}

TEST(TessarinCli, BadObjectiveNumberFallsBackToTheFirst) {
  for (const char* arg : {"objno=0", "objno=3"}) {
    ScratchDir dir;
    const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
    RunResult r = run_tessarin(dir, stub + " maxiter=0 " + arg);
    EXPECT_NE(r.output.find(std::string("Bad objno = ") + (arg + 6) + "; must be > 0 and < 2\n"
                            "Use first objective (or no if none exists)\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Lumora objective function   = 2.75\n"), std::string::npos);
  }
}

TEST(TessarinCli, UnresolvedEvaluationFailureLeavesADump) {
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "logneg_con.nl");
  run_tessarin(dir, stub + " pname=bad");
  ASSERT_TRUE(dir.has("bad.IEEE"));
  const std::string dump = dir.read("bad.IEEE");
  EXPECT_TRUE(std::regex_search(dump, std::regex(R"(^ x   = -1\.\n c\(x\)=)"))) << dump;
  EXPECT_NE(dump.find("Printing data from QP solve"), std::string::npos) << dump;
  EXPECT_NE(dir.read("bad.output").find("STOP: IEEE exception could not be resolved"),
            std::string::npos);
}

TEST(TessarinCli, ShortWorkspacesAreReportedWithBothLengths) {
  // hs065: n = 3, m = 4; with the defaults maxf = 100, mlp = 1000 the real
  // pieces need 1872 - 1 reals and the integer ones 1119 - 1 integers.
  // scaled3 (n = 3, m = 2) carries both scale suffixes: its scale copy takes
  // another n + m reals of the QP share.
  const fs::path hs065 = corpus_dir() / "nlp" / "hs065.nl";
  const fs::path scaled = data_dir() / "scaled3.nl";
  struct Case { fs::path stub; const char* arg; const char* text; int code; };
  const Case cases[] = {
      {hs065, "mxws=100", "NOT ENOUGH \\*real\\* WORKSPACE: +1872 +> +100", 501},
      {hs065, "mxws=1871", "NOT ENOUGH \\*real\\* WORKSPACE: +1872 +> +1871", 501},
      {hs065, "mxws=1872", nullptr, 400},
      {hs065, "mxlws=100", "NOT ENOUGH \\*integer\\* WORKSPACE: +1119 +> +100", 502},
      {hs065, "mxlws=1119", nullptr, 400},
      {scaled, "mxws=1860", "NOT ENOUGH \\*real\\* WORKSPACE: +1861 +> +1860", 501},
      {scaled, "mxws=1861", nullptr, 400},
  };
  if (!fs::exists(hs065)) GTEST_SKIP() << "corpus not present";
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string stub = dir.add_stub(c.stub);
    RunResult r = run_tessarin(dir, stub + " -AMPL maxiter=0 " + c.arg);
    if (c.text) {
      EXPECT_TRUE(std::regex_search(r.output, std::regex(c.text))) << c.arg << "\n" << r.output;
    } else {
      EXPECT_EQ(r.output.find("NOT ENOUGH"), std::string::npos) << c.arg << "\n" << r.output;
    }
    SolFile sol = parse_sol(dir.read(stub + ".sol"));
    ASSERT_TRUE(sol.ok) << c.arg;
    EXPECT_EQ(sol.result_num, c.code) << c.arg;
  }
}

TEST(TessarinCli, BasisFactorizationShortOfSpaceRestartsColdOrEndsWithTheWorkspaceCode) {
  // hs065 passes the solver entry's checks from mxws = 1872 and
  // mxlws = 1119 on; the basis factorization behind the QP share needs more.
  // Up to mxws = 1944 its own check refuses even the cold first QP; with
  // 1945 a cold start (unit basis) fits but a warm start with general
  // columns does not, and the solve goes on from cold starts.  The integer
  // shortfall is reported exactly: 1183 is one short.
  const fs::path hs065 = corpus_dir() / "nlp" / "hs065.nl";
  struct Case { const char* arg; const char* text; int code; };
  const Case cases[] = {
      {"mxws=1942", "NOT ENOUGH \\*real\\* WORKSPACE: QP basis factorization: increase mxws", 501},
      {"mxlws=1150", "NOT ENOUGH \\*integer\\* WORKSPACE: .* increase mxlws by +34\n", 502},
      {"mxlws=1183", "NOT ENOUGH \\*integer\\* WORKSPACE: .* increase mxlws by +1\n", 502},
      {"mxlws=1184", nullptr, 0},
      {"mxws=1945", nullptr, 0},
  };
  if (!fs::exists(hs065)) GTEST_SKIP() << "corpus not present";
  ScratchDir ref_dir;
  const std::string ref_stub = ref_dir.add_stub(hs065);
  run_tessarin(ref_dir, ref_stub + " -AMPL");
  const SolFile ref = parse_sol(ref_dir.read(ref_stub + ".sol"));
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(ref.result_num, 0);
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string stub = dir.add_stub(hs065);
    RunResult r = run_tessarin(dir, stub + " -AMPL " + c.arg);
    SolFile sol = parse_sol(dir.read(stub + ".sol"));
    ASSERT_TRUE(sol.ok) << c.arg;
    EXPECT_EQ(sol.result_num, c.code) << c.arg << "\n" << r.output;
    if (c.text) {
      EXPECT_TRUE(std::regex_search(r.output, std::regex(c.text))) << c.arg << "\n" << r.output;
      continue;
    }
    // Solved despite the short space: the point of the default run.
    ASSERT_EQ(sol.x.size(), ref.x.size());
    for (std::size_t i = 0; i < ref.x.size(); ++i)
      EXPECT_NEAR(sol.x[i], ref.x[i], 1e-5 * std::fmax(1.0, std::fabs(ref.x[i]))) << c.arg;
  }
}

// A limit that every solve passes in its first iteration stops it at the
// end of that iteration, and the library reads the point back.  hs065
// starts at (-5, 5, 0) outside its linear ranges -4.5 <= x1, x2 <= 4.5; the
// nearest point inside, (-4.5, 4.5, 0), also meets 48 - |x|^2 >= 0 and
// starts the iteration, whose first step leaves that feasible region: the
// solve returns the feasible start.  Where every point is feasible
// (rosenbr) it returns the point of one iteration, as maxiter=1 does; so
// it does where the first iteration is one of the restoration phase
// (restoration_jtrade), which the limit stops as well.
TEST(TessarinCli, TimeLimitStopsAtTheBestPointOfTheIterationThatPassesIt) {
  const fs::path hs065 = corpus_dir() / "nlp" / "hs065.nl";
  const fs::path rosenbr = corpus_dir() / "nlp" / "rosenbr.nl";
  const fs::path jtrade = data_dir() / "restoration_jtrade.nl";
  if (!fs::exists(hs065)) GTEST_SKIP() << "corpus not present";
  auto one_iteration = [](const fs::path& nl) {
    ScratchDir dir;
    return solve_stub(dir, nl, "maxiter=1").sol.x;
  };
  struct Case { fs::path nl; std::vector<double> x; const char* counts; };
  const Case cases[] = {{hs065, {-4.5, 4.5, 0.0}, "\n1 iterations (0 for feasibility)"},
                        {rosenbr, one_iteration(rosenbr), "\n1 iterations (0 for feasibility)"},
                        {jtrade, one_iteration(jtrade), "\n2 iterations (1 for feasibility)"}};
  for (const Case& c : cases) {
    ScratchDir dir;
    const Solve timed = solve_stub(dir, c.nl, "maxtime=1e-9");
    ASSERT_TRUE(timed.sol.ok) << timed.run.output;
    EXPECT_EQ(timed.sol.result_num, 401) << c.nl;
    EXPECT_NE(timed.sol.message.find(std::string(": Time limit reached") + c.counts),
              std::string::npos)
        << timed.sol.message;
    const std::string stub = c.nl.stem().string();
    StubData d = read_solved_stub(dir, stub);
    ASSERT_TRUE(d.sol_read) << stub;
    EXPECT_FALSE(c.x.empty()) << stub;
    EXPECT_EQ(d.x, c.x) << stub;
    EXPECT_EQ(d.y.size(), static_cast<size_t>(d.m)) << stub;
  }
}

// The stub nl with the values of a .sol file as its start, as AMPL writes
// it for a re-solve: the segments x (primal) and, when y is not empty, d
// (dual) replace those of nl at its end.
void write_warm_stub(const fs::path& nl, const fs::path& out, const std::vector<double>& x,
                     const std::vector<double>& y) {
  std::ifstream in(nl);
  std::ofstream to(out);
  int line = 0, skip = 0;
  for (std::string l; std::getline(in, l);) {
    ++line;
    if (skip > 0) {
      --skip;
    } else if (line > 10 && (l[0] == 'x' || l[0] == 'd')) {
      skip = std::stoi(l.substr(1));
    } else {
      to << l << "\n";
    }
  }
  to.precision(17);
  to << "x" << x.size() << "\n";
  for (size_t j = 0; j < x.size(); ++j) to << j << " " << x[j] << "\n";
  if (y.empty()) return;
  to << "d" << y.size() << "\n";
  for (size_t i = 0; i < y.size(); ++i) to << i << " " << y[i] << "\n";
}

int iterations_of(const SolFile& sol) {
  const size_t at = sol.message.find(" iterations (");
  if (at == std::string::npos) return -1;
  return std::stoi(sol.message.substr(sol.message.rfind('\n', at) + 1));
}

// A re-solve from the primal and dual values of the .sol file of a solve
// ends at the same point within two iterations.  max_circle (maximize
// x1 + x2 with x1^2 + x2^2 <= 2, dual 0.5) needs the dual for the curvature
// of its Lagrangian: without it, or with the wrong sign, the re-solve takes
// many steps.  bt4 re-starts just off its linear row (the linear-feasibility
// step must keep the duals); hs090's dual is huge at a degenerate solution,
// so the first step it shapes is rejected and the solve goes on without it.
TEST(TessarinCli, ReSolveFromTheSolFileTakesAtMostTwoIterations) {
  std::vector<fs::path> stubs = {data_dir() / "max_circle.nl"};
  for (const char* name : {"hs065", "bt4", "hs090", "hs093", "spiral", "cantilvr", "hs114"})
    if (fs::exists(corpus_dir() / "nlp" / (std::string(name) + ".nl")))
      stubs.push_back(corpus_dir() / "nlp" / (std::string(name) + ".nl"));
  std::vector<double> circle_x;  // max_circle's solution as its .sol file holds it
  for (const fs::path& nl : stubs) {
    ScratchDir dir;
    const std::string stub = nl.stem().string();
    const Solve first = solve_stub(dir, nl, "");
    ASSERT_TRUE(first.sol.ok) << first.run.output;
    ASSERT_EQ(first.sol.result_num, 0) << stub;
    const StubData d = read_solved_stub(dir, stub);
    ASSERT_EQ(d.y.size(), static_cast<size_t>(d.m)) << stub;
    if (stub == "max_circle") circle_x = d.x;
    write_warm_stub(nl, dir.path / "warm.nl", d.x, d.y);
    run_tessarin(dir, "warm -AMPL");
    const SolFile warm = parse_sol(dir.read("warm.sol"));
    ASSERT_TRUE(warm.ok) << stub;
    EXPECT_EQ(warm.result_num, 0) << stub << ": " << warm.message;
    EXPECT_LE(iterations_of(warm), 2) << stub << ": " << warm.message;
    ASSERT_EQ(warm.x.size(), d.x.size());
    for (size_t j = 0; j < d.x.size(); ++j)
      EXPECT_NEAR(warm.x[j], d.x[j], 1e-5 * std::max(1.0, std::fabs(d.x[j]))) << stub << " " << j;
  }
  // max_circle without its dual, and with the dual of the wrong sign.
  ScratchDir dir;
  const fs::path nl = data_dir() / "max_circle.nl";
  for (const std::vector<double>& y : {std::vector<double>{}, std::vector<double>{-0.5}}) {
    write_warm_stub(nl, dir.path / "cold.nl", circle_x, y);
    run_tessarin(dir, "cold -AMPL");
    const SolFile cold = parse_sol(dir.read("cold.sol"));
    EXPECT_EQ(cold.result_num, 0) << cold.message;
    EXPECT_GT(iterations_of(cold), 2) << cold.message;
  }
}

// The statistics of a default solve report the workspace lengths it was
// sized to; given as options, the same lengths give the same solve.
TEST(TessarinCli, ReportedWorkspaceLengthsAreTheOnesUsed) {
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "max_circle.nl");
  RunResult r = run_tessarin(dir, stub + " -AMPL iprint=1");
  std::smatch ws, lws;
  ASSERT_TRUE(
      std::regex_search(r.output, ws, std::regex(R"(Real workspace length \(mxws\)\.+ (\d+))")))
      << r.output;
  ASSERT_TRUE(std::regex_search(r.output, lws,
                                std::regex(R"(Integer workspace length \(mxlws\)\.+ (\d+))")));
  const SolFile sized = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sized.ok);
  run_tessarin(dir, stub + " -AMPL mxws=" + ws[1].str() + " mxlws=" + lws[1].str());
  const SolFile fixed = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(fixed.ok);
  EXPECT_EQ(fixed.message, sized.message);
  EXPECT_EQ(fixed.x, sized.x);
  EXPECT_EQ(fixed.y, sized.y);
}

// artif's restoration phase factorizes bases that outgrow a real
// workspace of 809012: given as mxws, that length is fixed, and the solve
// ends with the workspace code and the message naming the option.
TEST(TessarinCli, RestorationShortOfFactorSpaceEndsWithTheWorkspaceCode) {
  const fs::path artif = corpus_dir() / "nlp" / "artif.nl";
  if (!fs::exists(artif)) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  const Solve run = solve_stub(dir, artif, "mxws=809012");
  ASSERT_TRUE(run.sol.ok) << run.run.output;
  EXPECT_EQ(run.sol.result_num, 501) << run.sol.message;
  EXPECT_NE(run.sol.message.find(": Not enough *real* workspace\n"), std::string::npos)
      << run.sol.message;
  EXPECT_NE(run.run.output.find("NOT ENOUGH *real* WORKSPACE: QP basis factorization: "
                                "increase mxws\n"),
            std::string::npos)
      << run.run.output;
  EXPECT_EQ(run.sol.x.size(), 5000u);
}

// Records of a report file, one per line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(TessarinCli, NamedProblemWritesReportFiles) {
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
  RunResult r = run_tessarin(dir, stub + " -AMPL pname=abc iprint=1 maxiter=0");
  ASSERT_TRUE(dir.has("abc.output")) << r.output;
  ASSERT_TRUE(dir.has("abc.summary"));
  for (const char* file : {"abc.output", "abc.summary"}) {
    std::vector<std::string> rec = lines_of(dir.read(file));
    ASSERT_GE(rec.size(), 4u) << file;
    EXPECT_TRUE(std::regex_match(rec[0], std::regex(R"( *Problemname\.{9} *abc *)"))) << rec[0];
    EXPECT_TRUE(std::regex_match(rec[1], std::regex(R"( *No\. of variables\.{4} +2)"))) << rec[1];
    EXPECT_TRUE(std::regex_match(rec[2], std::regex(R"( *No\. of constraints\.\. +1)"))) << rec[2];
    EXPECT_TRUE(std::regex_match(rec[3], std::regex(" *NO SCALING"))) << rec[3];
    // The statistics block: an empty record, then 28 records (ifail != 1).
    auto first = std::find_if(rec.begin(), rec.end(), [](const std::string& l) {
      return l.find("Final statistics for problem abc") != std::string::npos;
    });
    ASSERT_NE(first, rec.end()) << file;
    ASSERT_NE(first, rec.begin());
    EXPECT_TRUE(std::regex_match(*(first - 1), std::regex(" *"))) << file;
    ASSERT_EQ(rec.end() - first, 28) << file;
    EXPECT_NE(rec.back().find("CPU time for solve [seconds]"), std::string::npos);
    EXPECT_TRUE(std::regex_search(*(first + 2), std::regex(R"(Ifail for this solve\.+ +6$)")));
  }
  std::vector<std::string> summary = lines_of(dir.read("abc.summary"));
  EXPECT_EQ(summary[4], " " + std::string(50, '='));
}

TEST(TessarinCli, PrintingWithoutANameLogsToStandardOutput) {
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
  RunResult r = run_tessarin(dir, stub + " iprint=1 maxiter=0");
  EXPECT_FALSE(dir.has("NLPproblem.output"));
  ASSERT_TRUE(dir.has("NLPproblem.summary"));
  EXPECT_NE(r.output.find("Tessarin: version 20020621\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" Problemname.........NLPproblem\n"), std::string::npos);
  EXPECT_NE(r.output.find(" Initial trust region (TR) radius... 10.\n"), std::string::npos);
  EXPECT_NE(r.output.find("iter  |    rho     |   ||d||    |    f / hJ    |   ||c||/hJt  | "
                          "penalty func |IS  \n"),
            std::string::npos);
  EXPECT_NE(r.output.find("Final statistics for problem NLPproblem"), std::string::npos);
  EXPECT_NE(dir.read("NLPproblem.summary").find("penalty func |IS\n"), std::string::npos);
}

TEST(TessarinCli, SilentRunWritesNoReportFiles) {
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
  RunResult r = run_tessarin(dir, stub + " maxiter=0");
  EXPECT_EQ(r.output.find("Tessarin: version"), std::string::npos) << r.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(TessarinCli, ReportFilesThatCannotBeOpenedAreReportedAndTheRunGoesOn) {
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
  RunResult r = run_tessarin(dir, stub + " -AMPL pname=nodir/x maxiter=0");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Could not open \"nodir/x.output\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Could not open \"nodir/x.summary\""), std::string::npos);
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok);
  EXPECT_EQ(sol.result_num, 400);
}

TEST(TessarinCli, BoundsAreClippedAtInfty) {
  // int_vars: x1 free from 0.5, x2 in [0, 10] from 2.5; with infty = 2 the
  // bounds become [-2, 2] and [0, 2].
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
  run_tessarin(dir, stub + " -AMPL maxiter=0 infty=2");
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok);
  EXPECT_EQ(sol.x, (std::vector<double>{0.5, 2.0}));
}

TEST(TessarinCli, ScaledProblemReturnsItsPointInModelUnits) {
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "scaled3.nl");
  RunResult r = run_tessarin(dir, stub + " -AMPL maxiter=0 pname=sc");
  EXPECT_NE(dir.read("sc.summary").find(" USER PROVIDED VARIABLE & CONSTRAINT SCALING\n"),
            std::string::npos);
  StubData d = read_solved_stub(dir, stub);
  ASSERT_TRUE(d.sol_read) << r.output;
  ASSERT_EQ(d.x.size(), 3u);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(d.x[j], std::min(d.ub[j], std::max(d.lb[j], d.x0[j])));
  char line[80];
  snprintf(line, sizeof line, "Lumora objective function   = %g\n", d.f_at_x);
  EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
}

TEST(TessarinCli, MaximizationReportsModelObjectiveAndNegatedMultipliers) {
  // maximize x1 + 2 x2 + 5 from (3, -4) with x1 in [0, 2]: the solver
  // minimizes -f; with no iteration AMPL gets f at the projected start
  // (2, -4), -1, and its own dual guess 2.5 back (negated into the
  // solver's sign on the way in, and back on the way out).
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "max_const.nl");
  RunResult r = run_tessarin(dir, stub + " -AMPL maxiter=0");
  EXPECT_NE(r.output.find("Lumora objective function   = -1\n"), std::string::npos) << r.output;
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok);
  ASSERT_EQ(sol.y.size(), 1u);
  EXPECT_EQ(sol.y[0], 2.5);
  EXPECT_EQ(sol.x, (std::vector<double>{2.0, -4.0}));
}

TEST(TessarinCli, MaximizationSolutionSatisfiesAmplsKktSigns) {
  // maximize 5 - (x1-2)^2 - (x2-2)^2 subject to x1 + x2 <= 1: the solution
  // (0.5, 0.5) with f = 0.5; grad f = (3, 3) = y grad c needs y = 3 >= 0 in
  // AMPL's convention for a binding upper bound of a maximization.
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "max_binding.nl");
  RunResult r = run_tessarin(dir, stub + " -AMPL");
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok) << r.output;
  ASSERT_EQ(sol.result_num, 0) << sol.message;
  ASSERT_EQ(sol.x.size(), 2u);
  ASSERT_EQ(sol.y.size(), 1u);
  EXPECT_NEAR(sol.x[0], 0.5, 1e-6);
  EXPECT_NEAR(sol.x[1], 0.5, 1e-6);
  EXPECT_NEAR(-2 * (sol.x[0] - 2) - sol.y[0], 0.0, 1e-6);
  EXPECT_NEAR(sol.y[0], 3.0, 1e-6);
  EXPECT_NE(r.output.find("Lumora objective function   = 0.5\n"), std::string::npos) << r.output;
}

TEST(TessarinCli, MaximizationSolvedReportsTheModelsDual) {
  // The same model solved: x1 + x2 <= 1 binds at (0, 1) with f = 7, and the
  // row's dual is +2, the growth of the maximum per unit of right-hand side.
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "max_const.nl");
  RunResult r = run_tessarin(dir, stub + " -AMPL");
  EXPECT_NE(r.output.find("Lumora objective function   = 7\n"), std::string::npos) << r.output;
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok);
  EXPECT_EQ(sol.result_num, 0);
  ASSERT_EQ(sol.x.size(), 2u);
  EXPECT_NEAR(sol.x[0], 0.0, 1e-9);
  EXPECT_NEAR(sol.x[1], 1.0, 1e-9);
  ASSERT_EQ(sol.y.size(), 1u);
  EXPECT_NEAR(sol.y[0], 2.0, 1e-9);
  // x1 sits on its lower bound 0: its reduced cost, the suffix rc, is the
  // gradient left over, 1 - 2 = -1, the fall of the maximum per unit the
  // bound rises.  x2 is off its bounds and has none.
  ASSERT_EQ(sol.var_suffix.count("rc"), 1u);
  const auto& rc = sol.var_suffix.at("rc");
  ASSERT_EQ(rc.size(), 1u);
  EXPECT_EQ(rc[0].first, 0);
  EXPECT_NEAR(rc[0].second, -1.0, 1e-9);
}

TEST(TessarinCli, IntegerVariablesAreRelaxed) {
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
  RunResult r = run_tessarin(dir, stub + " -AMPL maxiter=0");
  EXPECT_NE(r.output.find("Ignoring integrality of 1 variables.\n"), std::string::npos);
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok);
  EXPECT_EQ(sol.x, (std::vector<double>{0.5, 2.5}));
  EXPECT_NE(r.output.find("Lumora objective function   = 2.75\n"), std::string::npos);
}

TEST(TessarinCli, TimingAppendsTheCpuSecondsBlock) {
  ScratchDir dir;
  const std::string stub = dir.add_stub(data_dir() / "int_vars.nl");
  RunResult r = run_tessarin(dir, stub + " -AMPL timing=1");
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok) << r.output;
  for (const char* piece : {"\nCPU seconds:", "\n\tfunc:\t", "\n\tconstr:\t", "\n\tgrad:\t",
                            "\n\tHes:\t", "\n\tAMPL:\t", " (evals + algorithm)",
                            "\n\ttotal:\t"})
    EXPECT_NE(sol.message.find(piece), std::string::npos) << piece << "\n" << sol.message;
}

}  // namespace
}  // namespace tess::testing
